#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "../runtime/log_capture.h"
#include "../support/value_nodes.h"
#include "korvel/core/geometry/curve_set.h"
#include "korvel/core/geometry/mesh.h"
#include "korvel/core/util/vector_ops.h"
#include "shape_scene.h"

namespace {

using namespace hl::korvel;
using hl::korvel_sdk::Node;

// Roots on a line along y with the frame (N, T, B) = (+z, +x, +y), UV channel 0 = (k, 0.5).
void makeRoots(ScatterOutput& roots, uint64_t n) {
    ASSERT_TRUE(roots.resize(n));
    for (uint64_t k = 0; k < n; ++k) {
        roots.positions[k] = {0, float(k), 0};
        roots.frames[k].normal = {0, 0, 1};
        roots.frames[k].tangent = {1, 0, 0};
        roots.frames[k].bitangent = {0, 1, 0};
        std::memset(&roots.uvs[k], 0, sizeof(UvSet));
        roots.uvs[k].uv[0][0] = float(k);
        roots.uvs[k].uv[0][1] = 0.5f;
    }
}

float3 xyz(const float4& v) { return {v.x, v.y, v.z}; }

class GrassBlades : public korvel_test::ValueNodes {
protected:
    void SetUp() override {
        ValueNodes::SetUp();
        Node top = scene().createNode("xform", "");
        Node mesh = scene().createNode("mesh", "");
        ASSERT_TRUE(mesh.parentTo(top));
        path = top.firstPathTo(mesh);
        grass = scene().createNode("grass", "");
        // Scene scale 1: lengths and radii are hundredths (t = 0.01).
        real("length", 100);
        real("lengthMultiplier", 1);
        real("lengthVariation", 0);
        real("densityMultiplier", 1);
        real("baseRadius", 2);
        real("tipRadius", 1);
        real("stiffness", 0.5);
        real("bend", 1);
        real("roundness", 1);
        real("rotation", 0);
        real("rotationVariation", 0);
        makeRoots(roots, 8);
    }
    void real(const char* name, double v) { ASSERT_TRUE(grass.input(name).setReal(v)); }
    void grow() { ASSERT_TRUE(blades.createOrUpdate(path, grass, roots)); }
    uint64_t count() const { return blades.curveStarts.size; }
    float3 point(uint64_t blade, int i) const { return xyz(blades.controlVertices[blade * 4 + i]); }

