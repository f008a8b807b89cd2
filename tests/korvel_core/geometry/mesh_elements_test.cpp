#include <gtest/gtest.h>

#include <cmath>

#include "korvel/core/geometry/mesh.h"
#include "mesh_fixtures.h"

namespace {

using namespace hl::korvel;
using hl::math::Vec3u;
using hl::math::Vec4u;
using korvel_test::fill;

void expectVec(const float3& v, float x, float y, float z) {
    EXPECT_FLOAT_EQ(v.x, x);
    EXPECT_FLOAT_EQ(v.y, y);
    EXPECT_FLOAT_EQ(v.z, z);
}

TEST(MeshElements, SquareAreaNormalAndSamples) {
    Mesh m;
    korvel_test::makeSquare(m);
    Vector<float> areas;
    EXPECT_FLOAT_EQ(m.computeElementAreas(areas), 1);
    ASSERT_EQ(areas.size, 1u);
    float3 n;
    m.quadGeometricNormal(n, m.polygons[0]);
    expectVec(n, 0, 0, 2);

    struct Case {
        float u1, u2, x, y;
    } cases[] = {{0.25f, 0.25f, 0.25f, 0.25f}, {0.75f, 0.75f, 0.75f, 0.75f}};
    for (const Case& c : cases) {
        float params[2];
        float3 p, normal, q;
        m.sampleQuadElement(params, p, normal, c.u1, c.u2, 0);
        expectVec(p, c.x, c.y, 0);
        expectVec(normal, 0, 0, 1);
        EXPECT_EQ(params[0], c.u1);
        EXPECT_EQ(params[1], c.u2);
        m.sampleQuadElementPosition(params, q, c.u1, c.u2, 0);
        expectVec(q, c.x, c.y, 0);
    }
}

TEST(MeshElements, TriangleSamples) {
    Mesh m;
    fill(m.points, {float3{1, 2, 3}, {4, 2, 3}, {1, 5, 3}, {2, 2, 3}});
    // A triangle and a zero-area one on a line.
    fill(m.polygons, {Vec4u{0, 1, 2, 2}, {0, 1, 3, 3}});
    for (float u2 : {0.0f, 0.3f, 1.0f}) {
        float params[2];
        float3 p, n;
        m.sampleQuadElement(params, p, n, 0, u2, 0);
        expectVec(p, 1, 2, 3);
        expectVec(n, 0, 0, 1);
    }
    float params[2];
    float3 p, n;
    m.sampleQuadElement(params, p, n, 0.25f, 0.5f, 1);
    // b1 = b2 = 0.25: the weighted sum of the corners, with the fallback normal.
    expectVec(p, 1 * 0.5f + 4 * 0.25f + 2 * 0.25f, 2, 3);
    expectVec(n, 0, 0, 1);
    EXPECT_FLOAT_EQ(params[0], 0.25f);
    EXPECT_FLOAT_EQ(params[1], 0.25f);
    Vector<float> areas;
    EXPECT_FLOAT_EQ(m.computeElementAreas(areas), 4.5f);
    EXPECT_EQ(areas[1], 0);
}

TEST(MeshElements, QuadRuleCornersAndFlips) {
    Mesh m;
    korvel_test::makeSquare(m);
    // Attributes that tell the corners apart.
    fill(m.normals, {float3{1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}});
    fill(m.uvs, {float2{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    m.settings.uvSetCount = 1;
    struct Case {
        float u, v;
        float normalX;  // the corner's own normal
        float s, t;     // its pair with the second component flipped
    } cases[] = {{1, 1, 3, 1, 0}, {1, 0, 2, 1, 1}, {0, 1, 4, 0, 0}, {0, 0, 1, 0, 1}};
    for (const Case& c : cases) {
        float3 n;
        m.interpolateQuadNormal(n, m.polygons[0], c.u, c.v);
        expectVec(n, c.normalX, 0, 0);
        UvSet uvs;
        m.interpolateQuadUvs(uvs, m.polygons[0], c.u, c.v);
        EXPECT_FLOAT_EQ(uvs.uv[0][0], c.s);
        EXPECT_FLOAT_EQ(uvs.uv[0][1], c.t);
        EXPECT_EQ(uvs.uv[1][0], 0);  // channels the mesh lacks are zero
        EXPECT_EQ(uvs.uv[15][1], 0);
    }
    UvSet uvs;
    m.settings.flipV = true;
    m.interpolateQuadUvs(uvs, m.polygons[0], 0, 0);
    EXPECT_EQ(uvs.uv[0][0], 0);
    EXPECT_EQ(uvs.uv[0][1], 0);
    m.settings.flipU = true;
    m.interpolateTriangleUvs(uvs, Vec3u{0, 1, 2}, 1, 0);  // corner 1's pair (1, 0)
    EXPECT_EQ(uvs.uv[0][0], 0);
    EXPECT_EQ(uvs.uv[0][1], 0);

    // Without normals the interpolated normal is +z.
    m.normals.release();
    float3 n;
    m.interpolateTriangleNormal(n, Vec3u{0, 1, 2}, 0.2f, 0.3f);
    expectVec(n, 0, 0, 1);
}

// A mesh large enough to be bounded over the cores: the bounds are those of one pass in face
// order, which keeps the first of two equal zeros and passes over NaN coordinates.
TEST(MeshElements, BoundsOfALargeMeshAreThoseOfOnePass) {
    constexpr uint32_t kFaces = 100000;
    for (const bool negativeFirst : {true, false}) {
        for (const bool asTriangles : {false, true}) {
            SCOPED_TRACE(testing::Message() << negativeFirst << asTriangles);
            Mesh m;
            m.points.create(3 * kFaces);
            for (uint32_t i = 0; i < 3 * kFaces; ++i)
                m.points[i] = {float(i % 1000 + 1), float(i % 777) - 300, float(i % 5)};
            // Zeros of both signs at the low x end, far apart in face order, and a NaN.
            m.points[3 * 20000 + 1].x = negativeFirst ? -0.0f : 0.0f;
            m.points[3 * 90000 + 2].x = negativeFirst ? 0.0f : -0.0f;
            m.points[3 * 50000].y = NAN;
            if (asTriangles) {
                m.triangles.create(kFaces);
                for (uint32_t f = 0; f < kFaces; ++f)
                    m.triangles[f] = {3 * f, 3 * f + 1, 3 * f + 2};
            } else {
                m.polygons.create(kFaces);
                for (uint32_t f = 0; f < kFaces; ++f)
                    m.polygons[f] = {3 * f, 3 * f + 1, 3 * f + 2, 3 * f + 2};
            }
            m.updateBounds();
            EXPECT_EQ(m.bounds.min.x, 0.0f);
            EXPECT_EQ(std::signbit(m.bounds.min.x), negativeFirst);
            EXPECT_EQ(m.bounds, (Aabbf{{m.bounds.min.x, -300, 0}, {1000, 476, 4}}));
        }
    }
}

}  // namespace
