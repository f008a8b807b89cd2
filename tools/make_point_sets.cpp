// Writes the 64 two-dimensional point sets of the legacy solver's sampler as the zlib stream
// the render core embeds:
//
//   make_point_sets <output file> [seed]
//
// It needs only zlib, so that it builds before the library that embeds its output.
//
// Each set is the first 4096 points of the (0,2)-sequence in base 2 (van der Corput, then
// Sobol's second coordinate) under its own nested uniform (Owen) scramble, quantised to the
// 64 x 64 grid, the points taken in an order of the set's own nested shuffle of the index (a
// set in plain order repeats the sampler's radical inverse of the sample index in its leading
// bits, so the pixel jitter would follow the sample's first-bounce and light draws). Such a
// run is a (0,12,2)-net, and its aligned runs of 64 points are
// (0,6,2)-nets: one point per grid cell, and per run 64 distinct columns, 64 distinct rows
// and one point in each 8 x 8 block. The tool checks all three before it writes.
// Layout: 64 raw file blocks (each a zlib payload of 4096 (x, y) pairs of u16), the whole
// compressed once more into one zlib stream.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "korvel/core/reko/point_sets.h"
#include "raw_block.h"

using namespace hl::korvel;

namespace {

constexpr uint32_t kSets = 64, kPoints = 4096;

uint64_t mix(uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ull;
    x ^= x >> 33;
    return x;
}

uint32_t reverseBits(uint32_t x) {
    uint32_t r = 0;
    for (int i = 0; i < 32; ++i) r |= ((x >> i) & 1u) << (31 - i);
    return r;
}

// Sobol's second coordinate: direction numbers v_k = v_{k-1} xor (v_{k-1} >> 1).
uint32_t sobolSecond(uint32_t i) {
    uint32_t v = 0x80000000u, y = 0;
    for (; i; i >>= 1, v ^= v >> 1) {
        if (i & 1) y ^= v;
    }
    return y;
}

// Nested uniform scramble of the top `bits` bits: each bit flips by a random choice that
// depends on the bits above it.
uint32_t owen(uint32_t x, uint64_t seed, int bits) {
    uint32_t out = 0;
    for (int d = 0; d < bits; ++d) {
        const uint32_t prefix = d ? x >> (32 - d) : 0;
        const uint32_t bit = (x >> (31 - d)) & 1u;
        const uint32_t flip = uint32_t(mix(seed ^ mix((uint64_t(d) << 32) | prefix)) & 1u);
        out |= (bit ^ flip) << (31 - d);
    }
    return out;
}

bool pack(const void* data, uint64_t size, std::vector<unsigned char>& packed) {
    uLongf packedSize = compressBound(static_cast<uLong>(size));
    packed.resize(packedSize);
    if (compress2(packed.data(), &packedSize, static_cast<const Bytef*>(data),
                  static_cast<uLong>(size), Z_BEST_COMPRESSION) != Z_OK) {
        return false;
    }
    packed.resize(packedSize);
    return true;
}

bool appendRawBlock(std::vector<unsigned char>& out, const uint16_t* values, uint64_t count) {
    const uint64_t size = count * sizeof(uint16_t);
    std::vector<unsigned char> packed;
    if (!pack(values, size, packed)) return false;
    const uint64_t stored = packed.size();
    appendRawBlockHeader(out, size, stored);
    out.insert(out.end(), packed.begin(), packed.end());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_point_sets <output file> [seed]\n");
        return 2;
    }
    const uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 0) : 0x6b6f7276656cull;
    std::vector<unsigned char> blocks;
    std::vector<uint16_t> set(2 * kPoints);
    for (uint32_t k = 0; k < kSets; ++k) {
        const uint64_t sx = mix(seed + 2 * k + 1), sy = mix(seed + 2 * k + 2);
        const uint64_t si = mix(seed + 2 * kSets + k + 1);
        for (uint32_t i = 0; i < kPoints; ++i) {
            // Each set's own nested shuffle of the index, top bit down: aligned runs stay aligned
            // runs (so the net properties hold), but entry j of two sets, and the sampler's
            // radical inverse of the sample index, no longer share their leading bits.
            const uint32_t n = owen(i << 20, si, 12) >> 20;
            set[2 * i] = uint16_t(owen(reverseBits(n), sx, 6) >> 26);
            set[2 * i + 1] = uint16_t(owen(sobolSecond(n), sy, 6) >> 26);
        }
        if (!pointSetHasNetProperties(set.data())) {
            std::fprintf(stderr, "make_point_sets: set %u is not a net\n", k);
            return 1;
        }
        if (!appendRawBlock(blocks, set.data(), set.size())) {
            std::fprintf(stderr, "make_point_sets: compression failed\n");
            return 1;
        }
    }
    std::vector<unsigned char> stream;
    if (!pack(blocks.data(), blocks.size(), stream)) {
        std::fprintf(stderr, "make_point_sets: compression failed\n");
        return 1;
    }
    FILE* f = std::fopen(argv[1], "wb");
    const bool ok = f && std::fwrite(stream.data(), 1, stream.size(), f) == stream.size();
    if (f && std::fclose(f) != 0) return 1;
    if (!ok) {
        std::fprintf(stderr, "make_point_sets: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("%zu bytes of blocks, %llu bytes written\n", blocks.size(),
                static_cast<unsigned long long>(stream.size()));
    return 0;
}