    hl::korvel_sdk::Path path;
    Node grass;
    ScatterOutput roots;
    Grass blades;
};

void expectNear(const float3& a, const float3& b, float tol) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

TEST_F(GrassBlades, BladeShapeFollowsStiffnessBendAndRotation) {
    // Length 100 x t = 1. A full bend (90 degrees) with roundness 1: straight for h, then the
    // tip lands m along the turned tangent at the height of the straight part.
    grow();
    ASSERT_EQ(count(), 8u);
    EXPECT_EQ(blades.controlVertices.size, 32u);
    EXPECT_EQ(blades.curveStarts[3], 12u);
    EXPECT_EQ(blades.flat, 1);  // the definition's default type is "flat"
    const float3 p{0, 2, 0};
    expectNear(point(2, 0), p, 1e-6f);
    expectNear(point(2, 1), p + float3{0, 0, 0.5f}, 1e-6f);
    expectNear(point(2, 2), p + float3{0.25f, 0, 0.75f}, 1e-5f);
    expectNear(point(2, 3), p + float3{0.5f, 0, 0.5f}, 1e-5f);
    EXPECT_FLOAT_EQ(blades.controlVertices[8].w, 0.02f);
    EXPECT_FLOAT_EQ(blades.controlVertices[11].w, 0.01f);
    EXPECT_EQ(blades.curveUvs.size, 0u);  // "blade" mapping
    EXPECT_FLOAT_EQ(blades.bounds.min.z, -0.02f);
    EXPECT_FLOAT_EQ(blades.bounds.max.y, 7.02f);

    struct Case {
        const char* what;
        double stiffness, bend, rotation, multiplier;
        float3 tip;  // relative to the root
    } cases[] = {
        {"rotation a quarter turn", 0.5, 1, 0.25, 1, {0, 0.5f, 0.5f}},
        {"rotation above 1 keeps its remainder", 0.5, 1, 1.25, 1, {0, 0.5f, 0.5f}},
        {"bend 0 clamps to 0.001: almost straight up", 0.5, 0, 0, 1, {0.0008f, 0, 1}},
        {"stiffness 1: no bent part", 1, 1, 0, 2, {0, 0, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        real("stiffness", c.stiffness);
        real("bend", c.bend);
        real("rotation", c.rotation);
        real("lengthMultiplier", c.multiplier);
        grow();
        ASSERT_EQ(count(), 8u);
        expectNear(point(5, 3) - float3{0, 5, 0}, c.tip, 2e-4f);
        if (c.stiffness == 1) {
            expectNear(point(5, 1), point(5, 3), 1e-6f);
            expectNear(point(5, 2), point(5, 3), 1e-6f);
        }
    }
}

TEST_F(GrassBlades, DensityMappingAndRepeatability) {
    real("densityMultiplier", 0);
    grow();
    EXPECT_EQ(count(), 0u);
    EXPECT_GT(blades.bounds.min.x, blades.bounds.max.x);  // empty

    // Keeping every root still drops blades too short to see.
    real("densityMultiplier", 1);
    real("length", 1e-5);
    grow();
    EXPECT_EQ(count(), 0u);
    real("length", 100);

    ASSERT_TRUE(grass.input("mapping").setString("area"));
    ASSERT_TRUE(grass.input("type").setString("Round"));
    real("densityMultiplier", 0.5);
    real("lengthVariation", 0.5);
    real("rotationVariation", 0.5);
    makeRoots(roots, 400);
    grow();
    EXPECT_EQ(blades.flat, 0);
    const uint64_t n = count();
    EXPECT_GT(n, 120u);
    EXPECT_LT(n, 280u);
    ASSERT_EQ(blades.curveUvs.size, n);
    // Each blade carries its root's first UV pair; the root is its first control point.
    for (uint64_t j = 0; j < n; ++j) {
        EXPECT_EQ(blades.curveUvs[j].x, point(j, 0).y);
        EXPECT_EQ(blades.curveUvs[j].y, 0.5f);
        const float len = length(point(j, 1) - point(j, 0)) * 2;  // stiffness 0.5
        EXPECT_GE(len, 0.5f - 1e-5f);
        EXPECT_LE(len, 1.5f + 1e-5f);
    }

    // The fixed streams give the same blades again.
    Vector<float4> first;
    ASSERT_TRUE(first.create(blades.controlVertices.size));
    std::memcpy(static_cast<void*>(first.data), blades.controlVertices.data,
                first.size * sizeof(float4));
    grow();
    ASSERT_EQ(blades.controlVertices.size, first.size);
    EXPECT_EQ(std::memcmp(first.data, blades.controlVertices.data, first.size * sizeof(float4)), 0);

    // Out of memory: one warning, no blades.
    {
        korvel_test::LogCapture log;
        failVectorAllocationsAfter(0);
        grow();
        failVectorAllocationsAfter(-1);
        EXPECT_EQ(count(), 0u);
        ASSERT_EQ(log.messages().size(), 1u);
        EXPECT_EQ(log.messages()[0].text, "Insufficient memory for 400 grass blades.");
    }

    // Root lists of different lengths leave no blades.
    roots.frames.release();
    grow();
    EXPECT_EQ(count(), 0u);
    EXPECT_EQ(blades.controlVertices.size, 0u);
    EXPECT_EQ(blades.curveUvs.size, 0u);
}

TEST_F(GrassBlades, BladesAreTracedByTheKernel) {
    // Upright ribbons (stiffness 1) of length 1 at y = 0..7, each with its root's UV.
    real("stiffness", 1);
    ASSERT_TRUE(grass.input("mapping").setString("area"));
    korvel_test::ShapeScene s;
    Grass* lawn = s.scene->newGrass();
    ASSERT_TRUE(lawn->createOrUpdate(path, grass, roots));
    s.place(lawn, Mat4d::identity());
    s.build();
    for (int k : {0, 3, 7}) {
        SCOPED_TRACE(k);
        const RayHit rh = s.trace({-1, float(k), 0.5f}, {1, 0, 0});
        ASSERT_TRUE(korvel_test::hitSomething(rh));
        EXPECT_EQ(rh.hit.primId, uint32_t(k));
        EXPECT_NEAR(rh.ray.tfar, 1, 1e-3f);
        float3 n;
        UvSet uvs;
        EXPECT_TRUE(lawn->shadingNormal(n, uvs, rh, s.instanceOf(rh), true));
        EXPECT_NEAR(n.x, -1, 1e-3f);
        EXPECT_EQ(uvs.uv[4][0], float(k));
        EXPECT_EQ(uvs.uv[4][1], 0.5f);
    }
    // Between the blades and above them, nothing.
    EXPECT_FALSE(korvel_test::hitSomething(s.trace({-1, 3.5f, 0.5f}, {1, 0, 0})));
    EXPECT_FALSE(korvel_test::hitSomething(s.trace({-1, 3, 1.2f}, {1, 0, 0})));
}

TEST_F(GrassBlades, ConnectedInputsAreEvaluatedPerRoot) {
    // A connected density of 0 wins over the constant 1; a connected length sets every blade.
    connectValue(grass.input("length"), {300, 300, 300, 1}, "outR");
    real("stiffness", 1);
    grow();
    ASSERT_EQ(count(), 8u);
    expectNear(point(1, 3), float3{0, 1, 3}, 1e-5f);

    connectValue(grass.input("densityMultiplier"), {0, 0, 0, 1}, "outR");
    grow();
    EXPECT_EQ(count(), 0u);
}

}  // namespace
