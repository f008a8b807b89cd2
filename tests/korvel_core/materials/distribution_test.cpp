/*
 * Tests two samplers that turn a uniform number into an index with probability proportional to its
 * weight. Cdf takes weights of varying count and pads its running sums, while Distribution works
 * on kCells weights and adds a tree of separators over them. Both must pick the first running sum
 * above the scaled input, which is why a zero weight, having no width, can't be drawn.
 */
#include "korvel/core/materials/distribution.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace hl::korvel {
namespace {

template <class T>
Vector<T> vectorOf(std::initializer_list<T> values) {
    Vector<T> v;
    // EXPECT rather than ASSERT, because a fatal assertion returns void and can't be used in a
    // function that returns a value.
    EXPECT_TRUE(v.create(values.size()));
    std::copy(values.begin(), values.end(), v.data);
    return v;
}

TEST(CdfTest, BuildsPaddedTableAndSamplesByMass) {
    Cdf cdf;
    EXPECT_FLOAT_EQ(cdf.build(vectorOf<float>({1, 0, 3})), 1.0f);
    ASSERT_EQ(cdf.cdf.size, 4u);
    const float expected[4] = {0.25f, 0.25f, 1, 1};
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(cdf.cdf[i], expected[i]);
    uint32_t index = 99;
    // 0.3 is past both sums of 0.25, so the first sum above it is at index 2; index 1 has zero
    // width and is passed over.
    EXPECT_FLOAT_EQ(cdf.sample(0.3f, index), 3.0f);
    EXPECT_EQ(index, 2u);
    EXPECT_FLOAT_EQ(cdf.sample(0.0f, index), 1.0f);
    EXPECT_EQ(index, 0u);
    EXPECT_FLOAT_EQ(cdf.sample(0.9999999f, index), 3.0f);
    EXPECT_EQ(index, 2u);
}

TEST(CdfTest, ZeroWeightsAreNeverSampledAndLeadingZerosAreSkipped) {
    // Large enough for the coarse strides; every third weight is zero, the first two too.
    Vector<float> w;
    ASSERT_TRUE(w.create(1000));
    for (uint32_t i = 0; i < 1000; ++i) w[i] = (i < 2 || i % 3 == 0) ? 0.0f : float(1 + i % 7);
    Cdf cdf;
    cdf.build(w);
    EXPECT_EQ(cdf.cdf.size, 1024u);
    uint32_t index;
    cdf.sample(0.0f, index);
    // The first two sums are 0, which is not above the input 0, so the search moves on to index 2.
    EXPECT_EQ(index, 2u);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0, 1);
    for (int k = 0; k < 100000; ++k) {
        const float mass = cdf.sample(u(rng), index);
        ASSERT_LT(index, 1000u);
        ASSERT_NE(w[index], 0.0f) << index;
        ASSERT_GT(mass, 0.0f);
    }
}

// Dividing by a zero sum would fill the table with NaN; instead build returns 0 and all eight
// entries, padding included, are 0.
TEST(CdfTest, AllZeroWeightsGiveADefinedTableOfZeros) {
    Cdf cdf;
    EXPECT_EQ(cdf.build(vectorOf<float>({0, 0, 0, 0, 0})), 0.0f);
    ASSERT_EQ(cdf.cdf.size, 8u);
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(cdf.cdf[i], 0.0f);
}

TEST(CdfTest, DoubleWeightsPadToAPowerOfTwoForAnySize) {
    struct Case {
        uint32_t n, padded;
    };
    // 512 * 512 pads to itself; 12 would pad to 12 and 5 is below the eighth-step rule.
    for (const Case c : {Case{262144, 262144}, Case{12, 16}, Case{5, 8}, Case{1, 1}}) {
        Vector<double> w;
        ASSERT_TRUE(w.create(c.n));
        for (uint32_t i = 0; i < c.n; ++i) w[i] = 1 + (i % 5);
        Cdf cdf;
        EXPECT_NEAR(cdf.buildFromDoubles(w), 1.0f, 1e-6f);
        EXPECT_EQ(cdf.cdf.size, c.padded) << c.n;
        uint32_t index;
        // The last value is the largest float below 1; even there the index must stay among the n
        // real weights and not fall into the padding.
        for (float x : {0.0f, 0.5f, 0.99999994f}) {
            cdf.sample(x, index);
            EXPECT_LT(index, c.n);
        }
    }
}

class DistributionTest : public ::testing::Test {
protected:
    static Vector<double> weights(uint32_t seed) {
        Vector<double> w;
        EXPECT_TRUE(w.create(Distribution::kCells));
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> u(0, 1);
        // Zeros come both scattered, at every fifth cell, and as one long run where i >> 15 is 7,
        // starting at cell 229376.
        for (uint32_t i = 0; i < Distribution::kCells; ++i)
            w[i] = (i % 5 == 0 || (i >> 15) == 7) ? 0.0 : u(rng);
        return w;
    }
};

TEST_F(DistributionTest, AgreesWithABinarySearchAndNeverPicksZeroCells) {
    const Vector<double> w = weights(3);
    Distribution d;
    ASSERT_GT(d.build(w), 0.0f);
    EXPECT_FLOAT_EQ(d.cellScale, float(Distribution::kCells) / d.total);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(0, 1);
    for (int k = 0; k < 1000000; ++k) {
        const float x = u(rng);
        uint32_t index;
        const float mass = d.sampleIndex(x, index);
        // The sums are not normalised, so the uniform number is scaled by the total before the
        // reference search.
        const float y = x * d.total;
        const uint32_t expected =
            uint32_t(std::upper_bound(d.cdf.begin(), d.cdf.end(), y) - d.cdf.begin());
        ASSERT_EQ(index, expected) << x;
        ASSERT_NE(w[index], 0.0) << index;
        const float width = index == 0 ? d.cdf[0] : d.cdf[index] - d.cdf[index - 1];
        // Exact equality holds only while sampleIndex forms the mass from the same float sums in
        // the same way; width times kCells / total is 1 for a cell of average weight.
        ASSERT_EQ(mass, width * d.cellScale);
    }
    uint32_t first;
    d.sampleIndex(0.0f, first);
    // Cell 0 has weight zero by construction, so an input of 0 must give cell 1.
    EXPECT_EQ(first, 1u);
}

TEST_F(DistributionTest, TinyWeightAfterLargeSumKeepsOneFloatStep) {
    Vector<double> w;
    ASSERT_TRUE(w.create(Distribution::kCells));
    for (uint32_t i = 0; i < Distribution::kCells; ++i) w[i] = 0;
    w[0] = 1;
    w[1] = 1e-30;
    Distribution d;
    d.build(w);
    // 1 + 1e-30 rounds back to 1, which would leave cell 1 with no width although its weight is
    // positive. The build therefore moves its sum up to the next float, about 1.2e-7 higher.
    EXPECT_EQ(d.cdf[1], std::nextafter(1.0f, 2.0f));
    EXPECT_GT(d.cdf[1] - d.cdf[0], 0.0f);
    // The tree's separators are the last sums of their sub-ranges.
    EXPECT_EQ(d.tree[0], d.cdf[Distribution::kCells / 8 - 1]);
    EXPECT_EQ(d.tree[Distribution::kTreeSize - 1], d.total);
    Vector<double> wrong;
    ASSERT_TRUE(wrong.create(10));
    // Ten weights instead of kCells make build return 0, so callers can tell from the result that
    // there is nothing to sample.
    EXPECT_EQ(Distribution().build(wrong), 0.0f);
}

}  // namespace
}  // namespace hl::korvel
