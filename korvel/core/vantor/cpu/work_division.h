#pragma once

#include <cstdint>

namespace hl::korvel::vantor::cpu {

/// Division of a 32-bit pixel index by the image width without a divide instruction: the
/// multiplier has an implicit 33rd bit, so p / width = (p * (2^32 + magic)) >> (32 + L + n) for
/// every 32-bit p, with L and n packed into `shift` as n | (L << 1).
struct WidthDivisor {
    uint32_t magic = 0;
    uint32_t width = 0;
    uint8_t shift = 0;

    /// Sets the constants for `w`, 1 <= w <= 2^31 - 1; any other width leaves them as they were.
    void set(uint32_t w);

    /// p / width; valid once `set` has accepted a width.
    uint32_t divide(uint32_t p) const {
        // p + floor(p * magic / 2^32) is the product's high part, at most 33 bits.
        const uint64_t high = ((uint64_t(p) * magic) >> 32) + p;
        return uint32_t(high >> ((shift >> 1) + (shift & 1u)));
    }
};

}  // namespace hl::korvel::vantor::cpu
