// libFuzzer target: arbitrary bytes into the knd reader.
#include "fuzz_support.h"
#include "knd_reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    korvel_fuzz::quietLog();
    korvel_fuzz::parseKndDoc(data, size);
    return 0;
}
