#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "korvel/core/geometry/mesh.h"
#include "korvel/core/geometry/mesh_math.h"
#include "mesh_fixtures.h"

namespace {

using namespace hl::korvel;
using hl::math::Vec4u;
using korvel_test::fill;

constexpr float kPi = 3.14159265358979f;
constexpr float kDeg = kPi / 180.0f;

std::vector<uint32_t> toStd(const Vector<uint32_t>& v) { return {v.begin(), v.end()}; }

TEST(SearchRepeatedPoints, Cases) {
    const float up = std::nextafter(1.0f, 2.0f);
    struct Case {
        const char* what;
        std::vector<float3> in;
        std::vector<uint32_t> indices;
        std::vector<float3> unique;
    } cases[] = {
        {"repeat", {{0, 0, 0}, {1, 0, 0}, {0, 0, 0}}, {0, 1, 0}, {{0, 0, 0}, {1, 0, 0}}},
        {"signed zero", {{0, 0, 0}, {-0.0f, 0, -0.0f}}, {0, 0}, {{0, 0, 0}}},
        {"one ulp", {{1, 0, 0}, {up, 0, 0}}, {0, 1}, {{1, 0, 0}, {up, 0, 0}}},
        {"sorted",
         {{3, 0, 0}, {1, 2, 0}, {1, 1, 5}, {1, 1, 4}},
         {3, 2, 1, 0},
         {{1, 1, 4}, {1, 1, 5}, {1, 2, 0}, {3, 0, 0}}},
        {"single", {{7, 8, 9}}, {0}, {{7, 8, 9}}},
        {"signs",
         {{-1, 0, 0},
          {-2, 5, 0},
          {1e-40f, 0, 0},
          {-1e-40f, 0, 0},
          {0, -3, 0},
          {-0.0f, 3, 0},
          {-2, -5, 0}},
         {2, 1, 6, 3, 4, 5, 0},
         {{-2, -5, 0},
          {-2, 5, 0},
          {-1, 0, 0},
          {-1e-40f, 0, 0},
          {0, -3, 0},
          {0, 3, 0},
          {1e-40f, 0, 0}}},
    };
    for (const Case& c : cases) {
        Vector<float3> points;
        points.create(c.in.size());
        for (size_t i = 0; i < c.in.size(); ++i) points[i] = c.in[i];
        Vector<uint32_t> indices;
        Vector<float3> unique;
        ASSERT_TRUE(Geometry::SearchRepeatedPoints(indices, unique, points)) << c.what;
        EXPECT_EQ(toStd(indices), c.indices) << c.what;
        ASSERT_EQ(unique.size, c.unique.size()) << c.what;
        for (size_t i = 0; i < c.unique.size(); ++i) {
            EXPECT_EQ(unique[i].x, c.unique[i].x) << c.what << " " << i;
            EXPECT_EQ(unique[i].y, c.unique[i].y) << c.what << " " << i;
            EXPECT_EQ(unique[i].z, c.unique[i].z) << c.what << " " << i;
        }
    }
    // No points: both outputs are emptied.
    Vector<float3> none;
    Vector<uint32_t> indices;
    Vector<float3> unique;
    fill(unique, {float3{1, 1, 1}});
    EXPECT_TRUE(Geometry::SearchRepeatedPoints(indices, unique, none));
    EXPECT_EQ(unique.size, 0u);
    EXPECT_EQ(unique.data, nullptr);
}

// The numbering follows the float order of (x, y, z), as sorting the floats themselves gives it,
// and the numbering alone is the same.
void expectNumberedAsTheFloatOrder(const std::vector<float3>& in, const char* what) {
    const auto less = [](const float3& a, const float3& b) {
        if (a.x != b.x) return a.x < b.x;
        if (a.y != b.y) return a.y < b.y;
        return a.z < b.z;
    };
    std::vector<float3> sorted = in;
    std::sort(sorted.begin(), sorted.end(), less);
    sorted.erase(
        std::unique(sorted.begin(), sorted.end(),
                    [&](const float3& a, const float3& b) { return !less(a, b) && !less(b, a); }),
        sorted.end());
    Vector<float3> points;
    points.create(in.size());
    for (size_t i = 0; i < in.size(); ++i) points[i] = in[i];
    Vector<uint32_t> indices;
    Vector<float3> unique;
    ASSERT_TRUE(Geometry::SearchRepeatedPoints(indices, unique, points)) << what;
    ASSERT_EQ(unique.size, sorted.size()) << what;
    for (size_t i = 0; i < sorted.size(); ++i) {
        EXPECT_FALSE(less(unique[i], sorted[i]) || less(sorted[i], unique[i])) << what << i;
    }
    for (size_t i = 0; i < in.size(); ++i) {
        const auto at = std::lower_bound(sorted.begin(), sorted.end(), in[i], less);
        ASSERT_EQ(indices[i], uint32_t(at - sorted.begin())) << what << i;
    }
    Vector<uint32_t> numbers;
    uint64_t count = 0;
    ASSERT_TRUE(Geometry::numberRepeatedPoints(numbers, count, points)) << what;
    EXPECT_EQ(count, sorted.size()) << what;
    EXPECT_EQ(toStd(numbers), toStd(indices)) << what;
}

// Enough points for the parallel sort and for the numbering's table of recent positions, over
// both signs, zeros of both signs, subnormals and infinities: positions from a coarse grid that
// repeat everywhere; positions that repeat at once and again long after, when the table has
// forgotten them; and positions that never repeat.
TEST(SearchRepeatedPoints, NumbersAsTheFloatOrder) {
    const float values[] = {-INFINITY, -3.5f,  -1.0f, -1e-40f, -0.0f,
                            0.0f,      1e-40f, 0.25f, 2.0f,    INFINITY};
    std::vector<float3> coarse;
    uint32_t state = 12345;
    for (int i = 0; i < 5000; ++i) {
        float3 p;
        for (float* c : {&p.x, &p.y, &p.z}) {
            state = state * 1664525u + 1013904223u;
            *c = values[(state >> 16) % 10];
        }
        coarse.push_back(p);
    }
    expectNumberedAsTheFloatOrder(coarse, "coarse grid ");

    const float zs[] = {-0.0f, 0.0f, 1e-40f, -2.0f};
    std::vector<float3> soon, late;
    for (int k = 0; k < 50000; ++k) {
        const float3 p = {float(k % 317 - 158) * 0.5f, float(k / 317) * 0.25f - 20.0f, zs[k % 4]};
        soon.insert(soon.end(), 5, p);
        late.push_back(p);
    }
    soon.insert(soon.end(), late.begin(), late.end());
    expectNumberedAsTheFloatOrder(soon, "repeated again later ");

    std::vector<float3> distinct;
    for (int k = 0; k < 20000; ++k) {
        state = state * 1664525u + 1013904223u;
        distinct.push_back({float(state >> 8) * 1e-3f - 8000.0f, float(k), zs[k % 4]});
    }
    expectNumberedAsTheFloatOrder(distinct, "never repeated ");
}

TEST(SearchRepeatedPoints, FailedAllocationIsAResult) {
    Vector<float3> points;
    fill(points, {float3{0, 0, 0}, {1, 0, 0}});
    for (int64_t n : {0, 1, 2}) {
        Vector<uint32_t> indices;
        Vector<float3> unique;
        failVectorAllocationsAfter(n);
        EXPECT_FALSE(Geometry::SearchRepeatedPoints(indices, unique, points)) << n;
        failVectorAllocationsAfter(-1);
    }
    // The numbering alone needs two arrays; with both it succeeds.
    for (int64_t n : {0, 1, 2}) {
        Vector<uint32_t> indices;
        uint64_t count = 7;
        failVectorAllocationsAfter(n);
        const bool ok = Geometry::numberRepeatedPoints(indices, count, points);
        failVectorAllocationsAfter(-1);
        EXPECT_EQ(ok, n == 2) << n;
        EXPECT_EQ(count, ok ? 2u : 0u) << n;
    }
    Vector<float3> none;
    Vector<uint32_t> indices;
    fill(indices, {5u});
    uint64_t count = 7;
    EXPECT_TRUE(Geometry::numberRepeatedPoints(indices, count, none));
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(indices.size, 0u);
}

TEST(NormalizeSafe, Cases) {
    struct Case {
        float3 in, out;
    } cases[] = {
        {{3, 4, 0}, {0.6f, 0.8f, 0}},       {{0, 0, 0}, {1, 0, 0}},
        {{0, -1e-30f, 0}, {0, -1, 0}},      {{1e-20f, -1e-20f, 0}, {1, 0, 0}},
        {{0, 1e-20f, -2e-20f}, {0, 0, -1}},
    };
    for (const Case& c : cases) {
        const float3 r = normalizeSafe(c.in);
        EXPECT_FLOAT_EQ(r.x, c.out.x);
        EXPECT_FLOAT_EQ(r.y, c.out.y);
        EXPECT_FLOAT_EQ(r.z, c.out.z);
    }
}

TEST(MeshFaces, CornerAnglesAndFaceNormals) {
    Mesh m;
    // A unit square, a right triangle and a triangle with a zero-length edge.
    fill(m.points, {float3{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, 0}});
    fill(m.polygons, {Vec4u{0, 1, 2, 3}, {0, 1, 3, 3}, {4, 5, 3, 3}});
    Vector<float4> angles;
    ASSERT_TRUE(m.computePerFaceAngles(angles));
    const float4& sq = angles[0];
    for (float a : {sq.x, sq.y, sq.z, sq.w}) EXPECT_FLOAT_EQ(a, kPi / 2);
    const float4& tri = angles[1];
    EXPECT_FLOAT_EQ(tri.x, kPi / 2);
    EXPECT_FLOAT_EQ(tri.y, kPi / 4);
    EXPECT_FLOAT_EQ(tri.z, kPi / 4);
    EXPECT_EQ(tri.w, 0);
    EXPECT_NEAR(tri.x + tri.y + tri.z, kPi, 1e-6);
    // The zero edge becomes (1, 0, 0): a right angle against the edge along y.
    EXPECT_FLOAT_EQ(angles[2].x, kPi / 2);
    for (float a : {angles[2].y, angles[2].z}) EXPECT_FALSE(std::isnan(a));

    Vector<float3> normals;
    ASSERT_TRUE(m.computePerFaceNormals(normals));
    EXPECT_FLOAT_EQ(normals[0].z, 1);
    EXPECT_FLOAT_EQ(normals[1].z, 1);
    // The degenerate face gets a zero normal, not NaN.
    EXPECT_EQ(normals[2].x, 0);
    EXPECT_EQ(normals[2].y, 0);
    EXPECT_EQ(normals[2].z, 0);
}

// The angles of a whole face list, each edge normalised once for both its corners, are those
// of cornerAngle bit for bit: over the cores, for zero, subnormal and tiny edges, signed zeros,
// NaN and infinite points, triangles, quads and twisted quads.
TEST(MeshFaces, FaceAnglesAreTheCornerAngles) {
    const float coords[] = {0.0f,  -0.0f, 1.0f, -1.0f,    1e-40f, -1e-40f, 1e-20f,
                            3.25f, -7.5f, NAN,  INFINITY, 2.0f,   0.5f,    -0.25f};
    constexpr uint32_t kPoints = 4096, kFaces = 20000;
    uint32_t state = 777;
    const auto next = [&state] { return state = state * 1664525u + 1013904223u, state >> 8; };
    Mesh m;
    m.points.create(kPoints);
    for (uint32_t i = 0; i < kPoints; ++i) {
        // Mostly ordinary points; some from the table of awkward values.
        float3& p = m.points[i];
        for (float* c : {&p.x, &p.y, &p.z})
            *c = next() % 4 == 0 ? coords[next() % 14] : float(next() % 2000) * 1e-3f - 1;
    }
    m.polygons.create(kFaces);
    for (uint32_t f = 0; f < kFaces; ++f) {
        Vec4u q{next() % kPoints, next() % kPoints, next() % kPoints, next() % kPoints};
        if (next() % 8 == 0) q.y = q.x;  // a zero-length edge
        if (next() % 2 == 0) q.w = q.z;  // a triangle
        m.polygons[f] = q;
    }
    Vector<float4> angles;
    ASSERT_TRUE(m.computePerFaceAngles(angles));
    ASSERT_EQ(angles.size, m.polygons.size);
    for (uint32_t f = 0; f < kFaces; ++f) {
        const bool triangle = m.polygons[f].z == m.polygons[f].w;
        for (uint32_t k = 0; k < 4; ++k) {
            const float expected = k == 3 && triangle ? 0.0f : m.cornerAngle(f, k);
            const float got = (&angles[f].x)[k];
            ASSERT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << f << " " << k;
        }
    }
}

// Every corner's point carries the normal expected for that corner.
void expectCornerNormals(const Mesh& m, float3 (*expected)(const Mesh&, uint32_t face, int k)) {
    for (uint32_t f = 0; f < m.polygons.size; ++f) {
        for (int k = 0; k < 4; ++k) {
            const uint32_t p = m.polygons[f][k];
            ASSERT_LT(p, m.points.size);
            const float3 e = expected(m, f, k);
            const float3& n = m.normals[p];
            EXPECT_NEAR(n.x, e.x, 1e-6) << f << " " << k;
            EXPECT_NEAR(n.y, e.y, 1e-6) << f << " " << k;
            EXPECT_NEAR(n.z, e.z, 1e-6) << f << " " << k;
        }
    }
}

float3 faceNormalOf(const Mesh& m, uint32_t f, int) {
    float3 n;
    m.quadGeometricNormal(n, m.polygons[f]);
    return normalizeSafe(n);
}

float3 diagonalOf(const Mesh& m, uint32_t f, int k) {
    return normalizeSafe(m.points[m.polygons[f][k]]);
}

TEST(SmoothNormals, Cubes) {
    struct Case {
        bool separate;
        float degrees;
        uint64_t points;
        bool diagonal;
    } cases[] = {
        {false, 30, 24, false}, {false, 100, 8, true}, {false, 180, 8, true},
        {true, 30, 24, false},  {true, 100, 24, true}, {true, 360, 24, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.separate << " " << c.degrees);
        Mesh m;
        c.separate ? korvel_test::makeCube24(m) : korvel_test::makeCube8(m);
        ASSERT_TRUE(m.updateSmoothNormals(c.degrees * kDeg));
        EXPECT_EQ(m.points.size, c.points);
        EXPECT_EQ(m.normals.size, c.points);
        expectCornerNormals(m, c.diagonal ? diagonalOf : faceNormalOf);
        // Split points keep the position of their source.
        for (uint32_t f = 0; f < 6; ++f) {
            for (int k = 0; k < 4; ++k) {
                const float3& p = m.points[m.polygons[f][k]];
                EXPECT_EQ(std::fabs(p.x), 1);
                EXPECT_EQ(std::fabs(p.y), 1);
                EXPECT_EQ(std::fabs(p.z), 1);
            }
        }
    }
}

TEST(SmoothNormals, FlatGridNeverSplits) {
    for (float degrees : {0.0f, 30.0f, 180.0f}) {
        Mesh m;
        m.points.create(9);
        for (uint32_t i = 0; i < 9; ++i) m.points[i] = {float(i % 3), float(i / 3), 0};
        fill(m.polygons, {Vec4u{0, 1, 4, 3}, {1, 2, 5, 4}, {3, 4, 7, 6}, {4, 5, 8, 7}});
        ASSERT_TRUE(m.updateSmoothNormals(degrees * kDeg));
        ASSERT_EQ(m.points.size, 9u);
        for (const float3& n : m.normals) {
            EXPECT_EQ(n.x, 0);
            EXPECT_EQ(n.y, 0);
            EXPECT_FLOAT_EQ(n.z, 1);
        }
    }
}

// Two triangles meeting at right angles in their corner 2 (point 2), one channel pair and
// tangent per point and channel, and an unused point 5.
void makeHinge(Mesh& m) {
    fill(m.points, {float3{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {9, 9, 9}});
    fill(m.polygons, {Vec4u{0, 1, 2, 2}, {3, 4, 2, 2}});
    m.settings.uvSetCount = 2;
    m.uvs.create(12);
    m.tangents.create(12);
    for (uint32_t i = 0; i < 12; ++i) {
        m.uvs[i] = {float(i), float(i) + 0.5f};
        m.tangents[i] = {float(i), 0, 0, i % 2 ? -1.0f : 1.0f};
    }
}

TEST(SmoothNormals, SplitTriangleCornerCopiesAttributes) {
    Mesh m;
    makeHinge(m);
    ASSERT_TRUE(m.updateSmoothNormals(30 * kDeg));
    ASSERT_EQ(m.points.size, 7u);
    ASSERT_EQ(m.uvs.size, 14u);
    ASSERT_EQ(m.tangents.size, 14u);
    // The triangle that lost point 2 uses point 6 in both its third and fourth index.
    const Vec4u& moved = m.polygons[0].z == 6 ? m.polygons[0] : m.polygons[1];
    const Vec4u& kept = m.polygons[0].z == 6 ? m.polygons[1] : m.polygons[0];
    EXPECT_EQ(moved.z, 6u);
    EXPECT_EQ(moved.w, 6u);
    EXPECT_EQ(kept.z, 2u);
    EXPECT_EQ(kept.w, 2u);
    EXPECT_EQ(m.points[6].y, 1);
    EXPECT_EQ(m.points[6].z, 0);
    for (uint32_t c = 0; c < 2; ++c) {
        EXPECT_EQ(m.uvs[6 * 2 + c].x, m.uvs[2 * 2 + c].x);
        EXPECT_EQ(m.uvs[6 * 2 + c].y, m.uvs[2 * 2 + c].y);
        EXPECT_EQ(m.tangents[6 * 2 + c].x, m.tangents[2 * 2 + c].x);
        EXPECT_EQ(m.tangents[6 * 2 + c].w, m.tangents[2 * 2 + c].w);
    }
    // The two normals at the hinge differ; the unused point has none.
    EXPECT_NE(m.normals[2].z, m.normals[6].z);
    EXPECT_EQ(m.normals[5].x, 0);
    EXPECT_EQ(m.normals[5].y, 0);
    EXPECT_EQ(m.normals[5].z, 0);
}

TEST(SmoothNormals, DegenerateFaceSpreadsNoNaN) {
    Mesh m;
    fill(m.points, {float3{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}});
    // The second face lies on a line.
    fill(m.polygons, {Vec4u{0, 1, 2, 2}, {0, 1, 3, 3}});
    for (float degrees : {30.0f, 100.0f}) {
        ASSERT_TRUE(m.updateSmoothNormals(degrees * kDeg));
        for (const float3& n : m.normals) {
            EXPECT_FALSE(std::isnan(n.x) || std::isnan(n.y) || std::isnan(n.z)) << degrees;
        }
        for (const Vec4u& q : m.polygons) EXPECT_LT(q.x, m.points.size);
    }
}

TEST(SmoothNormals, FailedAllocationsLeaveTheMeshConsistent) {
    bool split = false;
    for (int64_t n = 0; n < 40 && !split; ++n) {
        SCOPED_TRACE(n);
        Mesh m;
        makeHinge(m);
        // The faces borrow their storage, as they do from a node's buffer.
        Vector<Vec4u> source;
        fill(source, {Vec4u{0, 1, 2, 2}, {3, 4, 2, 2}});
        m.polygons.attach(source.data, source.size);
        failVectorAllocationsAfter(n);
        const bool succeeded = m.updateSmoothNormals(30 * kDeg);
        failVectorAllocationsAfter(-1);
        for (const Vec4u& q : m.polygons) {
            for (int k = 0; k < 4; ++k) EXPECT_LT(q[k], m.points.size);
            EXPECT_EQ(q.z, q.w);
        }
        EXPECT_EQ(m.uvs.size, 2 * m.points.size);
        EXPECT_EQ(m.tangents.size, 2 * m.points.size);
        // Without its split lists the split corner keeps its point and the result is true.
        split = succeeded && m.points.size == 7;
        if (split) {
            EXPECT_EQ(m.polygons.borrowed, 0);
        } else {
            EXPECT_EQ(m.points.size, 6u);
            // The borrowed faces were never written.
            EXPECT_EQ(source[0].z, 2u);
            EXPECT_EQ(source[1].z, 2u);
        }
        EXPECT_TRUE(m.normals.size == 0 || m.normals.size == m.points.size);
    }
    EXPECT_TRUE(split);
}

// A folded grid large enough to be smoothed over the cores: its columns wrap so that points
// repeat, ridges and jitter make hard edges, and triangles, quads and twisted quads mix.
void makeFoldedGrid(Mesh& m, uint32_t cells) {
    const uint32_t w = cells + 1;
    m.points.create(uint64_t(w) * w);
    uint32_t seed = 12345;
    const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u, seed >> 8; };
    for (uint32_t y = 0; y < w; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const float ridge = x % 7 == 0 ? 1.0f : 0.0f;
            const float jitter = next() % 10 == 0 ? float(next() % 1000) * 1e-3f - 0.5f : 0.0f;
            m.points[uint64_t(y) * w + x] = {float(x % (cells / 2 + 1)), float(y), ridge + jitter};
        }
    }
    m.polygons.create(uint64_t(cells) * cells * 2);
    uint64_t f = 0;
    for (uint32_t y = 0; y < cells; ++y) {
        for (uint32_t x = 0; x < cells; ++x) {
            const uint32_t a = y * w + x, b = a + 1, c = a + w, d = c + 1;
            const uint32_t pick = next() % 10;
            if (pick < 4) {
                m.polygons[f++] = {a, b, d, d};
                m.polygons[f++] = {a, d, c, c};
            } else {
                m.polygons[f++] = pick == 4 ? Vec4u{a, d, b, c} : Vec4u{a, b, d, c};
            }
        }
    }
    m.polygons.size = f;
    m.settings.uvSetCount = 1;
    m.uvs.create(m.points.size);
    for (uint64_t i = 0; i < m.uvs.size; ++i) m.uvs[i] = {float(i), 0.5f};
}

