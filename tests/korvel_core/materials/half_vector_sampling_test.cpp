/*
 * Checks the rejection loop that draws microfacet half vectors, by replaying its candidates one at
 * a time and working out independently which one should win. The replay feeds the same random
 * pairs to ggxSampleVisibleNormal and reflects the viewer about each result, so the expected
 * attempt number comes from the test itself. Seeds are fixed, which makes each run repeat the same
 * draws. Two tables of input and expected output then pin down the lobe choice and the roughness
 * floor.
 */
#include "korvel/core/materials/half_vector_sampling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "korvel/core/runtime/random_manager.h"

namespace hl::korvel {
namespace {

// Computes 2(wo·m)m - wo, which is a reflection only for unit-length m. With m = (0, 0, 1) it
// flips x and y and keeps z.
double3 mirror(const double3& wo, const double3& m) {
    const double c = wo.x * m.x + wo.y * m.y + wo.z * m.z;
    return {2 * c * m.x - wo.x, 2 * c * m.y - wo.y, 2 * c * m.z - wo.z};
}

TEST(HalfVectorSamplingTest, GrazingViewerExhaustsTheEightAttempts) {
    const double3 wo{std::sqrt(1 - 1e-3 * 1e-3), 0, 1e-3};
    const float2 r{1, 1};
    std::mt19937 rng(4);
    std::uniform_real_distribution<double> u(0, 1);
    int successes = 0;
    for (int k = 0; k < 20000; ++k) {
        double2 pairs[8];
        for (auto& p : pairs) p = {u(rng), u(rng)};
        double3 m;
        // 77 is a marker outside the range 1 to 8, so an unchanged value proves that a failed call
        // leaves the counter alone.
        uint32_t tries = 77;
        const double c = sampleHalfVector(m, tries, wo, r, pairs);
        // The first candidate whose mirror stays above the surface is the one returned.
        int first = -1;
        double3 candidate;
        for (int i = 0; i < 8 && first < 0; ++i) {
            ggxSampleVisibleNormal(candidate, wo, r, pairs[i]);
            if (mirror(wo, candidate).z >= 1e-6 && candidate.z >= 1e-6) first = i;
        }
        // On failure the cosine is 0 but m still holds the eighth candidate, so callers must test
        // the return value and not m.
        if (first < 0) {
            EXPECT_EQ(c, 0.0);
            EXPECT_EQ(tries, 77u);
            ggxSampleVisibleNormal(candidate, wo, r, pairs[7]);
            EXPECT_EQ(m.x, candidate.x);
            EXPECT_EQ(m.z, candidate.z);
        } else {
            ++successes;
            EXPECT_EQ(tries, uint32_t(first + 1));
            EXPECT_NEAR(c, wo.x * m.x + wo.y * m.y + wo.z * m.z, 1e-12);
            EXPECT_GE(mirror(wo, m).z, 1e-6);
        }
        // The single-precision form makes the same choices.
        float2 pf[8];
        for (int i = 0; i < 8; ++i) pf[i] = {float(pairs[i].x), float(pairs[i].y)};
        float3 mf;
        uint32_t triesF = 77;
        const float cf = sampleHalfVectorFloat(mf, triesF, {float(wo.x), 0, float(wo.z)}, r, pf);
        // Rounding to float can push a candidate across the 1e-6 limit, so attempt counts are
        // compared only when both forms succeed.
        if (first >= 0 && cf > 0) {
            EXPECT_EQ(triesF, tries);
        }
    }
    EXPECT_GT(successes, 100);

    // Eight candidates that all mirror below the surface: the rare rejected pairs of a grid,
    // repeated.
    double2 rejected[8];
    int found = 0;
    for (int a = 0; a < 200 && found < 8; ++a)
        for (int b = 0; b < 200 && found < 8; ++b) {
            const double2 u{(a + 0.5) / 200, (b + 0.5) / 200};
            double3 candidate;
            ggxSampleVisibleNormal(candidate, wo, r, u);
            if (mirror(wo, candidate).z < 1e-6) rejected[found++] = u;
        }
    // Must stop the test here when nothing was found, because the next loop takes a remainder by
    // found. With found = 3, slots 3 to 7 repeat entries 0, 1, 2, 0, 1.
    ASSERT_GT(found, 0);
    for (int i = found; i < 8; ++i) rejected[i] = rejected[i % found];
    double3 m, last;
    uint32_t tries = 77;
    EXPECT_EQ(sampleHalfVector(m, tries, wo, r, rejected), 0.0);
    EXPECT_EQ(tries, 77u);
    ggxSampleVisibleNormal(last, wo, r, rejected[7]);
    EXPECT_EQ(m.x, last.x);
    EXPECT_EQ(m.y, last.y);
    EXPECT_EQ(m.z, last.z);
}

TEST(HalfVectorSamplingTest, SamplerFormsDrawFurtherPairsFromThePath) {
    const double3 wo{std::sqrt(1 - 0.05 * 0.05), 0, 0.05};
    int retried = 0;
    for (uint64_t k = 0; k < 64; ++k) {
        // Equal seeds give both generators the same stream: a fills pairs 1 to 7 in advance, while
        // b is drawn from inside the call. Exact equality therefore also fixes the order of the
        // draws.
        StandardRandomManager a(k, 2 * k + 1), b(k, 2 * k + 1);
        double2 pairs[8];
        pairs[0] = {0.5 + k / 130.0, 0.99};
        for (int i = 1; i < 8; ++i) a.sample2D(pairs[i]);
        double3 m1, m2;
        uint32_t t1 = 0, t2 = 0;
        const double c1 = sampleHalfVector(m1, t1, wo, {0.9f, 0.9f}, pairs);
        const double c2 = sampleHalfVectorFromSampler(m2, t2, wo, {0.9f, 0.9f}, pairs[0], b);
        ASSERT_EQ(c1, c2);
        ASSERT_EQ(t1, t2);
        ASSERT_EQ(m1.y, m2.y);
        retried += t1 > 1;
    }
    // Without at least one retry, the further pairs would never have been compared.
    EXPECT_GT(retried, 0);
}

TEST(HalfVectorSamplingTest, ReflectChoiceProbabilityKeepsBothLobes) {
    struct Case {
        float p, expected;
    };
    // Small probabilities are raised (0.0002 to 1/32) and large ones lowered (0.9999 to 31/32),
    // but values within about 1e-6 of an end snap to exactly 0 or 1, and NaN gives 0.
    for (const Case c :
         {Case{0.001f, 0.1f}, Case{0.0002f, 0.03125f}, Case{0.9999f, 0.96875f}, Case{0.95f, 0.875f},
          Case{0.5f, 0.5f}, Case{1e-7f, 0}, Case{0.9999995f, 1}, Case{NAN, 0}})
        EXPECT_FLOAT_EQ(reflectChoiceProbability(c.p), c.expected) << c.p;
}

TEST(HalfVectorSamplingTest, RegularisationRaisesRoughnessTowardTheFloor) {
    struct Case {
        float r, a, expected;
    };
    // The second number is not a hard minimum: 0.05 with 0.3 gives 0.172, while 0.02 with 0.05
    // reaches 0.05. Near the top, 0.98 becomes 0.985 but 0.99 goes to exactly 1.
    for (const Case c :
         {Case{0.05f, 0.3f, 0.172f}, Case{0.9f, 0.75f, 0.925f}, Case{0.98f, 0.75f, 0.985f},
          Case{0.99f, 0.75f, 1.0f}, Case{0.02f, 0.05f, 0.05f}, Case{0.6f, 0.3f, 0.6f},
          Case{0.55f, 0.75f, 0.8125f}, Case{0.2f, 0.75f, 0.75f}})
        EXPECT_NEAR(regularizeRoughness(c.r, c.a), c.expected, 1e-6f) << c.r << " " << c.a;
}

}  // namespace
}  // namespace hl::korvel
