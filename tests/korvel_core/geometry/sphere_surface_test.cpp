/*
 * Checks spheres from the bottom up: the quadratic solver, the ray test on a bare `SphereRecord`,
 * then `SphereSurface` and `Spheres` placed by instances and traced through a `ShapeScene`.
 * Expected values come from geometry worked out by hand or from a second route to the same result,
 * such as double against single precision, or a light sample against a ray shot back at it. The
 * scene tests set a sphere's centre and radius before placing it, because placing computes the
 * areas, and build before they trace.
 */
#include "korvel/core/geometry/sphere_surface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "korvel/core/geometry/quadratic.h"
#include "korvel/core/geometry/spheres.h"
#include "korvel/core/geometry/surface_helpers.h"
#include "korvel/core/lights/light_sample.h"
#include "shape_scene.h"

namespace {

using namespace hl::korvel;
using korvel_test::placement;
using korvel_test::ShapeScene;

TEST(Quadratic, RootsInBothPrecisions) {
    // Coefficients run from the constant up: c0 + c1 t + c2 t². For 2 - 3t + t² the roots are
    // expected as 2, then 1, so the first one returned is not the nearer. For -6 + t - t² the
    // discriminant is 1 - 24 = -23, hence no root.
    struct Case {
        double c0, c1, c2;
        int count;
        double r0, r1;
    } cases[] = {
        {2, -3, 1, 2, 2, 1},      // (t - 1)(t - 2)
        {1, -2, 1, 2, 1, 1},      // a double root counts twice
        {-4, 2, 0, 1, 2, 0},      // linear
        {-4, 2, 1e-80, 1, 2, 0},  // a negligible square term is dropped
        {1, 0, 1, 0, 0, 0},       // no real root
        {5, 0, 0, 0, 0, 0},       // no unknown left
        {-2, 0, -2, 0, 0, 0},     // negative discriminant with c2 < 0
        {-6, 1, -1, 0, 0, 0},     // -t² + t - 6
    };
    for (const Case& c : cases) {
        double rd[2] = {0, 0};
        float rf[2] = {0, 0};
        const int nd = solveQuadraticD(rd, c.c0, c.c1, c.c2);
        const int nf = solveQuadratic(rf, float(c.c0), float(c.c1), float(c.c2));
        EXPECT_EQ(nd, c.count) << c.c0 << " " << c.c1 << " " << c.c2;
        EXPECT_EQ(nf, c.count);
        // Only as many roots as the solver reports are compared; the other slots carry no meaning.
        if (c.count >= 1) {
            EXPECT_DOUBLE_EQ(rd[0], c.r0);
            EXPECT_FLOAT_EQ(rf[0], float(c.r0));
        }
        if (c.count == 2) {
            EXPECT_DOUBLE_EQ(rd[1], c.r1);
            EXPECT_FLOAT_EQ(rf[1], float(c.r1));
        }
    }
    // The double threshold is far below the float one.
    double r[2];
    // Here the square term is kept, unlike 1e-80 above, so a second root near -2e30 is counted
    // beside the one at 2.
    EXPECT_EQ(solveQuadraticD(r, -4, 2, 1e-30), 2);
}

TEST(SphereTest, RootSelection) {
    const SphereRecord unit{{0, 0, 0}, 1};
    // Along the x axis the unit sphere is crossed at 4 and 6 from x = -5. The interval is open at
    // both ends: `tnear` = 4 skips the first root and yields 6, while `tfar` = 4 rejects it. At y
    // = 1.001 the squared distance from the axis, 1.002, exceeds 1, so no root exists.
    struct Case {
        double org[3], dir[3], tnear, tfar;
        bool hit;
        double t;
    } cases[] = {
        {{-5, 0, 0}, {1, 0, 0}, 0, 1e30, true, 4},       // near side
        {{0, 0, 0}, {1, 0, 0}, 0, 1e30, true, 1},        // from inside: the far side
        {{-5, 0, 0}, {1, 0, 0}, 4, 1e30, true, 6},       // tnear at the near root
        {{-5, 0, 0}, {1, 0, 0}, 0, 4, false, 0},         // tfar at the near root
        {{-5, 1, 0}, {1, 0, 0}, 0, 1e30, true, 5},       // tangent: equal roots
        {{-5, 1.001, 0}, {1, 0, 0}, 0, 1e30, false, 0},  // just above
        {{5, 0, 0}, {1, 0, 0}, 0, 1e30, false, 0},       // behind the origin
    };
    for (const Case& c : cases) {
        // `t` goes in as the far limit and comes out as the hit distance, so it has to be set
        // again for each case.
        double t = c.tfar;
        float n[3], uv[2];
        EXPECT_EQ(intersectSphere(t, n, uv, c.org, c.dir, unit, c.tnear), c.hit) << c.org[1];
        if (c.hit) {
            EXPECT_NEAR(t, c.t, 1e-12);
        }
    }
}

TEST(SphereTest, UvsAtThePolesAndOnTheAxes) {
    const SphereRecord s{{1, 2, 3}, 2};
    // u is the angle about z as a fraction of a turn, counted from +x towards +y: n = (0, 1, 0) is
    // a quarter turn, 0.25. v runs from 0 at +z to 1 at -z. At the poles the angle has no meaning,
    // so u = -1 in the table marks it as unchecked.
    struct Case {
        double org[3], dir[3];
        float u, v;
    } cases[] = {
        {{1, 2, 10}, {0, 0, -1}, -1, 0},        // top: v = 0 (u undefined)
        {{1, 2, -10}, {0, 0, 1}, -1, 1},        // bottom
        {{-10, 2, 3}, {1, 0, 0}, 0.5f, 0.5f},   // n = (-1, 0, 0)
        {{1, -10, 3}, {0, 1, 0}, 0.75f, 0.5f},  // n = (0, -1, 0)
        {{1, 12, 3}, {0, -1, 0}, 0.25f, 0.5f},  // n = (0, 1, 0)
    };
    for (const Case& c : cases) {
        double t = 1e30;
        float n[3], uv[2];
        ASSERT_TRUE(intersectSphere(t, n, uv, c.org, c.dir, s, 0));
        if (c.u >= 0) {
            EXPECT_NEAR(uv[0], c.u, 1e-6);
        }
        EXPECT_NEAR(uv[1], c.v, 1e-6);
        // The radius is 2, so a normal left undivided by it would have length 2 here.
        const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        EXPECT_NEAR(len, 1.0, 1e-6);
    }
}

class SphereScene : public ::testing::Test {
protected:
    void SetUp() override {
        sphere = world.scene->newSphereSurface();
        // The centre is off the origin so that object-space code that forgets to subtract it gives
        // wrong results.
        sphere->set({0.5f, 0, 0}, 1.0f);
    }
    ShapeScene world;
    SphereSurface* sphere = nullptr;
};

TEST_F(SphereScene, HitsThroughInstancesFrontAndBack) {
    // Uniform scale 2 about a translation: world sphere of radius 2 about (6, 0, 0).
    Instance* inst = world.place(sphere, placement(2, 2, 2, 0, 5, 0, 0));
    world.build();
    // The world sphere spans x = 4..8. From the origin it is met at 4; from its centre, the far
    // side at 2. There the outward normal is (1, 0, 0), but the ray leaves along it, so the turned
    // normal is (-1, 0, 0) and the hit counts as a back face.
    struct Case {
        float3 o, d;
        bool hit, front;
        float t;
        float3 normal;  // turned against the ray
    } cases[] = {
        {{0, 0, 0}, {1, 0, 0}, true, true, 4, {-1, 0, 0}},
        {{6, 0, 0}, {1, 0, 0}, true, false, 2, {-1, 0, 0}},  // inside: far side, back face
        {{6, 0, 10}, {0, 0, -1}, true, true, 8, {0, 0, 1}},
        {{0, 2, 0}, {1, 0, 0}, true, true, 6, {0, 1, 0}},  // tangent
        {{0, 2.01f, 0}, {1, 0, 0}, false, false, 0, {}},
    };
    for (const Case& c : cases) {
        const RayHit rh = world.trace(c.o, c.d);
        // Stops the test on a mismatch, since the lines below look up the instance by the hit's
        // id, which a miss does not have.
        ASSERT_EQ(korvel_test::hitSomething(rh), c.hit) << c.o.x << " " << c.o.y;
        if (!c.hit) continue;
        EXPECT_EQ(&world.instanceOf(rh), inst);
        EXPECT_NEAR(rh.ray.tfar, c.t, 1e-3);
        float3 n, objectPoint;
        UvSet uvs;
        HitGeometry g;
        Frame frame;
        // The return value tells front from back; the normal itself is turned against the ray in
        // both cases.
        EXPECT_EQ(sphere->shadingNormal(n, uvs, rh, *inst, true), c.front);
        // The tolerance is wide because of the tangent case: rounding in a discriminant near zero
        // passes through a square root, so an error of 1e-7 grows to about 3e-4.
        EXPECT_NEAR(n.x, c.normal.x, 2e-3);
        EXPECT_NEAR(n.y, c.normal.y, 2e-3);
        EXPECT_NEAR(n.z, c.normal.z, 2e-3);
        EXPECT_EQ(sphere->evaluateHit(objectPoint, g, frame, uvs, rh, *inst, nullptr), c.front);
        const float3 p = korvel_test::pointOf(rh);
        EXPECT_NEAR(g.position.x, p.x, 1e-4);
        EXPECT_NEAR(g.position.y, p.y, 1e-4);
        // The above point lies along the turned normal.
        const float3 toAbove{g.above.x - p.x, g.above.y - p.y, g.above.z - p.z};
        EXPECT_GT(toAbove.x * n.x + toAbove.y * n.y + toAbove.z * n.z, 0);
        // Frame: orthonormal with the turned normal.
        EXPECT_NEAR(frame.tangent.x * n.x + frame.tangent.y * n.y + frame.tangent.z * n.z, 0, 1e-5);
    }
}

TEST_F(SphereScene, RandomRaysLandOnTheSurfaceInBothPrecisions) {
    // Unequal scales combined with a rotation matter here: under a uniform scale, a normal
    // transformed like a plain vector would still point the right way.
    const Mat4d m = placement(1.5, 0.75, 2, 35, 1, -2, 0.5);
    Instance* inst = world.place(sphere, m);
    world.build();
    // A fixed seed gives the same rays on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> uni(-1, 1);
    int hits = 0;
    for (int i = 0; i < 400; ++i) {
        const float3 target{1 + 2 * uni(rng), -2 + 2 * uni(rng), 0.5f + 2 * uni(rng)};
        const float3 o{target.x + 8 * uni(rng), target.y + 8 * uni(rng), target.z + 8};
        // Not normalised: the ray reaches `target` at t = 1, and distances count in lengths of
        // `d`.
        const float3 d{target.x - o.x, target.y - o.y, target.z - o.z};
        const RayHit rh = world.trace(o, d);
        const RayHitD hd = world.traceD(o, d);
        if (!korvel_test::hitSomething(rh)) {
            // Both precisions must agree on misses too; -1 is the double-precision mark for no
            // instance.
            EXPECT_EQ(hd.instanceId, -1);
            continue;
        }
        ++hits;
        // On the ellipsoid: the object-space point is at the radius from the centre.
        const float3 p = korvel_test::pointOf(rh);
        double q[3];
        const double pw[3] = {p.x, p.y, p.z};
        for (int r = 0; r < 3; ++r)
            q[r] = inst->inverse(r, 0) * pw[0] + inst->inverse(r, 1) * pw[1] +
                   inst->inverse(r, 2) * pw[2] + inst->inverse(r, 3);
        const double rel = std::hypot(q[0] - 0.5, q[1], q[2]);
        EXPECT_NEAR(rel, 1.0, 1e-5);
        // The normal is the gradient of the implicit function, turned against the ray.
        float3 n;
        UvSet uvs;
        sphere->shadingNormal(n, uvs, rh, *inst, false);
        // The gradient goes to world space by the transposed inverse, which is why the sum runs
        // over the rows of `inverse` with the column `j` fixed.
        double g[3];
        for (int j = 0; j < 3; ++j)
            g[j] = inst->inverse(0, j) * (q[0] - 0.5) + inst->inverse(1, j) * q[1] +
                   inst->inverse(2, j) * q[2];
        const double gl = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
        // The gradient points outwards. If it runs along the ray, the ray is leaving the sphere,
        // and the expected normal is flipped.
        const double sign = (g[0] * d.x + g[1] * d.y + g[2] * d.z) > 0 ? -1 : 1;
        EXPECT_NEAR(n.x, sign * g[0] / gl, 1e-4);
        EXPECT_NEAR(n.y, sign * g[1] / gl, 1e-4);
        EXPECT_NEAR(n.z, sign * g[2] / gl, 1e-4);
        // Double precision agrees: distance, normal and the rebuilt hit point.
        ASSERT_EQ(hd.instanceId, int32_t(inst->id));
        EXPECT_NEAR(hd.t, rh.ray.tfar, 1e-5 * rh.ray.tfar);
        float3 nd;
        sphere->worldNormal(nd, RayD{}, hd, inst->inverse);
        // `worldNormal` gives the outward normal without turning it, so `sign` is applied here
        // before comparing. It is passed an empty ray, so the result has to come from the hit and
        // the matrix.
        EXPECT_NEAR(nd.x * sign, n.x, 1e-4);
        double pd[3];
        const RayD ray{{o.x, o.y, o.z}, {d.x, d.y, d.z}};
        sphere->hitPoint(pd, hd, ray, *inst);
        EXPECT_NEAR(pd[0], p.x, 1e-4);
        EXPECT_NEAR(pd[1], p.y, 1e-4);
        EXPECT_NEAR(pd[2], p.z, 1e-4);
    }
    // Guards against an empty pass: if nearly all rays missed, the checks above would hardly run.
    EXPECT_GT(hits, 100);
}

TEST_F(SphereScene, AreasUnderScale) {
    sphere->set({0, 0, 0}, 1.0f);
    const Instance* stretched = world.place(sphere, placement(2, 1, 1, 0, 0, 0, 0));
    // 21.466 is what the power-mean approximation with exponent 1.6075 gives for half-axes 2, 1,
    // 1. The exact area is about 21.479, outside this tolerance, so a change to an exact formula
    // would need a new number.
    EXPECT_NEAR(stretched->lightRecord->area, 21.466, 0.01);
    EXPECT_NEAR(stretched->lightRecord->inverseArea, 1 / 21.466, 1e-4);
    ASSERT_EQ(stretched->lightRecord->elementAreas.size, 1u);
    // The same shape placed again gets its own record: radius 3 gives 4π · 9, about 113.1, and the
    // rotation changes nothing.
    const Instance* uniform = world.place(sphere, placement(3, 3, 3, 20, 0, 0, 0));
    EXPECT_NEAR(uniform->lightRecord->area, 4 * kPi * 9, 1e-3);

    SphereSurface* point = world.scene->newSphereSurface();
    point->set({0, 0, 0}, 0);
    const Instance* empty = world.place(point, placement(1, 1, 1, 0, 0, 0, 0));
    EXPECT_EQ(empty->lightRecord->area, 0);
    // With no area the inverse is 0, not infinity, and sampling reports failure instead of
    // returning a point.
    EXPECT_EQ(empty->lightRecord->inverseArea, 0);
    SurfaceSample s;
    const float u[2] = {0.3f, 0.6f};
    EXPECT_FALSE(point->samplePoint(s, *empty, 0, u));
}

TEST_F(SphereScene, SamplesLieOnTheTracedSurface) {
    sphere->set({0, 0, 0}, 1.0f);
    Instance* unit = world.place(sphere, Mat4d::identity());
    SurfaceSample s;
    // A quarter turn at mid-height lands on (0, 1, 0), the same point for which the ray test gives
    // u = 0.25 and v = 0.5.
    const float quarter[2] = {0.25f, 0.5f};
    ASSERT_TRUE(sphere->samplePoint(s, *unit, 0, quarter));
    EXPECT_NEAR(s.position[0], 0, 1e-7);
    EXPECT_NEAR(s.position[1], 1, 1e-7);
    EXPECT_NEAR(s.params[0], 0.25, 1e-6);
    EXPECT_NEAR(s.params[1], 0.5, 1e-6);
    EXPECT_DOUBLE_EQ(s.pdf, 1.0 / unit->lightRecord->area);

    SphereSurface* other = world.scene->newSphereSurface();
    other->set({0, 0, 1}, 0.5f);
    // The centre (0, 0, 1) goes to (10, 0, 2) and the radius becomes 1, far enough from the unit
    // sphere at the origin that it cannot block the rays below.
    Instance* inst = world.place(other, placement(2, 2, 2, 40, 10, 0, 0));
    world.build();
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> uni(0, 1);
    for (int i = 0; i < 100; ++i) {
        const float u[2] = {uni(rng), uni(rng)};
        ASSERT_TRUE(other->samplePoint(s, *inst, 0, u));
        const float3 p{float(s.position[0]), float(s.position[1]), float(s.position[2])};
        // One unit out along the normal; shooting back from there must meet the sample at distance
        // 1, which also shows that the normal is of unit length in world space.
        const float3 o{p.x + s.normal.x, p.y + s.normal.y, p.z + s.normal.z};
        const RayHit rh = world.trace(o, {-s.normal.x, -s.normal.y, -s.normal.z});
        ASSERT_TRUE(korvel_test::hitSomething(rh));
        EXPECT_EQ(&world.instanceOf(rh), inst);
        EXPECT_NEAR(rh.ray.tfar, 1.0f, 1e-4);
        // The sample's parameters are the UVs the ray test reports there.
        EXPECT_NEAR(std::remainder(rh.hit.u - s.params[0], 1.0f), 0, 1e-3);
        // v does not wrap, so a plain difference will do. u does: 0.9999 and 0.0001 are
        // neighbours, and the remainder above makes their difference 0.0002.
        EXPECT_NEAR(rh.hit.v, s.params[1], 1e-3);
    }
}

TEST_F(SphereScene, EmissionPdfAndCulling) {
    sphere->set({0, 0, 0}, 1.0f);
    Instance* inst = world.place(sphere, placement(1, 1, 1, 0, 0, 0, 5));
    HitGeometry at;
    at.position = at.above = at.below = {0, 0, 0};
    at.shadingNormal = at.geometricNormal = {0, 0, 1};
    LightSample ls;
    ls.flags = LightSample::kFrontSide;
    const float u[2] = {0.1f, 0.9f};  // a point on the lower half, facing the origin
    ASSERT_TRUE(sphere->sampleEmission(ls, *inst, at, 0, u));
    EXPECT_TRUE(ls.flags & LightSample::kAreaPdf);
    EmitterHit eh;
    // The hit carries nothing but the instance, which is enough because the density is the same
    // all over the sphere.
    eh.instance = inst;
    ASSERT_TRUE(sphere->emissionAreaPdf(eh));
    EXPECT_TRUE(eh.flags & EmitterHit::kAreaPdf);
    // The density for a sampled point and for a point found by a ray must match, or weights that
    // combine the two would be off. Both are 1 / (4π), about 0.0796.
    EXPECT_FLOAT_EQ(eh.pdf, ls.pdf);
    EXPECT_FLOAT_EQ(ls.pdf, 1.0f / (4 * float(kPi)));

    // The sphere at z 4..6 lies above the plane z = 0 and below z = 7 only.
    const float3 up{0, 0, 1};
    // `reflect` asks for light on the normal's side of the plane, its absence for light on the
    // other side, and `twoSided` accepts either. The plane z = 5 cuts through the sphere, so part
    // of it lies on the normal's side.
    struct Case {
        float z;
        bool reflect, twoSided, expected;
    } cases[] = {
        {0, true, false, true},  {0, false, false, false}, {7, true, false, false},
        {7, false, false, true}, {7, true, true, true},    {5, true, false, true},
    };
    for (const Case& c : cases) {
        const float3 p{0, 0, c.z};
        EXPECT_EQ(sphere->canIlluminate(p, up, *inst, c.reflect, c.twoSided), c.expected) << c.z;
        // `canIlluminateSide` takes no two-sided flag, so it can be compared only for the
        // one-sided cases.
        if (!c.twoSided) {
            EXPECT_EQ(sphere->canIlluminateSide(p, up, *inst, c.reflect), c.expected) << c.z;
        }
    }
}

TEST(Spheres, EachRecordIsItsOwnElement) {
    ShapeScene world;
    Spheres* set = world.scene->newSpheres();
    ASSERT_TRUE(set->spheres.create(3));
    set->spheres[0] = {{0, 0, 0}, 1};
    set->spheres[1] = {{4, 0, 0}, 0.5f};
    set->spheres[2] = {{8, 0, 0}, 2};
    // Called once the records are written, since the bounds come from them: x runs from 0 - 1 = -1
    // to 8 + 2 = 10.
    set->updateBounds();
    EXPECT_EQ(set->bounds.min.x, -1);
    EXPECT_EQ(set->bounds.max.x, 10);
    EXPECT_EQ(set->elementCount(), 3u);
    Instance* inst = world.place(set, placement(1, 1, 1, 0, 0, 0, 0));
    world.build();
    // A ray straight down on each centre meets the top at 10 minus the radius: 9, 9.5 and 8.
    // `primId` must be the record's index.
    for (uint32_t i = 0; i < 3; ++i) {
        const SphereRecord& s = set->spheres[i];
        const RayHit rh = world.trace({s.centre[0], 0, 10}, {0, 0, -1});
        ASSERT_TRUE(korvel_test::hitSomething(rh));
        EXPECT_EQ(rh.hit.primId, i);
        EXPECT_NEAR(rh.ray.tfar, 10 - s.radius, 1e-5);
        float3 objectPoint;
        HitGeometry g;
        Frame frame;
        UvSet uvs;
        EXPECT_TRUE(set->evaluateHit(objectPoint, g, frame, uvs, rh, *inst, nullptr));
        EXPECT_NEAR(objectPoint.z, s.radius, 1e-5);
        // The hit is at the top pole, where v is 0; u is left unchecked because it has no meaning
        // there.
        EXPECT_NEAR(uvs.uv[7][1], 0, 1e-6);
    }
}

}  // namespace
