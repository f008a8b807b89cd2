// Developer markers for a mesh's normals and tangent frames: where they sit, which way they
// point, their materials, and when the compile draws them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "../geometry/mesh_fixtures.h"
#include "korvel/core/geometry/cylinder_surface.h"
#include "korvel/core/geometry/mesh.h"
#include "korvel/core/scene/scene.h"
#include "sdk_scene_util.h"

namespace hl::korvel {
namespace {

using korvel_sdk::AttrType;
using korvel_sdk::Mat4;
using korvel_sdk::Node;
using korvel_test::fill;
using korvel_test::frameMatrix;

// A marker's core transform applied to a point of the marker shape.
float3 apply(const Mat4d& m, double x, double y, double z) {
    double r[3];
    for (int i = 0; i < 3; ++i) r[i] = m(i, 0) * x + m(i, 1) * y + m(i, 2) * z + m(i, 3);
    return {float(r[0]), float(r[1]), float(r[2])};
}

void expectNear(const float3& a, const float3& b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-5) << what;
    EXPECT_NEAR(a.y, b.y, 1e-5) << what;
    EXPECT_NEAR(a.z, b.z, 1e-5) << what;
}

// The marker's axis from its foot to its tip.
float3 axisOf(const Instance& marker) {
    const float3 foot = apply(marker.transform, 0, 0, -0.5);
    const float3 tip = apply(marker.transform, 0, 0, 0.5);
    return {tip.x - foot.x, tip.y - foot.y, tip.z - foot.z};
}

// A render scene with the marker cylinder in its reserved slot.
struct MarkerRig {
    bool init() {
        if (!sdk.loadDefs("")) return false;
        rs.renderScene = sdk;
        auto* cylinder = new CylinderSurface();
        cylinder->set(0.03f, 1);
        rs.intersectors[1] = cylinder;  // the scene deletes it
        return true;
    }
    // A mesh leaf under an xform rotated a quarter turn about z and moved to (10, 0, 0).
    Instance* placeMesh(Mesh* mesh) {
        Node top = sdk.createNode("xform", "top");
        Node leaf = sdk.createNode("mesh", "");
        if (!leaf.parentTo(top)) return nullptr;
        korvel_test::stepMember(top, "xform", AttrType::Mat4)
            .setMat4(frameMatrix({0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {10, 0, 0}));
        mesh->node = leaf;
        mesh->valid = 1;
        mesh->updateBounds();
        return rs.addInstance(top.firstPathTo(leaf), 500, mesh, -1, &rs.defaultMaterial, nullptr,
                              true, true);
    }
    // One triangle in z = 0; the third vertex's normal points along -y.
    Mesh* triangle() {
        Mesh* m = rs.newMesh();
        fill(m->points, {float3{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
        fill(m->triangles, {math::Vec3u{0, 1, 2}});
        fill(m->normals, {float3{0, 0, 1}, {0, 0, 1}, {0, -1, 0}});
        return m;
    }
    Material* markerMaterial(const char* name) {
        const auto* entry = rs.materialsByNode.find(NodeKey(sdk.findNode(name)));
        return entry ? entry->value : nullptr;
    }

    korvel_sdk::Scene sdk;
    Scene rs;
};

class Markers : public ::testing::Test, public MarkerRig {
protected:
    void SetUp() override { ASSERT_TRUE(init()); }
};

TEST_F(Markers, NormalsSitOnTheVerticesOfTheMovedRotatedMesh) {
    Instance* meshInstance = placeMesh(triangle());
    ASSERT_NE(meshInstance, nullptr);
    rs.drawDebugMarkers(true);
    ASSERT_EQ(rs.instances.size, 14u);

    // Half the diagonal of the (0,0,0)-(1,1,0) box, a tenth of it.
    const float len = 0.1f * 0.5f * std::sqrt(2.0f);
    struct Expected {
        const char* material;
        float3 foot, axis;  // world space: the vertex and its normal carried by the instance
    };
    const Expected expected[3] = {{"__r__mat__", {10, 0, 0}, {0, 0, 1}},
                                  {"__g__mat__", {10, 1, 0}, {0, 0, 1}},
                                  {"__b__mat__", {9, 0, 0}, {1, 0, 0}}};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const Instance& marker = *rs.instances[11 + k];
        EXPECT_EQ(marker.intersector, rs.intersectors[1]);
        EXPECT_EQ(marker.key, 500u + k + 1);
        EXPECT_EQ(marker.path, meshInstance->path);
        ASSERT_NE(markerMaterial(expected[k].material), nullptr);
        EXPECT_EQ(marker.material, markerMaterial(expected[k].material));
        expectNear(apply(marker.transform, 0, 0, -0.5), expected[k].foot, "foot");
        const float3 a = axisOf(marker);
        expectNear(a,
                   {expected[k].axis.x * len, expected[k].axis.y * len, expected[k].axis.z * len},
                   "axis");
        // The shape's other axes stay perpendicular and scaled alike (no NaN for -y).
        const float3 x = apply(marker.transform, 1, 0, 0), o = apply(marker.transform, 0, 0, 0);
        const float3 side{x.x - o.x, x.y - o.y, x.z - o.z};
        EXPECT_NEAR(std::sqrt(side.x * side.x + side.y * side.y + side.z * side.z), len, 1e-6);
        EXPECT_NEAR(side.x * a.x + side.y * a.y + side.z * a.z, 0, 1e-6);
    }
    auto reflectance = [&](const char* name) {
        const auto* l = dynamic_cast<const MaterialLambert*>(markerMaterial(name));
        return l ? std::vector<float>(l->reflectanceColor, l->reflectanceColor + 3)
                 : std::vector<float>();
    };
    EXPECT_EQ(reflectance("__g__mat__"), (std::vector<float>{0, 0.6f, 0}));
    EXPECT_TRUE(sdk.findNode("__y__mat__").isTypeOf(hl::String("lambert")));
}

TEST_F(Markers, MeshesWithoutNormalsGetFramesOnly) {
    Mesh* square = rs.newMesh();
    korvel_test::makeSquare(*square);
    ASSERT_NE(placeMesh(square), nullptr);

    rs.drawDebugMarkers(true);
    EXPECT_EQ(rs.instances.size, 11u);
    EXPECT_TRUE(sdk.findNode("__r__mat__").isNull());  // no materials made either

    rs.drawDebugMarkers(false);
    ASSERT_EQ(rs.instances.size, 14u);
    const float3 red = axisOf(*rs.instances[11]);
    const float3 green = axisOf(*rs.instances[12]);
    const float3 blue = axisOf(*rs.instances[13]);
    const float len = 0.25f * std::sqrt(2.0f);
    expectNear(blue, {0, 0, len}, "normal");  // the square faces +z, also after the turn
    EXPECT_NEAR(red.x * green.x + red.y * green.y + red.z * green.z, 0, 1e-6);
    EXPECT_NEAR(red.x * blue.x + red.y * blue.y + red.z * blue.z, 0, 1e-6);
    EXPECT_NEAR(std::sqrt(red.x * red.x + red.y * red.y + red.z * red.z), len, 1e-6);
    for (int k = 0; k < 3; ++k) {
        const float3 foot = apply(rs.instances[11 + k]->transform, 0, 0, -0.5);
        EXPECT_NEAR(foot.z, 0, 1e-6);  // on the square: x in [9, 10], y in [0, 1]
        EXPECT_GE(foot.x, 9 - 1e-5);
        EXPECT_LE(foot.x, 10 + 1e-5);
        EXPECT_GE(foot.y, -1e-5);
        EXPECT_LE(foot.y, 1 + 1e-5);
    }
}

TEST_F(Markers, ExistingMaterialNodesAreReusedWithTheirColour) {
    Node red = sdk.createNode("lambert", "__r__mat__");
    ASSERT_TRUE(red.input("reflectance").setRgba({0.1, 0.2, 0.3, 1}));
    ASSERT_NE(placeMesh(triangle()), nullptr);
    rs.drawDebugMarkers(true);
    const uint64_t materialCount = rs.materials.size;
    const auto* lambert = dynamic_cast<const MaterialLambert*>(markerMaterial("__r__mat__"));
    ASSERT_NE(lambert, nullptr);
    EXPECT_EQ(lambert->node, red);
    EXPECT_FLOAT_EQ(lambert->reflectanceColor[2], 0.3f);

    rs.drawDebugMarkers(true);  // a second drawing makes no further materials
    EXPECT_EQ(rs.materials.size, materialCount);
    EXPECT_EQ(rs.instances[14]->material, lambert);
}

// The compile draws only on a rebuild and only while a switch is on.
bool compileDrawsOnlyOnARebuild() {
    MarkerRig rig;
    if (!rig.init() || !rig.placeMesh(rig.triangle())) return false;
    UpdateFlags rebuild, none;
    rebuild.geometry = true;
    bool changed = false;
    rig.rs.compile(rebuild, changed);
    const uint64_t drawn = rig.rs.instances.size;
    rig.rs.compile(none, changed);
    return drawn == 14 && rig.rs.instances.size == drawn;
}

TEST_F(Markers, CompileDrawsNothingWhileTheSwitchesAreOff) {
    ASSERT_NE(placeMesh(triangle()), nullptr);
    UpdateFlags rebuild;
    rebuild.geometry = true;
    bool changed = false;
    rs.compile(rebuild, changed);
    EXPECT_EQ(rs.instances.size, 11u);
    for (const char* name : {"__r__mat__", "__g__mat__", "__b__mat__", "__y__mat__"}) {
        EXPECT_TRUE(sdk.findNode(name).isNull()) << name;
    }
}

TEST(MarkersChild, CompileDrawsOnceWithTheNormalsSwitch) {
    // The switches are read once per process: a fresh one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        std::_Exit((setenv("KORVEL_DRAW_NORMALS", "1", 1), compileDrawsOnlyOnARebuild()) ? 0 : 1),
        testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace hl::korvel
