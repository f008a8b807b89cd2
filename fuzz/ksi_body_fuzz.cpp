// libFuzzer target: arbitrary bytes as a whole ksi sample file, read into a legacy sample buffer
// sized from its own header.
#include "ksi_body_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    korvel_fuzz::quietLog();
    korvel_fuzz::loadKsiBody(data, size);
    return 0;
}
