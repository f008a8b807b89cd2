// libFuzzer target: arbitrary bytes into the USD text reader.
#include "usda_reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    korvel_fuzz::readUsda(data, size);
    return 0;
}
