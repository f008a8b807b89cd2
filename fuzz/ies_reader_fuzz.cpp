// libFuzzer target: arbitrary bytes as an IES photometric file, read into a light profile.
#include "photometric_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    korvel_fuzz::quietLog();
    korvel_fuzz::loadPhotometric(data, size, ".ies");
    return 0;
}
