#pragma once

#include <array>
#include <cstdint>

#include "korvel/core/runtime/core_vector.h"

// The CPU solver's sample sequence: a scrambled Halton sequence whose first two dimensions place
// each sample inside its pixel, so that one global sequence serves every pixel.
namespace hl::korvel::vantor::cpu {

/// Low-discrepancy dimensions: base 2, then the primes 3 to 1619.
inline constexpr uint32_t kRadicalInverseDimensions = 256;
/// Entries of the batched digit tables of the 255 odd prime bases.
inline constexpr uint32_t kRadicalInverseDigitCount = 193329;
/// The permutation seed: one constant, so that every render draws the same sequence.
inline constexpr uint64_t kRadicalInverseSeed = 0x4b6f7276656c2d31ull;

/// The 32 bits of v in reverse order.
inline uint32_t reverseBits32(uint32_t v) {
    v = __builtin_bswap32(v);
    v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
    v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
    return ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
}

/// The solver's read-only sampler tables: the header that maps pixels to sample indices and the
/// digit tables. Written on the driver thread before the render threads start; read without
/// locks afterwards.
struct RadicalInverseTables {
    int32_t exponent2 = 0;    ///< base-2 digits that select the pixel column
    int32_t exponent3 = 0;    ///< base-3 digits that select the pixel row
    int32_t multiplier2 = 0;  ///< scale3 times its inverse modulo scale2
    int32_t multiplier3 = 0;  ///< scale2 times its inverse modulo scale3
    float scale2 = 1;         ///< smallest power of two not below the width
    float scale3 = 1;         ///< smallest power of three not below the height
    int32_t stride = 1;       ///< sample indices that visit every pixel cell once
    Vector<uint16_t, 64> digits;

    /// Fills the header for an image of width x height pixels.
    void setHeader(uint32_t width, uint32_t height);
    /// Allocates the digit tables (once) and builds them from `seed`. False, after one error
    /// line, when memory cannot be had.
    bool build(uint64_t seed);

    /// The index of sample `n` of pixel (px, py): dimension 0 times scale2 then lies in
    /// [px, px + 1) and dimension 1 times scale3 in [py, py + 1).
    uint64_t pixelSampleIndex(uint32_t px, uint32_t py, uint64_t n) const {
        return pixelCell(px, py) + n * uint64_t(uint32_t(stride));
    }
    /// The index of sample 0 of pixel (px, py), below `stride`: sample n adds n strides.
    uint64_t pixelCell(uint32_t px, uint32_t py) const {
        // The low exponent2 bits of px in reverse order.
        const uint64_t r2 = exponent2 > 0 ? reverseBits32(px) >> (32 - exponent2) : 0;
        uint64_t r3 = 0;
        for (int32_t i = 0; i < exponent3; ++i, py /= 3) r3 = r3 * 3 + py % 3;
        const uint64_t s = uint64_t(uint32_t(stride));
        return (r3 * uint32_t(multiplier3) + r2 * uint32_t(multiplier2)) % s;
    }
};

/// Fills the `kRadicalInverseDigitCount` entries at `digits` from the digit permutations that a
/// 64-bit Mersenne Twister seeded with `seed` shuffles. False, after one error line, when the
/// permutations cannot be allocated (the digits are then left as they were).
bool buildRadicalInverseTables(uint16_t* digits, uint64_t seed);

/// Starts building the tables of `kRadicalInverseSeed` on a worker, once per process, so that
/// the first render's set-up finds them made; without a worker the set-up builds them itself.
void prepareRadicalInverseTables();

/// Writes each odd prime base's block from `permutations`, where permutations[n] points at the
/// permutation of size n (n up to 1619).
void buildDigitTables(uint16_t* digits, const uint16_t* const* permutations);

/// First entry of base p's block (p an odd prime up to 1619); for p = 1621 the table size.
uint32_t radicalInverseBlockOffset(uint32_t p);
/// Base-p digits of the index that dimension `dimension` uses (0 for dimension 0 or >= 256).
uint32_t radicalInverseDigits(uint32_t dimension);
/// The base of a dimension below 256: 2, 3, 5, ..., 1619.
uint32_t radicalInverseBase(uint32_t dimension);

namespace detail {
using RadicalInverseFn = double (*)(const uint16_t* digits, uint64_t index);
/// One evaluation per dimension, each with its own constant divisors.
extern const std::array<RadicalInverseFn, kRadicalInverseDimensions> kRadicalInverseFns;
using RadicalInverseFloatFn = float (*)(const uint16_t* digits, uint64_t index);
extern const std::array<RadicalInverseFloatFn, kRadicalInverseDimensions> kRadicalInverseFloatFns;
/// Dimensions d and d + 1 of one index in one call, as two float evaluations give them.
struct FloatPair {
    float first, second;
};
using RadicalInverseFloatPairFn = FloatPair (*)(const uint16_t* digits, uint64_t index);
extern const std::array<RadicalInverseFloatPairFn, kRadicalInverseDimensions - 1>
    kRadicalInverseFloatPairFns;
}  // namespace detail

/// The value in [0, 1) of `dimension` for sample `index`; 0 for a dimension of 256 or more.
inline double scrambledRadicalInverse(const uint16_t* digits, uint32_t dimension, uint64_t index) {
    if (dimension >= kRadicalInverseDimensions) return 0.0;
    return detail::kRadicalInverseFns[dimension](digits, index);
}

/// The first five dimensions of one sample, as a new path draws them: 0 and 1 (the raster
/// position) at full precision, 2 to 4 (the lens pair and the hero wavelength) rounded to float
/// as `scrambledRadicalInverseFloat` rounds them.
struct PrimaryDimensions {
    double d0, d1;
    float d2, d3, d4;
};
// primaryDimensions, which fills one, is inline in radical_inverse_walk.h.

/// The value rounded to float and kept below 1: the largest result is 1 - 2^-24.
inline float scrambledRadicalInverseFloat(const uint16_t* digits, uint32_t dimension,
                                          uint64_t index) {
    if (dimension >= kRadicalInverseDimensions) return 0.0f;
    return detail::kRadicalInverseFloatFns[dimension](digits, index);
}

/// Dimensions `dimension` and `dimension` + 1 as two scrambledRadicalInverseFloat calls give
/// them; `dimension` + 1 must be below 256.
inline detail::FloatPair scrambledRadicalInverseFloatPair(const uint16_t* digits,
                                                          uint32_t dimension, uint64_t index) {
    return detail::kRadicalInverseFloatPairFns[dimension](digits, index);
}

}  // namespace hl::korvel::vantor::cpu
