#include "korvel/core/vantor/cpu/light_selection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace hl::korvel::vantor::cpu {
namespace {

// Test lights: every light sits straight above the vertex (or below it when `below` has its
// bit), samples with pdf 1 and records its index in the sample's element.
struct TestLights {
    // Lights past 63 share the mask's top bit (lists of more than 64 lights are all or nothing).
    static bool bit(uint64_t mask, uint32_t i) { return mask >> (i < 64 ? i : 63) & 1; }

    uint32_t n = 0;
    uint64_t visible = ~0ull;
    uint64_t oneSided = 0;
    uint64_t below = 0;
    uint64_t refuses = 0;

    uint32_t count() const { return n; }
    bool canLight(uint32_t i, const LightVertex&, bool) const { return bit(visible, i); }
    bool twoSided(uint32_t i) const { return !bit(oneSided, i); }
    bool sample(uint32_t i, LightSample& s, const LightVertex&, float, const float*) const {
        if (bit(refuses, i)) return false;
        s = LightSample{};
        const bool under = bit(below, i);
        s.direction = {0, 0, under ? -1.0f : 1.0f};
        // A one-sided light below a vertex that only receives on its front: the sample still
        // claims the front side, which is what the facing test has to catch.
        s.flags = LightSample::kLightInFront;
        s.pdf = 1;
        s.element = i;
        return true;
    }
};

TestLights lightsOf(uint32_t n, uint64_t visible) {
    TestLights lights;
    lights.n = n;
    lights.visible = visible;
    return lights;
}

HitGeometry upFacing() {
    HitGeometry g;
    g.shadingNormal = {0, 0, 1};
    g.geometricNormal = {0, 0, 1};
    return g;
}

const HitGeometry kUpFacing = upFacing();

LightVertex surfaceVertex(uint8_t flags = kLightSurfaceTest, const HitGeometry& hit = kUpFacing) {
    LightVertex v(hit);
    v.flags = flags;
    return v;
}

const float kH[2] = {0.5f, 0.5f};

TEST(LightSelection, SampleCountsFollowCandidatesAndGlossiness) {
    struct Case {
        uint32_t lights;
        uint64_t visible;
        bool glossy;
        float u;
        std::vector<uint32_t> chosen;
        float pdf;
    };
    const Case cases[] = {
        // Above 64 lights one light is taken blindly (visibility is not asked).
        {65, 0, false, 0.5f, {32}, 1.0f / 65},
        {100, ~0ull, true, 0.999f, {99}, 1.0f / 100},
        // 17 candidates: three strata of 17 / 3 lights each.
        {17, ~0ull, false, 0.0f, {0, 5, 11}, 3.0f / 17},
        {17, ~0ull, false, 0.999f, {5, 11, 16}, 3.0f / 17},
        // A glossy path takes one.
        {17, ~0ull, true, 0.5f, {8}, 1.0f / 17},
        // Only the visible lights are candidates: lights 1, 3, 5.
        {6, 0b101010, false, 0.7f, {5}, 1.0f / 3},
        {64, ~0ull, false, 0.0f, {0, 8, 16, 24, 32, 40, 48, 56}, 8.0f / 64},
        {5, 0, false, 0.5f, {}, 0},
    };
    for (const Case& c : cases) {
        const TestLights lights = lightsOf(c.lights, c.visible);
        LightSample out[kMaxLightSamples];
        const uint32_t taken =
            selectLightSamples(out, lights, surfaceVertex(), ~0ull, c.glossy, c.u, 0.5f, kH);
        ASSERT_EQ(taken, c.chosen.size()) << c.lights << " lights, u " << c.u;
        for (uint32_t i = 0; i < taken; ++i) {
            EXPECT_EQ(out[i].element, c.chosen[i]) << c.lights << " lights, sample " << i;
            EXPECT_FLOAT_EQ(out[i].pdf, c.pdf);
        }
    }
}

TEST(LightSelection, MaskAndVertexFlagsGateTheSelection) {
    TestLights lights;
    lights.n = 4;
    LightSample out[kMaxLightSamples];
    // The mask leaves light 2 only.
    ASSERT_EQ(selectLightSamples(out, lights, surfaceVertex(), 0b0100, false, 0.3f, 0, kH), 1u);
    EXPECT_EQ(out[0].element, 2u);

    struct Case {
        uint8_t flags;
        bool emissive;
        bool samples;
    };
    const Case cases[] = {
        {0, false, false},
        {kLightSurfaceTest, true, true},
        {kLightPointTest, false, true},
        {kLightPointTest, true, false},
        {kLightPointTest | kLightWhenEmissive, true, true},
        {kLightMediumVertex, true, true},
    };
    for (const Case& c : cases) {
        LightVertex v = surfaceVertex(c.flags);
        v.emissive = c.emissive;
        EXPECT_EQ(selectLightSamples(out, lights, v, ~0ull, false, 0.3f, 0, kH) > 0, c.samples)
            << int(c.flags) << " emissive " << c.emissive;
    }
}

TEST(LightSelection, OneSidedLightFromBehindCancelsAndRefusalsAreSkipped) {
    TestLights lights;
    lights.n = 16;  // two samples: strata 0-7 and 8-15
    LightSample out[kMaxLightSamples];
    const auto select = [&] {
        return selectLightSamples(out, lights, surfaceVertex(), ~0ull, false, 0.0f, 0, kH);
    };
    ASSERT_EQ(select(), 2u);

    lights.below = 1u << 8;
    EXPECT_EQ(select(), 2u) << "a two-sided light below still lights";
    lights.oneSided = 1u << 8;
    EXPECT_EQ(select(), 0u) << "one-sided from behind cancels the other sample too";

    lights.below = lights.oneSided = 0;
    lights.refuses = 1u << 0;
    ASSERT_EQ(select(), 1u);
    EXPECT_EQ(out[0].element, 8u);
    EXPECT_FLOAT_EQ(out[0].pdf, 2.0f / 16);

    // A vertex on no surface has no side to test.
    lights.refuses = 0;
    lights.below = lights.oneSided = 1u << 8;
    HitGeometry noSurface = upFacing();
    noSurface.mode = 2;
    const LightVertex free = surfaceVertex(kLightMediumVertex, noSurface);
    EXPECT_EQ(selectLightSamples(out, lights, free, ~0ull, false, 0.0f, 0, kH), 2u);
}

TEST(LightSelection, SelectionProbabilityMatchesTheSelection) {
    // The probability the emission weight uses is the one the selection divided its pdf by.
    struct Case {
        uint32_t lights;
        uint64_t visible;
        bool glossy;
    };
    const Case cases[] = {{65, ~0ull, false},
                          {17, ~0ull, false},
                          {17, ~0ull, true},
                          {12, 0b111, false},
                          {1, ~0ull, false}};
    for (const Case& c : cases) {
        const TestLights lights = lightsOf(c.lights, c.visible);
        LightSample out[kMaxLightSamples];
        const uint32_t taken =
            selectLightSamples(out, lights, surfaceVertex(), ~0ull, c.glossy, 0.25f, 0, kH);
        ASSERT_GT(taken, 0u);
        for (uint32_t i = 0; i < taken; ++i) {
            const float p = lightSelectionProbabilityFor(lights, out[i].element, surfaceVertex(),
                                                         ~0ull, c.glossy);
            EXPECT_FLOAT_EQ(p, out[i].pdf) << c.lights << " lights";
        }
    }
    const TestLights lights = lightsOf(8, 0);
    // The hit light counts even when the vertex's test would have left it out.
    EXPECT_FLOAT_EQ(lightSelectionProbabilityFor(lights, 3, surfaceVertex(), ~0ull, false), 1.0f);
    EXPECT_EQ(lightSelectionProbabilityFor(lights, 3, surfaceVertex(0), ~0ull, false), 0.0f);
}

TEST(LightSelection, MisWeightsOfBothStrategiesSumToOne) {
    struct Case {
        float lightPdf, lobePdf, survival;
        bool area;
        float cosAtLight, distance;
    };
    const Case cases[] = {
        {2.0f, 0.5f, 1.0f, false, 1, 1},
        {0.1f, 3.0f, 0.6f, false, 1, 1},
        {0.25f, 1.0f, 1.0f, true, 0.5f, 2.0f},  // area pdf against a solid-angle lobe
    };
    for (const Case& c : cases) {
        LightSample s;
        s.pdf = c.lightPdf;
        if (c.area) {
            s.flags = LightSample::kAreaPdf;
            s.geometryFactor = c.cosAtLight / (c.distance * c.distance);
        }
        const float wl = lightMisWeight(s, c.lobePdf, c.survival);
        const float we = emissionMisWeight(1.0f, c.lightPdf, c.lobePdf * c.survival, c.area,
                                           -c.cosAtLight, c.distance);
        EXPECT_GT(wl, 0.0f);
        EXPECT_GT(we, 0.0f);
        EXPECT_NEAR(wl + we, 1.0f, 1e-6f);
    }
    LightSample none;
    EXPECT_EQ(lightMisWeight(none, 0, 1), 1.0f);
    EXPECT_EQ(emissionMisWeight(1, 0, 0, false, 1, 1), 0.0f);
    // A light the vertex could not have chosen leaves all the weight to the material.
    EXPECT_EQ(emissionMisWeight(0, 5, 1, false, 1, 1), 1.0f);
}

TEST(IndirectClamp, LimitsTheGlossyShare) {
    const float3 bright{20, 40, 10};
    struct Case {
        float g;
        float3 expected;
    };
    const float kept05 = 1.0f - 0.1f * 3.0303025f;  // 0.69697
    const float kept095 = 0.25f;                    // ((0.95 - 0.93) × 25)²
    const Case cases[] = {
        {0.4f, bright},
        {0.97f, bright},
        {0.0f, bright},
        {0.8f, {5, 10, 2.5f}},  // nothing kept: the whole value limited to Y = 10
        {0.5f, bright * kept05 + bright * (1 - kept05) * (10 / (40 * (1 - kept05)))},
        {0.95f, bright * kept095 + bright * (0.75f * 10 / 30)},
    };
    for (const Case& c : cases) {
        const float3 r = indirectClamp(bright, c.g, 10);
        EXPECT_NEAR(r.x, c.expected.x, 1e-4f) << c.g;
        EXPECT_NEAR(r.y, c.expected.y, 1e-4f) << c.g;
        EXPECT_NEAR(r.z, c.expected.z, 1e-4f) << c.g;
    }
    // Below the limit nothing changes.
    const float3 dim{1, 2, 3};
    const float3 r = indirectClamp(dim, 0.8f, 10);
    EXPECT_FLOAT_EQ(r.y, 2);
}

TEST(ShadowTerminator, SoftensBentNormalsOnly) {
    const float3 up{0, 0, 1};
    const float s = std::sqrt(0.5f);
    struct Case {
        float3 l, n;
        float expected;
    };
    const Case cases[] = {
        {{s, 0, s}, up, 1.0f},         // shading normal on the surface
        {{0, 1, 0}, {s, 0, s}, 1.0f},  // n · l = 0: no term
        // Bent 45°, light at 60° from the geometric normal: G = cos60 / (cos15 cos45) = 0.73205.
        {{std::sin(1.0471976f), 0, std::cos(1.0471976f)}, {s, 0, s}, 0.87565f},
    };
    for (const Case& c : cases) EXPECT_NEAR(shadowTerminator(c.l, up, c.n), c.expected, 1e-4f);
}

TEST(Presence, AThirtyPercentSurfaceLetsSeventyPercentThrough) {
    const int n = 10000;
    int through = 0;
    for (int i = 0; i < n; ++i)
        if (!surfacePresent(0.3f, (i + 0.5f) / n)) ++through;
    EXPECT_NEAR(through / double(n), 0.7, 0.005);
    EXPECT_FALSE(surfacePresent(1e-10f, 0.0f));
    EXPECT_TRUE(surfacePresent(1.0f, 0.9999f));
}

}  // namespace
}  // namespace hl::korvel::vantor::cpu
