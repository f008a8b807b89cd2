#include "korvel/core/util/numeric.h"

#include <gtest/gtest.h>

#include <cmath>

namespace hl::korvel {
namespace {

TEST(EffectiveRoughness, Pairs) {
    struct Case {
        float a, b, expected;
    };
    const Case cases[] = {{0.2f, 0.2f, 0.2f},
                          {0.1f, 0.5f, 0.34f},
                          {0.5f, 0.1f, 0.34f},
                          {0.0f, 1.0f, 0.75f},
                          {1.0f, 0.0f, 0.75f}};
    for (const Case& c : cases) {
        EXPECT_NEAR(effectiveRoughness(c.a, c.b), c.expected, 1e-6f) << c.a << ", " << c.b;
    }
}

uint64_t stateAfterTwoSteps(hl::PcgRng rng) {
    rng.uniformUInt();
    rng.uniformUInt();
    return rng.state;
}

TEST(NextGaussian, SigmaZeroGivesTheMeanAndStillAdvancesTwice) {
    hl::PcgRng rng(7);
    for (int i = 0; i < 100; ++i) {
        const uint64_t expected = stateAfterTwoSteps(rng);
        EXPECT_EQ(Rng::nextGaussian(rng, 3.5f, 0.0f), 3.5f);
        EXPECT_EQ(rng.state, expected);
    }
}

TEST(NextGaussian, PairAtTheCentreGivesTheMean) {
    // A state whose output is 0x80000000 (u = 0.5, x = 0), and an increment that makes the next
    // state the same, so both draws sit at the centre of the disk.
    hl::PcgRng rng;
    rng.state = (uint64_t(1) << 58) | (uint64_t(1) << 40);
    rng.inc = rng.state - rng.state * 0x5851f42d4c957f2dULL;
    hl::PcgRng probe = rng;
    ASSERT_EQ(probe.uniformUInt(), 0x80000000u);
    ASSERT_EQ(probe.uniformUInt(), 0x80000000u);
    const float g = Rng::nextGaussian(rng, 1.25f, 2.0f);
    EXPECT_EQ(g, 1.25f);
}

TEST(NextGaussian, Distribution) {
    hl::PcgRng rng(12345);
    const int n = 200000;
    const float mean = 2.0f, sigma = 0.5f;
    int atMean = 0, others = 0;
    double sum = 0.0, sumSq = 0.0;
    for (int i = 0; i < n; ++i) {
        const float g = Rng::nextGaussian(rng, mean, sigma);
        ASSERT_TRUE(std::isfinite(g));
        if (g == mean) {
            ++atMean;
            continue;
        }
        ++others;
        sum += g;
        sumSq += double(g) * g;
    }
    // Pairs outside the unit disk (probability 1 - pi/4) return the mean itself.
    EXPECT_NEAR(double(atMean) / n, 1.0 - M_PI / 4.0, 0.005);
    const double m = sum / others;
    EXPECT_NEAR(m, mean, 0.01);
    EXPECT_NEAR(std::sqrt(sumSq / others - m * m), sigma, 0.01);
}

}  // namespace
}  // namespace hl::korvel
