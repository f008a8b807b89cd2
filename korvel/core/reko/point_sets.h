#pragma once

#include <cstdint>

#include "hl/vector.h"
#include "korvel_sdk/vector2d.h"

// The embedded 2-D point sets of the legacy solver's sampler.
namespace hl::korvel {

constexpr uint32_t kPointSetCount = 64;
constexpr uint32_t kPointSetSize = 4096;
/// Bytes of one set once inflated: 4096 (x, y) pairs of u16 in 0 .. 63.
constexpr uint64_t kPointSetBytes = kPointSetSize * 4;

/// The inflated point-set resource: 64 raw file blocks, one per set. Inflated on the first
/// call only (thread-safe) and kept for the process; empty when the embedded stream is damaged.
const hl::ds::Vector<unsigned char>& pointSetResource();
/// How often the resource has been inflated in this process (at most once).
uint32_t pointSetInflations();

/// The 64 sets into `out` (64 x 4096 points, set after set), each coordinate the stored cell
/// times 0.015624998; decoded on the first call only (thread-safe) and copied from then on.
/// False when a block is missing or does not decode.
bool decodePointSets(float2* out);
/// Decodes set `index` as its 4096 raw (x, y) pairs into `pairs` (8192 values).
bool decodePointSet(uint32_t index, uint16_t* pairs);

/// Whether 4096 pairs in 0 .. 63 fill the 64 x 64 grid once, and every aligned run of 64 has
/// 64 distinct x, 64 distinct y and one point in each 8 x 8 block. Inline: the generator of the
/// resource uses it without the library that embeds the resource.
inline bool pointSetHasNetProperties(const uint16_t* pairs) {
    bool cell[64 * 64] = {};
    for (uint32_t i = 0; i < kPointSetSize; ++i) {
        const uint32_t x = pairs[2 * i], y = pairs[2 * i + 1];
        if (x > 63 || y > 63 || cell[y * 64 + x]) return false;
        cell[y * 64 + x] = true;
    }
    for (uint32_t run = 0; run < kPointSetSize; run += 64) {
        uint64_t xs = 0, ys = 0, blocks = 0;
        for (uint32_t i = run; i < run + 64; ++i) {
            const uint32_t x = pairs[2 * i], y = pairs[2 * i + 1];
            xs |= uint64_t(1) << x;
            ys |= uint64_t(1) << y;
            blocks |= uint64_t(1) << ((y / 8) * 8 + x / 8);
        }
        if (xs != ~uint64_t(0) || ys != ~uint64_t(0) || blocks != ~uint64_t(0)) return false;
    }
    return true;
}

}  // namespace hl::korvel
