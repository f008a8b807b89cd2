#include "hl/random.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(PcgRng, DefaultSeedState) {
    hl::PcgRng rng;
    EXPECT_EQ(rng.state, 0xea1b84321029ee21ULL);
    EXPECT_EQ(rng.inc, 0xb47c73972972b7b7ULL);
    hl::PcgRng same(hl::PcgRng::DefaultSequence);
    EXPECT_EQ(same.state, rng.state);
    EXPECT_EQ(same.inc, rng.inc);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(rng.uniformUInt(), same.uniformUInt());
}

// Reference values of the published pcg32 demo, seeded with state 42 and sequence 54.
TEST(PcgRng, MatchesPublishedSequence) {
    hl::PcgRng rng(54, 42);
    EXPECT_EQ(rng.state, 1753877967969059832ULL);
    EXPECT_EQ(rng.inc, 109u);
    const uint32_t expected[] = {0xa15c02b7, 0x7b47f409, 0xba1d3330,
                                 0x83d2f293, 0xbfa4784b, 0xcbed606e};
    for (uint32_t e : expected) EXPECT_EQ(rng.uniformUInt(), e);
}

TEST(PcgRng, BoundedDraws) {
    hl::PcgRng rng;
    hl::PcgRng ref;
    EXPECT_EQ(rng.uniformUInt(1), 0u);
    ref.uniformUInt();
    EXPECT_EQ(rng.state, ref.state);  // one step, even with nothing to choose
    for (int i = 0; i < 1000; ++i) EXPECT_LT(rng.uniformUInt(7), 7u);
    EXPECT_EQ(rng.uniformUInt(0), 0u);
}

// Skipping n outputs leaves the state that n draws leave, for 0, odd, even and long skips.
TEST(PcgRng, AdvanceSkipsAsDrawsWould) {
    for (uint64_t steps : {0ull, 1ull, 2ull, 7ull, 64ull, 1000ull, 65537ull}) {
        hl::PcgRng skipped(54, 42), drawn(54, 42);
        skipped.advance(steps);
        for (uint64_t i = 0; i < steps; ++i) drawn.uniformUInt();
        EXPECT_EQ(skipped.state, drawn.state) << steps;
        EXPECT_EQ(skipped.uniformUInt(), drawn.uniformUInt()) << steps;
    }
}

// A generator whose next output is 0xFFFFFFFF gives the top of each float range.
TEST(PcgRng, FloatRangeEnds) {
    float f;
    uint32_t bits = 0x2F7FFFFF;
    std::memcpy(&f, &bits, 4);
    EXPECT_EQ(f, 2.3283063e-10f);
    EXPECT_EQ(static_cast<float>(0xFFFFFFFFu) * f, 1.0f - 0x1p-24f);
    double d;
    uint64_t dbits = 0x3DF00000000FFFFFULL;
    std::memcpy(&d, &dbits, 8);
    EXPECT_EQ(d, 2.328306437080797e-10);
    EXPECT_EQ(static_cast<double>(0xFFFFFFFFu) * d, 1.0 - 0x1p-52);

    // Find a state whose output is all ones: rotation 0 and x all ones.
    hl::PcgRng rng;
    rng.state = 0;
    // old >> 59 == 0 and ((old >> 18) ^ old) >> 27 low 32 bits all ones.
    // Solve bit by bit from the top: bits 58..27 of (old ^ old >> 18) are ones.
    uint64_t old = 0;
    for (int b = 58; b >= 27; --b) {
        const uint64_t partner = (b + 18 <= 58) ? (old >> (b + 18)) & 1 : 0;
        if (!partner) old |= uint64_t(1) << b;
    }
    rng.state = old;
    hl::PcgRng copy = rng;
    EXPECT_EQ(copy.uniformUInt(), 0xFFFFFFFFu);
    copy = rng;
    EXPECT_EQ(copy.uniformFloat(), 1.0f - 0x1p-24f);
    copy = rng;
    EXPECT_EQ(copy.uniformDouble(), 1.0 - 0x1p-52);
    for (int i = 0; i < 10000; ++i) {
        float x = rng.uniformFloat();
        ASSERT_GE(x, 0.0f);
        ASSERT_LT(x, 1.0f);
    }
}

}  // namespace
