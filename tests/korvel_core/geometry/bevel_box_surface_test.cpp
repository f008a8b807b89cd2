/*
 * Checks a box with rounded edges at two levels: the bare BevelBox record, and BevelBoxSurface
 * traced through instances in a scene. Hits carry a region code, 0 to 5 for faces, 6 to 13 for
 * corners and 14 to 25 for edges, and the tests use it to decide what to expect of the uvs and
 * normals. Scene tests make a surface, place it, build the world and then trace, in that order.
 * Random rays come from fixed seeds and are held against a separate distance function, with
 * minimum hit counts so that the checks cannot pass by missing.
 */
#include "korvel/core/geometry/bevel_box_surface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "korvel/core/geometry/surface_helpers.h"
#include "shape_scene.h"

namespace {

using namespace hl::korvel;
using korvel_test::placement;
using korvel_test::ShapeScene;

// The bevel is kept between zero and half the side: on a side of 2 a radius of 5 gives 1, relative
// or not, and -1 gives 0. A zero side drops the bevel and leaves one face, named by
// degenerateFace; with x and y both zero the answer is face 0, as for y alone.
TEST(BevelBoxRecord, RadiusRulesAndDegenerateFaces) {
    struct Case {
        float size[3];
        float radius;
        bool relative;
        float bevel;
        int32_t degenerate;
    } cases[] = {
        {{2, 2, 2}, 0.5f, true, 0.5f, -1}, {{2, 2, 2}, 5, false, 1, -1},
        {{2, 2, 2}, 5, true, 1, -1},       {{2, 4, 6}, -1, false, 0, -1},
        {{0, 2, 2}, 0.3f, false, 0, 1},    {{2, 0, 2}, 0.3f, false, 0, 0},
        {{0, 0, 2}, 0.3f, false, 0, 0},    {{2, 2, 0}, 0.3f, false, 0, 4},
    };
    for (const Case& c : cases) {
        BevelBox box;
        box.set(c.size, c.radius, c.relative, 0);
        EXPECT_FLOAT_EQ(box.bevel, c.bevel) << c.size[0] << c.size[1] << c.size[2];
        EXPECT_EQ(box.degenerateFace, c.degenerate);
    }
    BevelBox box;
    const float size[3] = {2, 4, 6};
    box.set(size, 0.5f, false, 0);
    // Half of side 4 is 2, less the bevel of 0.5 leaves 1.5, and the fraction is taken of the half
    // side.
    EXPECT_FLOAT_EQ(box.innerFraction[1], 1.5f / 2);
    // Corner entries lie one bevel inside the box: 1 - 0.5 = 0.5 in x and -(3 - 0.5) = -2.5 in z.
    EXPECT_FLOAT_EQ(box.corners[6][0], 0.5f);  // (+, +, -)
    EXPECT_FLOAT_EQ(box.corners[6][2], -2.5f);
    // Halfway between the corner centre at 2.5 and the face at 3.
    EXPECT_FLOAT_EQ(box.octantCentres[0][2], 2.75f);
    // Edges are numbered from 14, so code 24 is entry 10; its length is the side of 6 less a bevel
    // at both ends.
    EXPECT_FLOAT_EQ(box.edgeCylinders[10][4], 5);  // edge 24 runs along z
    Aabbf bounds{{0, 0, 0}, {0, 0, 0}};
    box.bounds(bounds);
    EXPECT_EQ(bounds, (Aabbf{{-1, -2, -3}, {1, 2, 3}}));
}

TEST(BevelBoxRecord, ChartsFillTheSquareFacesInTheMiddleBevelsInTheMargins) {
    BevelBox box;
    const float size[3] = {2, 2, 2};
    box.set(size, 0.3f, false, 0);
    const float margin = (1 - box.innerFraction[0]) / 2;  // 0.15 on a cube
    int hits[26] = {};
    std::mt19937 rng(43);
    std::uniform_real_distribution<double> uni(-1, 1);
    for (int i = 0; i < 100000; ++i) {
        RayD ray{{5 * uni(rng), 5 * uni(rng), 5 * uni(rng)}, {0, 0, 0}};
        // The direction runs from the origin to a point within 0.9 of the centre on each axis and
        // is not normalised. Some rays still miss, since a target near a corner can lie outside
        // the rounding.
        for (int k = 0; k < 3; ++k) ray.dir[k] = 0.9 * uni(rng) - ray.org[k];
        double t = 1e30;
        float n[3], uv[2];
        const int32_t code = box.intersect(t, 0, n, uv, ray);
        if (code < 0) continue;
        ++hits[code];
        // chartUv rewrites uv in place, from the region's own coordinates to its place in the unit
        // square, so it needs the code that intersect returned.
        box.chartUv(uv[0], uv[1], uint32_t(code));
        for (float x : uv) {
            ASSERT_GE(x, -1e-4f) << code;
            ASSERT_LE(x, 1 + 1e-4f) << code;
        }
        const bool inMiddle = [&] {
            for (float x : uv) {
                if (x < margin - 1e-4f || x > 1 - margin + 1e-4f) return false;
            }
            return true;
        }();
        // One coordinate in the margin is enough for a bevel, while a face needs both in the
        // middle: (0.5, 0.1) suits an edge but not a face. The 1e-4 slack lets points on the
        // border pass either test.
        const bool inMargin = [&] {
            for (float x : uv) {
                if (x <= margin + 1e-4f || x >= 1 - margin - 1e-4f) return true;
            }
            return false;
        }();
        if (code < 6) {
            ASSERT_TRUE(inMiddle) << code << " " << uv[0] << " " << uv[1];
        } else {
            ASSERT_TRUE(inMargin) << code << " " << uv[0] << " " << uv[1];
        }
    }
    for (int code = 0; code < 26; ++code) EXPECT_GT(hits[code], 100) << code;
}

// The signed distance of a rounded box: half sizes h, bevel e.
double roundedBoxDistance(const double q[3], const float h[3], double e) {
    double outside = 0, largest = -1e30;
    for (int k = 0; k < 3; ++k) {
        // Distance along one axis past the inner box, which is the box shrunk by the bevel;
        // negative inside it.
        const double d = std::fabs(q[k]) - (h[k] - e);
        outside += std::max(d, 0.0) * std::max(d, 0.0);
        largest = std::max(largest, d);
    }
    // The first term measures outside the inner box, the second inside it, and subtracting e moves
    // the zero level out to the rounded surface. With h = 1 and e = 0.3, the point (1, 0, 0) has d
    // = 0.3 in x and -0.7 elsewhere, giving 0.3 + 0 - 0.3 = 0.
    return std::sqrt(outside) + std::min(largest, 0.0) - e;
}

class BevelScene : public ::testing::Test {
protected:
    // Takes full side lengths and an absolute radius; mode chooses how much of the top is left
    // out, with 0 for a closed box.
    BevelBoxSurface* make(float sx, float sy, float sz, float radius, int32_t mode = 0) {
        BevelBoxSurface* box = world.scene->newBevelBoxSurface();
        const float size[3] = {sx, sy, sz};
        box->setShape(size, radius, false, mode);
        return box;
    }
    ShapeScene world;
};

TEST_F(BevelScene, TopFaceModesAndFrontFaces) {
    // The boxes stand 10 apart along x, so each ray below meets a single box.
    Instance* full = world.place(make(2, 2, 2, 0.2f), placement(1, 1, 1, 0, 0, 0, 0));
    Instance* open = world.place(make(2, 2, 2, 0.2f, 1), placement(1, 1, 1, 0, 10, 0, 0));
    Instance* bare = world.place(make(2, 2, 2, 0.2f, 2), placement(1, 1, 1, 0, 20, 0, 0));
    world.build();
    struct Case {
        Instance* inst;
        float3 o, d;
        uint32_t code;
        bool front;
        float nz;
    } cases[] = {
        {full, {0, 0, 5}, {0, 0, -1}, 5, true, 1},    // top from above
        {full, {0, 0, -5}, {0, 0, 1}, 4, true, -1},   // bottom from below
        {open, {10, 0, 5}, {0, 0, -1}, 4, false, 1},  // through the missing top
        {bare, {20, 0, 5}, {0, 0, -1}, 4, false, 1},
        {open, {10.95f, 0, 5}, {0, 0, -1}, 18, true, 0},   // the upper edge stays in mode 1
        {bare, {20.95f, 0, 5}, {0, 0, -1}, 19, false, 0},  // but not in mode 2: the lower one
    };
    for (const Case& c : cases) {
        const RayHit rh = world.trace(c.o, c.d);
        ASSERT_TRUE(korvel_test::hitSomething(rh)) << c.o.x;
        EXPECT_EQ(&world.instanceOf(rh), c.inst);
        EXPECT_EQ(rh.hit.primId, c.code) << c.o.x;
        float3 n;
        UvSet uvs;
        EXPECT_EQ(c.inst->intersector->shadingNormal(n, uvs, rh, *c.inst, true), c.front) << c.o.x;
        // Zero marks the edge hits, whose sloped normals are not compared here.
        if (c.nz != 0) {
            EXPECT_NEAR(n.z, c.nz, 1e-6);
        }
    }
}

TEST_F(BevelScene, SharpBoxesHitOnlyFacesAndTheirUvsCoverTheSquare) {
    Instance* inst = world.place(make(2, 2, 2, 0), placement(1, 1, 1, 0, 0, 0, 0));
    world.build();
    // Start values are reversed so that the first uv replaces them.
    float lo[2] = {1, 1}, hi[2] = {0, 0};
    std::mt19937 rng(31);
    std::uniform_real_distribution<float> uni(-1, 1);
    for (int i = 0; i < 400; ++i) {
        const float3 o{5 * uni(rng), 5 * uni(rng), 5 * uni(rng)};
        const RayHit rh = world.trace(o, {-o.x + uni(rng), -o.y + uni(rng), -o.z + uni(rng)});
        if (!korvel_test::hitSomething(rh)) continue;
        EXPECT_LT(rh.hit.primId, 6u);
        UvSet uvs;
        float3 n;
        inst->intersector->shadingNormal(n, uvs, rh, *inst, true);
        for (int k = 0; k < 2; ++k) {
            lo[k] = std::min(lo[k], uvs.uv[0][k]);
            hi[k] = std::max(hi[k], uvs.uv[0][k]);
        }
    }
    // The corners of the top face reach the corners of the square.
    for (const float3 o : {float3{-0.999f, -0.999f, 5}, float3{0.999f, 0.999f, 5}}) {
        const RayHit rh = world.trace(o, {0, 0, -1});
        ASSERT_EQ(rh.hit.primId, 5u);
        UvSet uvs;
        // hitUvs works from the hit's u, v and code without an instance. Channel 3 is read here
        // and channel 0 above, both feeding the same limits.
        inst->intersector->hitUvs(uvs, {}, rh.hit.u, rh.hit.v, rh.hit.primId);
        for (int k = 0; k < 2; ++k) {
            lo[k] = std::min(lo[k], uvs.uv[3][k]);
            hi[k] = std::max(hi[k], uvs.uv[3][k]);
        }
    }
    for (int k = 0; k < 2; ++k) {
        EXPECT_LT(lo[k], 0.01f);
        EXPECT_GT(hi[k], 0.99f);
        EXPECT_GE(lo[k], 0);
        EXPECT_LE(hi[k], 1);
    }
    // A flat box is its one face.
    Instance* flat = world.place(make(2, 2, 0, 0.5f), placement(1, 1, 1, 0, 10, 0, 0));
    // Build again, because the flat box was placed after the first build.
    world.build();
    const RayHit rh = world.trace({10.5f, 0.5f, 3}, {0, 0, -1});
    ASSERT_TRUE(korvel_test::hitSomething(rh));
    EXPECT_EQ(&world.instanceOf(rh), flat);
    EXPECT_EQ(rh.hit.primId, 4u);
}

TEST_F(BevelScene, RandomRaysLandOnTheRoundedSurfaceInBothPrecisions) {
    BevelBoxSurface* box = make(2, 1.5f, 1, 0.3f);
    const float h[3] = {1, 0.75f, 0.5f};
    Instance* inst = world.place(box, placement(1.5, 1.5, 1.5, 35, 1, 0, 0));
    world.build();
    std::mt19937 rng(37);
    std::uniform_real_distribution<float> uni(-1, 1);
    int regions[3] = {0, 0, 0};  // faces, corners, edges
    for (int i = 0; i < 2000; ++i) {
        const float3 o{1 + 5 * uni(rng), 5 * uni(rng), 5 * uni(rng)};
        // Aims near the instance's centre at (1, 0, 0), with enough spread to reach edges and
        // corners.
        const float3 d{1 - o.x + 1.2f * uni(rng), -o.y + 1.2f * uni(rng), -o.z + uni(rng)};
        const RayHit rh = world.trace(o, d);
        if (!korvel_test::hitSomething(rh)) continue;
        const uint32_t code = rh.hit.primId;
        ++regions[code < 6 ? 0 : code < 14 ? 1 : 2];
        const float3 p = korvel_test::pointOf(rh);
        double q[3];
        const double pw[3] = {p.x, p.y, p.z};
        // The distance is measured in object space, where h and the bevel hold; the instance
        // scales by 1.5.
        transformPoint(q, inst->inverse, pw);
        EXPECT_NEAR(roundedBoxDistance(q, h, box->bevel), 0, 2e-5) << code;
        // The normal is the distance function's gradient, turned against the ray.
        double g[3];
        for (int k = 0; k < 3; ++k) {
            double a[3] = {q[0], q[1], q[2]}, b[3] = {q[0], q[1], q[2]};
            a[k] += 1e-4;
            b[k] -= 1e-4;
            // Central difference, left undivided by the step because the vector is normalised
            // afterwards.
            g[k] = roundedBoxDistance(a, h, box->bevel) - roundedBoxDistance(b, h, box->bevel);
        }
        float3 world3;
        {
            float gf[3] = {float(g[0]), float(g[1]), float(g[2])};
            world3 = normalizeOr(normalToWorld(inst->inverseF, gf), float3{});
        }
        float3 n;
        UvSet uvs;
        const bool front = box->shadingNormal(n, uvs, rh, *inst, true);
        const float facing = world3.x * d.x + world3.y * d.y + world3.z * d.z;
        EXPECT_EQ(front, facing <= 0) << code;
        // world3 points outward, while shadingNormal returns a normal facing the ray, so a hit
        // from inside expects the opposite sign.
        const float s = front ? 1.0f : -1.0f;
        EXPECT_NEAR(n.x, s * world3.x, 2e-3) << code;
        EXPECT_NEAR(n.y, s * world3.y, 2e-3) << code;
        EXPECT_NEAR(n.z, s * world3.z, 2e-3) << code;
        for (const auto& channel : uvs.uv) {
            EXPECT_TRUE(std::isfinite(channel[0]) && std::isfinite(channel[1])) << code;
        }
        // Double precision: the same region and the point rebuilt from it.
        const RayHitD hd = world.traceD(o, d);
        // The codes must agree first, since hitPoint rebuilds the point from the region in hd.
        ASSERT_EQ(hd.primId, int32_t(code));
        double pd[3];
        box->hitPoint(pd, hd, RayD{{o.x, o.y, o.z}, {d.x, d.y, d.z}}, *inst);
        EXPECT_NEAR(pd[0], p.x, 1e-4) << code;
        EXPECT_NEAR(pd[1], p.y, 1e-4) << code;
        EXPECT_NEAR(pd[2], p.z, 1e-4) << code;
        float3 nd;
        box->worldNormal(nd, RayD{}, hd, inst->inverse);
        // The sign is dropped because worldNormal got an empty ray and cannot turn its normal
        // against the real one as n was.
        EXPECT_NEAR(std::fabs(nd.x * n.x + nd.y * n.y + nd.z * n.z), 1, 1e-4);
    }
    // Each kind of region must have been hit often enough for the checks above to mean something;
    // corners are the smallest target and get the lowest bar.
    EXPECT_GT(regions[0], 100);
    EXPECT_GT(regions[1], 10);
    EXPECT_GT(regions[2], 50);
}

}  // namespace
