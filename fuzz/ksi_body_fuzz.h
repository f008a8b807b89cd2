#pragma once

// Feeds arbitrary bytes to the ksi reader as a whole sample file, read into a legacy sample
// buffer sized from its own header. Shared by the libFuzzer target and the unit test that loads
// its seeds.

#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "korvel/core/ksi/ksi_old.h"

namespace korvel_fuzz {

/// True when the bytes load as a sample file.
inline bool loadKsiBody(const uint8_t* data, size_t size) {
    static ScratchFile file("ksi_body");
    const std::string& path = file.write(data, size);
    hl::korvel::KsiOld buffer;
    hl::korvel::ksi::KsiHeader header;
    return buffer.loadFile(header, hl::String(path.c_str()), nullptr);
}

}  // namespace korvel_fuzz
