#include "korvel/core/vantor/cpu/miss_hit_stages.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "korvel/core/vantor/cpu/continuation_stage.h"
#include "korvel/core/vantor/cpu/medium_stack.h"

namespace hl::korvel::vantor::cpu {
namespace {

TEST(HitRules, VisibilityFollowsTheRayKind) {
    // An object hidden from refraction rays but seen by the camera.
    const uint32_t flags = 0x4 | 0x8 | 0x20;
    EXPECT_TRUE(visibleToRay(flags, 0));
    EXPECT_TRUE(visibleToRay(flags, 1));
    EXPECT_TRUE(visibleToRay(flags, 2));
    EXPECT_FALSE(visibleToRay(flags, 3));
    EXPECT_FALSE(visibleToRay(0x10, 0));
}

TEST(HitRules, RegularisationMergesGlossinessAndRaisesTheCausticLimit) {
    struct Case {
        float path, lobe;
        bool sharpen;
        float expectedPath, expectedLimit;
    };
    const Case cases[] = {
        {-1, 0.6f, false, 0.6f, 0},              // first glossiness taken as it is
        {0.8f, -1, false, 0.8f, 0},              // a pass-through keeps the path's
        {0.9f, 0.5f, false, 0.99f * 0.5f, 0},    // the rougher one scaled by the smoother
        {0.2f, 0.3f, false, 0.51f * 0.2f, 0},    // ... softened by at least a half
        {0.2f, 0.3f, true, 0.51f * 0.2f, 0.7f},  // rough path: the limit is 1 - glossiness
        {1.0f, 0.0f, true, 0.0f, 1 - 0.5f},      // glossy path: capped by the sharpness
    };
    for (const Case& c : cases) {
        float path = c.path, limit = 0;
        regularizePath(path, limit, c.lobe, c.sharpen, 0.5f);
        EXPECT_NEAR(path, c.expectedPath, 1e-6f) << c.path << " " << c.lobe;
        EXPECT_NEAR(limit, c.expectedLimit, 1e-6f) << c.path << " " << c.lobe;
    }
    EXPECT_EQ(detailWeight(0.3f), 0.0f);
    EXPECT_EQ(detailWeight(-0.99f), 1.0f);
    EXPECT_NEAR(detailWeight(0.6f), 0.2f * 1.8867923f, 1e-6f);
}

MediumEntry medium(float sigmaT, float sigmaS) {
    MediumEntry e;
    e.coefficientA = Spectral8::splat(sigmaT);
    e.coefficientB = Spectral8::splat(sigmaS);
    e.flags = MediumStack::kActive | MediumStack::kAbsorbing;
    if (sigmaS > 0) e.flags |= MediumStack::kParticipating;
    return e;
}

// A probe normal above the plane perpendicular to N (n · (-N) < 1e-6) is moved into that plane
// along the blend from Ns and tipped 0.1 degree toward N; one below it is kept.
TEST(HitRules, BevelProbeNormalsAreCorrected) {
    const float t = 0.0017453293f;
    const float3 up{0, 0, 1}, horizon{std::cos(t), 0, std::sin(t)};
    struct Case {
        float3 n, ns, expected;
    };
    const Case cases[] = {
        {{1, 0, 0}, up, horizon},                  // n · (-N) = 0
        {{0.6f, 0, 0.8f}, up, horizon},            // the blend runs past n
        {{1, 0, 0}, {0, 0.6f, 0.8f}, horizon},     // a tilted shading normal
        {up, {0.6f, 0, 0.8f}, horizon},            // n along N, Ns leaning
        {up, up, up},                              // no crossing: w = 0, no axis
        {{0.6f, 0, -0.8f}, up, {0.6f, 0, -0.8f}},  // below the plane: kept
    };
    for (const Case& c : cases) {
        const float3 got = correctedProbeNormal(c.n, c.ns, up);
        EXPECT_NEAR(got.x, c.expected.x, 1e-6f) << c.n.x << " " << c.n.z;
        EXPECT_NEAR(got.y, c.expected.y, 1e-6f) << c.n.x << " " << c.n.z;
        EXPECT_NEAR(got.z, c.expected.z, 1e-6f) << c.n.x << " " << c.n.z;
    }
}

TEST(HitRules, AbsorptionOverTheDistanceTravelled) {
    const Spectral8 selection = Spectral8::splat(0.125f);
    // Only absorbing: Beer-Lambert.
    Spectral8 t = Spectral8::splat(2);
    ASSERT_TRUE(absorb(t, medium(0.5f, 0), selection, 2, false));
    EXPECT_NEAR(t[0], 2 * std::exp(-1.0f), 1e-6f);
    // Participating: the free-flight sampling already paid for the transmittance.
    t = Spectral8::splat(2);
    ASSERT_TRUE(absorb(t, medium(0.5f, 0.4f), selection, 2, false));
    EXPECT_NEAR(t[3], 2, 1e-5f);
    // A clear entry changes nothing; a hopelessly deep one ends the path.
    MediumEntry clear;
    clear.flags = MediumStack::kActive;
    t = Spectral8::splat(1);
    EXPECT_TRUE(absorb(t, clear, selection, 100, false));
    EXPECT_EQ(t[0], 1);
    EXPECT_FALSE(absorb(t, medium(1e3f, 1), selection, 1e3f, false));
}

TEST(HitRules, MediumScatteringKeepsTheWeightForGreyMedia) {
    const Spectral8 selection = Spectral8::splat(0.125f);
    Spectral8 weight = Spectral8::splat(0.8f);
    Spectral8 throughput = Spectral8::splat(1);
    ASSERT_TRUE(scatterInMedium(throughput, medium(2, 1), selection, weight, 0.3f));
    // In a grey medium T / s is 1 / σt: the weight over the free flight's density.
    EXPECT_NEAR(throughput[5], 0.8f / 2, 1e-5f);
    EXPECT_FALSE(scatterInMedium(throughput, medium(0, 0), selection, weight, 1));
}

TEST(HitRules, XyzIsTheColourMatchingWeightedSum) {
    WavelengthSet set{};
    for (int i = 0; i < 8; ++i) {
        set.xBar.set(i, 1);
        set.yBar.set(i, i);
        set.zBar.set(i, i == 7);
    }
    Spectral8 v;
    for (int i = 0; i < 8; ++i) v.set(i, 2);
    const float3 xyz = spectralToXyz(set, v);
    EXPECT_FLOAT_EQ(xyz.x, 16);
    EXPECT_FLOAT_EQ(xyz.y, 56);
    EXPECT_FLOAT_EQ(xyz.z, 2);
}

// The three sums run over the wavelengths in order, rounding after every step: values whose
// sum depends on the order (1e8 + 1 - 1e8), signed zeros and subnormals give the bits of the
// plain running sums.
TEST(HitRules, XyzSumsInWavelengthOrder) {
    const float values[][8] = {
        {1e8f, 1, -1e8f, 1, 3e-39f, -0.0f, 0.1f, 7},
        {-0.0f, -0.0f, -0.0f, -0.0f, -0.0f, -0.0f, -0.0f, -0.0f},
        {0.3f, 1e-7f, 1e-7f, 1e-7f, 1e-7f, -0.3f, 2.5e-38f, 1e30f},
    };
    WavelengthSet set{};
    for (int i = 0; i < 8; ++i) {
        set.xBar.set(i, 1);
        set.yBar.set(i, 0.5f + 0.1f * float(i));
        set.zBar.set(i, i % 2 ? -1.0f : 3.0f);
    }
    for (const auto& row : values) {
        Spectral8 v;
        float x = 0, y = 0, z = 0;
        for (int i = 0; i < 8; ++i) {
            v.set(i, row[i]);
            x += row[i] * set.xBar[i];
            y += row[i] * set.yBar[i];
            z += row[i] * set.zBar[i];
        }
        const float3 xyz = spectralToXyz(set, v);
        EXPECT_EQ(std::bit_cast<uint32_t>(xyz.x), std::bit_cast<uint32_t>(x)) << row[0];
        EXPECT_EQ(std::bit_cast<uint32_t>(xyz.y), std::bit_cast<uint32_t>(y)) << row[0];
        EXPECT_EQ(std::bit_cast<uint32_t>(xyz.z), std::bit_cast<uint32_t>(z)) << row[0];
    }
}

}  // namespace
}  // namespace hl::korvel::vantor::cpu
