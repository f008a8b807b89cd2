// The smoothNormals modifier on small meshes.
#include <cmath>
#include <vector>

#include "korvel_nodes/src/smooth_normals.h"
#include "node_test_util.h"

namespace korvel_test {
namespace {

using hl::math::Vec3f;
using hl::math::Vec3u;
using hl::math::Vec4u;

// Runs smoothNormalsModify on small hand-built meshes and compares the normals it writes with
// values worked out in the test. The fixture makes a modifier node holding a mode and a mesh node
// holding triangles or quads with one point buffer per step. modify() changes the mesh in place,
// so a test calls it first and then reads the result back as a copy through normals(). The last
// two tests call the bucket count and corner angle helpers directly, with no nodes.
constexpr uint32_t kSmoothedBit = 0x1000;

// Borrows the vector's storage without copying it, so the BufRef is good only while the vector
// lives and is not resized. The const_cast is there because ptr is not a pointer to const. An
// empty vector gives a null ptr and a count of 0.
template <class T>
hl::BufRef bufferOf(const std::vector<T>& v, hl::DataType type) {
    hl::BufRef b;
    b.ptr = v.empty() ? nullptr : const_cast<T*>(v.data());
    b.type = type;
    b.count = v.size();
    b.stride = sizeof(T);
    return b;
}

// Copies the elements out, so the result stays valid when the buffer is later rewritten. Element i
// lies at offset + i * stride, and a stride of 0 means packed 12-byte elements: with offset 0,
// element 2 starts at byte 24. With a count of 0 the pointer is not touched.
std::vector<Vec3f> vec3fs(const hl::BufRef& b) {
    std::vector<Vec3f> out(b.count);
    for (uint64_t i = 0; i < b.count; ++i)
        out[i] = *reinterpret_cast<const Vec3f*>(static_cast<const uint8_t*>(b.ptr) + b.offset +
                                                 i * (b.stride ? b.stride : 12));
    return out;
}

// Works in double and narrows once at the end, which keeps the expected value well inside the 2e-6
// tolerance. The length must not be 0, as it is the divisor.
Vec3f unit(double x, double y, double z) {
    const double l = std::sqrt(x * x + y * y + z * z);
    return {float(x / l), float(y / l), float(z / l)};
}

// The tolerance is absolute and per component. EXPECT rather than ASSERT lets one run report every
// wrong component and point.
void expectNear(const Vec3f& got, const Vec3f& want, const char* what, uint64_t i) {
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(got[a], want[a], 2e-6) << what << " point " << i;
}

// A cube of 24 points, four per face counter-clockwise seen from outside, two triangles per face
// split along the diagonal from its first to its third point.
struct Cube {
    std::vector<Vec3f> points;
    std::vector<Vec3f> faceNormals;
    std::vector<Vec3u> triangles;
    std::vector<Vec4u> quads;

