#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

// The header of one raw file block as the core's file layer reads it: "." kind "." size "."
// stored size ".", the kind being 1 for a zlib payload.
inline void appendRawBlockHeader(std::vector<unsigned char>& out, uint64_t size, uint64_t stored) {
    unsigned char header[21];
    header[0] = '.';
    header[1] = '1';
    header[2] = '.';
    std::memcpy(header + 3, &size, 8);
    header[11] = '.';
    std::memcpy(header + 12, &stored, 8);
    header[20] = '.';
    out.insert(out.end(), header, header + 21);
}
