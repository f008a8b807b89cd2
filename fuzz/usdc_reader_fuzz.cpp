// libFuzzer target: arbitrary bytes into the USD crate (binary) reader.
#include "usdc_reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    korvel_fuzz::readUsdc(data, size);
    return 0;
}