template <class T>
bool sameBits(const Vector<T>& a, const Vector<T>& b) {
    return a.size == b.size && std::memcmp(a.data, b.data, a.size * sizeof(T)) == 0;
}

// Positions are smoothed side by side; the new points' numbers, the normals and the faces must
// not depend on how many threads took part, nor on whether the faces were borrowed (a node's
// buffer, left as it was).
TEST(SmoothNormals, SameResultOnAnyNumberOfThreads) {
    for (float degrees : {0.0f, 30.0f, 100.0f}) {
        SCOPED_TRACE(degrees);
        Mesh one, many;
        makeFoldedGrid(one, 180);
        makeFoldedGrid(many, 180);
        const uint64_t before = one.points.size;
        Vector<Vec4u> source, given;
        source = std::move(many.polygons);
        given.create(source.size);
        std::memcpy(static_cast<void*>(given.data), source.data, source.size * sizeof(Vec4u));
        many.polygons.attach(source.data, source.size);
        tbb::task_arena(1).execute([&] { ASSERT_TRUE(one.updateSmoothNormals(degrees * kDeg)); });
        tbb::task_arena(8).execute([&] { ASSERT_TRUE(many.updateSmoothNormals(degrees * kDeg)); });
        EXPECT_GT(one.points.size, before);  // hard edges split points
        EXPECT_TRUE(sameBits(one.points, many.points));
        EXPECT_TRUE(sameBits(one.normals, many.normals));
        EXPECT_TRUE(sameBits(one.polygons, many.polygons));
        EXPECT_TRUE(sameBits(one.uvs, many.uvs));
        EXPECT_EQ(many.polygons.borrowed, 0);
        EXPECT_TRUE(sameBits(source, given));
        // Every corner's point carries a unit normal.
        for (const Vec4u& q : many.polygons) {
            for (int k = 0; k < 4; ++k) {
                const float3& n = many.normals[q[k]];
                EXPECT_NEAR(n.x * n.x + n.y * n.y + n.z * n.z, 1.0f, 1e-5f);
            }
        }
    }
}

}  // namespace
