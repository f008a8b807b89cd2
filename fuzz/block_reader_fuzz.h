#pragma once

// Feeds arbitrary bytes to the block and buffer readers of hl::File, in both formats.
// Shared by the libFuzzer target and the unit test that replays damaged headers.

#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "hl/file.h"

namespace korvel_fuzz {

// What the binary block read made of the input.
struct BlockResult {
    bool ok = false;
    std::string error;
    uint64_t size = 0;
};

inline BlockResult readBlocks(const uint8_t* data, size_t size) {
    BlockResult result;
    static ScratchFile scratch("blocks");
    const std::string& path = scratch.write(data, size);
    for (hl::File::Format format : {hl::File::Binary, hl::File::Text}) {
        hl::File f;
        if (!f.open(hl::String(path.c_str()), hl::File::Read, format)) continue;
        hl::ds::Vector<unsigned char> bytes;
        bool ok = f.read(bytes, hl::Compression::Zlib);
        if (format == hl::File::Binary) {
            result.ok = ok;
            result.error.assign(f.error().buf(), f.error().len());
            result.size = bytes.size();
        }

        f.seek(0);
        unsigned char rgba[4 * 8];
        hl::BufRef colours{rgba, hl::DataType::Rgba8, 4, 8, 0, false};
        f.read(colours);

        f.seek(0);
        float points[3 * 4];
        hl::BufRef vectors{points, hl::DataType::Vec3f, 3, 16, 4, false};
        f.read(vectors);

        f.seek(0);
        hl::String text;
        f.read(text);
    }
    return result;
}

}  // namespace korvel_fuzz
