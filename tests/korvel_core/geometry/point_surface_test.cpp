/*
 * Checks a light that is a single position: it has no area, no ray can hit it, and what it samples
 * are directions. Since there is no area to divide by, all its densities are 1, and the sampling
 * calls and the pdf queries have to agree on that. The remaining tests cover the texture
 * coordinates of a direction and the culling of lights on the wrong side of a surface.
 */
#include "korvel/core/geometry/point_surface.h"

#include <gtest/gtest.h>

#include <cmath>

#include "korvel/core/lights/light_sample.h"
#include "shape_scene.h"

namespace {

using namespace hl::korvel;
using korvel_test::placement;
using korvel_test::ShapeScene;

class PointScene : public ::testing::Test {
protected:
    void SetUp() override {
        point = world.scene->newPointSurface();
        // Scaled by 3, turned by 40 degrees and moved to (1, 2, 3). Only the position may show in
        // the results below: the expected directions are the unturned ones.
        inst = world.place(point, placement(3, 3, 3, 40, 1, 2, 3));
    }
    ShapeScene world;
    PointSurface* point = nullptr;
    Instance* inst = nullptr;
};

TEST_F(PointScene, IsAPointWithoutAreaOrHits) {
    EXPECT_TRUE(point->isPoint());
    EXPECT_EQ(inst->lightRecord->area, 0);
    // The inverse is 0 as well, not infinite, so it can be used as a factor without producing
    // infinities.
    EXPECT_EQ(inst->lightRecord->inverseArea, 0);
    EXPECT_EQ(inst->lightRecord->elementAreas.size, 0u);
    EXPECT_EQ(point->areaPdf(0, *inst), 1.0);
    world.build();
    EXPECT_EQ(point->kernelScene, nullptr);
    // The ray runs straight through the light's position and still finds nothing, because no
    // kernel geometry was built for it.
    EXPECT_FALSE(korvel_test::hitSomething(world.trace({1, 2, 10}, {0, 0, -1})));
}

TEST_F(PointScene, EmissionDirections) {
    struct Case {
        float u1, u2;
        float3 dir;
    } cases[] = {
        {0, 0, {0, 0, 1}}, {0.3f, 1, {0, 0, -1}}, {0, 0.5f, {1, 0, 0}}, {0.25f, 0.5f, {0, 1, 0}}};
    for (const Case& c : cases) {
        SurfaceSample s;
        const float u[2] = {c.u1, c.u2};
        ASSERT_TRUE(point->samplePoint(s, *inst, 0.7f, u));
        EXPECT_EQ(s.position[0], 1);
        EXPECT_EQ(s.position[1], 2);
        EXPECT_EQ(s.position[2], 3);
        EXPECT_EQ(s.pdf, 1.0);
        EXPECT_NEAR(s.normal.x, c.dir.x, 1e-6);
        EXPECT_NEAR(s.normal.y, c.dir.y, 1e-6);
        EXPECT_NEAR(s.normal.z, c.dir.z, 1e-6);
    }
    // Toward a reference point, and none from the light's own position.
    SurfaceSample s;
    const float u[2] = {0.5f, 0.5f};
    ASSERT_TRUE(point->samplePointFrom(s, *inst, {1, 2, 8}, nullptr, 0, u));
    EXPECT_NEAR(s.normal.z, 1, 1e-6);
    EXPECT_EQ(point->pdfFrom(*inst, {1, 2, 8}, {1, 2, 3}, 0, nullptr), 1.0);
    // At zero distance there is no direction to normalize, so the sample is refused.
    EXPECT_FALSE(point->samplePointFrom(s, *inst, {1, 2, 3}, nullptr, 0, u));
}

TEST_F(PointScene, LightSampleAndPdfAgree) {
    HitGeometry at;
    at.position = {1, 2, 0};
    at.above = {1, 2, 1e-4f};
    at.below = {1, 2, -1e-4f};
    at.shadingNormal = at.geometricNormal = {0, 0, 1};
    LightSample ls;
    ls.flags = LightSample::kFrontSide;
    const float u[2] = {0.1f, 0.2f};
    ASSERT_TRUE(point->sampleEmission(ls, *inst, at, 0, u));
    EXPECT_EQ(ls.pdf, 1.0f);
    EXPECT_TRUE(ls.flags & LightSample::kAreaPdf);
    EXPECT_TRUE(ls.flags & LightSample::kPointLight);  // no MIS against material sampling
    // The tolerance leaves room for measuring from the offset point 1e-4 above the surface instead
    // of from the position itself.
    EXPECT_NEAR(ls.distance, 3, 1e-3);
    EXPECT_NEAR(ls.lightNormal.z, -1, 1e-6);  // from the light toward the point
    EmitterHit eh;
    eh.instance = inst;
    ASSERT_TRUE(point->emissionAreaPdf(eh));
    // The density found for a hit must equal the one used in sampling.
    EXPECT_EQ(eh.pdf, ls.pdf);
    EXPECT_TRUE(eh.flags & EmitterHit::kAreaPdf);
    // A shading point on the light gets no sample.
    at.position = {1, 2, 3};
    LightSample none;
    none.flags = LightSample::kFrontSide;
    EXPECT_FALSE(point->sampleEmission(none, *inst, at, 0, u));
}

// y is the vertical axis: v runs from 0 at -y to 1 at +y. u falls by a quarter per quarter turn
// from +x (1) over +z (0.75) and -x (0.5) to -z (0.25). At the two poles u has no meaning, and -1
// in the table skips it.
TEST_F(PointScene, UvsOfDirections) {
    struct Case {
        float3 d;
        float u, v;
    } cases[] = {{{1, 0, 0}, 1, 0.5f},     {{0, 1, 0}, -1, 1},        {{0, 0, 1}, 0.75f, 0.5f},
                 {{-1, 0, 0}, 0.5f, 0.5f}, {{0, 0, -1}, 0.25f, 0.5f}, {{0, -1, 0}, -1, 0}};
    for (const Case& c : cases) {
        UvSet uvs;
        point->hitUvs(uvs, c.d, 0, 0, 0);
        if (c.u >= 0) {
            EXPECT_NEAR(uvs.uv[9][0], c.u, 1e-6) << c.d.x << c.d.y << c.d.z;
        }
        EXPECT_NEAR(uvs.uv[9][1], c.v, 1e-6);
    }
}

// The light is at z = 3 and the normal is +z. A point at z = 2 has it in front and can reflect its
// light, one at z = 4 has it behind and can only transmit. Exactly in the plane neither works,
// unless the surface is two-sided.
TEST_F(PointScene, CullingOnThePlaneThroughTheLight) {
    const float3 up{0, 0, 1};
    struct Case {
        float z;
        bool reflect, twoSided, expected;
    } cases[] = {
        {3, true, false, false}, {3, false, false, false}, {3, true, true, true},
        {2, true, false, true},  {2, false, false, false}, {4, false, false, true},
    };
    for (const Case& c : cases) {
        const float3 p{5, -1, c.z};
        EXPECT_EQ(point->canIlluminate(p, up, *inst, c.reflect, c.twoSided), c.expected)
            << c.z << " " << c.reflect << c.twoSided;
        if (!c.twoSided) {
            // The one-sided query must give the same answer as the general one.
            EXPECT_EQ(point->canIlluminateSide(p, up, *inst, c.reflect), c.expected);
        }
    }
}

}  // namespace
