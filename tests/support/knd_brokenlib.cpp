// A knl module whose libInit fails.
#include "hl/export.h"

HL_C_API const char* kndText() {
    return R"({"libInfo": {"prefix": "kb", "version": "1.0.0.0", "sdkVersion": "26.4.0.0"}})";
}

HL_C_API int libInit() { return 7; }
HL_C_API int libFree() { return 0; }
