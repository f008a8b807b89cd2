#include "korvel/core/vantor/cpu/shade_stage.h"

#include <gtest/gtest.h>

#include "korvel/core/vantor/cpu/shadow_stage.h"

namespace hl::korvel::vantor::cpu {
namespace {

TEST(EmissionWeights, PathWeightUsesMisOnlyWhereLightSamplingCouldHaveFoundIt) {
    EmissionTraits plain;
    EmissionTraits noMis;
    noMis.noMis = true;
    EmissionTraits nearSpecular;
    nearSpecular.nearSpecularOnly = true;
    struct Case {
        const EmissionTraits* traits;
        uint32_t bounce;
        float previousGlossiness;
        float expected;
    };
    const Case cases[] = {
        {&plain, 2, 0.0f, 1},      // seen by the camera
        {&plain, 3, 0.0f, 0.25f},  // after a diffuse vertex: the MIS weight
        {&plain, 3, 0.999f, 1},    // after a mirror: light sampling cannot find it
        {&noMis, 5, 0.0f, 1},     {&nearSpecular, 3, 0.5f, 0}, {&nearSpecular, 3, 0.98f, 0.2f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(emissionPathWeight(*c.traits, c.bounce, c.previousGlossiness, 3, 0.25f),
                    c.expected, 1e-5f)
            << c.bounce << " " << c.previousGlossiness;
}

TEST(EmissionWeights, FalloffAndMultipliersShapeTheLight) {
    EmissionTraits e;
    e.falloff = 2;
    EXPECT_FLOAT_EQ(emissionShaping(e, 0, 3), 9);
    e.falloff = 1;
    EXPECT_FLOAT_EQ(emissionShaping(e, 0, 3), 3);
    e.falloff = 0;
    e.splitMultipliers = true;
    e.diffuse = 2;
    e.specular = 4;
    EXPECT_FLOAT_EQ(emissionShaping(e, 0.5f, 3), 2);
    EXPECT_FLOAT_EQ(emissionShaping(e, 0.93f, 3), 4);
    // Between 0.73 and 0.93 the diffuse multiplier blends toward the specular one.
    EXPECT_NEAR(emissionShaping(e, 0.83f, 3), 2 + 2 * 0.01f * 25.000006f, 1e-5f);
}

TEST(EmissionWeights, HiddenLightsFadeForNearSpecularLobes) {
    EmissionTraits e;
    e.hiddenFromReflection = true;
    struct Case {
        uint32_t rayKind;
        float glossiness, expected;
    };
    const Case cases[] = {
        {2, 0.5f, 1},   {2, 0.995f, 0}, {2, 0.8f, 1 - 0.07f * 3.773585f},
        {3, 0.999f, 1}, {0, 0.999f, 1},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(lightVisibility(e, c.rayKind, c.glossiness), c.expected, 1e-5f);
    e = EmissionTraits{};
    e.hiddenFromRefraction = true;
    EXPECT_EQ(lightVisibility(e, 0, 0.999f), 0);
    EXPECT_EQ(lightVisibility(e, 3, 0.999f), 0);
    EXPECT_EQ(lightVisibility(e, 2, 0.999f), 1);
}

TEST(RefractionFactor, FirstCrossingWaitsForTheLightLaterOnesMultiply) {
    const float3 down{0, 0, -1};
    float factor = 1;
    uint32_t count = 0;
    float3 last{};
    // Into glass: −1/1.5, turned by the light's direction when it is added.
    crossRefractingSurface(factor, count, last, 1.0f, 1.5f, down);
    EXPECT_FLOAT_EQ(factor, -1 / 1.5f);
    EXPECT_EQ(count, 1u);
    EXPECT_FLOAT_EQ(refractionLightFactor(factor, last, {0, 0.6f, -0.8f}), 0.8f);
    // Out of it along the same direction: |d · d_prev| = 1, scaled by nothing further.
    crossRefractingSurface(factor, count, last, 1.5f, 1.0f, down);
    EXPECT_FLOAT_EQ(factor, 1.0f);
    // A second entry keeps a non-negative factor.
    factor = 0.5f;
    crossRefractingSurface(factor, count, last, 1.0f, 1.5f, down);
    EXPECT_FLOAT_EQ(factor, 0.5f);
    EXPECT_FLOAT_EQ(refractionLightFactor(factor, last, {1, 0, 0}), 0.5f);
    // Nearly index-matched: a light at right angles still gets (1/1.01 − 0.98039) × 51 of it,
    // and an exact match all of it.
    const float ratios[][2] = {{1.01f, 0.49505f}, {1.0f, 1.0f}};
    for (const auto& r : ratios) {
        factor = 1;
        count = 0;
        crossRefractingSurface(factor, count, last, 1.0f, r[0], down);
        EXPECT_NEAR(refractionLightFactor(factor, last, {1, 0, 0}), r[1], 1e-4f);
    }
}

}  // namespace
}  // namespace hl::korvel::vantor::cpu
