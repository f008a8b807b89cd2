#include "korvel/core/lights/light_sample.h"

#include <gtest/gtest.h>

#include <cmath>

namespace hl::korvel {
namespace {

// A shading point at the origin on the plane z = 0, normal +z, offset 0.01 above and below.
HitGeometry planeHit(uint32_t mode = 0) {
    HitGeometry h;
    h.position = {0, 0, 0};
    h.above = {0, 0, 0.01f};
    h.below = {0, 0, -0.01f};
    h.shadingNormal = {0, 0, 1};
    h.geometricNormal = {0, 0, 1};
    h.mode = mode;
    return h;
}

const float kUv[2] = {0.25f, 0.75f};

LightSample withSides(uint32_t sides) {
    LightSample s;
    s.flags = sides;
    return s;
}

TEST(LightSample, FromPointSidesDistanceAndFacing) {
    const HitGeometry hit = planeHit();
    {
        // A light above, facing down: front side, geometry factor cos / d².
        LightSample s = withSides(LightSample::kFrontSide);
        ASSERT_TRUE(s.setFromPoint(hit, {0, 0, 2.01f}, {0, 0, -1}, kUv, 0.5f, 3));
        EXPECT_TRUE(s.flags & LightSample::kLightInFront);
        EXPECT_NEAR(s.distance, 2.0f, 1e-6f);
        EXPECT_NEAR(s.direction.z, 1.0f, 1e-6f);
        EXPECT_NEAR(s.geometryFactor, 1.0f / 4.0f, 1e-6f);
        EXPECT_EQ(s.element, 3u);
        EXPECT_EQ(s.uv[1], 0.75f);
        EXPECT_EQ(s.pdf, 0.5f);
    }
    // A light point in the tangent plane of the origin (the point above, as the front side is
    // set) counts as behind: it needs the back side.
    {
        LightSample front = withSides(LightSample::kFrontSide);
        EXPECT_FALSE(front.setFromPoint(hit, {5, 0, 0.01f}, {-1, 0, 0}, kUv, 1, 0));
        LightSample both = withSides(LightSample::kFrontSide | LightSample::kBackSide);
        EXPECT_TRUE(both.setFromPoint(hit, {5, 0, 0.01f}, {-1, 0, 0}, kUv, 1, 0));
        EXPECT_FALSE(both.flags & LightSample::kLightInFront);
    }
    // A light facing away gives nothing whatever the sides.
    LightSample away = withSides(LightSample::kFrontSide | LightSample::kBackSide);
    EXPECT_FALSE(away.setFromPoint(hit, {0, 0, 2}, {0, 0, 1}, kUv, 1, 0));
    // A light closer than 1e-24 gives nothing (a point on no surface: no side test).
    LightSample close = withSides(0);
    EXPECT_FALSE(close.setFromPoint(planeHit(2), {0, 0, 0}, {0, 0, -1}, kUv, 1, 0));
    LightSample free = withSides(0);
    EXPECT_TRUE(free.setFromPoint(planeHit(2), {0, 0, -1}, {0, 0, 1}, kUv, 1, 0));
    EXPECT_TRUE(free.flags & LightSample::kNoSurface);
}

TEST(LightSample, FromPointUsesTheGeometricNormalInModeOne) {
    HitGeometry hit = planeHit(1);
    hit.shadingNormal = {0, 0, -1};  // would put the light behind
    LightSample s = withSides(LightSample::kFrontSide);
    EXPECT_TRUE(s.setFromPoint(hit, {0, 0, 3}, {0, 0, -1}, kUv, 1, 0));
    hit.mode = 0;
    LightSample t = withSides(LightSample::kFrontSide);
    EXPECT_FALSE(t.setFromPoint(hit, {0, 0, 3}, {0, 0, -1}, kUv, 1, 0));
}

TEST(LightSample, FromMeshPoint) {
    const HitGeometry hit = planeHit();
    {
        LightSample s = withSides(LightSample::kFrontSide);
        s.flags |= LightSample::kAreaPdf;
        float3 dir{0, 0, 1};
        ASSERT_TRUE(s.setFromMeshPoint(hit, dir, {0, 0, -1}, kUv, 2.0f, 0.1f, 7));
        EXPECT_FALSE(s.flags & LightSample::kAreaPdf);
        EXPECT_TRUE(s.flags & LightSample::kLightInFront);
        EXPECT_NEAR(s.position.z, 2.01f, 1e-6f);
        EXPECT_EQ(s.distance, 2.0f);
    }
    // Along the surface (0 <= m < 1e-6): nothing.
    float3 along{1, 0, 0};
    LightSample a = withSides(LightSample::kFrontSide | LightSample::kBackSide);
    EXPECT_FALSE(a.setFromMeshPoint(hit, along, {-1, 0, 0}, kUv, 1.0f, 1, 0));
    // Below without the back side: nothing.
    float3 down{0, 0, -1};
    LightSample b = withSides(LightSample::kFrontSide);
    EXPECT_FALSE(b.setFromMeshPoint(hit, down, {0, 0, 1}, kUv, 1.0f, 1, 0));
    {
        // Both sides: a point below sampled from the point above is re-aimed from the point below.
        const float s2 = std::sqrt(0.5f);
        float3 dir{s2, 0, -s2};
        LightSample s = withSides(LightSample::kFrontSide | LightSample::kBackSide);
        ASSERT_TRUE(s.setFromMeshPoint(hit, dir, {-s2, 0, s2}, kUv, 1.0f, 1, 0));
        // The target is above + dir * 1 = (0.7071, 0, -0.6971); from below (0, 0, -0.01).
        const float tx = s2, tz = 0.01f - s2 + 0.01f;
        const float len = std::sqrt(tx * tx + tz * tz);
        EXPECT_NEAR(s.distance, len, 1e-6f);
        EXPECT_NEAR(dir.x, tx / len, 1e-6f);
        EXPECT_NEAR(dir.z, tz / len, 1e-6f);
        EXPECT_NEAR(s.position.x, s2, 1e-6f);
        EXPECT_NEAR(s.position.z, 0.01f - s2, 1e-6f);
        EXPECT_FALSE(s.flags & LightSample::kLightInFront);
    }
}

TEST(LightSample, FromIbl) {
    const HitGeometry hit = planeHit();
    {
        LightSample s = withSides(LightSample::kFrontSide);
        ASSERT_TRUE(s.setFromIbl(hit, {0, 0, 1}, {0, 0, -1}, kUv, 1e6f, 0.2f, 9));
        EXPECT_TRUE(s.flags & LightSample::kAreaPdf);
        EXPECT_TRUE(s.flags & LightSample::kLightInFront);
        EXPECT_NEAR(s.geometryFactor, 1e-12f, 1e-16f);
        EXPECT_NEAR(s.position.z, 1e6f, 1.0f);
    }
    {
        LightSample s = withSides(LightSample::kFrontSide | LightSample::kBackSide);
        ASSERT_TRUE(s.setFromIbl(hit, {0, 0, -1}, {0, 0, 1}, kUv, 10.0f, 1, 0));
        EXPECT_FALSE(s.flags & LightSample::kLightInFront);
        EXPECT_NEAR(s.position.z, -10.01f, 1e-5f);
    }
    // Behind a one-sided point, or in its tangent plane with both sides: no side receives it.
    LightSample oneSided = withSides(LightSample::kFrontSide);
    EXPECT_FALSE(oneSided.setFromIbl(hit, {0, 0, -1}, {0, 0, 1}, kUv, 10.0f, 1, 0));
    LightSample tangent = withSides(LightSample::kFrontSide | LightSample::kBackSide);
    EXPECT_FALSE(tangent.setFromIbl(hit, {1, 0, 0}, {-1, 0, 0}, kUv, 10.0f, 1, 0));
    // Distance and facing.
    LightSample zero = withSides(LightSample::kFrontSide);
    EXPECT_FALSE(zero.setFromIbl(hit, {0, 0, 1}, {0, 0, -1}, kUv, 0.0f, 1, 0));
    LightSample away = withSides(LightSample::kFrontSide);
    EXPECT_FALSE(away.setFromIbl(hit, {0, 0, 1}, {0, 0, 1}, kUv, 5.0f, 1, 0));
    // A point in a medium receives from anywhere.
    LightSample medium = withSides(0);
    EXPECT_TRUE(medium.setFromIbl(planeHit(2), {1, 0, 0}, {-1, 0, 0}, kUv, 5.0f, 1, 0));
    EXPECT_TRUE(medium.flags & LightSample::kNoSurface);
}

TEST(LightSample, ShadowRayOriginsAndFar) {
    const HitGeometry hit = planeHit();
    struct Case {
        uint32_t flags;
        float originZ;
        float tfar;
    };
    const Case cases[] = {
        {LightSample::kLightInFront, 0.01f, 3.0f},
        {0, -0.01f, 3.0f},
        {LightSample::kLightInFront | LightSample::kAtInfinity, 0.01f, 1e24f},
        // A point in a medium: its ray ends at the light too, a point light having no surface.
        {LightSample::kNoSurface, 0.0f, 3.0f},
        {LightSample::kNoSurface | LightSample::kAtInfinity, 0.0f, 1e24f},
    };
    for (const Case& c : cases) {
        LightSample s;
        s.flags = c.flags;
        s.distance = 3.0f;
        s.direction = {0, 0, 1};
        RayHit r;
        r.hit.geomId = 5;
        s.shadowRay(r, hit);
        EXPECT_EQ(r.ray.org[2], c.originZ) << c.flags;
        EXPECT_EQ(r.ray.tfar, c.tfar) << c.flags;
        EXPECT_EQ(r.ray.tnear, 1.1754944e-38f);
        EXPECT_EQ(r.ray.time, 1.0f);
        EXPECT_EQ(r.ray.mask, 1u);
        EXPECT_EQ(r.ray.flags, 0u);
        EXPECT_EQ(r.ray.dir[2], 1.0f);
        EXPECT_EQ(r.hit.geomId, kInvalidId);
    }
}

TEST(LightSample, RayToPoint) {
    LightSample light;
    light.position = {0, 0, 10};
    RayHit r;
    light.rayToPoint(r, {0, 0, 0}, {0, 0, -1}, 0.5f);
    EXPECT_EQ(r.ray.org[2], 0.5f);  // moved against the normal
    EXPECT_NEAR(r.ray.tfar, 9.5f, 1e-6f);
    EXPECT_NEAR(r.ray.dir[2], 1.0f, 1e-6f);
    EXPECT_EQ(r.hit.geomId, kInvalidId);
    // 5 epsilon away: a ray that finds nothing.
    light.position = {0, 0, 3.0f};
    light.rayToPoint(r, {0, 0, 0}, {0, 0, -1}, 0.5f);
    EXPECT_EQ(r.ray.tfar, 0.0f);
    // At the origin itself: still a finite direction.
    light.position = {0, 0, 0.5f};
    light.rayToPoint(r, {0, 0, 0}, {0, 0, -1}, 0.5f);
    EXPECT_EQ(r.ray.tfar, 0.0f);
    EXPECT_TRUE(std::isfinite(r.ray.dir[0]) && std::isfinite(r.ray.dir[2]));
}

}  // namespace
}  // namespace hl::korvel
