// libFuzzer target: arbitrary bytes into the ksx reader.
#include "scene_formats_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    korvel_fuzz::quietLog();
    korvel_fuzz::readKsx(data, size);
    return 0;
}
