#include "korvel/core/geometry/curve_set.h"

#include <gtest/gtest.h>

#include <cmath>

#include "korvel/core/util/vector_ops.h"
#include "shape_scene.h"

namespace {

using namespace hl::korvel;
using korvel_test::placement;

constexpr float kRadius = 0.25f;

// One straight curve from x = -2 to 2 along the object x axis, radius 0.25.
void makeStraightCurve(CurveSet& c, bool flat) {
    c.flat = flat ? 1 : 0;
    ASSERT_TRUE(c.curveStarts.create(1));
    c.curveStarts[0] = 0;
    ASSERT_TRUE(c.controlVertices.create(4));
    for (int i = 0; i < 4; ++i) c.controlVertices[i] = {-2.0f + 4.0f * i / 3.0f, 0, 0, kRadius};
    c.computeBounds();
}

// A kernel hit record with the given object normal and ray direction, at distance 1.
RayHit hitWith(const float3& ng, const float3& dir, float u = 0.25f, float v = 0.75f,
               uint32_t prim = 0) {
    RayHit h{};
    h.ray.dir[0] = dir.x;
    h.ray.dir[1] = dir.y;
    h.ray.dir[2] = dir.z;
    h.ray.tfar = 1;
    h.hit.ng[0] = ng.x;
    h.hit.ng[1] = ng.y;
    h.hit.ng[2] = ng.z;
    h.hit.u = u;
    h.hit.v = v;
    h.hit.primId = prim;
    return h;
}

TEST(CurveSet, RayGridMatchesAnalyticTube) {
    for (bool flat : {false, true}) {
        SCOPED_TRACE(flat ? "flat" : "round");
        korvel_test::ShapeScene s;
        Grass* curves = s.scene->newGrass();
        makeStraightCurve(*curves, flat);
        // Object x becomes world y; the curve runs along y at x = 3.
        s.place(curves, placement(1, 1, 1, 90, 3, 0, 0));
        s.build();
        int hits = 0;
        for (float y = -1.0f; y <= 1.0f; y += 0.25f) {
            for (float z = -0.4f; z <= 0.4f; z += 0.02f) {
                if (std::fabs(std::fabs(z) - kRadius) < 0.01f) continue;  // the silhouette
                const RayHit rh = s.trace({-2, y, z}, {1, 0, 0});
                const bool inside = std::fabs(z) < kRadius;
                ASSERT_EQ(korvel_test::hitSomething(rh), inside) << y << ", " << z;
                if (!inside) continue;
                ++hits;
                const float depth = std::sqrt(kRadius * kRadius - z * z);
                // A ribbon faces the ray through the axis; a tube is hit on its near side.
                const float expected = flat ? 5.0f : 5.0f - depth;
                EXPECT_NEAR(rh.ray.tfar, expected, 2e-3f) << y << ", " << z;

                float3 n;
                UvSet uvs;
                EXPECT_TRUE(curves->shadingNormal(n, uvs, rh, s.instanceOf(rh), true));
                if (flat) {
                    EXPECT_NEAR(n.x, -1, 1e-4f);
                } else {
                    EXPECT_NEAR(n.x, -depth / kRadius, 5e-3f);
                    EXPECT_NEAR(n.z, z / kRadius, 5e-3f);
                }
                EXPECT_NEAR(n.y, 0, 5e-3f);
            }
        }
        EXPECT_GE(hits, 9 * 20);
    }
}

TEST(CurveSet, NormalsSidesAndFrames) {
    korvel_test::ShapeScene s;
    Grass* round = s.scene->newGrass();
    makeStraightCurve(*round, false);
    Instance* inst = s.place(round, placement(1, 1, 1, 0, 0, 0, 0));
    float3 n;
    UvSet uvs;
    // Round: a ray going along the normal sees the back side.
    EXPECT_TRUE(round->shadingNormal(n, uvs, hitWith({0, 0, 2}, {0, 0, -1}), *inst, false));
    EXPECT_EQ(n.z, 1);
    EXPECT_FALSE(round->shadingNormal(n, uvs, hitWith({0, 0, 2}, {0, 0, 1}), *inst, false));
    EXPECT_EQ(n.z, -1);

    Grass* ribbon = s.scene->newGrass();
    makeStraightCurve(*ribbon, true);
    const float3 d = normalize(float3{-1, 0, -1});
    // The view direction without its part along the kernel normal: +z.
    EXPECT_TRUE(ribbon->shadingNormal(n, uvs, hitWith({1, 0, 0}, d), *inst, false));
    EXPECT_NEAR(n.x, 0, 1e-6f);
    EXPECT_NEAR(n.z, 1, 1e-6f);
    // Hit along the kernel normal, from either side: the view direction, always front.
    for (float sign : {-1.0f, 1.0f}) {
        EXPECT_TRUE(ribbon->shadingNormal(n, uvs, hitWith({0, 0, 1}, {0, 0, sign}), *inst, false));
        EXPECT_EQ(n.z, -sign);
    }

    // The hit evaluation agrees, with a frame about that normal.
    HitGeometry g;
    Frame f;
    float3 local;
    EXPECT_TRUE(ribbon->evaluateHit(local, g, f, uvs, hitWith({1, 0, 0}, d), *inst, nullptr));
    EXPECT_NEAR(g.shadingNormal.z, 1, 1e-6f);
    EXPECT_NEAR(f.tangent.x, 1, 1e-6f);
    EXPECT_NEAR(std::fabs(f.bitangent.y), 1, 1e-6f);
    EXPECT_EQ(g.mode, 0u);
    EXPECT_GT(g.above.z, g.below.z);
    EXPECT_TRUE(
        ribbon->evaluateHit(local, g, f, uvs, hitWith({0, 0, 1}, {0, 0, -1}), *inst, nullptr));
    EXPECT_EQ(g.shadingNormal.z, 1);
    EXPECT_NEAR(dot(f.tangent, f.normal), 0, 1e-6f);
    EXPECT_FALSE(
        round->evaluateHit(local, g, f, uvs, hitWith({0, 0, 1}, {0, 0, 1}), *inst, nullptr));
    EXPECT_EQ(g.shadingNormal.z, -1);
    EXPECT_NEAR(f.tangent.x, 1, 1e-6f);

    // The double-precision normal of a ribbon faces the ray as well.
    RayHitD hd;
    hd.normal[0] = 1;
    const RayD ray{{0, 0, 0}, {d.x, d.y, d.z}};
    ribbon->worldNormal(n, ray, hd, inst->inverse);
    EXPECT_NEAR(n.z, 1, 1e-6f);
    round->worldNormal(n, ray, hd, inst->inverse);
    EXPECT_EQ(n.x, 1);

    float4 t;
    round->tangent(t, hitWith({0, 0, 1}, d), inst->transform, 3);
    EXPECT_EQ(t.x, 1);
    EXPECT_EQ(t.w, 1);
}

TEST(CurveSet, UvsAndEmptySets) {
    CurveSet round, ribbon;
    makeStraightCurve(round, false);
    makeStraightCurve(ribbon, true);
    UvSet uvs;
    round.hitUvs(uvs, {0, 0, 1}, 0.25f, 0.75f, 0);
    EXPECT_EQ(uvs.uv[15][0], 0.25f);
    EXPECT_EQ(uvs.uv[15][1], 0.75f);
    ribbon.hitUvs(uvs, {0, 0, 1}, 0.25f, 0.75f, 0);
    EXPECT_EQ(uvs.uv[7][0], 0.5f * 0.75f - 0.5f);
    EXPECT_EQ(uvs.uv[7][1], 0.75f);

    // Per-curve UVs win wherever the curve is hit.
    ASSERT_TRUE(ribbon.curveUvs.create(2));
    ribbon.curveUvs[0] = {0.1f, 0.2f};
    ribbon.curveUvs[1] = {0.3f, 0.4f};
    for (float u : {0.0f, 0.5f, 1.0f}) {
        ribbon.hitUvs(uvs, {0, 0, 1}, u, 0.5f, 1);
        for (const auto& pair : uvs.uv) {
            EXPECT_EQ(pair[0], 0.3f);
            EXPECT_EQ(pair[1], 0.4f);
        }
    }

    EXPECT_EQ(round.bounds.min.x, -2.25f);
    EXPECT_EQ(round.bounds.max.z, 0.25f);
    CurveSet empty;
    empty.computeBounds();
    EXPECT_EQ(empty.bounds.min.x, kFloatMax);
    EXPECT_EQ(empty.bounds.max.x, -kFloatMax);
    EXPECT_EQ(empty.elementCount(), 0u);

    // An empty set builds a kernel scene without geometry.
    KernelDevice* device = kernelNewDevice();
    ASSERT_NE(device, nullptr);
    empty.build(device);
    EXPECT_NE(empty.kernelScene, nullptr);
    EXPECT_EQ(empty.geometryId, kInvalidId);
    empty.releaseGeometry();
    kernelReleaseDevice(device);
}

}  // namespace
