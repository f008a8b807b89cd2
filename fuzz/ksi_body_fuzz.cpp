// libFuzzer target: arbitrary bytes as a whole ksi sample file, read into a legacy sample buffer
// sized from its own header.
#include "fuzz_support.h"
#include "korvel/core/ksi/ksi_old.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    korvel_fuzz::quietLog();
    static korvel_fuzz::ScratchFile file("ksi_body");
    const std::string& path = file.write(data, size);
    hl::korvel::KsiOld buffer;
    hl::korvel::ksi::KsiHeader header;
    buffer.loadFile(header, hl::String(path.c_str()), nullptr);
    return 0;
}
