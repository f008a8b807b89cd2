#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "korvel/core/vantor/cpu/radical_inverse.h"

// The sampler's digit walk, kept inline so that the path start draws its first dimensions
// without a call per dimension. radical_inverse.cpp builds its per-dimension tables from it.
namespace hl::korvel::vantor::cpu::digit_walk {

// The first 256 primes, built at compile time.
constexpr std::array<uint32_t, kRadicalInverseDimensions> makePrimes() {
    std::array<uint32_t, kRadicalInverseDimensions> primes{};
    uint32_t count = 0;
    for (uint32_t n = 2; count < primes.size(); ++n) {
        bool prime = true;
        for (uint32_t d = 2; d * d <= n; ++d) {
            if (n % d == 0) {
                prime = false;
                break;
            }
        }
        if (prime) primes[count++] = n;
    }
    return primes;
}
inline constexpr auto kPrimes = makePrimes();

constexpr uint64_t power(uint64_t base, uint32_t exponent) {
    uint64_t r = 1;
    while (exponent--) r *= base;
    return r;
}

// Digits per table entry: the largest count with p^b below 512, at least one.
constexpr uint32_t entryDigits(uint32_t p) {
    uint32_t b = 1;
    while (power(p, b + 1) < 512) ++b;
    return b;
}

// Digits used: the largest multiple of b with p^d below 2^32.
constexpr uint32_t usedDigits(uint32_t p) {
    const uint32_t b = entryDigits(p);
    uint32_t d = 0;
    while (power(p, d + b) < (uint64_t(1) << 32)) d += b;
    return d;
}

// Block offsets of the dimensions 1 to 255, then the table size.
constexpr std::array<uint32_t, kRadicalInverseDimensions + 1> makeOffsets() {
    std::array<uint32_t, kRadicalInverseDimensions + 1> offsets{};
    uint32_t at = 0;
    for (uint32_t i = 1; i < kRadicalInverseDimensions; ++i) {
        offsets[i] = at;
        at += uint32_t(power(kPrimes[i], entryDigits(kPrimes[i])));
    }
    offsets[kRadicalInverseDimensions] = at;
    return offsets;
}
inline constexpr auto kOffsets = makeOffsets();
static_assert(kOffsets[kRadicalInverseDimensions] == kRadicalInverseDigitCount);

inline uint64_t reverseBits(uint64_t v) {
    v = __builtin_bswap64(v);
    v = ((v >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((v & 0x0F0F0F0F0F0F0F0Full) << 4);
    v = ((v >> 2) & 0x3333333333333333ull) | ((v & 0x3333333333333333ull) << 2);
    v = ((v >> 1) & 0x5555555555555555ull) | ((v & 0x5555555555555555ull) << 1);
    return v;
}

// x / D for any x up to Max: one multiply and one shift. The compiler's own constant division
// must serve every 32-bit x and needs a longer fix-up for many of these divisors; the digits
// left of a sample index never reach 2^32. With S = bits(Max) + bits(D - 1) and M = ceil(2^S / D),
// x * M / 2^S lies less than 1 / D above x / D, so the floor is exact. When x * M does not fit
// in 64 bits, the high half of x * ceil(2^64 / D) serves instead: exact for every 32-bit x.
template <uint32_t D, uint64_t Max>
inline uint32_t quotientBelow(uint32_t x) {
    constexpr uint32_t kShift = uint32_t(std::bit_width(Max) + std::bit_width(D - 1));
    constexpr uint64_t kMagic = ((uint64_t(1) << kShift) + D - 1) / D;
    if constexpr ((unsigned __int128)Max * kMagic >> 64 == 0) {
        return uint32_t((uint64_t(x) * kMagic) >> kShift);
    } else {
        constexpr uint64_t kWide = ~uint64_t(0) / D + 1;
        return uint32_t((unsigned __int128)x * kWide >> 64);
    }
}

inline double radicalInverse2(const uint16_t*, uint64_t index) {
    return double(reverseBits(index) >> 12) * 0x1p-52;
}

// Adds the table entries of the lowest `Steps` base-E digit groups of `rest` to `sum`, lowest
// first. After k steps fewer than E^(Steps - k) remain, so each step divides over a narrower
// range, which often allows the shorter division.
template <uint32_t E, uint32_t Steps>
[[gnu::always_inline]] inline uint32_t walkDigits(const uint16_t* table, uint32_t rest,
                                                  uint32_t sum) {
    if constexpr (Steps == 1) {
        return sum * E + table[rest];  // rest < E: the quotient is 0
    } else {
        const uint32_t next = quotientBelow<E, power(E, Steps) - 1>(rest);
        return walkDigits<E, Steps - 1>(table, next, sum * E + table[rest - next * E]);
    }
}

// Dimension I: every divisor below is a compile-time constant.
template <uint32_t I>
[[gnu::always_inline]] inline double radicalInverseOf(const uint16_t* digits, uint64_t index) {
    constexpr uint32_t p = kPrimes[I];
    constexpr uint32_t b = entryDigits(p);
    constexpr uint32_t d = usedDigits(p);
    constexpr uint32_t entries = uint32_t(power(p, b));
    constexpr uint32_t span = uint32_t(power(p, d));
    constexpr double scale = (1.0 - 0x1p-23) / double(span);
    const uint16_t* table = digits + kOffsets[I];
    // Only the lowest d digits count: one 64-bit reduction, the rest in 32 bits. A render's
    // indices mostly stay below the span, where the reduction changes nothing.
    const uint32_t rest = index < span ? uint32_t(index) : uint32_t(index % span);
    const uint32_t sum = walkDigits<entries, d / b>(table, rest, 0);
    return double(sum) * scale;
}

}  // namespace hl::korvel::vantor::cpu::digit_walk

namespace hl::korvel::vantor::cpu {

/// Without `lens` the lens pair (dimensions 2 and 3) is left at 0 and not walked, for a camera
/// that does not read it.
inline PrimaryDimensions primaryDimensions(const uint16_t* digits, uint64_t index,
                                           bool lens = true) {
    using namespace digit_walk;
    PrimaryDimensions d{radicalInverse2(digits, index), radicalInverseOf<1>(digits, index), 0.0f,
                        0.0f, float(radicalInverseOf<4>(digits, index))};
    if (lens) {
        d.d2 = float(radicalInverseOf<2>(digits, index));
        d.d3 = float(radicalInverseOf<3>(digits, index));
    }
    return d;
}

}  // namespace hl::korvel::vantor::cpu
