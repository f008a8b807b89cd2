// A knl module whose libInit throws.
#include <stdexcept>

#include "hl/export.h"

HL_C_API const char* kndText() {
    return R"({"libInfo": {"prefix": "kt", "version": "1.0.0.0", "sdkVersion": "26.4.0.0"}})";
}

HL_C_API int libInit() { throw std::runtime_error("no licence"); }
HL_C_API int libFree() { return 0; }
