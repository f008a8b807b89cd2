#include "korvel/core/geometry/cylinder_surface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "korvel/core/geometry/analytic_ray_tests.h"
#include "korvel/core/geometry/surface_helpers.h"
#include "shape_scene.h"

namespace {

using namespace hl::korvel;
using korvel_test::placement;
using korvel_test::ShapeScene;

TEST(CappedCylinder, EntriesExitsAndTheAxis) {
    struct Case {
        RayD ray;
        double tMin;
        bool hit;
        double t;
        float n[3];
    } cases[] = {
        {{{0, 0, -5}, {0.5, 0, 10}}, 0, true, 0.4, {0, 0, -1}},  // bottom cap
        {{{0, 0, 5}, {0.5, 0, -10}}, 0, true, 0.4, {0, 0, 1}},   // top cap, travelling down
        {{{-5, 0, 0}, {1, 0, 0}}, 0, true, 4, {-1, 0, 0}},       // side
        {{{0, 0, 0}, {0.1, 0, 1}}, 0, true, 1, {0, 0, 1}},       // inside, out the top
        {{{0, 0, 0}, {0.1, 0, -1}}, 0, true, 1, {0, 0, -1}},     // inside, out the bottom
        {{{0, 0, 0}, {1, 0, 0.1}}, 0, true, 1, {1, 0, 0}},       // inside, out the side
        {{{0.5, 0, -5}, {0, 0, 1}}, 0, true, 4, {0, 0, -1}},     // along the axis: the cap
        {{{0.5, 0, 5}, {0, 0, -1}}, 0, true, 4, {0, 0, 1}},
        {{{0.5, 0, 0}, {0, 0, 1}}, 0, true, 1, {0, 0, 1}},  // along it, from inside
        {{{1.5, 0, -5}, {0, 0, 1}}, 0, false, 0, {}},       // along it, outside
        {{{-5, 0, 1.5}, {1, 0, 0}}, 0, false, 0, {}},       // above the top
        {{{-5, 0, 0}, {1, 0, 0}}, 4, true, 6, {1, 0, 0}},   // tMin at the entry
        {{{-5, 1, 0}, {1, 0, 0}}, 0, false, 0, {}},         // tangent to the side
    };
    for (const Case& c : cases) {
        double t = 1e30;
        float n[3] = {9, 9, 9};
        ASSERT_EQ(intersectCappedCylinder(t, n, c.tMin, c.ray, 1, 2), c.hit)
            << c.ray.org[0] << " " << c.ray.org[2];
        if (!c.hit) continue;
        EXPECT_NEAR(t, c.t, 1e-12);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(n[k], c.n[k], 1e-6);
    }
    // A closer hit already found stays.
    double t = 0.3;
    float n[3];
    EXPECT_FALSE(intersectCappedCylinder(t, n, 0, RayD{{0, 0, -5}, {0.5, 0, 10}}, 1, 2));
    EXPECT_EQ(t, 0.3);
}

TEST(BevelEdges, OutwardQuarterOnly) {
    const float centre[3] = {0, 0, 0};
    const float k = 0.70710677f;
    const RayD along{{0, -5, 0}, {0, 1, 0}};
    struct Case {
        float outward[3];
        double t;
        float n[3];
        float uv[2];
    } cases[] = {
        {{0, -1, 0}, 4, {0, -1, 0}, {0.5f, -0.5f}},
        {{0, 1, 0}, 6, {0, 1, 0}, {0.5f, 0}},  // the near root faces the other way
    };
    for (const Case& c : cases) {
        double t = 1e30;
        float n[3], uv[2];
        ASSERT_TRUE(intersectEdgeX(t, n, uv, c.outward, k, 0, along, centre, 1, 2));
        EXPECT_DOUBLE_EQ(t, c.t);
        for (int j = 0; j < 3; ++j) EXPECT_FLOAT_EQ(n[j], c.n[j]);
        EXPECT_FLOAT_EQ(uv[0], c.uv[0]);
        EXPECT_FLOAT_EQ(uv[1], c.uv[1]);
    }
    // Outside the length, and a normal 60 degrees off the outward direction, miss.
    double t = 1e30;
    float n[3], uv[2];
    const float down[3] = {0, -1, 0};
    EXPECT_FALSE(intersectEdgeX(t, n, uv, down, k, 0, RayD{{1.5, -5, 0}, {0, 1, 0}}, centre, 1, 2));
    const RayD slanted{{0, -5, std::sin(kPi / 3)}, {0, 1, 0}};
    EXPECT_FALSE(intersectEdgeX(t, n, uv, down, k, 0, slanted, centre, 1, 2));
    // The y and z edges: normals across their axes, uv by their charts.
    const float minusX[3] = {-1, 0, 0};
    ASSERT_TRUE(
        intersectEdgeY(t, n, uv, minusX, k, 0, RayD{{-5, 0.5, 0}, {1, 0, 0}}, centre, 1, 2));
    EXPECT_DOUBLE_EQ(t, 4);
    EXPECT_FLOAT_EQ(n[0], -1);
    EXPECT_FLOAT_EQ(uv[0], 0.75f);
    t = 1e30;
    ASSERT_TRUE(
        intersectEdgeZ(t, n, uv, minusX, k, 0, RayD{{-5, 0, 0.5}, {1, 0, 0}}, centre, 1, 2));
    EXPECT_FLOAT_EQ(n[0], -1);
    EXPECT_FLOAT_EQ(n[2], 0);
    EXPECT_FLOAT_EQ(uv[0], 0.5f);
    EXPECT_FLOAT_EQ(uv[1], 0.25f);
}

TEST(BevelCorners, OutsideTheCubeFallsBackToTheFarRoot) {
    const float centre[3] = {0, 0, 0};
    double t = 1e30;
    float n[3];
    // Cube about (0.5, 0.5, 0.5): the near crossing at x = -1 is outside, the far one at +1 not
    // either; about (1, 0, 0) the far one counts.
    const RayD ray{{-5, 0, 0}, {1, 0, 0}};
    const float beyond[3] = {1, 0, 0}, above[3] = {0.5f, 0.5f, 0.5f}, near[3] = {-1, 0, 0};
    EXPECT_TRUE(intersectCornerSphere(t, 0, n, beyond, 0.25f, ray, centre, 1));
    EXPECT_DOUBLE_EQ(t, 6);
    EXPECT_FLOAT_EQ(n[0], 1);
    t = 1e30;
    EXPECT_FALSE(intersectCornerSphere(t, 0, n, above, 0.25f, ray, centre, 1));
    EXPECT_TRUE(intersectCornerSphere(t, 0, n, near, 0.25f, ray, centre, 1));
    EXPECT_DOUBLE_EQ(t, 4);
    EXPECT_FLOAT_EQ(n[0], -1);
    // Past tHit nothing counts.
    t = 3.5;
    EXPECT_FALSE(intersectCornerSphere(t, 0, n, near, 0.25f, ray, centre, 1));
}

class CylinderScene : public ::testing::Test {
protected:
    void SetUp() override {
        cylinder = world.scene->newCylinderSurface();
        cylinder->set(1, 1);
    }
    ShapeScene world;
    CylinderSurface* cylinder = nullptr;
};

TEST_F(CylinderScene, BoundsAndHitsThroughInstances) {
    CylinderSurface rod;
    rod.set(0.03f, 1);
    EXPECT_EQ(rod.Intersector::bounds, (Aabbf{{-0.03f, -0.03f, -0.5f}, {0.03f, 0.03f, 0.5f}}));
    // Doubled and lifted: radius 2, z from 1 to 3.
    Instance* inst = world.place(cylinder, placement(2, 2, 2, 30, 0, 0, 2));
    world.build();
    struct Case {
        float3 o, d;
        float t;
        bool front;
        float3 normal;
    } cases[] = {
        {{0, 0, 10}, {0, 0, -1}, 7, true, {0, 0, 1}},    // along the axis: top cap
        {{0, 0, -10}, {0, 0, 1}, 11, true, {0, 0, -1}},  // bottom cap
        {{-10, 0, 2}, {1, 0, 0}, 8, true, {-1, 0, 0}},
        {{0, 0, 2}, {1, 0, 0}, 2, false, {-1, 0, 0}},  // from inside
    };
    for (const Case& c : cases) {
        const RayHit rh = world.trace(c.o, c.d);
        ASSERT_TRUE(korvel_test::hitSomething(rh)) << c.o.x << " " << c.o.z;
        EXPECT_NEAR(rh.ray.tfar, c.t, 1e-4);
        float3 n, objectPoint;
        UvSet uvs;
        HitGeometry g;
        Frame frame;
        EXPECT_EQ(cylinder->shadingNormal(n, uvs, rh, *inst, true), c.front);
        EXPECT_NEAR(n.x, c.normal.x, 1e-5);
        EXPECT_NEAR(n.z, c.normal.z, 1e-5);
        EXPECT_EQ(cylinder->evaluateHit(objectPoint, g, frame, uvs, rh, *inst, nullptr), c.front);
        EXPECT_EQ(uvs.uv[0][0], 0);
        const RayHitD hd = world.traceD(c.o, c.d);
        float3 nd;
        cylinder->worldNormal(nd, RayD{}, hd, inst->inverse);
        EXPECT_NEAR(std::fabs(nd.x), std::fabs(c.normal.x), 1e-5);
        EXPECT_NEAR(std::fabs(nd.z), std::fabs(c.normal.z), 1e-5);
    }
}

TEST_F(CylinderScene, AreasAndSamplesOnTheTracedSurface) {
    Instance* inst = world.place(cylinder, placement(2, 2, 2, 15, 1, 1, 1));
    EXPECT_NEAR(inst->lightRecord->area, 16 * kPi, 1e-4);
    world.build();
    std::mt19937 rng(13);
    std::uniform_real_distribution<float> uni(0, 1);
    int caps = 0;
    for (int i = 0; i < 300; ++i) {
        const float u[2] = {uni(rng), uni(rng)};
        SurfaceSample s;
        ASSERT_TRUE(cylinder->samplePoint(s, *inst, 0, u));
        EXPECT_NEAR(s.pdf, 1 / (16 * kPi), 1e-9);
        const float3 p{float(s.position[0]), float(s.position[1]), float(s.position[2])};
        if (std::fabs(s.normal.z) > 0.5f) ++caps;
        // Traced back along the normal from outside, the same point is found.
        const float3 o{p.x + s.normal.x * 0.5f, p.y + s.normal.y * 0.5f, p.z + s.normal.z * 0.5f};
        const RayHit rh = world.trace(o, {-s.normal.x, -s.normal.y, -s.normal.z});
        ASSERT_TRUE(korvel_test::hitSomething(rh));
        EXPECT_NEAR(rh.ray.tfar, 0.5f, 1e-4);
        float3 n;
        UvSet uvs;
        EXPECT_TRUE(cylinder->shadingNormal(n, uvs, rh, *inst, false));
        EXPECT_NEAR(n.x, s.normal.x, 1e-4);
        EXPECT_NEAR(n.y, s.normal.y, 1e-4);
        EXPECT_NEAR(n.z, s.normal.z, 1e-4);
    }
    // Caps hold 2 pi r² of the 2 pi r (r + h): half here.
    EXPECT_NEAR(caps, 150, 30);
    // A non-positive scale samples with unit areas instead of dividing by zero.
    inst->scale = 0;
    SurfaceSample s;
    const float u[2] = {0.5f, 0.5f};
    ASSERT_TRUE(cylinder->samplePoint(s, *inst, 0, u));
    EXPECT_EQ(s.pdf, 1.0);
    EXPECT_TRUE(std::isfinite(s.position[0]));
    cylinder->computeAreas(*inst);
    EXPECT_EQ(inst->lightRecord->area, 0);
    EXPECT_EQ(inst->lightRecord->elementAreas.size, 0u);
}

TEST_F(CylinderScene, RandomRaysLandOnTheSurface) {
    Instance* inst = world.place(cylinder, placement(1.5, 0.5, 2, 50, 0, 0, 0));
    world.build();
    std::mt19937 rng(19);
    std::uniform_real_distribution<float> uni(-1, 1);
    int hits = 0;
    for (int i = 0; i < 400; ++i) {
        const float3 o{6 * uni(rng), 6 * uni(rng), 6 * uni(rng)};
        const float3 d{-o.x + uni(rng), -o.y + uni(rng), -o.z + uni(rng)};
        const RayHit rh = world.trace(o, d);
        if (!korvel_test::hitSomething(rh)) continue;
        ++hits;
        const float3 q = transformPoint(inst->inverseF, korvel_test::pointOf(rh));
        // The distance to the closed cylinder's surface is zero.
        const float side = std::hypot(q.x, q.y) - 1, cap = std::fabs(q.z) - 0.5f;
        EXPECT_NEAR(std::max(side, cap), 0, 1e-5) << q.x << " " << q.y << " " << q.z;
    }
    EXPECT_GT(hits, 200);
}

}  // namespace