    Cube() {
        for (int axis = 0; axis < 3; ++axis)
            for (int sign : {1, -1}) {
                Vec3f n{}, u{}, v{};
                // Example for axis 0, sign 1: n is +x, u is +y and v is +z, so the first corner
                // (-1, -1) becomes the point (1, -1, -1). For sign -1, v flips with n, which keeps
                // the corner order counter-clockwise seen from outside.
                n[axis] = float(sign);
                u[(axis + 1) % 3] = 1;
                v[(axis + 2) % 3] = float(sign);  // u x v = n
                // Taken before the four points are added, so face f owns points 4f to 4f + 3. The
                // average test relies on that layout when it looks up points and face normals by f
                // and k.
                const uint32_t base = uint32_t(points.size());
                const float corner[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
                for (const auto& c : corner)
                    points.push_back({n.x + c[0] * u.x + c[1] * v.x, n.y + c[0] * u.y + c[1] * v.y,
                                      n.z + c[0] * u.z + c[1] * v.z});
                faceNormals.push_back(n);
                // Both triangles contain base and base + 2, while base + 1 and base + 3 are in one
                // each. That is where the uneven weights of "average" come from.
                triangles.push_back({base, base + 1, base + 2});
                triangles.push_back({base, base + 2, base + 3});
                quads.push_back({base, base + 1, base + 2, base + 3});
            }
    }
};

class SmoothNormals : public NodeLibTest {
protected:
    // Any spelling of the mode can be set here, the refused ones included. The refusal is expected
    // from smoothNormalsModify, not from setString.
    ks::Node modifier(const char* mode) {
        ks::Node m = make("smoothNormals", "");
        EXPECT_TRUE(m.input("mode").setString(mode));
        return m;
    }
    // Empty triangles or quads leave that input unset, which is how a test gets a mesh with only
    // one of the two, or with neither. Each entry of steps becomes the point buffer of one step.
    ks::Node mesh(const std::vector<Vec3u>& tris, const std::vector<std::vector<Vec3f>>& steps,
                  const std::vector<Vec4u>& quads = {}) {
        ks::Node m = make("mesh", "");
        if (!tris.empty()) {
            EXPECT_TRUE(m.input("triangles").setBuffer(bufferOf(tris, hl::DataType::Vec3u)));
        }
        if (!quads.empty()) {
            EXPECT_TRUE(m.input("polygons").setBuffer(bufferOf(quads, hl::DataType::Vec4u)));
        }
        ks::Input list = m.input("steps");
        for (uint64_t k = 0; k < steps.size(); ++k) {
            const std::vector<Vec3f>& pts = steps[k];
            // A new mesh holds one step already.
            ks::Input step = k < list.inputCount() ? list.input(k) : list.appendElement();
            EXPECT_TRUE(step.input("points").setBuffer(bufferOf(pts, hl::DataType::Pos3f)));
        }
        return m;
    }
    static std::vector<Vec3f> normals(const ks::Node& m, uint64_t step = 0) {
        return vec3fs(m.input("steps").input(step).input("normals").asBuffer());
    }
    // Takes const handles although the mesh behind the second one is changed, so the caller reads
    // the result from the same m. flags may be left null.
    static bool modify(const ks::Node& mod, const ks::Node& m, uint32_t* flags = nullptr) {
        return ::smoothNormalsModify(const_cast<ks::interfaces::INode*>(mod.impl()), flags,
                                       const_cast<ks::interfaces::INode*>(m.impl()));
    }
};

TEST_F(SmoothNormals, CubeCornersByAngleAndByCount) {
    const Cube cube;
    for (bool optimised : {false, true}) {
        SCOPED_TRACE(optimised ? "polygons" : "triangles");
        // "angleWeighted": each face gives a right angle at the corner, whichever diagonal.
        ks::Node m = optimised ? mesh({}, {cube.points}, cube.quads)
                               : mesh(cube.triangles, {cube.points});
        uint32_t flags = 0;
        ASSERT_TRUE(modify(modifier("angleWeighted"), m, &flags));
        EXPECT_EQ(flags, kSmoothedBit);
        std::vector<Vec3f> got = normals(m);
        ASSERT_EQ(got.size(), 24u);
        // Three perpendicular faces meet at each cube corner with equal angles, so the sum of
        // their normals points along the corner's own position: (1, 1, -1) gives about (0.577,
        // 0.577, -0.577).
        for (uint64_t i = 0; i < 24; ++i) {
            const Vec3f& p = cube.points[i];
            expectNear(got[i], unit(p.x, p.y, p.z), "angle", i);
        }
        // "average": a face whose diagonal ends at the corner (its first and third points)
        // counts twice.
        ASSERT_TRUE(modify(modifier("average"), m));
        got = normals(m);
        for (uint64_t i = 0; i < 24; ++i) {
            const Vec3f& p = cube.points[i];
            double sum[3] = {0, 0, 0};
            // Rebuilds the expected sum from all points at the position of p. Exact comparison
            // works because the coordinates are exactly 1 or -1. At (1, 1, 1) each face
            // contributes its third point with weight 2, which sums to (2, 2, 2); at (1, 1, -1)
            // each contributes its second or fourth with weight 1, which sums to (1, 1, -1).
            for (uint64_t f = 0; f < 6; ++f)
                for (uint64_t k = 0; k < 4; ++k) {
                    const Vec3f& q = cube.points[f * 4 + k];
                    if (q.x != p.x || q.y != p.y || q.z != p.z) continue;
                    const double w = k % 2 == 0 ? 2 : 1;
                    for (int a = 0; a < 3; ++a) sum[a] += w * cube.faceNormals[f][a];
                }
            expectNear(got[i], unit(sum[0], sum[1], sum[2]), "average", i);
        }
    }
}

TEST_F(SmoothNormals, ASingleTriangleGivesItsFaceNormalInEveryMode) {
    // The edges (2, 0, 0) and (0, 0, -3) have the cross product (0, 6, 0), hence the expected +y.
    // With one face per corner, any positive weight cancels when the sum is normalised, so the
    // modes must agree.
    const std::vector<Vec3f> pts = {{0, 0, 0}, {2, 0, 0}, {0, 0, -3}};
    for (const char* mode : {"average", "angleWeighted", "areaWeighted", "angleAndAreaWeighted"}) {
        ks::Node m = mesh({{0, 1, 2}}, {pts});
        ASSERT_TRUE(modify(modifier(mode), m)) << mode;
        const std::vector<Vec3f> got = normals(m);
        ASSERT_EQ(got.size(), 3u);
        for (uint64_t i = 0; i < 3; ++i) expectNear(got[i], {0, 1, 0}, mode, i);
    }
}

TEST_F(SmoothNormals, FlatEmptiesEveryStepAndOtherModesAreRefused) {
    const std::vector<Vec3f> pts = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    ks::Node m = mesh({{0, 1, 2}}, {pts, pts});
    ASSERT_TRUE(modify(modifier("average"), m));
    // Shows that the second step was filled, so finding it empty after "flat" is a real change.
    EXPECT_EQ(normals(m, 1).size(), 3u);
    uint32_t flags = 0;
    // "flat" succeeds, yet the smoothed bit stays clear, unlike in the modes that write normals.
    ASSERT_TRUE(modify(modifier("flat"), m, &flags));
    EXPECT_EQ(flags, 0u);
    EXPECT_TRUE(normals(m, 0).empty());
    EXPECT_TRUE(normals(m, 1).empty());

    // Mode names are matched with their case, so "Average" is refused just like an unknown or
    // empty name.
    for (const char* mode : {"Average", "smooth", ""}) {
        flags = 0;
        EXPECT_FALSE(modify(modifier(mode), m, &flags)) << mode;
        EXPECT_EQ(flags, 0u);
    }
    // Null nodes, a node that is no mesh, a mesh without triangles.
    ks::Node mod = modifier("average");
    EXPECT_FALSE(::smoothNormalsModify(nullptr, nullptr, m.impl()));
    EXPECT_FALSE(::smoothNormalsModify(mod.impl(), nullptr, nullptr));
    EXPECT_FALSE(modify(mod, make("sphere", "")));
    EXPECT_FALSE(modify(mod, mesh({}, {pts})));
}

TEST_F(SmoothNormals, StepsOfAnotherPointCountKeepTheirNormals) {
    const std::vector<Vec3f> pts = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    // Its first three points wind the other way round, and the old normals are not of unit length,
    // so a step smoothed by mistake would differ clearly from what was stored.
    const std::vector<Vec3f> four = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {5, 5, 5}};
    ks::Node m = mesh({{0, 1, 2}}, {pts, four, pts});
    const std::vector<Vec3f> old = {{9, 9, 9}, {8, 8, 8}, {7, 7, 7}, {6, 6, 6}};
    ASSERT_TRUE(m.input("steps").input(uint64_t(1)).input("normals").setBuffer(
        bufferOf(old, hl::DataType::Vec3f)));
    // A normals buffer of the wrong length is replaced by one of the points' length.
    const std::vector<Vec3f> one = {{1, 1, 1}};
    ASSERT_TRUE(m.input("steps").input(uint64_t(2)).input("normals").setBuffer(
        bufferOf(one, hl::DataType::Vec3f)));

