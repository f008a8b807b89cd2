// libFuzzer target: arbitrary bytes into the whole USD import.
#include "usd_import_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    korvel_fuzz::quietLog();
    korvel_fuzz::importUsd(data, size);
    return 0;
}
