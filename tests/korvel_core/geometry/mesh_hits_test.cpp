#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <thread>
#include <utility>

#include "../support/allocation_counter.h"
#include "korvel/core/geometry/frame.h"
#include "korvel/core/geometry/mesh.h"
#include "korvel/core/geometry/mesh_math.h"
#include "korvel/core/geometry/surface_helpers.h"
#include "korvel/core/scene/instance.h"
#include "korvel/core/scene/scene.h"
#include "korvel/core/util/vector_ops.h"
#include "mesh_fixtures.h"

namespace {

using namespace hl::korvel;
using hl::math::Vec3u;
using hl::math::Vec4u;
using korvel_test::fill;

void expectVec(const float3& v, float x, float y, float z, float tol = 1e-5f) {
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

// Meshes placed in a scene and traced through its space partition on a real kernel device.
class MeshHits : public ::testing::Test {
protected:
    void SetUp() override {
        device = kernelNewDevice();
        ASSERT_NE(device, nullptr);
        scene = new Scene();
        scene->device = device;
        scene->spacePartition.create(device);
    }
    void TearDown() override {
        delete scene;
        kernelReleaseDevice(device);
    }
    Instance* place(Mesh* mesh, const Mat4d& m) {
        mesh->index = static_cast<int32_t>(scene->intersectors.size);
        scene->list(ShapeList::Meshes).push_back(mesh);
        scene->intersectors.push_back(mesh);
        auto* inst = new Instance();
        inst->update(static_cast<uint32_t>(scene->instances.size), hl::korvel_sdk::Path(), 0, mesh,
                     m, nullptr, nullptr, 0);
        scene->instances.push_back(inst);
        return inst;
    }
    void build() {
        ASSERT_TRUE(scene->spacePartition.buildAsync(*scene));
        while (scene->spacePartition.isBuilding())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    RayHit trace(float ox, float oy, float oz, float dx, float dy, float dz) {
        RayHit rh{};
        const float o[3] = {ox, oy, oz}, d[3] = {dx, dy, dz};
        scene->spacePartition.intersect(rh, o, d, 0, std::numeric_limits<float>::max());
        return rh;
    }

    KernelDevice* device = nullptr;
    Scene* scene = nullptr;
};

// A world ray straight down onto face `prim` at (u, v), with the kernel's normal `ng`.
RayHit downHit(uint32_t prim, float u, float v, float3 ng = {0, 0, 1}) {
    RayHit rh{};
    rh.ray = {{0, 0, 5}, 0, {0, 0, -1}, 0, 5, 0xFFFFFFFFu, 0, 0};
    rh.hit.ng[0] = ng.x;
    rh.hit.ng[1] = ng.y;
    rh.hit.ng[2] = ng.z;
    rh.hit.u = u;
    rh.hit.v = v;
    rh.hit.primId = prim;
    return rh;
}

TEST_F(MeshHits, QuadAndTriangleMeshesThroughThePartition) {
    auto* quads = new Mesh();
    korvel_test::makeSquare(*quads);
    fill(quads->uvs, {float2{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    quads->settings.uvSetCount = 1;
    Mat4d m = Mat4d::identity();
    m(0, 3) = 10;  // placed at x = 10
    Instance* quadInstance = place(quads, m);

    auto* tris = new Mesh();
    fill(tris->points, {float3{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    fill(tris->triangles, {Vec3u{0, 1, 2}});
    Mat4d s = Mat4d::identity();
    s(0, 0) = s(1, 1) = s(2, 2) = 2;  // scaled twice
    place(tris, s);
    build();
    ASSERT_NE(quads->kernelScene, nullptr);
    // The kernel reads the mesh's own arrays.
    EXPECT_EQ(quads->elementCount(), 1u);
    EXPECT_EQ(tris->elementCount(), 1u);

    RayHit rh = trace(10.75f, 0.25f, 3, 0, 0, -1);
    ASSERT_EQ(rh.hit.instId[0], uint32_t(quadInstance->id));
    EXPECT_FLOAT_EQ(rh.ray.tfar, 3);
    float3 local;
    HitGeometry g;
    Frame frame;
    UvSet uvs;
    EXPECT_TRUE(quads->evaluateHit(local, g, frame, uvs, rh, *quadInstance, nullptr));
    expectVec(local, 0.75f, 0.25f, 0);
    expectVec(g.position, 10.75f, 0.25f, 0);
    expectVec(g.geometricNormal, 0, 0, 1);
    expectVec(g.shadingNormal, 0, 0, 1);
    EXPECT_NEAR(uvs.uv[0][0], 0.75f, 1e-5f);
    EXPECT_NEAR(uvs.uv[0][1], 0.75f, 1e-5f);  // 1 - 0.25
    EXPECT_GT(g.above.z, 0);
    EXPECT_LT(g.below.z, 0);

    // From below: the normals turn toward the ray and the hit is a back hit.
    rh = trace(10.5f, 0.5f, -1, 0, 0, 1);
    EXPECT_FALSE(quads->evaluateHit(local, g, frame, uvs, rh, *quadInstance, nullptr));
    expectVec(g.geometricNormal, 0, 0, -1);

    rh = trace(0.5f, 0.5f, 1, 0, 0, -1);
    ASSERT_NE(rh.hit.geomId, kInvalidId);
    EXPECT_NE(rh.hit.instId[0], uint32_t(quadInstance->id));
    EXPECT_TRUE(tris->evaluateHit(local, g, frame, uvs, rh,
                                  *scene->instances.data[rh.hit.instId[0]], nullptr));
    expectVec(local, 0.25f, 0.25f, 0);
    expectVec(g.position, 0.5f, 0.5f, 0);
}

// Faces stored as quads whose third index equals the fourth are triangles: a mesh of them
// alone, and one that mixes them with a real quad, are hit on every face where it lies.
TEST_F(MeshHits, TrianglesStoredAsQuadsAloneAndMixed) {
    auto* triangles = new Mesh();
    fill(triangles->points, {float3{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    fill(triangles->polygons, {Vec4u{0, 1, 2, 2}, Vec4u{0, 2, 3, 3}});
    Instance* alone = place(triangles, Mat4d::identity());

    auto* mixed = new Mesh();
    fill(mixed->points, {float3{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}});
    fill(mixed->polygons, {Vec4u{0, 1, 2, 3}, Vec4u{1, 4, 2, 2}});
    Mat4d m = Mat4d::identity();
    m(0, 3) = 10;
    Instance* both = place(mixed, m);
    build();

    struct Case {
        float x, y;
        const Instance* instance;
        uint32_t prim;
        float u, v;  // the kernel's barycentrics of the face's second and third points
    };
    const Case cases[] = {
        {0.75f, 0.25f, alone, 0, 0.5f, 0.25f},
        {0.25f, 0.75f, alone, 1, 0.25f, 0.5f},
        {10.25f, 0.75f, both, 0, -1, -1},  // the quad's second half
        {10.75f, 0.25f, both, 0, -1, -1},
        {11.25f, 0.25f, both, 1, 0.25f, 0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        const RayHit rh = trace(c.x, c.y, 3, 0, 0, -1);
        ASSERT_EQ(rh.hit.instId[0], uint32_t(c.instance->id));
        EXPECT_EQ(rh.hit.primId, c.prim);
        EXPECT_FLOAT_EQ(rh.ray.tfar, 3);
        if (c.u >= 0) {
            EXPECT_NEAR(rh.hit.u, c.u, 1e-5f);
            EXPECT_NEAR(rh.hit.v, c.v, 1e-5f);
        }
    }
    // Beside the triangles, where a quad over the same corners would lie.
    EXPECT_EQ(trace(11.75f, 0.75f, 3, 0, 0, -1).hit.geomId, kInvalidId);
}

// Bounce rays go to the kernel sixteen at a time as one incoherent stream: every ray must end
// exactly as it does alone, inside a closed box around a finely cut sphere (quads, and
// triangles stored as quads at the poles), with rays that start on both and leave in any
// direction.
TEST_F(MeshHits, IncoherentStreamsEndAsSingleRaysDo) {
    constexpr uint32_t kRings = 48, kSegments = 96;
    auto* sphere = new Mesh();
    sphere->points.create((kRings + 1) * kSegments);
    for (uint32_t r = 0; r <= kRings; ++r) {
        const double theta = 3.14159265358979 * r / kRings;
        for (uint32_t s = 0; s < kSegments; ++s) {
            const double phi = 2 * 3.14159265358979 * s / kSegments;
            sphere->points[r * kSegments + s] = {float(std::sin(theta) * std::cos(phi)),
                                                 float(std::sin(theta) * std::sin(phi)),
                                                 float(std::cos(theta))};
        }
    }
    sphere->polygons.create(kRings * kSegments);
    for (uint32_t r = 0; r < kRings; ++r) {
        for (uint32_t s = 0; s < kSegments; ++s) {
            const uint32_t a = r * kSegments + s, b = r * kSegments + (s + 1) % kSegments;
            const uint32_t c = b + kSegments, d = a + kSegments;
            sphere->polygons[r * kSegments + s] = r == 0            ? Vec4u{a, d, c, c}
                                                  : r == kRings - 1 ? Vec4u{a, d, b, b}
                                                                    : Vec4u{a, d, c, b};
        }
    }
    Mat4d m = Mat4d::identity();
    m(0, 3) = 0.4;
    m(2, 3) = -0.3;
    place(sphere, m);
    auto* box = new Mesh();
    korvel_test::makeCube24(*box);
    Mat4d b = Mat4d::identity();
    b(0, 0) = b(1, 1) = b(2, 2) = 3;
    place(box, b);
    build();
    KernelScene* top = scene->spacePartition.topScene;
    ASSERT_NE(top, nullptr);

    // Records apart in memory, as the path states hold them.
    struct Spaced {
        RayHit rh;
        char gap[200];
    };
    std::mt19937 random(11);
    std::uniform_real_distribution<float> signed1(-1, 1);
    uint32_t hits = 0;
    for (int round = 0; round < 256; ++round) {
        Spaced stream[16];
        RayHit* pointers[16];
        RayHit single[16];
        for (int i = 0; i < 16; ++i) {
            float3 d{signed1(random), signed1(random), signed1(random)};
            RayHit& rh = stream[i].rh;
            rh = RayHit{};
            // Half start near the sphere's surface, half anywhere in the box.
            const float3 o = i & 1 ? float3{0.4f, 0, -0.3f} + d * 1.0001f
                                   : float3{2.9f * signed1(random), 2.9f * signed1(random),
                                            2.9f * signed1(random)};
            rh.ray = {{o.x, o.y, o.z}, 1.1754944e-38f, {d.y, d.z, d.x}, 1, 1e24f, 1, 0, 0};
            if (round % 7 == 0) rh.ray.tfar = 0.5f;  // some end short of everything
            rh.hit.geomId = rh.hit.primId = rh.hit.instId[0] = kInvalidId;
            single[i] = rh;
            pointers[i] = &rh;
        }
        const FloatStateHold hold;
        kernelIntersectStreamUnguarded(top, pointers, 16, false);
        for (int i = 0; i < 16; ++i) {
            kernelIntersect1Unguarded(top, single[i], false);
            EXPECT_EQ(std::memcmp(&stream[i].rh, &single[i], sizeof(RayHit)), 0)
                << "round " << round << " ray " << i;
            hits += single[i].hit.geomId != kInvalidId;
        }
    }
    EXPECT_GT(hits, 3000u);  // most rays end on the sphere or the box
}

TEST(MeshHit, ShadingNormalRules) {
    const Instance inst;
    float3 local;
    HitGeometry g;
    Frame frame;
    UvSet uvs;
    {
        // A triangle stored as a quad with flat shading: ns = ng.
        Mesh m;
        fill(m.points, {float3{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
        fill(m.polygons, {Vec4u{0, 1, 2, 2}});
        fill(m.normals, {float3{1, 0, 0}, {1, 0, 0}, {1, 0, 0}});
        m.settings.flatNormals = 1;
        m.evaluateHit(local, g, frame, uvs, downHit(0, 0.2f, 0.2f), inst, nullptr);
        expectVec(g.shadingNormal, 0, 0, 1);
        expectVec(g.geometricNormal, 0, 0, 1);
    }
    {
        // Vertex normals interpolating to zero give the dominant-axis fallback, not NaN.
        Mesh m;
        korvel_test::makeSquare(m);
        fill(m.normals, {float3{0, 0, 1}, {0, 0, -1}, {0, 0, 1}, {0, 0, 1}});
        m.evaluateHit(local, g, frame, uvs, downHit(0, 0.5f, 0), inst, nullptr);
        expectVec(g.shadingNormal, 1, 0, 0);
        float3 n;
        m.facingNormal(n, downHit(0, 0.5f, 0), inst);
        expectVec(n, 1, 0, 0);
    }
    {
        // A shading normal facing away from the geometric one is turned over; flipped faces
        // turn the geometric normal but keep the hit in front.
        Mesh m;
        korvel_test::makeSquare(m);
        fill(m.normals, {float3{0, 0, -1}, {0, 0, -1}, {0, 0, -1}, {0, 0, -1}});
        m.settings.flipNormals = true;
        const bool front =
            m.evaluateHit(local, g, frame, uvs, downHit(0, 0.5f, 0, {0, 0, -1}), inst, nullptr);
        EXPECT_TRUE(front);
        expectVec(g.shadingNormal, 0, 0, 1);
        float3 n;
        EXPECT_TRUE(m.shadingNormal(n, uvs, downHit(0, 0.5f, 0, {0, 0, -1}), inst, false));
        expectVec(n, 0, 0, 1);
    }
}

TEST(MeshHit, TerminatorOffsetOnlyOnConvexFaces) {
    const Instance inst;
    Mesh m;
    fill(m.points, {float3{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    fill(m.polygons, {Vec4u{0, 1, 2, 2}});
    m.settings.smoothTerminator = true;
    auto tilted = [](float x, float y) {
        const float c = 1.0f / 3.0f;
        const float3 d{x - c, y - c, 1};
        const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        return float3{d.x / len, d.y / len, d.z / len};
    };
    struct Case {
        const char* what;
        float3 n[3];
        uint32_t mode;
    } cases[] = {
        {"flat", {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}}, 0},
        {"convex", {tilted(0, 0), tilted(1, 0), tilted(0, 1)}, 1},
        {"one vertex fails", {tilted(0, 0), {0, 0, 1}, tilted(0, 1)}, 0},
    };
    const RayHit rh = downHit(0, 0.3f, 0.3f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fill(m.normals, {c.n[0], c.n[1], c.n[2]});
        float3 local;
        HitGeometry g;
        Frame frame;
        UvSet uvs;
        m.evaluateHit(local, g, frame, uvs, rh, inst, nullptr);
        EXPECT_EQ(g.mode, c.mode);
        const float eps = hitOffsetEpsilon(g.position, rh.ray.tfar);
        if (c.mode == 0) {
            EXPECT_FLOAT_EQ(g.above.z, eps);
            EXPECT_FLOAT_EQ(g.below.z, -eps);
        } else {
            // Lifted toward the curved surface, well beyond epsilon.
            EXPECT_GT(g.above.z, 100 * eps);
            EXPECT_FLOAT_EQ(g.below.z, -eps);
        }
    }
    // Without the setting nothing is lifted.
    m.settings.smoothTerminator = false;
    float3 local;
    HitGeometry g;
    Frame frame;
    UvSet uvs;
    m.evaluateHit(local, g, frame, uvs, rh, inst, nullptr);
    EXPECT_EQ(g.mode, 0u);
}

TEST(MeshHit, TangentsInBothPrecisions) {
    const Instance inst;
    Mesh m;
    korvel_test::makeSquare(m);
    float3 local;
    HitGeometry g;
    Frame frame, expected;
    UvSet uvs;
    float4 t;
    // No tangents: (0, 0, 1) with handedness 1.
    m.evaluateHit(local, g, frame, uvs, downHit(0, 0.2f, 0.3f), inst, nullptr);
    expected.fromNormalTangent(g.shadingNormal, float4{0, 0, 1, 1});
    expectVec(frame.tangent, expected.tangent.x, expected.tangent.y, expected.tangent.z);
    m.tangent(t, downHit(0, 0.2f, 0.3f), Mat4d::identity(), 0);
    EXPECT_EQ(t.x, 0);
    EXPECT_EQ(t.y, 0);
    EXPECT_EQ(t.z, 1);
    EXPECT_EQ(t.w, 1);

    // Two channels; the double form picks the channel, multiplies the handedness and follows
    // the transform.
    m.settings.uvSetCount = 2;
    fill(m.uvs, {float2{}, {}, {}, {}, {}, {}, {}, {}});
    m.tangents.create(8);
    for (uint32_t p = 0; p < 4; ++p) {
        m.tangents[p * 2] = {1, 0, 0, 1};
        m.tangents[p * 2 + 1] = {0, 1, 0, p == 3 ? -1.0f : 1.0f};
    }
    Mat4d rot = Mat4d::identity();  // 90 degrees about z: x -> y, y -> -x
    rot(0, 0) = rot(1, 1) = 0;
    rot(1, 0) = 1;
    rot(0, 1) = -1;
    m.tangent(t, downHit(0, 0.2f, 0.3f), rot, 0);
    expectVec({t.x, t.y, t.z}, 0, 1, 0);
    EXPECT_EQ(t.w, 1);
    m.tangent(t, downHit(0, 0.2f, 0.3f), rot, 1);
    expectVec({t.x, t.y, t.z}, -1, 0, 0);
    EXPECT_EQ(t.w, -1);  // the fourth point's handedness
    // A channel the mesh does not have reads channel 0.
    m.tangent(t, downHit(0, 0.2f, 0.3f), rot, 7);
    expectVec({t.x, t.y, t.z}, 0, 1, 0);
    m.evaluateHit(local, g, frame, uvs, downHit(0, 0.2f, 0.3f), inst, nullptr);
    expectVec(frame.tangent, 1, 0, 0);

    // The double-precision normals: smooth shading uses the vertex normals.
    fill(m.normals, {float3{0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}});
    RayHitD hd;
    hd.normal[2] = 1;
    hd.primId = 0;
    float3 shading, geometric;
    m.worldNormals(shading, geometric, hd, Mat4d::identity());
    expectVec(shading, 0, 1, 0);
    expectVec(geometric, 0, 0, 1);
    m.settings.flatNormals = 1;
    m.worldNormals(shading, geometric, hd, Mat4d::identity());
    expectVec(shading, 0, 0, 1);
}

// The hit is computed in vector lanes; it must give the plain formulas' results to the bit, on
// both halves of quads, on triangles kept as quads, smooth and flat, flipped or not, under a
// rotated, scaled and moved instance and under none (where normals along z take the frame's
// fallback).
TEST(MeshHit, SameBitsAsThePlainFormulas) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0, 1), signed1(-1, 1);
    Mesh m;
    m.points.create(9);
    m.normals.create(9);
    for (uint32_t i = 0; i < 9; ++i) {
        m.points[i] = {float(i % 3), float(i / 3), 0.3f * signed1(random)};
        m.normals[i] = {0.4f * signed1(random), 0.4f * signed1(random), 1};
    }
    fill(m.polygons, {Vec4u{0, 1, 4, 3}, {1, 2, 5, 4}, {3, 4, 7, 7}, {4, 5, 8, 7}});
    Vector<float3> alongZ;
    alongZ.create(9);
    for (uint32_t i = 0; i < 9; ++i) alongZ[i] = {0, 0, 1};

    Instance placed, plain;
    Mat4d t = Mat4d::identity();  // rows: axes, then the column of the translation
    const double c = std::cos(0.7), s = std::sin(0.7);
    t(0, 0) = 1.5 * c;
    t(0, 1) = -1.5 * s;
    t(1, 0) = 0.5 * s;
    t(1, 1) = 0.5 * c;
    t(2, 2) = 2;
    t(0, 3) = 3;
    t(1, 3) = -2;
    t(2, 3) = 1;
    ASSERT_TRUE(placed.setTransform(t, true));

    auto same = [](const void* a, const void* b, size_t n) { return std::memcmp(a, b, n) == 0; };
    for (int variant = 0; variant < 8; ++variant) {
        const Instance& inst = variant & 1 ? plain : placed;
        m.settings.flatNormals = variant & 2 ? 1 : 0;
        m.settings.flipNormals = (variant & 4) != 0;
        const bool unplaced = &inst == &plain;
        if (unplaced) std::swap(m.normals, alongZ);
        for (int i = 0; i < 200; ++i) {
            SCOPED_TRACE(variant * 1000 + i);
            RayHit rh{};
            const float3 d = normalize(float3{signed1(random), signed1(random), -1});
            rh.ray = {{0, 0, 5}, 0, {d.x, d.y, d.z}, 0, 2 + 10 * unit(random), 0xFFFFFFFFu, 0, 0};
            rh.hit.ng[0] = 0.2f * signed1(random);
            rh.hit.ng[1] = 0.2f * signed1(random);
            rh.hit.ng[2] = i % 3 ? 1.5f : -1.5f;
            rh.hit.u = unit(random);
            rh.hit.v = unit(random);
            rh.hit.primId = uint32_t(i) % 4;

            float3 local;
            HitGeometry g;
            Frame frame;
            UvSet uvs;
            const bool front = m.evaluateHit(local, g, frame, uvs, rh, inst, nullptr);

            // The plain formulas.
            const float sign = m.settings.flipNormals ? -1.0f : 1.0f;
            const float kernel[3] = {rh.hit.ng[0] * sign, rh.hit.ng[1] * sign, rh.hit.ng[2] * sign};
            float3 ng = normalizeSafe(normalToWorld(inst.inverseF, kernel));
            const bool wantFront = dot(ng, d) <= 0;
            if (!wantFront) ng = -ng;
            const Vec4u& q = m.polygons[rh.hit.primId];
            const FaceWeights f = quadWeights(q, rh.hit.u, rh.hit.v);
            const float3 p0 =
                m.points[f.i[0]] * f.w[0] + m.points[f.i[1]] * f.w[1] + m.points[f.i[2]] * f.w[2];
            const float3 p = transformPoint(inst.transformF, p0);
            float3 ns = ng;
            if (!m.settings.flatNormals) {
                const float3 n = m.normals[f.i[0]] * f.w[0] + m.normals[f.i[1]] * f.w[1] +
                                 m.normals[f.i[2]] * f.w[2];
                ns = normalizeSafe(normalToWorld(inst.inverseF, &n.x));
                if (dot(ns, ng) < 0) ns = -ns;
            } else if (q.z != q.w) {
                float3 n;
                m.quadGeometricNormal(n, q);
                ns = normalizeSafe(normalToWorld(inst.inverseF, &n.x));
                if (dot(ns, ng) < 0) ns = -ns;
            }
            const float eps = hitOffsetEpsilon(p, rh.ray.tfar);
            Frame wantFrame;
            wantFrame.fromNormalTangent(ns, float4{0, 0, 1, 1});

            EXPECT_EQ(front, wantFront);
            EXPECT_TRUE(same(&local, &p0, sizeof(float3)));
            EXPECT_TRUE(same(&g.position, &p, sizeof(float3)));
            const float3 above = p + ng * eps, below = p - ng * eps;
            EXPECT_TRUE(same(&g.above, &above, sizeof(float3)));
            EXPECT_TRUE(same(&g.below, &below, sizeof(float3)));
            EXPECT_TRUE(same(&g.geometricNormal, &ng, sizeof(float3)));
            EXPECT_TRUE(same(&g.shadingNormal, &ns, sizeof(float3)));
            EXPECT_EQ(g.mode, 0u);
            EXPECT_TRUE(same(&frame, &wantFrame, sizeof(Frame)));
        }
        if (unplaced) std::swap(m.normals, alongZ);
    }
}

TEST(MeshHit, EvaluationAllocatesNothing) {
    if (!korvel_test::AllocationCounter::enabled())
        GTEST_SKIP() << "allocations are the sanitizer's";
    const Instance inst;
    Mesh m;
    korvel_test::makeSquare(m);
    fill(m.normals, {float3{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}});
    fill(m.uvs, {float2{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    fill(m.tangents, {float4{1, 0, 0, 1}, {1, 0, 0, 1}, {1, 0, 0, 1}, {1, 0, 0, 1}});
    m.settings.uvSetCount = 1;
    m.settings.smoothTerminator = true;
    float3 local, n;
    HitGeometry g;
    Frame frame;
    UvSet uvs;
    float4 t;
    korvel_test::AllocationCounter counter;
    for (int i = 0; i < 100; ++i) {
        const RayHit rh = downHit(0, 0.01f * i, 0.005f * i);
        m.evaluateHit(local, g, frame, uvs, rh, inst, nullptr);
        m.shadingNormal(n, uvs, rh, inst, true);
        m.facingNormal(n, rh, inst);
        m.tangent(t, rh, Mat4d::identity(), 0);
    }
    EXPECT_EQ(counter.count(), 0u);
}

}  // namespace
