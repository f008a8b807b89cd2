/*
 * Checks an infinite horizontal plane: the double-precision plane test, the side a ray meets, the
 * frame and offset points at a hit, and the texture mapping. The hits are filled in by hand, so no
 * kernel scene is built. Facing follows the side the ray comes from, and the normal, tangent and
 * bitangent flip together for a ray from below.
 */
#include "korvel/core/geometry/ground_surface.h"

#include <gtest/gtest.h>

#include "korvel/core/scene/instance.h"

namespace {

using namespace hl::korvel;

// A vertical ray meets the plane at its own x and y, so u and v repeat the origin's 1 and 2: a
// plane hit keeps its position there.
RayHit worldRay(float oz, float dz) {
    RayHit rh{};
    rh.ray = {{1, 2, oz}, 0, {0, 0, dz}, 0, 5, 0xFFFFFFFFu, 0, 0};
    rh.hit.u = 1;
    rh.hit.v = 2;
    return rh;
}

TEST(GroundSurface, IsExcludedUnboundedAndCannotEmit) {
    const GroundSurface g;
    EXPECT_EQ(g.index, 0);
    EXPECT_EQ(g.excluded, 1);
    EXPECT_EQ(g.unbounded, 1);
    EXPECT_EQ(g.cannotEmit, 1);
    EXPECT_EQ(g.areaPdf(0, Instance()), 0.0);
}

TEST(GroundSurface, PlaneTestCases) {
    GroundSurface g;
    g.height = -1e-6f;                                           // elevation 0
    // Uses the same double arithmetic as the expected distance below, because two cases need exact
    // equality with a limit; the value is about 1.000001, not 1.
    const double t0 = (static_cast<double>(g.height) - 1) / -1;  // the crossing from z = 1
    struct Case {
        double oz, dz, tMin, tNow;
        bool hits;
    } cases[] = {
        {1, -1, 0, 10, true},      {1, 0, 0, 10, false},
        {1, -5e-7, 0, 1e9, false},  // |dz| below 1e-6: never
        {1, -1, t0, 10, false},     // exactly at tMin
        {1, -1, 0, t0, false},      // exactly at the current distance
        {1, -1, 0, 0.5, false},     // farther than the current hit
        {-1, 1, 0, 10, true},       // from below
        {1, 1, 0, 10, false},       // away from the plane: t < 0
    };
    for (const Case& c : cases) {
        RayHitD hit;
        hit.t = c.tNow;
        hit.primId = -1;
        // The x slope of 0.5 makes u depend on t: near t = 1 it is about 2.5, while v stays 3.
        const RayD ray{{2, 3, c.oz}, {0.5, 0, c.dz}};
        EXPECT_EQ(g.intersectPlane(hit, ray, c.tMin), c.hits) << c.oz << " " << c.dz;
        if (!c.hits) {
            // A miss must leave the record alone, since it may already hold a nearer hit.
            EXPECT_EQ(hit.t, c.tNow);
            EXPECT_EQ(hit.primId, -1);
            continue;
        }
        const double t = (g.height - c.oz) / c.dz;
        EXPECT_DOUBLE_EQ(hit.t, t);
        EXPECT_FLOAT_EQ(hit.u, static_cast<float>(2 + 0.5 * t));
        EXPECT_FLOAT_EQ(hit.v, 3.0f);
        EXPECT_EQ(hit.primId, 0);
    }
}

TEST(GroundSurface, FacingAndNormals) {
    const GroundSurface g;
    const Instance inst;
    float3 n;
    UvSet uvs;
    EXPECT_TRUE(g.shadingNormal(n, uvs, worldRay(3, -1), inst, false));
    EXPECT_EQ(n.z, 1);
    EXPECT_FALSE(g.shadingNormal(n, uvs, worldRay(-3, 1), inst, false));
    EXPECT_EQ(n.z, -1);

    float3 objectPoint;
    HitGeometry geo;
    Frame frame;
    RayHit below = worldRay(-3, 1);
    // From z = -3 upward, a distance of 3 lands on z = 0.
    below.ray.tfar = 3;
    EXPECT_FALSE(g.evaluateHit(objectPoint, geo, frame, uvs, below, inst, nullptr));
    EXPECT_EQ(geo.shadingNormal.z, -1);
    EXPECT_EQ(geo.geometricNormal.z, -1);
    EXPECT_EQ(frame.tangent.x, -1);
    EXPECT_EQ(frame.bitangent.y, -1);
    EXPECT_EQ(geo.position.z, 0);
    EXPECT_LT(geo.above.z, 0);  // outward is downward for a ray from below
    EXPECT_GT(geo.below.z, 0);
    EXPECT_NEAR(geo.above.z, -3.814688e-6f * 3, 1e-9f);
    EXPECT_EQ(objectPoint.x, 1);
    EXPECT_EQ(objectPoint.y, 2);

    RayD ray{{0, 0, 1}, {0, 0, -1}};
    double p[3];
    g.hitPoint(p, RayHitD(), ray, inst);
    EXPECT_EQ(p[2], 0);
    float3 wn;
    g.worldNormal(wn, ray, RayHitD(), Mat4d::identity());
    EXPECT_EQ(wn.z, 1);
}

TEST(GroundSurface, UvMapping) {
    GroundSurface g;
    g.uvRepeat[0] = 2;
    g.uvRepeat[1] = 3;
    g.uvOffset[0] = 0.5f;
    g.uvOffset[1] = 0.25f;
    g.uvRotationCos = 1;  // rotation 0
    g.uvRotationSin = 0;
    UvSet uvs;
    // Each axis is scaled before its offset is taken off: 1 * 2 - 0.5 = 1.5 and 1 * 3 - 0.25 =
    // 2.75, the second with its sign turned.
    g.hitUvs(uvs, float3{}, 1, 1, 0);
    for (const auto& channel : uvs.uv) {
        EXPECT_FLOAT_EQ(channel[0], 1.5f);
        EXPECT_FLOAT_EQ(channel[1], -2.75f);
    }
    // A quarter turn swaps the axes.
    g.uvRotationCos = 0;
    g.uvRotationSin = 1;
    // The rotation acts on the finished pair: (1.5, -2.75) turned by 90 degrees is (2.75, 1.5).
    g.hitUvs(uvs, float3{}, 1, 1, 0);
    EXPECT_FLOAT_EQ(uvs.uv[7][0], 2.75f);
    EXPECT_FLOAT_EQ(uvs.uv[7][1], 1.5f);
}

}  // namespace
