/*
 * Checks the rectangular light, from the bare solid angle mathematics in QuadLightShape up to a
 * QuadSurface placed in a scene. Sampled densities are compared with closed forms, with the
 * densities that the hit queries report, and with rays traced at the sampled points. The
 * statistical tests use fixed seeds, so a run repeats exactly, and allow five standard deviations
 * where they count samples. Three sampling strategies appear: by solid angle when near, by area
 * when far, and inside a cone's footprint when one is given.
 */
#include "korvel/core/geometry/quad_surface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "korvel/core/geometry/disk_surface.h"
#include "korvel/core/geometry/quad_light_shape.h"
#include "korvel/core/geometry/surface_helpers.h"
#include "korvel/core/lights/light_sample.h"
#include "korvel/core/util/vector_ops.h"
#include "shape_scene.h"

namespace {

using namespace hl::korvel;
using korvel_test::placement;
using korvel_test::ShapeScene;

// The rectangle [x0, x1] x [y0, y1] of the plane z = h, normal +z.
QuadLightShape rectangle(float x0, float x1, float y0, float y1, float h) {
    QuadLightShape q;
    // The corners go row by row, not around the edge: the third is above the first and the fourth
    // above the second.
    q.build({x0, y0, h}, {x1, y0, h}, {x0, y1, h}, {x1, y1, h});
    return q;
}

TEST(QuadLight, SolidAngleMatchesTheClosedForm) {
    // A 2a x 2b rectangle seen from its axis at height h: 4 asin(ab / sqrt((a²+h²)(b²+h²))).
    struct Case {
        // The tolerance is relative: it is multiplied by the exact value below.
        float a, b, h, tolerance;
    } cases[] = {{0.5f, 0.5f, 1, 1e-4f},
                 {1, 2, 0.5f, 1e-4f},
                 {3, 0.25f, 4, 1e-4f},
                 {0.5f, 0.5f, 100, 1e-2f}};  // far away single precision loses digits
    for (const Case& c : cases) {
        const QuadLightShape q = rectangle(-c.a, c.a, -c.b, c.b, c.h);
        // For a = b = 0.5 and h = 1 the argument is 0.25 / 1.25 = 0.2, which gives about 0.805
        // steradians.
        const double exact =
            4 * std::asin(c.a * c.b / std::sqrt((c.a * c.a + c.h * c.h) * (c.b * c.b + c.h * c.h)));
        EXPECT_NEAR(q.solidAngle({0, 0, 0}), exact, c.tolerance * exact) << c.h;
        // Seen from the other side it is the same.
        EXPECT_NEAR(q.solidAngle({0, 0, 2 * c.h}), exact, c.tolerance * exact);
    }
    // In its own plane it vanishes.
    EXPECT_NEAR(rectangle(-1, 1, -1, 1, 0).solidAngle({5, 0, 0}), 0, 1e-6);
}

TEST(QuadLight, SolidAngleSamplesAreUniform) {
    // An off-axis point: counts per cell follow the cells' solid angles.
    const QuadLightShape q = rectangle(-1, 2, -0.5f, 1.5f, 1);
    const float3 p{0.3f, -0.2f, 0};
    const float total = q.solidAngle(p);
    constexpr int kCells = 4;
    int counts[kCells][kCells] = {};
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> uni(0, 1);
    const int n = 80000;
    for (int i = 0; i < n; ++i) {
        float3 offset;
        // The returned value is the density, one over the whole solid angle, and so the same for
        // every sample. The offset is relative to p.
        const float inv = q.sampleSolidAngle(offset, p, uni(rng), uni(rng));
        ASSERT_FLOAT_EQ(inv, 1 / total);
        const float3 s = p + offset;
        ASSERT_NEAR(s.z, 1, 1e-5);
        // Maps x from [-1, 2] to a cell from 0 to 3. The clamp catches the far edge, where x = 2
        // would give cell 4.
        const int cx = std::clamp(int((s.x + 1) / 3 * kCells), 0, kCells - 1);
        const int cy = std::clamp(int((s.y + 0.5f) / 2 * kCells), 0, kCells - 1);
        ++counts[cx][cy];
    }
    for (int cx = 0; cx < kCells; ++cx) {
        for (int cy = 0; cy < kCells; ++cy) {
            const float x0 = -1 + 3.0f * cx / kCells, y0 = -0.5f + 2.0f * cy / kCells;
            // The cells tile the rectangle. Seen from p, equal areas cover different solid angles,
            // so the expected counts differ from cell to cell.
            const QuadLightShape cell =
                rectangle(x0, x0 + 3.0f / kCells, y0, y0 + 2.0f / kCells, 1);
            const double expected = n * cell.solidAngle(p) / total;
            EXPECT_NEAR(counts[cx][cy], expected, 5 * std::sqrt(expected)) << cx << " " << cy;
        }
    }
}

class QuadScene : public ::testing::Test {
protected:
    void SetUp() override {
        quad = world.scene->newQuadSurface();
        quad->setSize(1, 1);
    }
    ShapeScene world;
    QuadSurface* quad = nullptr;
};

// Follows the turn through: world (-0.49, 0.49) is local (0.49, 0.49), as local x is world y and
// local y is minus world x. Adding one half gives the parameters 0.99 and 0.99.
TEST_F(QuadScene, TextureCoordinatesAndNormals) {
    // Turned 90 degrees about z: local x runs along world y.
    Instance* inst = world.place(quad, placement(1, 1, 1, 90, 0, 0, 2));
    world.build();
    struct Case {
        float3 o, d;
        float u, v;  // parametric
        bool front;
    } cases[] = {
        {{0, 0, 5}, {0, 0, -1}, 0.5f, 0.5f, true},
        {{-0.49f, 0.49f, 5}, {0, 0, -1}, 0.99f, 0.99f, true},  // near local (0.5, 0.5)
        {{0.25f, 0.25f, -5}, {0, 0, 1}, 0.75f, 0.25f, false},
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
        // The return value tells whether the front was hit.
        EXPECT_EQ(quad->evaluateHit(objectPoint, g, frame, uvs, rh, *inst, nullptr), c.front);
        EXPECT_NEAR(uvs.uv[3][0], c.u, 1e-5);
        // Texture v runs against the parametric v, so it is flipped here while u is kept.
        EXPECT_NEAR(uvs.uv[3][1], 1 - c.v, 1e-5);
        EXPECT_NEAR(g.position.x, c.o.x, 1e-5);
        EXPECT_NEAR(g.position.y, c.o.y, 1e-5);
        EXPECT_NEAR(g.position.z, 2, 1e-5);
        // The shading normal is turned toward the side the ray came from.
        EXPECT_NEAR(g.shadingNormal.z, c.front ? 1 : -1, 1e-6);
        // Double precision: the kernel's normal carried to world space, the rebuilt point.
        const RayHitD hd = world.traceD(c.o, c.d);
        float3 nd;
        // This normal, unlike the shading normal above, stays +z for a hit from behind. An empty
        // ray is passed here and to hitPoint, so both results have to come from the hit record and
        // the instance.
        quad->worldNormal(nd, RayD{}, hd, inst->inverse);
        EXPECT_NEAR(nd.z, 1, 1e-6);
        double p[3];
        quad->hitPoint(p, hd, RayD{}, *inst);
        EXPECT_NEAR(p[0], c.o.x, 1e-5);
        EXPECT_NEAR(p[1], c.o.y, 1e-5);
    }
    // The texture coordinates of the corner local (0.5, 0.5) are (1, 0).
    UvSet uvs;
    quad->hitUvs(uvs, {}, 1, 1, 0);
    EXPECT_EQ(uvs.uv[0][0], 1);
    EXPECT_EQ(uvs.uv[0][1], 0);
}

TEST_F(QuadScene, AreaUnderShearAndUniformSamples) {
    quad->setSize(2, 3);
    Mat4d shear = placement(2, 1, 1, 30, 1, 1, 1);
    shear(0, 1) += 0.7;  // shear x by y
    Instance* inst = world.place(quad, shear);
    // The edge vectors in world space: the first two matrix columns times the sizes 2 and 3. They
    // are no longer perpendicular after the shear, so the area is the length of their cross
    // product. Both lie in the xy plane, which leaves only its z component.
    const double ax[3] = {2 * shear(0, 0), 2 * shear(1, 0), 2 * shear(2, 0)};
    const double ay[3] = {3 * shear(0, 1), 3 * shear(1, 1), 3 * shear(2, 1)};
    const double cz = ax[0] * ay[1] - ax[1] * ay[0];
    EXPECT_NEAR(inst->lightRecord->area, std::fabs(cz), 1e-4);
    world.build();
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> uni(0, 1);
    for (int i = 0; i < 100; ++i) {
        const float u[2] = {uni(rng), uni(rng)};
        SurfaceSample s;
        ASSERT_TRUE(quad->samplePoint(s, *inst, 0, u));
        EXPECT_NEAR(s.pdf, 1 / std::fabs(cz), 1e-6);
        const float3 p{float(s.position[0]), float(s.position[1]), float(s.position[2])};
        // Starts one unit above the sample and looks straight down, so the hit distance must be 1.
        const RayHit rh = world.trace({p.x, p.y, p.z + 1}, {0, 0, -1});
        ASSERT_TRUE(korvel_test::hitSomething(rh));
        EXPECT_NEAR(rh.ray.tfar, 1, 1e-5);
        // The hit parameters equal the two random numbers, which shows that the samples are spread
        // evenly over the quad, shear included.
        EXPECT_NEAR(rh.hit.u, u[0], 1e-4);
        EXPECT_NEAR(rh.hit.v, u[1], 1e-4);
    }
}

// A unit quad light at z = 0 facing +z, seen from points above it.
class QuadLightScene : public QuadScene {
protected:
    void SetUp() override {
        // Must run first, as it creates the quad that is placed here.
        QuadScene::SetUp();
        inst = world.place(quad, placement(1, 1, 1, 25, 0, 0, 0));
    }
    // Uses the same point for position, above and below, so sampling and the pdf query start from
    // one place without an offset. The normals look down at the quad.
    HitGeometry pointAt(const float3& p) const {
        HitGeometry at;
        at.position = at.above = at.below = p;
        at.shadingNormal = at.geometricNormal = {0, 0, -1};
        return at;
    }
    Instance* inst = nullptr;
};

// Near points sample by solid angle, the far one by area, and the kAreaPdf flag tells which. Both
// sides must choose the same way, or densities of different units would be mixed.
TEST_F(QuadLightScene, NearAndFarPdfsMatchTheHitPdfs) {
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> uni(0, 1);
    struct Case {
        float3 p;
        bool solidAngle;
    } cases[] = {{{0.1f, 0.2f, 2}, true}, {{0, 0, 10}, false}, {{3, -1, 0.5f}, true}};
    for (const Case& c : cases) {
        const HitGeometry at = pointAt(c.p);
        double estimate = 0;
        const int n = 20000;
        for (int i = 0; i < n; ++i) {
            LightSample ls;
            ls.flags = LightSample::kFrontSide | LightSample::kWantUv;
            const float u[2] = {uni(rng), uni(rng)};
            ASSERT_TRUE(quad->sampleEmission(ls, *inst, at, 0, u));
            EXPECT_EQ((ls.flags & LightSample::kAreaPdf) == 0, c.solidAngle);
            EmitterHit eh;
            eh.instance = inst;
            // The query chooses its strategy from this origin, so it has to be the point the
            // sample was drawn for.
            eh.origin = at.above;
            ASSERT_TRUE(quad->emissionAreaPdf(eh));
            EXPECT_EQ((eh.flags & EmitterHit::kAreaPdf) == 0, c.solidAngle);
            EXPECT_NEAR(eh.pdf, ls.pdf, 1e-6 * ls.pdf);
            // The sample lies on the quad, and its uv says where.
            const float3 local = transformPoint(inst->inverseF, ls.position);
            EXPECT_NEAR(local.z, 0, 1e-5);
            EXPECT_LE(std::fabs(local.x), 0.5f + 1e-5f);
            EXPECT_NEAR(ls.uv[0], local.x + 0.5f, 1e-4);
            // Both forms average to the solid angle: the inverse density directly, or the geometry
            // factor over the area density.
            estimate += c.solidAngle ? 1 / ls.pdf : ls.geometryFactor / ls.pdf;
        }
        QuadLightShape shape;
        const Mat4f& m = inst->transformF;
        // The corners are taken through the instance transform, so the reference has the same turn
        // as the sampled quad.
        shape.build(transformPoint(m, {-0.5f, -0.5f, 0}), transformPoint(m, {0.5f, -0.5f, 0}),
                    transformPoint(m, {-0.5f, 0.5f, 0}), transformPoint(m, {0.5f, 0.5f, 0}));
        const double omega = shape.solidAngle(c.p);
        EXPECT_NEAR(estimate / n, omega, 0.01 * omega) << c.p.z;
    }
}

// The footprint is a disk around local (0.45, 0) with radius tan(0.1), about 0.1003, so part of it
// lies beyond the edge at 0.5. Samples there are refused. Clamping them to the edge would pile
// them up there and make the stated density wrong.
TEST_F(QuadLightScene, FootprintSamplesAreRefusedOutsideNeverClamped) {
    // A narrow cone from above the corner region: the footprint reaches past the edge.
    ConeFootprint f;
    const float3 p = transformPoint(inst->transformF, float3{0.45f, 0, 1});
    ASSERT_TRUE(quad->withinSpread(f, p, std::cos(0.1f), *inst));
    EXPECT_EQ(f.valid, 1);
    EXPECT_NEAR(f.centre[0], 0.45, 1e-5);
    EXPECT_NEAR(f.radius, std::tan(0.1), 1e-5);
    std::mt19937 rng(29);
    std::uniform_real_distribution<float> uni(0, 1);
    int refused = 0;
    const int n = 20000;
    for (int i = 0; i < n; ++i) {
        const float u[2] = {uni(rng), uni(rng)};
        SurfaceSample s;
        if (!quad->samplePointFrom(s, *inst, p, &f, 0, u)) {
            ++refused;
            continue;
        }
        EXPECT_LE(s.params[0], 0.5f);  // local x, inside the rectangle
        // The density is that of the full disk, including the part outside, which is right because
        // the outside samples count as misses.
        EXPECT_NEAR(s.pdf, 1 / (kPi * f.radius * f.radius), 1e-9);
        const float3 sp{float(s.position[0]), float(s.position[1]), float(s.position[2])};
        EXPECT_NEAR(s.pdf, quad->pdfFrom(*inst, p, sp, 0, &f), 1e-9);
    }
    // The part of the footprint disk beyond x = 0.5: a circular segment.
    const double r = f.radius, d = 0.05;
    // With d = 0.5 - 0.45 the segment is about 0.00621 of a disk area of 0.0316, or 19.6 percent:
    // close to 3930 of the 20000 samples.
    const double segment = r * r * std::acos(d / r) - d * std::sqrt(r * r - d * d);
    const double expected = n * segment / (kPi * r * r);
    EXPECT_NEAR(refused, expected, 5 * std::sqrt(expected));
    // Without a narrowing footprint the quad is sampled uniformly.
    ConeFootprint wide;
    // A half angle of 1.2 gives a radius of about 2.57, which covers the whole unit quad, so the
    // footprint narrows nothing and the density is 1 / area = 1.
    ASSERT_TRUE(quad->withinSpread(wide, p, std::cos(1.2f), *inst));
    SurfaceSample s;
    const float u[2] = {0.99f, 0.01f};
    ASSERT_TRUE(quad->samplePointFrom(s, *inst, p, &wide, 0, u));
    EXPECT_NEAR(s.pdf, 1.0, 1e-6);
    EXPECT_NEAR(quad->pdfFrom(*inst, p, p, 0, &wide), 1.0, 1e-6);
    // A cone beside the rectangle sees none of it.
    ConeFootprint beside;
    const float3 q = transformPoint(inst->transformF, float3{2, 0, 1});
    // From local x = 2 the footprint has a radius of about 0.2 and ends near x = 1.8, well beyond
    // the edge at 0.5.
    EXPECT_FALSE(quad->withinSpread(beside, q, std::cos(0.2f), *inst));
}

// The quad is tested by its four corners: one corner on the right side of the surface is enough,
// so a surface plane that cuts through the quad passes for both reflection and transmission.
TEST_F(QuadLightScene, CullingByCorners) {
    DiskSurface* disk = world.scene->newDiskSurface();
    disk->setRadius(0.5f);
    const Instance* diskInst = world.place(disk, placement(1, 1, 1, 0, 0, 0, 0));
    // The point lies beside both shapes, in their common plane, with its normal turned toward
    // them, so the result depends on how each shape's front test treats its own plane.
    const float3 inPlane{2, 0, 0}, up{0, 0, 1};
    // A point in the quad's plane passes the quad's front test, not the disk's.
    EXPECT_TRUE(quad->canIlluminateSide(inPlane, {-1, 0, 0}, *inst, true));
    EXPECT_FALSE(disk->canIlluminateSide(inPlane, {-1, 0, 0}, *diskInst, true));
    struct Case {
        float3 p, n;
        bool reflect, twoSided, expected;
    } cases[] = {
        {{0, 0, 1}, up, false, false, true},
        {{0, 0, 1}, up, true, false, false},
        {{0, 0, 1}, up, true, true, true},
        {{0, 0, -1}, up, false, false, false},
        {{0, 0, 0.1f}, {1, 0, 0}, true, false, true},  // corners on both sides
        {{0, 0, 0.1f}, {1, 0, 0}, false, false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(quad->canIlluminate(c.p, c.n, *inst, c.reflect, c.twoSided), c.expected)
            << c.p.z << " " << c.reflect;
        if (!c.twoSided) {
            EXPECT_EQ(quad->canIlluminateSide(c.p, c.n, *inst, c.reflect), c.expected);
        }
    }
}

}  // namespace
