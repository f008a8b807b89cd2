// libFuzzer target: arbitrary bytes extracted as a zip archive; nothing may land outside the
// output folder.
#include <cstdio>

#include "zip_extract_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    korvel_fuzz::quietLog();
    const korvel_fuzz::ZipResult r = korvel_fuzz::extractZip(data, size);
    if (!r.outside.empty()) {
        std::fprintf(stderr, "written outside the output folder: %s\n", r.outside.c_str());
        __builtin_trap();
    }
    return 0;
}
