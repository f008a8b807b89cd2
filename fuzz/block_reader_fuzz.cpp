// libFuzzer target for the block and typed-buffer readers of hl::File.
#include "block_reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    korvel_fuzz::quietLog();
    korvel_fuzz::readBlocks(data, size);
    return 0;
}
