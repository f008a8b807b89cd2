/*
 * Checks two lens opening shapes, a disc and a straight-edged polygon, for area, density, sampling
 * and the inside test. The samplers take a point of the unit square and give a point of the shape,
 * with a constant density of one over the area. The double sampler also returns that density,
 * which must agree with pdf().
 */
#include "korvel/core/camera/diaphragm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using namespace hl::korvel;

TEST(CircularDiaphragm, ConcentricMappingCentreAndCorners) {
    const CircularDiaphragm disc(2.0f);
    EXPECT_NEAR(disc.area(), 3.1415927f * 4, 1e-5f);
    EXPECT_NEAR(disc.pdf(), 1 / (3.1415927f * 4), 1e-7f);
    // Both offsets are zero at the centre, where a mapping that divides one by the other would
    // give NaN; the exact comparisons rule that out.
    const float2 c = disc.sample(float2{0.5f, 0.5f});
    EXPECT_EQ(c.x, 0.0f);
    EXPECT_EQ(c.y, 0.0f);
    // A corner of the square lands on the circle's diagonal: with radius 2 each coordinate is 2 /
    // sqrt(2) = 1.41421.
    const float s = 2 / std::sqrt(2.0f);
    struct Case {
        float2 uv, point;
    } corners[] = {{{1, 1}, {s, s}}, {{0, 1}, {-s, s}}, {{0, 0}, {-s, -s}}, {{1, 0}, {s, -s}}};
    for (const Case& k : corners) {
        const float2 p = disc.sample(k.uv);
        EXPECT_NEAR(p.x, k.point.x, 1e-5f);
        EXPECT_NEAR(p.y, k.point.y, 1e-5f);
        double2 d;
        EXPECT_EQ(disc.sampleDouble(&d, double2{k.uv.x, k.uv.y}), disc.pdf());
        EXPECT_NEAR(d.x, k.point.x, 1e-6);
        EXPECT_NEAR(d.y, k.point.y, 1e-6);
    }
    // Any point of the square's border lands on the circle.
    for (float t : {0.1f, 0.37f, 0.8f}) {
        for (const float2 uv : {float2{t, 0}, float2{1, t}, float2{t, 1}, float2{0, t}}) {
            const float2 p = disc.sample(uv);
            EXPECT_NEAR(std::hypot(p.x, p.y), 2.0f, 1e-5f);
        }
    }
    // The circle itself counts as outside, unlike the polygon's boundary in the next test.
    EXPECT_FALSE(disc.inside(float2{2, 0}));
    EXPECT_TRUE(disc.inside(float2{1.999f, 0}));
}

TEST(StraightPolygonalDiaphragm, HexagonAreaVerticesAndEdges) {
    const float r = 0.5f;
    const StraightPolygonalDiaphragm hex(r, 6, 0);
    ASSERT_EQ(hex.vertices().size, 6u);
    EXPECT_FLOAT_EQ(hex.vertices()[0].x, r);
    EXPECT_FLOAT_EQ(hex.vertices()[0].y, 0);
    // Six equilateral triangles of side r: 1.5 * 1.73205 * 0.25 = 0.6495, hence a density near
    // 1.5396.
    const float area = 1.5f * std::sqrt(3.0f) * r * r;
    EXPECT_NEAR(hex.area(), area, 1e-6f);
    EXPECT_NEAR(hex.pdf(), 1 / area, 1e-4f);
    // On an edge is inside; just beyond it is not.
    const float2 a = hex.vertices()[0], b = hex.vertices()[1];
    const float2 mid{(a.x + b.x) / 2, (a.y + b.y) / 2};
    EXPECT_TRUE(hex.inside(float2{a.x, a.y}));
    // The polygon is centred on the origin, so scaling the edge's midpoint moves it straight
    // across the edge.
    EXPECT_TRUE(hex.inside(float2{mid.x * 0.9999f, mid.y * 0.9999f}));
    EXPECT_FALSE(hex.inside(float2{mid.x * 1.001f, mid.y * 1.001f}));
    // With no vertices there is no edge to fail, so even a distant point is inside.
    EXPECT_TRUE(insideConvexPolygon(float2{1e6f, 0}, nullptr, 0));
}

TEST(StraightPolygonalDiaphragm, SamplesStayInsideWithTheRightDensity) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0, 1);
    for (uint32_t blades : {3u, 5u, 6u, 9u, 16u}) {
        const StraightPolygonalDiaphragm poly(0.01f, blades, 0.3f);
        int inCorner = 0;
        const int n = 4000;
        for (int i = 0; i < n; ++i) {
            const float2 uv{u(rng), u(rng)};
            double2 p;
            const float pdf = poly.sampleDouble(&p, double2{uv.x, uv.y});
            // The tolerance is relative because a radius of 0.01 keeps the area below 3.15e-4 and
            // so puts the density above 3000.
            EXPECT_NEAR(pdf, poly.pdf(), poly.pdf() * 1e-5f);
            const float2 q = poly.sample(uv);
            ASSERT_TRUE(poly.inside(q)) << blades << " " << uv.x << " " << uv.y;
            if (q.x > 0 && q.y > 0) ++inCorner;
        }
        // Uniform over the area: the quadrant x, y > 0 gets its share of the samples.
        double quadrant = 0;
        // Cell midpoints inside the polygon are counted, each standing for (2.5e-5)^2 of area. The
        // share is not simply a quarter, as 16 is the only blade count here that divides by four.
        const int grid = 400;
        for (int i = 0; i < grid; ++i)
            for (int j = 0; j < grid; ++j) {
                const float2 g{0.01f * (i + 0.5f) / grid, 0.01f * (j + 0.5f) / grid};
                if (poly.inside(g)) quadrant += 1;
            }
        quadrant *= (0.01 / grid) * (0.01 / grid) / poly.area();
        // For a share near a quarter, 4000 draws have a standard deviation of about 0.007, so 0.03
        // leaves room for more than four of them.
        EXPECT_NEAR(double(inCorner) / n, quadrant, 0.03) << blades;
    }
}

}  // namespace
