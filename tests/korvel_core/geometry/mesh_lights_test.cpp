/*
 * Checks the light sampling of meshes against itself: a sample drawn from a mesh must report the
 * same pdf as a ray that hits the same element. Each test fills a mesh, prepares it as a light
 * where needed, then draws from it and compares pdfs, positions and flags with numbers worked out
 * by hand or by a second method. The flags carry data both ways: the caller sets the receiver
 * sides going in, and the area bit coming out tells whether the pdf is per area or per solid
 * angle. Preparation has to come after the geometry and the transform are set, because sampling
 * reads the areas it leaves in the light record.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "../support/allocation_counter.h"
#include "korvel/core/geometry/mesh.h"
#include "korvel/core/geometry/mesh_light_quads.h"
#include "korvel/core/lights/emitter_hit.h"
#include "korvel/core/lights/light_sample.h"
#include "korvel/core/scene/instance.h"
#include "korvel/core/scene/light_record.h"
#include "mesh_fixtures.h"

namespace {

using namespace hl::korvel;
using hl::math::Vec3u;
using hl::math::Vec4u;
using korvel_test::fill;

constexpr double kPi = 3.14159265358979323846;

/// A mesh light with its instance and light record, prepared as the compile does.
struct Light {
    Mesh mesh;
    // After prepare() this holds the address of the record member below, so a prepared Light must
    // stay where it is; a copy would still point into the original.
    Instance instance;
    LightRecord record;
    // The record is linked first because the mesh calls get only the instance, and that pointer is
    // their way to the record. Call this again after changing points, faces or the transform.
    void prepare() {
        instance.lightRecord = &record;
        mesh.computeAreas(instance);
        mesh.prepareLightRecord(instance);
    }
};

// cols x rows cells of size `cell` at height z, facing down; triangles (two per cell) or quads.
void makeDownGrid(Mesh& m, uint32_t cols, uint32_t rows, float cell, float z, bool quads,
                  uint32_t keepTriangles = 0) {
    // Neighbouring cells share points, so 2 x 1 cells need 3 * 2 = 6. The grid is centred on the z
    // axis: with cells of 0.5 the columns lie at x = -0.5, 0 and 0.5.
    m.points.create((cols + 1) * (rows + 1));
    for (uint32_t j = 0; j <= rows; ++j)
        for (uint32_t i = 0; i <= cols; ++i)
            m.points[j * (cols + 1) + i] = {i * cell - cols * cell / 2, j * cell - rows * cell / 2,
                                            z};
    const uint32_t cells = cols * rows;
    if (quads) {
        m.polygons.create(cells);
    } else {
        // A nonzero keepTriangles cuts the list short, which allows odd counts; zero keeps both
        // triangles of every cell.
        m.triangles.create(keepTriangles ? keepTriangles : 2 * cells);
    }
    uint32_t t = 0;
    for (uint32_t j = 0; j < rows; ++j) {
        for (uint32_t i = 0; i < cols; ++i) {
            // Going round the cell, a is the low corner, b its neighbour along x, c the opposite
            // corner and d the neighbour along y.
            const uint32_t a = j * (cols + 1) + i, b = a + 1, d = a + cols + 1, c = d + 1;
            if (quads) {
                // The winding decides which way the light faces. For a = (0,0), d = (0,1), c =
                // (1,1) the cross product of d - a and c - a has z = -1, so the face looks down;
                // both triangles below turn the same way.
                m.polygons[j * cols + i] = {a, d, c, b};
                continue;
            }
            // The bound matters only when the list was cut short: once it is full, the remaining
            // cells add nothing.
            if (t < m.triangles.size) m.triangles[t++] = {a, c, b};
            if (t < m.triangles.size) m.triangles[t++] = {a, d, c};
        }
    }
}

// Expects a unit normal. The points above and below are moved 1e-4 along it to either side of the
// surface, and they serve as ray origins in the hit checks.
HitGeometry shadingPoint(float3 p, float3 n) {
    HitGeometry g;
    g.position = p;
    g.above = {p.x + 1e-4f * n.x, p.y + 1e-4f * n.y, p.z + 1e-4f * n.z};
    g.below = {p.x - 1e-4f * n.x, p.y - 1e-4f * n.y, p.z - 1e-4f * n.z};
    g.shadingNormal = g.geometricNormal = n;
    g.mode = 0;
    return g;
}

// Samples from `g` and checks every sample's pdf against the pdf of a hit on the same point.
// Returns how many samples had a per-solid-angle pdf.
int expectMatchingPdfs(const Light& light, const HitGeometry& g, uint32_t sides) {
    // The fixed seed repeats the same draws for each receiver.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    int solidAngle = 0, samples = 0;
    for (int i = 0; i < 400; ++i) {
        LightSample s;
        s.flags = sides;
        const float u[2] = {uniform(rng), uniform(rng)};
        // A draw may yield nothing, for example when the receiver cannot see the chosen face. Such
        // draws are skipped, and the count after the loop makes sure enough others were checked.
        if (!light.mesh.sampleEmission(s, light.instance, g, uniform(rng), u)) continue;
        ++samples;
        EmitterHit hit;
        hit.instance = &light.instance;
        // A solid angle depends on where it is seen from, so the hit must start at the offset
        // point on the side that was sampled. With the back side and a normal of (-s, 0, -s), the
        // point below is the one moved toward the light.
        hit.origin = (sides & LightSample::kFrontSide) ? g.above : g.below;
        hit.originNormal = g.shadingNormal;
        hit.element = s.element;
        // The side bits pass from one type's flags to the other's unchanged, so LightSample and
        // EmitterHit must give them the same values.
        hit.flags = sides;
        EXPECT_TRUE(light.mesh.emissionAreaPdf(hit));
        EXPECT_FLOAT_EQ(hit.pdf, s.pdf) << i;
        EXPECT_EQ(hit.flags & EmitterHit::kAreaPdf, s.flags & LightSample::kAreaPdf) << i;
        if (!(s.flags & LightSample::kAreaPdf)) {
            ++solidAngle;
            // The sampled point lies on the light's plane.
            EXPECT_NEAR(s.position.z, 1.0f, 1e-4f);
        }
    }
    // Keeps the comparison from passing merely because nearly every draw was refused.
    EXPECT_GT(samples, 100);
    return solidAngle;
}

TEST(MeshLight, SampledPdfMatchesTheHitPdf) {
    // A triangle here has area 0.125, so by the rule that FarBoundaryIsFar pins down it is far
    // from a squared distance of 32 * 0.125 = 4 on. Distance 0.3 is thus near and 60 far, yet only
    // the small triangle mesh switches to solid angles; quads stay with area at both distances.
    struct Case {
        const char* what;
        uint32_t cols, rows;
        bool quads;
        float distance;
        bool expectSolidAngle;
    } cases[] = {
        {"4 triangles near", 2, 1, false, 0.3f, true},
        {"4 triangles far", 2, 1, false, 60, false},
        {"40 triangles near", 5, 4, false, 0.3f, false},  // more than 32: by area
        {"40 triangles far", 5, 4, false, 60, false},
        {"quads near", 3, 2, true, 0.3f, false},
        {"quads far", 3, 2, true, 60, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Light light;
        makeDownGrid(light.mesh, c.cols, c.rows, 0.5f, 1, c.quads);
        light.prepare();
        // Straight below, and off to the side with a tilted receiver.
        const HitGeometry below = shadingPoint({0.1f, 0.05f, 1 - c.distance}, {0, 0, 1});
        const int solid = expectMatchingPdfs(light, below, LightSample::kFrontSide);
        // The kind of pdf is checked for the point straight below only; the tilted receivers check
        // just that both pdfs agree.
        EXPECT_EQ(solid > 0, c.expectSolidAngle);
        const float s = std::sqrt(0.5f);
        expectMatchingPdfs(light, shadingPoint({0.6f, 0, 1 - c.distance}, {s, 0, s}),
                           LightSample::kFrontSide);
        expectMatchingPdfs(light, shadingPoint({0.6f, 0, 1 - c.distance}, {-s, 0, -s}),
                           LightSample::kBackSide);
    }
}

TEST(MeshLight, LargeTriangleMeshesSampleByArea) {
    Light light;
    // 17 cells would give 34 triangles; keeping 33 puts the mesh one past the limit of 32. The
    // receiver is only 0.3 away, so it is the face count and not the distance that selects area
    // sampling.
    makeDownGrid(light.mesh, 17, 1, 0.5f, 1, false, 33);
    light.prepare();
    ASSERT_EQ(light.mesh.faceCount(), 33u);
    const HitGeometry g = shadingPoint({0, 0, 0.7f}, {0, 0, 1});
    for (float choice : {0.0f, 0.5f, 0.99f}) {
        LightSample s;
        s.flags = LightSample::kFrontSide;
        const float u[2] = {0.3f, 0.4f};
        ASSERT_TRUE(light.mesh.sampleEmission(s, light.instance, g, choice, u));
        EXPECT_TRUE(s.flags & LightSample::kAreaPdf);
        // Each triangle has area 0.5 * 0.5 / 2 = 0.125, and a face is picked with chance 1/33,
        // which gives 1 / 4.125.
        EXPECT_FLOAT_EQ(s.pdf, 1.0f / (33 * 0.125f));
        // The choice scales to a face index and is cut down: 33 * 0.5 = 16.5 gives 16, and 33 *
        // 0.99 = 32.67 gives 32, the last face.
        EXPECT_EQ(s.element, uint32_t(33 * choice));
    }
    SurfaceSample p;
    const float u[2] = {0.3f, 0.4f};
    ASSERT_TRUE(light.mesh.samplePoint(p, light.instance, 0.5f, u));
    // The expected value is rounded to float before it is widened. A quotient computed in double
    // would differ by more than this comparison allows.
    EXPECT_DOUBLE_EQ(p.pdf, double(1.0f / (33 * 0.125f)));
    EXPECT_FLOAT_EQ(p.normal.z, -1);
    EXPECT_DOUBLE_EQ(light.mesh.areaPdf(3, light.instance), double(1.0f / (33 * 0.125f)));
}

TEST(MeshLight, FarBoundaryIsFar) {
    Light light;
    fill(light.mesh.points, {float3{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    fill(light.mesh.triangles, {Vec3u{0, 1, 2}});
    light.prepare();
    // Compared exactly, because the boundary below relies on 32 * 0.5 being 16 with no rounding.
    ASSERT_EQ(light.record.elementAreas[0], 0.5f);
    const float third = 0.33333334f;
    // |centroid - p|² = 16 = 32 · area exactly.
    EmitterHit hit;
    hit.instance = &light.instance;
    // x and y match the centroid, so the distance comes from z alone: 4 * 4 = 16, which still
    // counts as far. At 3.9 the square is 15.21 and the triangle is near.
    hit.origin = {third, third, 4};
    hit.originNormal = {0, 0, -1};
    hit.flags = EmitterHit::kFrontSide;
    ASSERT_TRUE(light.mesh.emissionAreaPdf(hit));
    EXPECT_TRUE(hit.flags & EmitterHit::kAreaPdf);
    EXPECT_EQ(hit.pdf, 2.0f);
    // A little closer it is near: a solid-angle pdf.
    hit.origin.z = 3.9f;
    // The area bit is set beforehand to show that the call clears it and does not merely leave it
    // unset.
    hit.flags = EmitterHit::kFrontSide | EmitterHit::kAreaPdf;
    ASSERT_TRUE(light.mesh.emissionAreaPdf(hit));
    EXPECT_FALSE(hit.flags & EmitterHit::kAreaPdf);
}

TEST(MeshLight, QuadWithCoincidentLastPointsSamplesAsATriangle) {
    Light light;
    // Points 2 and 3 have the same position but different indices, so the face is a triangle by
    // position and not by index.
    fill(light.mesh.points, {float3{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 0, 0}});
    // Two faces: the triangle whose last points coincide, and a zero-area quad.
    fill(light.mesh.polygons, {Vec4u{0, 1, 2, 3}, {0, 0, 0, 0}});
    light.prepare();
    EXPECT_FLOAT_EQ(light.record.elementAreas[0], 0.5f);
    EXPECT_EQ(light.mesh.areaPdf(1, light.instance), 0.0);
    const HitGeometry g = shadingPoint({0.2f, 0.2f, -1}, {0, 0, 1});
    LightSample s;
    s.flags = LightSample::kFrontSide;
    const float u[2] = {0.25f, 0.5f};
    // A choice of 0.1 over two faces gives 0.2 and so face 0. With u = (0.25, 0.5) the root is 0.5
    // and both weights are 0.25, which puts the point at (0.25, 0.25).
    ASSERT_TRUE(light.mesh.sampleEmission(s, light.instance, g, 0.1f, u));
    EXPECT_FLOAT_EQ(s.uv[0], 0.25f);  // b1 = (1 - u2) √u1
    EXPECT_FLOAT_EQ(s.uv[1], 0.25f);  // b2 = u2 √u1
    EXPECT_FLOAT_EQ(s.position.x, 0.25f);
    EXPECT_FLOAT_EQ(s.position.y, 0.25f);
    // The zero-area face still counts in the draw, hence the factor 2.
    EXPECT_FLOAT_EQ(s.pdf, 1.0f / (2 * 0.5f));
    // The zero-area face is never sampled.
    s = LightSample();
    s.flags = LightSample::kFrontSide;
    // A choice of 0.9 gives 1.8 and so face 1. The call reports failure and does not move on to
    // another face, which keeps the chance of face 0 at one half.
    EXPECT_FALSE(light.mesh.sampleEmission(s, light.instance, g, 0.9f, u));
}

TEST(MeshLight, PointsTheLightCannotReachGetNoSample) {
    Light light;
    makeDownGrid(light.mesh, 2, 1, 0.5f, 1, false);
    light.prepare();
    const float u[2] = {0.3f, 0.6f};
    // Above the light, the front of the receiver looks away from it, while its back looks at the
    // side of the light that does not emit; allowing both sides therefore still gives nothing. In
    // the last case the receiver lies under the light but is turned away.
    struct Case {
        const char* what;
        HitGeometry g;
        uint32_t sides;
    } cases[] = {
        {"above the light, front", shadingPoint({0, 0, 1.5f}, {0, 0, 1}), LightSample::kFrontSide},
        {"above the light, both sides", shadingPoint({0, 0, 1.5f}, {0, 0, 1}),
         LightSample::kFrontSide | LightSample::kBackSide},
        {"every vertex below the tangent plane", shadingPoint({0, 0, 0.5f}, {0, 0, -1}),
         LightSample::kFrontSide},
    };
    for (const Case& c : cases) {
        for (float choice : {0.0f, 0.5f, 0.9f}) {
            LightSample s;
            s.flags = c.sides;
            EXPECT_FALSE(light.mesh.sampleEmission(s, light.instance, c.g, choice, u)) << c.what;
        }
    }
}

TEST(MeshLight, SolidAngleAgreesWithMonteCarlo) {
    Light light;
    fill(light.mesh.points, {float3{-0.5f, -0.3f, 1}, {0.7f, -0.2f, 1}, {0.1f, 0.9f, 1}});
    // Facing down toward the origin.
    fill(light.mesh.triangles, {Vec3u{0, 2, 1}});
    light.prepare();
    EmitterHit hit;
    hit.instance = &light.instance;
    hit.origin = {0, 0, 1e-4f};  // the point above of the shading point sampled from below
    hit.originNormal = {0, 0, 1};
    hit.flags = EmitterHit::kFrontSide;
    ASSERT_TRUE(light.mesh.emissionAreaPdf(hit));
    ASSERT_FALSE(hit.flags & EmitterHit::kAreaPdf);
    // With a single face there is no chance of choosing it to divide out, so the pdf is just one
    // over the solid angle.
    const double omega = 1.0 / hit.pdf;

    // Uniform directions on the sphere that cross the triangle's plane inside it.
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    const int n = 400000;
    int inside = 0;
    const double v[3][2] = {{-0.5, -0.3}, {0.7, -0.2}, {0.1, 0.9}};
    for (int i = 0; i < n; ++i) {
        // A uniform height and a uniform turn give directions uniform over the sphere.
        const double z = 1 - 2 * uniform(rng), phi = 2 * kPi * uniform(rng);
        // Downward directions never reach the plane but still count in n, so p is a share of the
        // whole sphere and scales by 4 pi.
        if (z <= 0) continue;
        const double r = std::sqrt(1 - z * z);
        const double x = r * std::cos(phi) / z, y = r * std::sin(phi) / z;  // at height 1
        bool in = true;
        for (int k = 0; k < 3; ++k) {
            const double* a = v[k];
            const double* b = v[(k + 1) % 3];
            // The corners in v run counterclockwise, opposite to the face's own winding, so inside
            // means no edge gives a negative value. For the origin and the first edge it is 1.2 *
            // 0.3 - 0.1 * 0.5 = 0.31.
            if ((b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0]) < 0) in = false;
        }
        inside += in;
    }
    const double p = double(inside) / n;
    const double estimate = 4 * kPi * p;
    // The standard error of a share counted over n independent draws, scaled like the estimate.
    const double sigma = 4 * kPi * std::sqrt(p * (1 - p) / n);
    EXPECT_NEAR(omega, estimate, 4 * sigma);

    // Sampled directions land inside the triangle on its plane.
    const HitGeometry g = shadingPoint({0, 0, 0}, {0, 0, 1});
    std::uniform_real_distribution<float> uf(0.0f, 1.0f);
    for (int i = 0; i < 200; ++i) {
        LightSample s;
        s.flags = LightSample::kFrontSide;
        const float u[2] = {uf(rng), uf(rng)};
        ASSERT_TRUE(light.mesh.sampleEmission(s, light.instance, g, 0.5f, u));
        EXPECT_NEAR(s.position.z, 1.0f, 1e-4f);
        // The same pdf for every draw: directions are uniform over the triangle's solid angle.
        EXPECT_FLOAT_EQ(s.pdf, float(1.0 / omega));
        for (int k = 0; k < 3; ++k) {
            const double* a = v[k];
            const double* b = v[(k + 1) % 3];
            EXPECT_GE((b[0] - a[0]) * (s.position.y - a[1]) - (b[1] - a[1]) * (s.position.x - a[0]),
                      -1e-4);
        }
    }
}

TEST(MeshLight, SamplingAllocatesNothing) {
    if (!korvel_test::AllocationCounter::enabled())
        GTEST_SKIP() << "allocations are the sanitizer's";
    Light small, quads;
    makeDownGrid(small.mesh, 2, 1, 0.5f, 1, false);
    makeDownGrid(quads.mesh, 2, 2, 0.5f, 1, true);
    // Preparation is done before the counter starts, so only sampling and pdf queries are
    // measured.
    small.prepare();
    quads.prepare();
    const HitGeometry g = shadingPoint({0.1f, 0, 0.5f}, {0, 0, 1});
    korvel_test::AllocationCounter counter;
    for (int i = 0; i < 100; ++i) {
        const float u[2] = {0.01f * i, 0.007f * i};
        for (const Light* light : {&small, &quads}) {
            LightSample s;
            s.flags = LightSample::kFrontSide;
            // The result is ignored on purpose: a refused draw must not allocate either, and the
            // calls after it run regardless.
            light->mesh.sampleEmission(s, light->instance, g, 0.009f * i, u);
            EmitterHit hit;
            hit.instance = &light->instance;
            hit.origin = g.above;
            hit.originNormal = g.shadingNormal;
            hit.element = s.element;
            hit.flags = s.flags;
            light->mesh.emissionAreaPdf(hit);
            SurfaceSample p;
            light->mesh.samplePoint(p, light->instance, 0.009f * i, u);
        }
    }
    EXPECT_EQ(counter.count(), 0u);
}


// A mesh is flat when every point lies in the plane of its first face with an area; a lifted
// point, however small against the mesh, makes it bent.
TEST(MeshLight, FlatMeshesAreTheOnesInOnePlane) {
    struct Case {
        bool quads;
        float lift;  // added to one inner point's height
        bool tilt;   // the grid turned out of z = const
        bool flat;
    } cases[] = {
        {true, 0, false, true},      {false, 0, false, true},     {true, 0, true, true},
        {true, 1e-3f, false, false}, {false, 1e-3f, true, false},
    };
    for (const Case& c : cases) {
        Mesh m;
        makeDownGrid(m, 3, 3, 0.5f, 2, c.quads);
        // The grid has 4 x 4 points, so index 5 is row 1, column 1, away from the border. The lift
        // comes before the turn and so stays at right angles to the grid's plane.
        m.points[5].z += c.lift;
        // A rotation about x with cosine 0.6 and sine 0.8, which keeps lengths. Heights then vary
        // over a flat grid, so comparing z alone would not pass.
        if (c.tilt)
            for (float3& p : m.points) p = {p.x, p.y * 0.6f - p.z * 0.8f, p.y * 0.8f + p.z * 0.6f};
        EXPECT_EQ(m.isFlat(), c.flat) << c.quads << " " << c.lift << " " << c.tilt;
    }
    Mesh empty;
    // A mesh with no faces has no plane to lie in and is not flat.
    EXPECT_FALSE(empty.isFlat());
}

// Small polygon mesh lights keep their faces' world normals from the area pass; larger ones
// work them out per sample. Meshes of 64 and 65 copies of one face, turned and stretched, give
// the same samples bit for bit (the pdf apart, by the face count), and follow a new transform.
TEST(MeshLight, SmallQuadMeshesSampleAsLargeOnes) {
    // The first face is a twisted quad, one corner being raised by 0.2; the second is a triangle
    // whose last two corners coincide.
    const float3 corners[2][4] = {{{0, 0, 0}, {0, 1, 0.2f}, {1, 1, 0}, {1.2f, 0, 0}},
                                  {{0, 0, 0}, {0, 1, 0.2f}, {1, 0, 0}, {1, 0, 0}}};
    for (const auto& face : corners) {
        Light small, large;
        for (Light* light : {&small, &large}) {
            const uint32_t faces = light == &small ? 64 : 65;
            fill(light->mesh.points, {face[0], face[1], face[2], face[3]});
            light->mesh.polygons.create(faces);
            // With every face the same, the two meshes may pick different indices for one choice
            // and still sample the same shape. That is why the element is not compared below.
            for (uint32_t f = 0; f < faces; ++f) light->mesh.polygons[f] = Vec4u{0, 1, 2, 3};
        }
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
        for (double turn : {0.0, 0.7, 2.1}) {
            // Stretches x by 2 and z by 1.5, turns about z and raises by 3. The stretch is uneven,
            // so turning the normals alone would not give the right ones.
            Mat4d m = Mat4d::identity();
            m(0, 0) = 2 * std::cos(turn), m(0, 1) = -std::sin(turn);
            m(1, 0) = 2 * std::sin(turn), m(1, 1) = std::cos(turn);
            m(2, 2) = 1.5, m(2, 3) = 3;
            for (Light* light : {&small, &large}) {
                ASSERT_TRUE(light->instance.setTransform(m, true));
                // Runs for each new transform, since the areas and the kept normals belong to the
                // previous one.
                light->prepare();
            }
            const HitGeometry g = shadingPoint({0.3f, 0.4f, 0}, {0, 0, 1});
            int taken = 0;
            for (int i = 0; i < 64; ++i) {
                const float choice = uniform(rng), u[2] = {uniform(rng), uniform(rng)};
                LightSample a, b;
                a.flags = b.flags = LightSample::kFrontSide;
                const bool sa = small.mesh.sampleEmission(a, small.instance, g, choice, u);
                ASSERT_EQ(sa, large.mesh.sampleEmission(b, large.instance, g, choice, u));
                if (!sa) continue;
                ++taken;
                for (int k = 0; k < 3; ++k) {
                    EXPECT_EQ((&a.position.x)[k], (&b.position.x)[k]);
                    EXPECT_EQ((&a.lightNormal.x)[k], (&b.lightNormal.x)[k]);
                    EXPECT_EQ((&a.direction.x)[k], (&b.direction.x)[k]);
                }
                EXPECT_EQ(a.geometryFactor, b.geometryFactor);
                EXPECT_EQ(a.flags, b.flags);
                EXPECT_EQ(a.uv[0], b.uv[0]);
                EXPECT_EQ(a.uv[1], b.uv[1]);
                // The chance of a face is 1/64 in one mesh and 1/65 in the other; multiplying it
                // out leaves the same value up to rounding.
                EXPECT_FLOAT_EQ(a.pdf * 64, b.pdf * 65);
            }
            EXPECT_GT(taken, 16) << turn;
        }
    }
}

// The face draw of a small polygon mesh light may be handed over as what gives it on demand:
// a mesh of one face never asks for it, a larger one asks once and samples as with the number.
TEST(MeshLight, KeptQuadsAskForTheFaceDrawOnlyWithFacesToChoose) {
    for (const uint32_t faces : {1u, 3u}) {
        Light light;
        makeDownGrid(light.mesh, faces, 1, 0.5f, 1, true);
        light.prepare();
        // Confirms that these meshes are of the kind sampleLightQuad is called for here.
        ASSERT_TRUE(keepsLightQuads(light.mesh));
        const HitGeometry g = shadingPoint({0.2f, 0.1f, 0}, {0, 0, 1});
        for (const float choice : {0.1f, 0.5f, 0.9f}) {
            const float u[2] = {0.3f, 0.6f};
            int asked = 0;
            // Counts its calls, so the test sees whether the number was needed at all as well as
            // what came of it.
            const auto onDemand = [&] {
                ++asked;
                return choice;
            };
            LightSample a, b;
            a.flags = b.flags = LightSample::kFrontSide;
            ASSERT_TRUE(sampleLightQuad(light.mesh, a, light.instance, g, choice, u));
            ASSERT_TRUE(sampleLightQuad(light.mesh, b, light.instance, g, onDemand, u));
            EXPECT_EQ(asked, faces > 1 ? 1 : 0) << faces;
            EXPECT_EQ(a.element, b.element);
            EXPECT_EQ(a.position.x, b.position.x);
            EXPECT_EQ(a.position.y, b.position.y);
            EXPECT_EQ(a.pdf, b.pdf);
            if (faces > 1) {
                // With three faces the choices 0.1, 0.5 and 0.9 scale to 0.3, 1.5 and 2.7, so each
                // face is picked once.
                EXPECT_EQ(a.element, uint32_t(float(faces) * choice)) << choice;
            }
        }
    }
}

}  // namespace
