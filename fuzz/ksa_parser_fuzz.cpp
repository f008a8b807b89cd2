// libFuzzer target: arbitrary bytes into the ksa parser.
#include "scene_formats_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    korvel_fuzz::quietLog();
    korvel_fuzz::parseKsa(data, size);
    return 0;
}
