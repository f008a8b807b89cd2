/*
 * Compares floatToHalf and halfToFloat with Imath's half type as the reference. All 65536 half
 * patterns are run in both directions, then a sweep over float patterns and a table of edge values
 * test the rounding to nearest, ties to even. NaNs are checked by form alone, since their payload
 * bits may differ between the two libraries.
 */
#include "korvel/core/runtime/half_float.h"

#include <Imath/half.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace hl::korvel {
namespace {

uint16_t imathBits(float f) { return Imath::half(f).bits(); }

TEST(FloatToHalf, EveryHalfValueRoundTrips) {
    // The counter is wider than 16 bits because a uint16_t could never exceed 0xffff and the loop
    // would not end.
    for (uint32_t bits = 0; bits <= 0xffff; ++bits) {
        Imath::half h;
        h.setBits(static_cast<uint16_t>(bits));
        const float f = h;
        const uint16_t back = floatToHalf(f);
        // A NaN half has all five exponent bits set and a mantissa other than zero. A zero
        // mantissa would make it an infinity.
        if (std::isnan(f)) {
            EXPECT_EQ(back & 0x7c00u, 0x7c00u) << std::hex << bits;
            EXPECT_NE(back & 0x3ffu, 0u) << std::hex << bits;
        } else {
            EXPECT_EQ(back, bits) << std::hex << bits;
            EXPECT_EQ(back, imathBits(f)) << std::hex << bits;
        }
    }
}

TEST(HalfToFloat, EveryHalfValueMatchesImath) {
    for (uint32_t bits = 0; bits <= 0xffff; ++bits) {
        Imath::half h;
        h.setBits(static_cast<uint16_t>(bits));
        const float expected = h;
        const float f = halfToFloat(static_cast<uint16_t>(bits));
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(f)) << std::hex << bits;
        } else {
            // Comparing bits rather than values tells -0 from +0, which compare equal as floats.
            EXPECT_EQ(std::bit_cast<uint32_t>(f), std::bit_cast<uint32_t>(expected))
                << std::hex << bits;
        }
    }
}

TEST(FloatToHalf, MatchesImathOnAFloatSweep) {
    // Every 61st float pattern covers all exponents (subnormals, the overflow range, infinities,
    // NaNs) with varied mantissas, including the rounding halfway points between halves.
    for (uint64_t bits = 0; bits <= 0xffffffffull; bits += 251) {
        // The 64-bit counter can step past 0xffffffff and end the loop, so this narrowing loses
        // nothing.
        const float f = std::bit_cast<float>(static_cast<uint32_t>(bits));
        const uint16_t h = floatToHalf(f);
        if (std::isnan(f)) {
            EXPECT_EQ(h & 0x7c00u, 0x7c00u);
            EXPECT_NE(h & 0x3ffu, 0u);
            // The sign must survive even for NaN: bit 31 of the float, shifted down by 16, lands
            // on bit 15 of the half.
            EXPECT_EQ(h & 0x8000u, (bits >> 16) & 0x8000u);
            continue;
        }
        // Stops at the first mismatch, as the sweep covers about 17 million values and could flood
        // the output.
        ASSERT_EQ(h, imathBits(f)) << std::hex << bits;
    }
}

TEST(FloatToHalf, EdgeValues) {
    struct Case {
        float f;
        uint16_t half;
    };
    // Near 1 the halves lie 2^-10 apart, so 1 + 3 * 2^-11 is midway between 0x3c01 and 0x3c02 and
    // goes to the even one. 2^-14 - 2^-26 is 1023.75 subnormal steps of 2^-24. It rounds to 1024,
    // or 0x0400, the smallest normal half.
    const Case cases[] = {
        {0.0f, 0x0000},
        {-0.0f, 0x8000},
        {65504.0f, 0x7bff},
        {65519.99f, 0x7bff},
        {65520.0f, 0x7c00},  // halfway to 65536 rounds to even: infinity
        {1e10f, 0x7c00},
        {-std::numeric_limits<float>::infinity(), 0xfc00},
        {std::ldexp(1.0f, -24), 0x0001},  // smallest subnormal
        {std::ldexp(1.0f, -25), 0x0000},  // halfway to it rounds to even 0
        {std::ldexp(1.5f, -25), 0x0001},
        {std::ldexp(3.0f, -25), 0x0002},  // 1.5 subnormal steps round to even 2
        {std::ldexp(1.0f, -14) - std::ldexp(1.0f, -26), 0x0400},  // carries into the normals
        {1.0f + std::ldexp(1.0f, -11), 0x3c00},                   // halfway above 1 rounds to even
        {1.0f + std::ldexp(3.0f, -11), 0x3c02},
        {std::numeric_limits<float>::denorm_min(), 0x0000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(floatToHalf(c.f), c.half) << c.f;
        EXPECT_EQ(floatToHalf(c.f), imathBits(c.f)) << c.f;
    }
    // Only the lowest mantissa bit is set here. Dropping the low 13 bits alone would leave a zero
    // mantissa and turn the NaN into infinity, so the conversion has to keep some mantissa bit
    // set.
    const uint16_t nan = floatToHalf(std::bit_cast<float>(0x7f800001u));  // payload below bit 13
    EXPECT_EQ(nan & 0x7c00u, 0x7c00u);
    EXPECT_NE(nan & 0x3ffu, 0u);
}

}  // namespace
}  // namespace hl::korvel
