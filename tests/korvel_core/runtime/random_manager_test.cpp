#include "korvel/core/runtime/random_manager.h"

#include <gtest/gtest.h>

namespace hl::korvel {
namespace {

constexpr uint64_t kMultiplier = 6364136223846793005ull;

// A state whose next output is 0xFFFFFFFF: rotation 0 (top five bits clear) and every bit of
// (s >> 45) ^ (s >> 27) set, solved from the top bit down.
uint64_t stateGivingAllOnes() {
    uint64_t s = 0;
    for (int k = 31; k >= 0; --k) {
        const uint64_t high = 45 + k < 64 ? (s >> (45 + k)) & 1 : 0;
        s |= (1 ^ high) << (27 + k);
    }
    return s;
}

TEST(RandomManager, ZeroStateGivesZeroFirst) {
    StandardRandomManager m(0, 1);
    EXPECT_EQ(m.random1D(), 0.0);
    EXPECT_EQ(m.rng.state, 1u);
    EXPECT_EQ(m.rng.inc, 1u);
}

TEST(RandomManager, LargestOutputStaysBelowOne) {
    const uint64_t s = stateGivingAllOnes();
    StandardRandomManager m(s, 1);
    EXPECT_EQ(m.next32(), 0xFFFFFFFFu);
    m.rng.state = s;
    const double d = m.random1D();
    EXPECT_LT(d, 1.0);
    EXPECT_GT(d, 0.9999999997);
    m.rng.state = s;
    EXPECT_EQ(m.random1Df(), 0.99999994f);
    m.rng.state = s;
    EXPECT_EQ(m.sample1Df(), 0.99999994f);
    m.rng.state = s;
    EXPECT_LT(m.sample1D(), 1.0);
}

TEST(RandomManager, UniformIntRejectsBelowTheThreshold) {
    StandardRandomManager one(12345, 7);
    EXPECT_EQ(one.uniformInt(1), 0u);
    EXPECT_EQ(one.rng.state, 12345 * kMultiplier + 7);  // exactly one step

    // States 0 and 1 both give the output 0, which 3 rejects (2^32 mod 3 = 1): the third
    // output decides.
    StandardRandomManager three(0, 1);
    StandardRandomManager reference(0, 1);
    ASSERT_EQ(reference.next32(), 0u);
    ASSERT_EQ(reference.next32(), 0u);
    const uint32_t third = reference.next32();
    ASSERT_NE(third, 0u);
    EXPECT_EQ(three.uniformInt(3), third % 3);
    EXPECT_EQ(three.rng.state, reference.rng.state);

    // 2 has no rejected outputs: 0 is taken at once.
    StandardRandomManager two(0, 1);
    EXPECT_EQ(two.uniformInt(2), 0u);
    EXPECT_EQ(two.rng.state, 1u);
}

TEST(RandomManager, SeveralComponentsFillTheLastFirst) {
    StandardRandomManager m(0x94a4fa4e892363ull, 0xe40738bbull);
    StandardRandomManager ref = m;

    float3 f3;
    m.random3Df(f3);
    EXPECT_EQ(f3.z, ref.random1Df());
    EXPECT_EQ(f3.y, ref.random1Df());
    EXPECT_EQ(f3.x, ref.random1Df());

    float4 f4;
    m.random4Df(f4);
    for (float expected : {f4.w, f4.z, f4.y, f4.x}) EXPECT_EQ(expected, ref.random1Df());

    double2 d2;
    m.random2D(d2);
    EXPECT_EQ(d2.y, ref.random1D());
    EXPECT_EQ(d2.x, ref.random1D());

    double4 d4;
    m.random4D(d4);
    for (double expected : {d4.w, d4.z, d4.y, d4.x}) EXPECT_EQ(expected, ref.random1D());

    float2 f2;
    m.sample2Df(f2);
    EXPECT_EQ(f2.y, ref.sample1Df());
    EXPECT_EQ(f2.x, ref.sample1Df());
    EXPECT_EQ(m.rng.state, ref.rng.state);
}

}  // namespace
}  // namespace hl::korvel
