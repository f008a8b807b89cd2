/*
 * Marches rays against a fractal, first as a bare shape with hand-made origins and directions,
 * then as a surface that is filled from a node, placed, built into a scene and traced. The bare
 * tests share one in-out distance: the caller passes the nearest hit so far and the shape lowers
 * it only for a closer one. Two smaller tests cover the clip plane's reading of its node and the
 * bounds of a curve set.
 */
#include "korvel/core/geometry/fractal_surface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "../scene/sdk_scene_util.h"
#include "korvel/core/geometry/clip_plane.h"
#include "korvel/core/geometry/curve_set.h"
#include "korvel/core/geometry/surface_helpers.h"
#include "shape_scene.h"

namespace {

using namespace hl::korvel;
using korvel_test::placement;
using korvel_test::ShapeScene;

// Everything but the kind keeps its default; kind 1 is the one the tests below expect rays to hit.
Fractal julia() {
    Fractal f;
    f.kind = 1;
    return f;
}

TEST(FractalShape, BoxStartAndKinds) {
    const Fractal f = julia();
    float n[3];
    // Beside the box: no hit at all.
    float t = 1e30f;
    const float beside[3] = {0, 3, 0}, along[3] = {1, 0, 0};
    EXPECT_FALSE(f.intersect(t, n, beside, along, 0));
    EXPECT_EQ(t, 1e30f);
    // From inside the set the march starts 0.001 along the ray.
    const float centre[3] = {0, 0, 0};
    ASSERT_LT(f.distance(centre), 1e-5f);
    t = 1e30f;
    // The distance is both input and output, so it is put back to 1e30 before each independent
    // query; a value left from an earlier hit would reject farther ones.
    ASSERT_TRUE(f.intersect(t, n, centre, along, 0));
    EXPECT_FLOAT_EQ(t, 0.001f);
    // From outside: a hit on the surface, with a unit normal facing back along the ray.
    const float outside[3] = {-3, 0.1f, 0.05f};
    t = 1e30f;
    ASSERT_TRUE(f.intersect(t, n, outside, along, 0));
    const float p[3] = {outside[0] + t, outside[1], outside[2]};
    EXPECT_LT(std::fabs(f.distance(p)), 1e-4f);
    EXPECT_NEAR(std::hypot(n[0], n[1], n[2]), 1, 1e-5);
    EXPECT_LT(n[0], 0);
    // A closer hit already found stays.
    float near = 0.5f;
    // The surface's bounds end at x = -2, so from x = -3 a hit lies at t = 1 or more and cannot
    // beat 0.5.
    EXPECT_FALSE(f.intersect(near, n, outside, along, 0));
    // Kinds other than the Julia set are never hit.
    for (uint32_t kind : {0u, 2u, 7u}) {
        Fractal other = julia();
        other.kind = kind;
        t = 1e30f;
        EXPECT_FALSE(other.intersect(t, n, outside, along, 0)) << kind;
    }
}

TEST(FractalShape, TheCutEmptiesItsPositiveSide) {
    Fractal f = julia();
    f.julia.cutEnabled = 1;  // plane y = 0, normal +y
    std::mt19937 rng(41);
    std::uniform_real_distribution<float> uni(-1, 1);
    int hits = 0;
    for (int i = 0; i < 200; ++i) {
        const float o[3] = {1.5f * uni(rng), 2.5f, 1.5f * uni(rng)};
        const float d[3] = {0.2f * uni(rng), -1, 0.2f * uni(rng)};
        float t = 1e30f, n[3];
        if (!f.intersect(t, n, o, d, 0)) continue;
        ++hits;
        // Rays start at y = 2.5 and head down, so the first thing they meet would be the upper
        // half if the cut left any of it. The 1e-4 allows for the march stopping slightly off the
        // surface.
        EXPECT_LE(o[1] + t * d[1], 1e-4f);
    }
    // Misses are skipped above, so without this count the loop could pass with no hit checked.
    EXPECT_GT(hits, 10);
    // Without the cut the same rays meet the set above the plane too.
    f.julia.cutEnabled = 0;
    float t = 1e30f, n[3];
    const float o[3] = {0, 2.5f, 0}, d[3] = {0, -1, 0};
    ASSERT_TRUE(f.intersect(t, n, o, d, 0));
    EXPECT_GT(o[1] + t * d[1], 0.01f);
}

TEST(FractalShape, SurfaceThroughTheScene) {
    ShapeScene world;
    FractalSurface* fractal = world.scene->newFractalSurface();
    EXPECT_EQ(fractal->bounds.max.x, 0);
    hl::korvel_sdk::Scene sdk;
    ASSERT_TRUE(sdk.loadDefs(""));
    // The fractal node type is defined here and must be known before the node is created.
    ASSERT_TRUE(sdk.parseDefs(R"({"fractal": {"bases": ["procedural"]}})"));
    const hl::korvel_sdk::Node node = sdk.createNode("fractal", "julia");
    ASSERT_TRUE(fractal->update(node));
    EXPECT_EQ(fractal->bounds, (Aabbf{{-2, -2, -2}, {2, 2, 2}}));
    EXPECT_EQ(fractal->kind, 1u);
    Instance* inst = world.place(fractal, placement(0.5, 0.5, 0.5, 20, 5, 0, 0));
    EXPECT_EQ(fractal->areaPdf(0, *inst), 0);
    world.build();
    // The instance sits at x = 5 with scale 0.5, so the ray's 0.05 offset in y is 0.1 from the
    // local axis, well within the bounds of 2.
    const RayHit rh = world.trace({5, 0.05f, 5}, {0, 0, -1});
    ASSERT_TRUE(korvel_test::hitSomething(rh));
    float3 objectPoint;
    HitGeometry g;
    Frame frame;
    UvSet uvs;
    EXPECT_TRUE(fractal->evaluateHit(objectPoint, g, frame, uvs, rh, *inst, nullptr));
    const float q[3] = {objectPoint.x, objectPoint.y, objectPoint.z};
    // The distance function works in unscaled local space, hence the object point and not the
    // world position.
    EXPECT_LT(std::fabs(fractal->distance(q)), 2e-4f);
    EXPECT_GT(g.shadingNormal.z, 0);
    EXPECT_NEAR(frame.tangent.x * g.shadingNormal.x + frame.tangent.y * g.shadingNormal.y +
                    frame.tangent.z * g.shadingNormal.z,
                0, 1e-5);
}

TEST(ClipPlaneShape, ReadsOpaqueWhenTheNodeChanges) {
    hl::korvel_sdk::Scene sdk;
    ASSERT_TRUE(sdk.loadDefs(""));
    hl::korvel_sdk::Node node = sdk.createNode("clipPlane", "cut");
    ASSERT_FALSE(node.isNull());
    ASSERT_TRUE(node.input("opaque").setBool(true));
    ClipPlane plane;
    // Cleared first, so that the 1 expected below has to come from the update.
    plane.valid = 0;
    EXPECT_TRUE(plane.update(node));
    EXPECT_EQ(plane.opaque, 1);
    EXPECT_EQ(plane.valid, 1);
    EXPECT_EQ(plane.elementCount(), 1u);
    ASSERT_TRUE(node.input("opaque").setBool(false));
    EXPECT_TRUE(plane.update(node));
    EXPECT_EQ(plane.opaque, 0);
}

TEST(CurveSetBase, BoundsOverRadiiAndElements) {
    Grass grass;
    EXPECT_EQ(grass.elementCount(), 0u);
    grass.computeBounds();
    EXPECT_GT(grass.bounds.min.x, grass.bounds.max.x);  // empty
    ASSERT_TRUE(grass.controlVertices.create(3));
    grass.controlVertices[0] = {0, 0, 0, 0.5f};
    grass.controlVertices[1] = {2, -1, 1, 0.25f};
    grass.controlVertices[2] = {1, 3, -2, 1};
    ASSERT_TRUE(grass.curveStarts.create(2));
    grass.computeBounds();
    // The fourth component is a radius that widens each vertex on its own: min y is -1 - 0.25 =
    // -1.25 from the second vertex, max y is 3 + 1 = 4 from the third.
    EXPECT_EQ(grass.bounds, (Aabbf{{-0.5f, -1.25f, -3}, {2.25f, 4, 1.25f}}));
    // The count follows the curve starts, 2, and not the 3 control vertices.
    EXPECT_EQ(grass.elementCount(), 2u);
}

}  // namespace
