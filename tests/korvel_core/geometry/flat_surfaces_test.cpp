#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "korvel/core/geometry/disk_surface.h"
#include "korvel/core/geometry/polygonal_surface.h"
#include "korvel/core/geometry/surface_helpers.h"
#include "korvel/core/lights/light_sample.h"
#include "shape_scene.h"

namespace {

using namespace hl::korvel;
using korvel_test::placement;
using korvel_test::ShapeScene;

UserRay userRay(double ox, double oy, double oz, double dx, double dy, double dz, double tnear = 0,
                double tfar = 1e30) {
    return UserRay{{ox, oy, oz}, {dx, dy, dz}, tnear, tfar};
}

TEST(DiskTest, PlaneCircleAndStrictInterval) {
    const Disk disk{2};
    struct Case {
        UserRay ray;
        bool hit;
        float u, v;
    } cases[] = {
        {userRay(2, 0, 1, 0, 0, -1), true, 1, 0.5f},      // (r, 0)
        {userRay(0, 2, 1, 0, 0, -1), true, 0.5f, 0},      // (0, r)
        {userRay(0, 0, -1, 0, 0, 1), true, 0.5f, 0.5f},   // from below
        {userRay(2.01, 0, 1, 0, 0, -1), false, 0, 0},     // outside the rim
        {userRay(0, 0, 1, 1, 0, 1e-17), false, 0, 0},     // parallel
        {userRay(0, 0, 1, 0, 0, -1, 1, 5), false, 0, 0},  // t at tnear
        {userRay(0, 0, 1, 0, 0, -1, 0, 1), false, 0, 0},  // t at tfar
        {userRay(0, 0, 1, 0, 0, -1, 0.5, 1.5), true, 0.5f, 0.5f},
    };
    for (const Case& c : cases) {
        UserHit hit;
        ASSERT_EQ(diskIntersect(&disk, 0, c.ray, hit), c.hit) << c.ray.org[0];
        if (c.hit) {
            EXPECT_FLOAT_EQ(hit.u, c.u);
            EXPECT_FLOAT_EQ(hit.v, c.v);
        }
    }
}

TEST(PolygonTest, EdgesCentreAndTheTwoSidedDisk) {
    PolygonalSurface square;
    square.set(4, 1);  // vertices on the axes
    PolygonalSurface hexagon;
    hexagon.set(6, 1);
    PolygonalSurface twoSided;
    twoSided.set(2, 1);
    EXPECT_EQ(twoSided.angleStep, 0);
    const double diag = 0.7;  // on the diagonal: outside the square, inside the circle
    struct Case {
        const PolygonalSurface* shape;
        double x, y;
        bool hit;
    } cases[] = {
        {&square, 0, 0, true},         {&square, 0.49, 0.49, true},
        {&square, diag, diag, false},  {&hexagon, 1, 0, false},  // a vertex is on an edge
        {&hexagon, 0.99, 0, true},     {&hexagon, 0, 0, true},
        {&twoSided, diag, diag, true}, {&twoSided, 0.72, 0.72, false},
    };
    for (const Case& c : cases) {
        UserHit hit;
        EXPECT_EQ(polygonIntersect(c.shape, 0, userRay(c.x, c.y, 1, 0, 0, -1), hit), c.hit)
            << c.shape->sides << " " << c.x << " " << c.y;
    }
    // A two-sided polygon has the disk's area and its samples fill the circle.
    ShapeScene world;
    PolygonalSurface* p = world.scene->newPolygonalSurface();
    p->set(2, 1);
    const Instance* inst = world.place(p, placement(2, 2, 2, 0, 0, 0, 0));
    EXPECT_NEAR(inst->lightRecord->area, 4 * kPi, 1e-5);
    SurfaceSample s;
    const float u[2] = {0.95f, 0.5f};
    ASSERT_TRUE(p->samplePoint(s, *inst, 0, u));
    EXPECT_NEAR(std::hypot(s.position[0], s.position[1]), 2 * 0.9, 1e-5);
}

// A disk, a hexagon and a two-sided polygon, each placed with rotation and scale.
class FlatScene : public ::testing::Test {
protected:
    void SetUp() override {
        disk = world.scene->newDiskSurface();
        disk->setRadius(1.5f);
        hexagon = world.scene->newPolygonalSurface();
        hexagon->set(6, 1);
    }
    ShapeScene world;
    DiskSurface* disk = nullptr;
    PolygonalSurface* hexagon = nullptr;
};

TEST_F(FlatScene, HitsUvsAndBackFaces) {
    // The disk turned 90 degrees about z, doubled and lifted to z = 3: local x runs along y.
    Instance* inst = world.place(disk, placement(2, 2, 2, 90, 0, 0, 3));
    world.build();
    struct Case {
        float3 o, d;
        float u, v;
        bool front;
    } cases[] = {
        {{0, 3, 10}, {0, 0, -1}, 1, 0.5f, true},      // local (r, 0)
        {{-3, 0, 10}, {0, 0, -1}, 0.5f, 0, true},     // local (0, r)
        {{0, 0, -10}, {0, 0, 1}, 0.5f, 0.5f, false},  // from below
    };
    for (const Case& c : cases) {
        const RayHit rh = world.trace(c.o, c.d);
        ASSERT_TRUE(korvel_test::hitSomething(rh));
        EXPECT_NEAR(rh.hit.u, c.u, 1e-5);
        EXPECT_NEAR(rh.hit.v, c.v, 1e-5);
        float3 objectPoint;
        HitGeometry g;
        Frame frame;
        UvSet uvs;
        EXPECT_EQ(disk->evaluateHit(objectPoint, g, frame, uvs, rh, *inst, nullptr), c.front);
        EXPECT_NEAR(g.position.z, 3, 1e-5);
        EXPECT_NEAR(uvs.uv[15][0], c.u, 1e-5);
        // The normal faces the ray and the above point lies on the ray's side.
        EXPECT_LT(g.shadingNormal.z * c.d.z, 0);
        EXPECT_LT((g.above.z - 3) * c.d.z, 0);
        EXPECT_GT((g.below.z - 3) * c.d.z, 0);
        // The rebuilt double-precision point is the hit point.
        const RayHitD hd = world.traceD(c.o, c.d);
        double p[3];
        disk->hitPoint(p, hd, RayD{}, *inst);
        EXPECT_NEAR(p[0], g.position.x, 1e-5);
        EXPECT_NEAR(p[1], g.position.y, 1e-5);
        float3 nd;
        disk->worldNormal(nd, RayD{}, hd, inst->inverse);
        EXPECT_NEAR(nd.z, 1, 1e-6);
    }
}

TEST_F(FlatScene, RandomRaysAndSamplesLieOnTheSurfaces) {
    Instance* diskInst = world.place(disk, placement(1, 1, 1, 30, -2.5, 0, 0));
    Instance* hexInst = world.place(hexagon, placement(2, 2, 2, 10, 2.5, 0, 2));
    world.build();
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> uni(0, 1);
    int hits[2] = {0, 0};
    for (int i = 0; i < 400; ++i) {
        const float3 o{10 * uni(rng) - 5, 4 * uni(rng) - 2, 10};
        const float3 d{0.2f * (uni(rng) - 0.5f), 0.2f * (uni(rng) - 0.5f), -1};
        const RayHit rh = world.trace(o, d);
        if (!korvel_test::hitSomething(rh)) continue;
        const Instance& inst = world.instanceOf(rh);
        const float3 q = transformPoint(inst.inverseF, korvel_test::pointOf(rh));
        EXPECT_NEAR(q.z, 0, 1e-5);
        if (&inst == diskInst) {
            ++hits[0];
            EXPECT_LE(std::hypot(q.x, q.y), 1.5f * (1 + 1e-5f));
        } else {
            ASSERT_EQ(&inst, hexInst);
            ++hits[1];
            UserHit h;
            const UserRay down = userRay(q.x, q.y, 1, 0, 0, -1);
            EXPECT_TRUE(polygonIntersect(hexagon, 0, down, h) ||
                        std::hypot(q.x, q.y) > 0.86f);  // within a hair of an edge
        }
    }
    EXPECT_GT(hits[0], 20);
    EXPECT_GT(hits[1], 20);
    // Samples: on the plane, inside the shape, found again by a ray from above.
    for (int i = 0; i < 200; ++i) {
        const float u[2] = {uni(rng), uni(rng)};
        const float choice = uni(rng);
        for (Instance* inst : {diskInst, hexInst}) {
            SurfaceSample s;
            ASSERT_TRUE(inst->intersector->samplePoint(s, *inst, choice, u));
            EXPECT_NEAR(s.pdf * inst->lightRecord->area, 1.0, 1e-6);
            const float3 p{float(s.position[0]), float(s.position[1]), float(s.position[2])};
            const RayHit rh = world.trace({p.x, p.y, p.z + 1}, {0, 0, -1});
            if (!korvel_test::hitSomething(rh)) {
                // Only a sample on the rim may slip past the ray test.
                const float3 q = transformPoint(inst->inverseF, p);
                EXPECT_GT(std::hypot(q.x, q.y), 0.8f);
                continue;
            }
            EXPECT_EQ(&world.instanceOf(rh), inst);
            EXPECT_NEAR(rh.ray.tfar, 1, 1e-5);
        }
    }
}

TEST_F(FlatScene, AreasUnderShearAndZeroScale) {
    Mat4d shear = Mat4d::identity();
    shear(0, 1) = 0.5;  // x += 0.5 y keeps the area
    shear(1, 1) = 3;
    const double hexArea = 6 * 0.5 * std::sin(kPi / 3);  // unit circumradius
    const Instance* hex = world.place(hexagon, shear);
    EXPECT_NEAR(hex->lightRecord->area, 3 * hexArea, 1e-5);
    PolygonalSurface* triangle = world.scene->newPolygonalSurface();
    triangle->set(3, 1);
    const Instance* tri = world.place(triangle, shear);
    EXPECT_NEAR(tri->lightRecord->area, 3 * 3 * std::sqrt(3.0) / 4, 1e-5);
    PolygonalSurface* square = world.scene->newPolygonalSurface();
    square->set(4, 1);
    const Instance* sq = world.place(square, shear);
    EXPECT_NEAR(sq->lightRecord->area, 3 * 2, 1e-5);
    const Instance* d = world.place(disk, placement(2, 2, 2, 0, 0, 0, 0));
    EXPECT_NEAR(d->lightRecord->area, kPi * 9, 1e-4);
    EXPECT_NEAR(d->lightRecord->inverseArea, 1 / (kPi * 9), 1e-7);

    // A non-positive scale leaves no stale areas behind.
    Instance* flat = world.place(disk, placement(1, 1, 1, 0, 0, 0, 0));
    ASSERT_GT(flat->lightRecord->area, 0);
    flat->scale = 0;
    disk->computeAreas(*flat);
    EXPECT_EQ(flat->lightRecord->elementAreas.size, 0u);
    EXPECT_EQ(flat->lightRecord->area, 0);
    EXPECT_EQ(flat->lightRecord->inverseArea, 0);
    SurfaceSample s;
    const float u[2] = {0.5f, 0.5f};
    EXPECT_FALSE(disk->samplePoint(s, *flat, 0, u));
}

TEST_F(FlatScene, EmissionPdfsAndTheDiskSolidAngle) {
    const float r = 1.5f, h = 2;
    Instance* diskInst = world.place(disk, placement(1, 1, 1, 0, 0, 0, h));
    Instance* hexInst = world.place(hexagon, placement(1, 1, 1, 0, 0, 0, h));
    // Seen from the origin the lights face away from it: turn them upside down.
    for (Instance* inst : {diskInst, hexInst}) {
        Mat4d flip = placement(1, 1, 1, 0, 0, 0, h);
        flip(1, 1) = -1;
        flip(2, 2) = -1;
        inst->setTransform(flip, true);
        inst->intersector->prepareLightRecord(*inst);
        inst->intersector->computeAreas(*inst);
    }
    HitGeometry at;
    at.position = at.above = at.below = {0, 0, 0};
    at.shadingNormal = at.geometricNormal = {0, 0, 1};
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> uni(0, 1);
    double estimate = 0;
    const int n = 40000;
    for (int i = 0; i < n; ++i) {
        const float u[2] = {uni(rng), uni(rng)};
        const float choice = uni(rng);
        for (Instance* inst : {diskInst, hexInst}) {
            LightSample ls;
            ls.flags = LightSample::kFrontSide;
            ASSERT_TRUE(inst->intersector->sampleEmission(ls, *inst, at, choice, u));
            EXPECT_TRUE(ls.flags & LightSample::kAreaPdf);
            EmitterHit eh;
            eh.instance = inst;
            eh.origin = at.above;
            ASSERT_TRUE(inst->intersector->emissionAreaPdf(eh));
            EXPECT_EQ(eh.pdf, ls.pdf);
            EXPECT_TRUE(eh.flags & EmitterHit::kAreaPdf);
            if (inst == diskInst) estimate += ls.geometryFactor / ls.pdf;
        }
    }
    estimate /= n;
    const double exact = 2 * kPi * (1 - h / std::sqrt(h * h + r * r));
    EXPECT_NEAR(estimate, exact, 0.01 * exact);
}

TEST_F(FlatScene, Culling) {
    const Instance* inst = world.place(disk, placement(1, 1, 1, 0, 0, 0, 0));
    // The disk (radius 1.5 in z = 0) lights points above it only; the shading plane through a
    // point decides which side may see it.
    const float3 up{0, 0, 1}, tilted{0.8f, 0, 0.6f};
    struct Case {
        float3 p, n;
        bool reflect, twoSided, expected;
    } cases[] = {
        {{0, 0, 1}, up, false, false, true},      // disk below the plane
        {{0, 0, 2}, up, true, false, false},      // its bounding sphere stays below
        {{0, 0, 2}, up, true, true, true},        // both sides wanted
        {{0, 0, -1}, up, false, false, false},    // behind the disk
        {{0, 0, 0}, up, false, false, false},     // in its plane
        {{3, 0, 1}, tilted, true, false, false},  // plane tilted away from the disk
        {{1, 0, 1}, tilted, true, false, true},   // tilted, the rim pokes above
    };
    for (const Case& c : cases) {
        EXPECT_EQ(disk->canIlluminate(c.p, c.n, *inst, c.reflect, c.twoSided), c.expected)
            << c.p.x << " " << c.p.z << " " << c.reflect;
        if (!c.twoSided) {
            EXPECT_EQ(disk->canIlluminateSide(c.p, c.n, *inst, c.reflect), c.expected);
        }
    }
    EXPECT_TRUE(disk->isInFront({0, 0, 0.1f}, *inst));
    EXPECT_FALSE(disk->isInFront({0, 0, 0}, *inst));
    // Scaled down, the rim reaches less far: the world radius counts.
    const Instance* small = world.place(disk, placement(0.5, 0.5, 0.5, 0, 0, 0, 0));
    EXPECT_TRUE(disk->canIlluminateSide({0.5f, 0, 0.3f}, tilted, *small, true));
    EXPECT_FALSE(disk->canIlluminateSide({1, 0, 1}, tilted, *small, true));
    const Instance* big = world.place(disk, placement(2, 2, 2, 0, 0, 0, 0));
    EXPECT_TRUE(disk->canIlluminateSide({2.5f, 0, 1}, tilted, *big, true));
    EXPECT_FALSE(disk->canIlluminateSide({4, 0, 1}, tilted, *big, true));
}

}  // namespace
