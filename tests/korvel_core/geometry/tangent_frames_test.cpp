/*
 * Checks computeTangents on small meshes built by hand: a unit quad, a latitude-longitude sphere
 * and a single triangle. A test fills a MeshStep, whose run() wraps the plain arrays as buffer
 * references and hands them over, then reads the result back through tangent() or expectTangent().
 * The returned flags tell per channel whether the tangents came from the UV mapping (1) or not
 * (0). Where log messages matter, a LogCapture has to exist before run() is called.
 */
#include "korvel/core/geometry/tangent_frames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../runtime/log_capture.h"

namespace {

using hl::korvel::computeTangents;
using hl::korvel::TangentChannelFlags;

constexpr double kPi = 3.14159265358979323846;

// A mesh step as plain arrays: 4 indices per polygon, 3 floats per point or normal, 2 per uv
// and 4 per tangent (vertex v, channel c at v * K + c).
struct MeshStep {
    std::vector<uint32_t> polygons;
    std::vector<float> points, normals, uvs, tangents;
    // UV channels per vertex. Set it before run(), which sizes the tangents from it, and before
    // tangent(), which uses it as the stride.
    uint64_t K = 1;

    uint64_t vertexCount() const { return points.size() / 3; }
    // The reference borrows p, so the vector behind it must not be resized or destroyed during the
    // call. The const cast lets one helper serve the inputs and the tangents that are written.
    static hl::BufRef ref(const void* p, hl::DataType t, uint64_t n) {
        hl::BufRef r;
        r.ptr = const_cast<void*>(p);
        r.type = t;
        r.count = n;
        return r;
    }
    TangentChannelFlags run(const char* name = "m") {
        const uint64_t V = vertexCount();
        // A test that wants slots beyond V * K assigns tangents itself beforehand, and this line
        // then leaves them alone. -7 can be neither a component of a unit vector nor a sign, so it
        // marks a slot that was not written.
        if (tangents.empty()) tangents.assign(V * K * 4, -7.0f);
        // Without normals the reference carries a null pointer but still the count V; the face
        // normal cases of the quad test rely on this form.
        return computeTangents(
            name, ref(polygons.data(), hl::DataType::Vec4u, polygons.size() / 4),
            ref(points.data(), hl::DataType::Pos3f, V),
            ref(normals.empty() ? nullptr : normals.data(), hl::DataType::Vec3f, V),
            ref(uvs.data(), hl::DataType::Vec2f, uvs.size() / 2),
            ref(tangents.data(), hl::DataType::Vec4f, tangents.size() / 4), V, K);
    }
    const float* tangent(uint64_t v, uint64_t c = 0) const { return &tangents[(v * K + c) * 4]; }
};

// The direction is compared with a tolerance, but w exactly, because it is a handedness of +1 or
// -1 and not a rounded result.
void expectTangent(const MeshStep& m, uint64_t v, uint64_t c, float x, float y, float z, float w) {
    const float* t = m.tangent(v, c);
    EXPECT_NEAR(t[0], x, 1e-5f) << "vertex " << v << " channel " << c;
    EXPECT_NEAR(t[1], y, 1e-5f) << "vertex " << v << " channel " << c;
    EXPECT_NEAR(t[2], z, 1e-5f) << "vertex " << v << " channel " << c;
    EXPECT_EQ(t[3], w) << "vertex " << v << " channel " << c;
}

// The unit square in z = 0, counter-clockwise seen from +z unless `clockwise`.
MeshStep unitQuad(bool asTriangles, bool clockwise, bool withNormals) {
    MeshStep m;
    m.points = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    if (withNormals) m.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    // Swapping b and d reverses the winding, 0 1 2 3 against 0 3 2 1. The points keep their
    // places, so one uvs array fits both windings.
    const uint32_t a = 0, b = clockwise ? 3 : 1, c = 2, d = clockwise ? 1 : 3;
    // A triangle repeats its third index: cut along a-c, the counter-clockwise square becomes 0 1
    // 2 2 and 0 2 3 3.
    if (asTriangles)
        m.polygons = {a, b, c, c, a, c, d, d};
    else
        m.polygons = {a, b, c, d};
    return m;
}

TEST(TangentFrames, PlanarQuadFollowsUAndSignsMirroring) {
    struct Case {
        const char* name;
        bool asTriangles, clockwise, withNormals;
        std::vector<float> uvs;
        float tx, sign;
    };
    // Aligned UVs equal x and y. With mirrored u the tangent turns to -x, and cross(+z, -x) = -y
    // runs against v, which still grows along +y, hence the sign -1. With mirrored v the tangent
    // stays at +x and cross(+z, +x) = +y, but v now falls along y, which gives -1 again.
    const std::vector<float> aligned = {0, 0, 1, 0, 1, 1, 0, 1};
    const std::vector<float> mirrorU = {1, 0, 0, 0, 0, 1, 1, 1};
    const std::vector<float> mirrorV = {0, 1, 1, 1, 1, 0, 0, 0};
    const Case cases[] = {
        {"quad", false, false, true, aligned, 1, 1},
        {"two (a,b,c,c) triangles", true, false, true, aligned, 1, 1},
        {"mirrored u", false, false, true, mirrorU, -1, -1},
        {"mirrored v", true, false, true, mirrorV, 1, -1},
        {"face normal, counter-clockwise", false, false, false, aligned, 1, 1},
        // The face normal of a clockwise quad is -z, which flips the handedness...
        {"face normal, clockwise", true, true, false, aligned, 1, -1},
        // ...while a +z normals buffer keeps it.
        {"normals buffer, clockwise", true, true, true, aligned, 1, 1},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        MeshStep m = unitQuad(tc.asTriangles, tc.clockwise, tc.withNormals);
        m.uvs = tc.uvs;
        korvel_test::LogCapture log;
        const TangentChannelFlags flags = m.run();
        EXPECT_EQ(flags[0], 1);
        EXPECT_TRUE(log.messages().empty());
        for (uint64_t v = 0; v < 4; ++v) expectTangent(m, v, 0, tc.tx, 0, 0, tc.sign);
    }
}

TEST(TangentFrames, SphereTangentsAreOrthogonalAndFollowU) {
    // A latitude-longitude sphere with a seam column and collapsed pole quads.
    const int rings = 12, segments = 24;
    MeshStep m;
    for (int i = 0; i <= rings; ++i) {
        const double theta = kPi * i / rings;
        for (int j = 0; j <= segments; ++j) {
            // j includes segments, so the last column repeats the positions of the first with u =
            // 1 instead of 0. Without it the last strip of quads would run u backwards from 23/24
            // to 0.
            const double phi = 2 * kPi * j / segments;
            const float p[3] = {float(std::sin(theta) * std::cos(phi)),
                                float(std::sin(theta) * std::sin(phi)), float(std::cos(theta))};
            m.points.insert(m.points.end(), p, p + 3);
            m.normals.insert(m.normals.end(), p, p + 3);
            m.uvs.push_back(float(j) / segments);
            // v falls from 1 to 0 as theta grows, so the direction of u, the direction of v and
            // the outward normal form a right-handed frame. That is why the sign expected below is
            // +1.
            m.uvs.push_back(1.0f - float(i) / rings);
        }
    }
    const uint32_t row = segments + 1;
    for (uint32_t i = 0; i < uint32_t(rings); ++i)
        for (uint32_t j = 0; j < uint32_t(segments); ++j) {
            // With 25 vertices to a row, the first quad is 0, 25, 26, 1, counter-clockwise seen
            // from outside. In the first ring a and a + 1 share the pole's position, so those
            // quads have only three distinct corners.
            const uint32_t a = i * row + j;
            m.polygons.insert(m.polygons.end(), {a, a + row, a + row + 1, a + 1});
        }
    ASSERT_EQ(m.run()[0], 1);

    for (int i = 0; i <= rings; ++i)
        for (int j = 0; j <= segments; ++j) {
            const uint64_t v = uint64_t(i) * row + j;
            const float* t = m.tangent(v);
            const float* n = &m.normals[v * 3];
            // Unit length and a right angle to the normal are required at the poles too; only the
            // direction and the sign are left open there.
            EXPECT_NEAR(t[0] * t[0] + t[1] * t[1] + t[2] * t[2], 1.0f, 1e-4f) << v;
            EXPECT_NEAR(t[0] * n[0] + t[1] * n[1] + t[2] * n[2], 0.0f, 1e-4f) << v;
            if (i == 0 || i == rings) continue;  // u has no direction at the poles
            const double phi = 2 * kPi * j / segments;
            // (-sin phi, cos phi, 0) is the unit direction in which u grows, so this is the cosine
            // of the angle to the tangent. The bound of 0.99 allows about 8 degrees.
            const double along = -std::sin(phi) * t[0] + std::cos(phi) * t[1];
            EXPECT_GT(along, 0.99) << "vertex " << v;
            EXPECT_EQ(t[3], 1.0f) << "vertex " << v;
        }
}

TEST(TangentFrames, ChannelWithoutUvMappingFallsBackPerChannel) {
    // Two channels: 0 maps the quad, 1 has one UV for every vertex. One tangent slot past the
    // V x K entries must stay untouched.
    MeshStep m = unitQuad(false, false, true);
    m.K = 2;
    m.uvs = {0, 0, 0.5f, 0.5f, 1, 0, 0.5f, 0.5f, 1, 1, 0.5f, 0.5f, 0, 1, 0.5f, 0.5f};
    // Nine slots of four floats: 4 vertices times 2 channels, then the spare one, which starts at
    // float 32.
    m.tangents.assign((4 * 2 + 1) * 4, -7.0f);
    korvel_test::LogCapture log;
    const TangentChannelFlags flags = m.run("ground");
    EXPECT_EQ(flags[0], 1);
    EXPECT_EQ(flags[1], 0);
    for (uint64_t v = 0; v < 4; ++v) {
        expectTangent(m, v, 0, 1, 0, 0, 1);
        // A channel that reports 0 still gets tangents, here +x with sign +1.
        expectTangent(m, v, 1, 1, 0, 0, 1);
    }
    for (int i = 0; i < 4; ++i) EXPECT_EQ(m.tangents[32 + i], -7.0f);
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_EQ(log.messages()[0].type, hl::LogType::Warning);
    EXPECT_EQ(log.messages()[0].text, "MikkTSpace failed for UV channel 1 on mesh 'ground'.");
}

TEST(TangentFrames, FallbackTreatsRepeatedThirdIndexAsTriangle) {
    // Constant v leaves the UV mapping without area, so the accumulation over u fills it:
    // (P1 - P0)(u2 - u0) + (P2 - P0)(u1 - u0) = (2, 1, 0). Read as a quad, (a, b, c, c) would
    // add (0, 4, 0) and list c twice.
    MeshStep m;
    m.points = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    m.polygons = {0, 1, 2, 2};
    m.uvs = {0, 0, 1, 0, 2, 0};
    korvel_test::LogCapture log;
    EXPECT_EQ(m.run()[0], 0);
    // The vector (2, 1, 0) has length sqrt(5), so the normalized tangent is (2s, s, 0).
    const float s = 1.0f / std::sqrt(5.0f);
    for (uint64_t v = 0; v < 3; ++v) expectTangent(m, v, 0, 2 * s, s, 0, 1);
    EXPECT_EQ(log.messages().size(), 1u);
}

TEST(TangentFrames, RefusesIndicesOutsideTheVertexRange) {
    MeshStep m = unitQuad(false, false, true);
    m.uvs = {0, 0, 1, 0, 1, 1, 0, 1};
    // The quad has vertices 0 to 3, so 4 is the first index out of range. One bad index refuses
    // the whole mesh: no tangent is written, not even for the corners with good indices.
    m.polygons[2] = 4;
    korvel_test::LogCapture log;
    const TangentChannelFlags flags = m.run();
    EXPECT_EQ(flags[0], 0);
    for (float f : m.tangents) EXPECT_EQ(f, -7.0f);
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_EQ(log.messages()[0].type, hl::LogType::Error);
}

}  // namespace