    ASSERT_TRUE(modify(modifier("areaWeighted"), m));
    const std::vector<Vec3f> kept = normals(m, 1);
    ASSERT_EQ(kept.size(), 4u);
    for (uint64_t i = 0; i < 4; ++i) expectNear(kept[i], old[i], "kept", i);
    // Steps on both sides of the odd one must be smoothed, so a mismatch skips that step and does
    // not end the pass.
    for (uint64_t s : {0u, 2u}) {
        const std::vector<Vec3f> got = normals(m, s);
        ASSERT_EQ(got.size(), 3u) << s;
        for (uint64_t i = 0; i < 3; ++i) expectNear(got[i], {0, 0, 1}, "smoothed", i);
    }
}

TEST_F(SmoothNormals, UnusedDegenerateAndOutOfRangeCorners) {
    // Points 3 and 4 are used by no triangle: 3 lies on point 1, 4 nowhere a corner is.
    // Triangle (5, 6, 7) is degenerate at point 0's position; (0, 1, 99) reaches past the points.
    const std::vector<Vec3f> pts = {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1, 0},
                                    {4, 4, 4}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    // (0, 1, 2) has the edges +y and +z and so the normal +x. The other two triangles must not
    // disturb that result, except where the degenerate one counts in "average".
    const std::vector<Vec3u> tris = {{0, 1, 2}, {5, 6, 7}, {0, 1, 99}};
    struct Case {
        const char* mode;
        Vec3f atOrigin;  // the degenerate triangle's corners count only in "average"
    };
    // In "average" the origin collects (1, 0, 0) once and the degenerate triangle's (0, 0, 1)
    // three times, once per corner, as all three lie there: unit(1, 0, 3). The other modes weight
    // those corners by an angle or area of 0.
    const Case cases[] = {{"average", unit(1, 0, 3)},
                          {"angleWeighted", {1, 0, 0}},
                          {"areaWeighted", {1, 0, 0}},
                          {"angleAndAreaWeighted", {1, 0, 0}}};
    for (const Case& c : cases) {
        ks::Node m = mesh(tris, {pts});
        ASSERT_TRUE(modify(modifier(c.mode), m)) << c.mode;
        const std::vector<Vec3f> got = normals(m);
        ASSERT_EQ(got.size(), pts.size());
        const Vec3f origin = c.atOrigin;
        for (uint64_t i : {0u, 5u, 6u, 7u}) expectNear(got[i], origin, c.mode, i);
        expectNear(got[1], {1, 0, 0}, c.mode, 1);
        // Normals are shared by position, not by index: point 3 belongs to no triangle but takes
        // the normal of point 1. Point 4 shares its place with no corner and gets a zero vector.
        expectNear(got[3], {1, 0, 0}, c.mode, 3);
        expectNear(got[4], {0, 0, 0}, c.mode, 4);
    }
}

TEST(SmoothNormalsBuckets, PrimeTableAndBucketCounts) {
    const uint32_t want[31] = {2,        5,        11,        17,        37,        67,
                               131,      257,      521,       1031,      2053,      4099,
                               8209,     16411,    32771,     65537,     131101,    262147,
                               524309,   1048583,  2097169,   4194319,   8388617,   16777259,
                               33554467, 67108879, 134217757, 268435459, 536870923, 1073741827,
                               2147483659u};
    // The last entry is above 2^31, so the table needs unsigned 32-bit values.
    for (int k = 0; k < 31; ++k) EXPECT_EQ(kn::smooth_normals::kBucketPrimes[k], want[k]) << k;
    // The count is the first table prime not below the request: 5 stays 5, 6 goes up to 11 and 0
    // gives 2. 2147483660 is one more than the last prime, and the answer 0 says that no entry
    // fits.
    EXPECT_EQ(kn::smooth_normals::bucketCountFor(5), 5u);
    EXPECT_EQ(kn::smooth_normals::bucketCountFor(6), 11u);
    EXPECT_EQ(kn::smooth_normals::bucketCountFor(0), 2u);
    EXPECT_EQ(kn::smooth_normals::bucketCountFor(2147483660ull), 0u);
}

TEST(TriangleCornerAngles, RightTriangleAndDegenerateEdges) {
    const std::vector<Vec3f> pts = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}};
    hl::BufRef b = bufferOf(pts, hl::DataType::Vec3f);
    // x, y and z hold the angles at the first, second and third index passed, here the right angle
    // at point 0 and two of 45 degrees.
    const Vec3f a = kn::triangleCornerAngles(0, 1, 2, b);
    EXPECT_NEAR(a.x, M_PI / 2, 1e-6);
    EXPECT_NEAR(a.y, M_PI / 4, 1e-6);
    EXPECT_NEAR(a.z, M_PI / 4, 1e-6);
    // Points 0 and 3 coincide: the corners touching that edge get 0.
    const Vec3f d = kn::triangleCornerAngles(0, 3, 1, b);
    EXPECT_EQ(d.x, 0.0f);
    EXPECT_EQ(d.y, 0.0f);
    EXPECT_NEAR(d.z, 0.0, 1e-6);  // the angle between two equal directions
}

}  // namespace
}  // namespace korvel_test
