/*
 * Checks what an Instance derives from its placement: the mended matrix, its inverse, the scales,
 * world bounds, the per-element material table and the render flags. Most cases hand a matrix
 * straight to setTransform or set, with translation in the last column. The nested case instead
 * starts from SDK nodes and passes a path's matrix through coreTransform and update.
 * updateTransform is the lighter refresh, and its return value tells whether it was enough.
 * Surfaces and emitters are locals passed by pointer, so they are declared before the instance
 * that points at them.
 */
#include "korvel/core/scene/instance.h"

#include <gtest/gtest.h>

#include <cmath>

#include "korvel/core/geometry/disk_surface.h"
#include "korvel/core/lights/emitter_directional.h"
#include "sdk_scene_util.h"

namespace {

using namespace hl::korvel;
using korvel_test::AttrType;
using korvel_test::frameMatrix;
using korvel_test::Node;
using korvel_test::stepMember;

TEST(Instance, SetTransformCases) {
    struct Case {
        Mat4d m;
        float scale;
        float axis[3];
    };
    Mat4d flat = Mat4d::identity();
    flat(2, 2) = 0;  // one axis scaled to zero
    Mat4d scaled = Mat4d::identity();
    scaled(0, 0) = 2;
    scaled(1, 1) = 3;
    scaled(2, 2) = 4;
    scaled(0, 3) = 5;  // translation
    Mat4d homogeneous = Mat4d::identity();
    homogeneous(3, 3) = -2;
    // For the first two cases the expected scale is the mean of the three axis lengths: (1 + 1 +
    // 1e-9) / 3 for the flattened matrix and (2 + 3 + 4) / 3 = 3 for the scaled one. The last case
    // differs: a corner element of -2 gives scale 2, while each axis scale stays 1.
    const Case cases[] = {
        {flat, static_cast<float>((2 + 1e-9) / 3), {1, 1, 1e-9f}},
        {scaled, 3, {2, 3, 4}},
        {homogeneous, 2, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        Instance inst;
        ASSERT_TRUE(inst.setTransform(c.m, true));
        EXPECT_FLOAT_EQ(inst.scale, c.scale);
        for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(inst.axisScale[k], c.axis[k]);
        // The base keeps the matrix exactly as given, so a zero axis remains zero here even though
        // the working transform was mended.
        EXPECT_EQ(inst.baseTransform, c.m);
        // The inverse undoes the (mended) transform.
        for (int r = 0; r < 4; ++r) {
            for (int col = 0; col < 4; ++col) {
                double v = 0;
                for (int k = 0; k < 4; ++k) v += inst.transform(r, k) * inst.inverse(k, col);
                EXPECT_NEAR(v, r == col ? 1.0 : 0.0, 1e-6);
            }
        }
        // The mended axis of 1e-9 inverts to about 1e9, which still fits a float; an unmended zero
        // would have no finite inverse.
        EXPECT_TRUE(std::isfinite(inst.inverseF(2, 2)));
    }
    Instance inst;
    // The second argument decides whether the base is replaced. The flat matrix is stored with
    // true, then the scaled one is applied with false, so the transform moves on while the base
    // still shows the flat zero.
    inst.setTransform(flat, true);
    EXPECT_EQ(inst.transform(2, 2), 1e-9);
    EXPECT_EQ(inst.baseTransform(2, 2), 0);
    inst.setTransform(scaled, false);
    EXPECT_EQ(inst.baseTransform(2, 2), 0);  // kept
    // The z axis is scaled by 4 here, yet the normal's z component is 1: the scale does not leak
    // into it.
    EXPECT_FLOAT_EQ(inst.normalZ[2], 1);
}

TEST(Instance, WorldBounds) {
    DiskSurface disk;
    Instance inst;
    inst.intersector = &disk;
    // Min above max marks the box as empty. Moving it by 100 would turn it into different numbers,
    // so it has to come back as it is.
    disk.bounds = {{1, 1, 1}, {-1, -1, -1}};  // empty: returned untransformed
    Mat4d m = Mat4d::identity();
    m(0, 3) = 100;
    inst.setTransform(m, true);
    EXPECT_EQ(inst.worldBounds(), disk.bounds);
    disk.bounds = {{-1, -2, 0}, {1, 2, 0}};
    m(0, 0) = 0;  // a quarter turn about z: x -> y, y -> -x
    m(0, 1) = -1;
    m(1, 0) = 1;
    m(1, 1) = 0;
    inst.setTransform(m, true);
    // With x' = 100 - y and y' = x, the y range -2..2 becomes x 98..102 and the x range -1..1
    // becomes y -1..1.
    const Aabbf b = inst.worldBounds();
    EXPECT_FLOAT_EQ(b.min.x, 98);
    EXPECT_FLOAT_EQ(b.max.x, 102);
    EXPECT_FLOAT_EQ(b.min.y, -1);
    EXPECT_FLOAT_EQ(b.max.y, 1);
}

TEST(Instance, ElementTableFillsGapsWithTheDefault) {
    DiskSurface disk;
    EmitterDirectional a, b, fallback;
    MaterialElementMap map;
    // The highest listed element is 4, so the table gets five entries; 1 and 3 are in no list and
    // fall back to the default material.
    map.set(&a, hl::ds::Vector<uint32_t>{0, 4});
    map.set(&b, hl::ds::Vector<uint32_t>{2});
    Instance inst;
    inst.set(&disk, Mat4d::identity(), &fallback, &map, 0);
    ASSERT_EQ(inst.elementMaterials.size, 5u);
    const Material* expected[5] = {&a, &fallback, &b, &fallback, &a};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(inst.elementMaterials[i], expected[i]) << i;
    EXPECT_EQ(inst.changed, 1);

    // A map without any elements leaves the table empty, even though a default material is passed
    // and the earlier set had filled five entries.
    MaterialElementMap empty;
    inst.set(&disk, Mat4d::identity(), &fallback, &empty, 0);
    EXPECT_EQ(inst.elementMaterials.size, 0u);
}

TEST(Instance, RenderFlags) {
    hl::korvel_sdk::Scene s;
    ASSERT_TRUE(s.loadDefs(""));
    Node xf = s.createNode("xform", "xf");
    // Without a renderFlags node the result is 0x7C, and the two bool arguments add 0x100 and
    // 0x2000 on top.
    EXPECT_EQ(readRenderFlags(xf, false, false), 0x7Cu);
    EXPECT_EQ(readRenderFlags(xf, true, true), 0x7Cu | 0x100u | 0x2000u);

    Node flags = s.createNode("renderFlags", "flags");
    for (const char* name : {"visibleToCamera", "visibleInReflection", "visibleInRefraction",
                             "visibleToIndirect", "castShadows", "captureShadows"})
        ASSERT_TRUE(flags[name].setBool(false)) << name;
    ASSERT_TRUE(flags["boolean"].setString("cut"));
    ASSERT_TRUE(xf["renderFlags"].setNode(flags));
    // With all six switches off none of the 0x7C bits remain. What is left comes from "cut", which
    // sets 0x1800, and from the two arguments.
    EXPECT_EQ(readRenderFlags(xf, true, true), 0x1800u | 0x100u | 0x2000u);

    ASSERT_TRUE(flags["captureShadows"].setBool(true));
    ASSERT_TRUE(flags["boolean"].setString("subtract"));
    // Turning captureShadows back on contributes 0x80. The boolean mode adds its own bits: 0x800
    // for "subtract", 0x400 for "remove", and nothing for an unknown word.
    EXPECT_EQ(readRenderFlags(xf, false, false), 0x80u | 0x800u);
    ASSERT_TRUE(flags["boolean"].setString("remove"));
    EXPECT_EQ(readRenderFlags(xf, false, false), 0x80u | 0x400u);
    ASSERT_TRUE(flags["boolean"].setString("other"));
    EXPECT_EQ(readRenderFlags(xf, false, false), 0x80u);
}

// A nested, rotated SDK placement: the instance's transform maps object points as the SDK's
// row-vector product does.
TEST(Instance, TransformOfANestedRotatedPath) {
    hl::korvel_sdk::Scene s;
    ASSERT_TRUE(s.loadDefs(""));
    Node top = s.createNode("xform", "top");
    Node inner = s.createNode("xform", "inner");
    Node leaf = s.createNode("sphere", "ball");
    ASSERT_TRUE(inner.parentTo(top));
    ASSERT_TRUE(leaf.parentTo(inner));
    // top: a quarter turn about z, then moved by (10, 0, 0); inner: moved by (0, 2, 0), scaled 3.
    ASSERT_TRUE(stepMember(top, "xform", AttrType::Mat4)
                    .setMat4(frameMatrix({0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {10, 0, 0})));
    ASSERT_TRUE(stepMember(inner, "xform", AttrType::Mat4)
                    .setMat4(frameMatrix({3, 0, 0}, {0, 3, 0}, {0, 0, 3}, {0, 2, 0})));
    const hl::korvel_sdk::Path path = top.firstPathTo(leaf);
    ASSERT_EQ(path.leaf(), leaf);

    Instance inst;
    inst.update(10, path, 1, nullptr, coreTransform(path.transform()), nullptr, nullptr, 0);
    // (1, 0, 0) -> inner (3, 2, 0) -> turned (-2, 3, 0) -> moved (8, 3, 0); the turn's zero
    // diagonal is kept off zero (1e-9), hence the tolerance.
    const Mat4d& m = inst.transform;
    // The image of the point (1, 0, 0) is column 0 plus the translation column.
    const double p[3] = {m(0, 0) + m(0, 3), m(1, 0) + m(1, 3), m(2, 0) + m(2, 3)};
    EXPECT_NEAR(p[0], 8, 1e-8);
    EXPECT_NEAR(p[1], 3, 1e-8);
    EXPECT_NEAR(p[2], 0, 1e-8);
    EXPECT_FLOAT_EQ(inst.scale, 3);
    EXPECT_TRUE(inst.updateTransform(0));
    EXPECT_EQ(inst.transform, m);
}

TEST(Instance, DirectionalLightRefusesTheTransformOnlyRefresh) {
    hl::korvel_sdk::Scene s;
    ASSERT_TRUE(s.loadDefs(""));
    DiskSurface disk;
    disk.node = s.createNode("directionalLight", "dl");
    EmitterDirectional emitter(disk.node);
    Instance inst;
    inst.set(&disk, Mat4d::identity(), &emitter, nullptr, 0);
    EXPECT_FALSE(inst.updateTransform(0));  // the node's type refuses
    emitter.directional = 1;
    // Clearing the surface's node leaves the emitter's flag as the only reason to refuse, so each
    // condition is shown to be enough alone. Once the flag is cleared too, the refresh succeeds.
    disk.node = Node();
    EXPECT_FALSE(inst.updateTransform(0));  // the emitter's own flag refuses
    emitter.directional = 0;
    EXPECT_TRUE(inst.updateTransform(0));
}

}  // namespace
