/*
 * Holds the eight-lane spectral value to plain float arithmetic, bit by bit. Lanes are filled from
 * a list of awkward floats, an operation runs once on the whole value and once per lane as scalar
 * code, and the two results are compared. A second test covers lane order in memory, in the halves
 * and in comparison masks.
 */
#include "korvel/core/color/spectral8.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

// The register form of the eight values depends on the build's instruction set; every build
// must give, lane by lane, the bits of plain float arithmetic.
namespace hl::korvel {
namespace {

const float kNan = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();
// Signed zeros, neighbours of 1, NaN, infinities, subnormals and a value near the float maximum:
// the inputs where a register instruction and scalar code are likeliest to part, for instance
// through flushed subnormals.
const float kEdges[] = {0.0f,  -0.0f, 1.0f,  -1.0f,       0.5f,   1.0000001f, 0.99999994f,
                        3.0f,  kNan,  kInf,  -kInf,       1e-40f, -1e-40f,    3.4e38f,
                        -2.5f, 7e-3f, 1e-6f, 16777216.0f, 0.1f};
constexpr int kEdgeCount = int(std::size(kEdges));

uint32_t bitsOf(float x) {
    uint32_t b;
    std::memcpy(&b, &x, sizeof(b));
    return b;
}

// The same value bit for bit; any NaN matches any NaN (payloads may differ with operand order).
::testing::AssertionResult sameFloat(float expected, float actual) {
    if (std::isnan(expected) && std::isnan(actual)) return ::testing::AssertionSuccess();
    // If just one side is NaN the bits differ, so that case fails here.
    if (bitsOf(expected) == bitsOf(actual)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "expected " << expected << " got " << actual;
}

// Fills the value lane by lane through set(), so the operation tests also depend on set() reaching
// the right lane.
Spectral8 fromLanes(const float lanes[8]) {
    Spectral8 s = Spectral8::splat(0.0f);
    for (int i = 0; i < 8; ++i) s.set(i, lanes[i]);
    return s;
}

// The order of the comparisons settles the edge cases: NaN fails x > 0 and becomes 0, -0.0 becomes
// +0.0, and infinity becomes 1. The register form has to give the same.
float clampScalar(float x) { return x > 0 ? (x < 1 ? x : 1) : 0; }

TEST(Spectral8, OperationsGiveTheLanesOfScalarArithmetic) {
    // Pairs an operation on whole values with its scalar counterpart for one lane. Both take two
    // operands and a scalar, and each case ignores what it doesn't need, so one loop can run them
    // all.
    struct Case {
        const char* name;
        std::function<Spectral8(const Spectral8&, const Spectral8&, float)> op;
        std::function<float(float, float, float)> scalar;
    };
    // The last case chains a product, a sum and a division: if one side fused the multiply and
    // add, it would round once instead of twice and could differ in the last bit.
    const Case cases[] = {
        {"a + b", [](auto& a, auto& b, float) { return a + b; },
         [](float a, float b, float) { return a + b; }},
        {"a - b", [](auto& a, auto& b, float) { return a - b; },
         [](float a, float b, float) { return a - b; }},
        {"a * b", [](auto& a, auto& b, float) { return a * b; },
         [](float a, float b, float) { return a * b; }},
        {"a / b", [](auto& a, auto& b, float) { return a / b; },
         [](float a, float b, float) { return a / b; }},
        {"a * s", [](auto& a, auto&, float s) { return a * s; },
         [](float a, float, float s) { return a * s; }},
        {"s * a", [](auto& a, auto&, float s) { return s * a; },
         [](float a, float, float s) { return a * s; }},
        {"a += b",
         [](auto& a, auto& b, float) {
             // The operands are const, so the compound operators work on a copy.
             Spectral8 r = a;
             r += b;
             return r;
         },
         [](float a, float b, float) { return a + b; }},
        {"a *= b",
         [](auto& a, auto& b, float) {
             Spectral8 r = a;
             r *= b;
             return r;
         },
         [](float a, float b, float) { return a * b; }},
        {"a *= s",
         [](auto& a, auto&, float s) {
             Spectral8 r = a;
             r *= s;
             return r;
         },
         [](float a, float, float s) { return a * s; }},
        {"splat(s)", [](auto&, auto&, float s) { return Spectral8::splat(s); },
         [](float, float, float s) { return s; }},
        {"clamp01(a)", [](auto& a, auto&, float) { return clamp01(a); },
         [](float a, float, float) { return clampScalar(a); }},
        {"maxZero(a)", [](auto& a, auto&, float) { return maxZero(a); },
         [](float a, float, float) { return a > 0 ? a : 0.0f; }},
        {"(a * b + a) / s",
         [](auto& a, auto& b, float s) { return (a * b + a) / Spectral8::splat(s); },
         [](float a, float b, float s) { return (a * b + a) / s; }},
    };
    // Every pair of edge values meets in every lane.
    for (const Case& c : cases) {
        for (int base = 0; base < kEdgeCount; ++base) {
            for (int shift = 0; shift < kEdgeCount; ++shift) {
                float a[8], b[8];
                for (int i = 0; i < 8; ++i) {
                    // For a fixed lane, base selects a and shift selects b relative to it. With 19
                    // edge values, lane 3 at base 16 and shift 2 gets a = kEdges[0] and b =
                    // kEdges[21 % 19] = kEdges[2].
                    a[i] = kEdges[(base + i) % kEdgeCount];
                    b[i] = kEdges[(base + i + shift) % kEdgeCount];
                }
                // For each base, shift takes the scalar through all 19 edge values, so every a
                // also meets every s.
                const float s = kEdges[(base * 7 + shift) % kEdgeCount];
                const Spectral8 r = c.op(fromLanes(a), fromLanes(b), s);
                for (int i = 0; i < 8; ++i)
                    ASSERT_TRUE(sameFloat(c.scalar(a[i], b[i], s), r[i]))
                        << c.name << " lane " << i << " a " << a[i] << " b " << b[i] << " s " << s;
            }
        }
    }
}

TEST(Spectral8, LanesKeepWavelengthOrderInMemoryHalvesAndMasks) {
    // The bit patterns all differ, so a swapped lane shows up; NaN, a subnormal and -0.0 show
    // whether loading and reading keep the bits.
    const float lanes[8] = {1, 2, kNan, -4, 5e-39f, -0.0f, 7, kInf};
    const Spectral8 s = Spectral8::load(lanes);
    float stored[8];
    // Reads the object's own bytes: lane 0 has to be at the lowest address.
    std::memcpy(stored, &s, sizeof(stored));
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(bitsOf(s[i]), bitsOf(lanes[i])) << i;
        EXPECT_EQ(bitsOf(stored[i]), bitsOf(lanes[i])) << i;
        // i >> 2 picks the half and i & 3 the lane within it: lane 6 is lane 2 of half 1.
        EXPECT_EQ(bitsOf(s.half(i >> 2)[i & 3]), bitsOf(lanes[i])) << i;
    }
    const Spectral8 joined = Spectral8::fromHalves(s.half(0), s.half(1));
    // A byte comparison, since the NaN lane would make a comparison of floats fail.
    EXPECT_EQ(std::memcmp(&joined, &s, sizeof(s)), 0);

    // Writing one lane leaves the others alone.
    Spectral8 t = s;
    t.set(5, 9.0f);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(bitsOf(t[i]), bitsOf(i == 5 ? 9.0f : lanes[i])) << i;

    // Bit i where lane i >= t; NaN never.
    for (float threshold : {-kInf, -4.0f, 0.0f, 2.0f, 7.0f, kInf, kNan}) {
        uint32_t expected = 0;
        // For a threshold of 2, lanes 1, 6 and 7 pass (2, 7 and infinity), which gives 0xC2.
        for (int i = 0; i < 8; ++i) expected |= uint32_t(lanes[i] >= threshold) << i;
        EXPECT_EQ(atLeastMask(s, threshold), expected) << threshold;
    }
    // The two zeros compare equal, so all eight bits are set.
    EXPECT_EQ(atLeastMask(Spectral8::splat(0.0f), -0.0f), 0xFFu);
}

}  // namespace
}  // namespace hl::korvel
