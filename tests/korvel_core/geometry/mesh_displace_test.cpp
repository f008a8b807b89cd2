/*
 * Checks how a mesh's points move when a scene input drives displacement. The fixture builds a
 * small scene, creates the displacement input on its mesh node and stores that input in the mesh
 * settings. Each test then fills in geometry, connects a constant or a probe to the input, and
 * calls displace with the node's path. The points are rewritten in place, so the tests compare
 * them with known positions or with a second, untouched mesh.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "../support/value_nodes.h"
#include "korvel/core/geometry/mesh.h"
#include "mesh_fixtures.h"

namespace {

using namespace hl::korvel;
using hl::korvel_sdk::AttrType;
using hl::korvel_sdk::Node;
using hl::math::Vec4u;

// A mesh node under a transform whose "displacement" input the test connects.
class MeshDisplace : public korvel_test::ValueNodes {
protected:
    void SetUp() override {
        ValueNodes::SetUp();
        top = scene().createNode("xform", "");
        node = scene().createNode("mesh", "");
        // The parent link comes first, since the path from top to node runs through it.
        ASSERT_TRUE(node.parentTo(top));
        path = top.firstPathTo(node);
        input = node.createInput("displacement", AttrType::Vec3);
        mesh.settings.displacementInput = input;
        mesh.settings.displacementOn = true;
    }
    // A probe giving `scale` times the normal ("outNormal") or the UVs it sees ("outUv").
    void connectProbe(double scale, const char* output = "outNormal") {
        Node probe = scene().createNode("keProbe", "");
        ASSERT_TRUE(probe.input("scale").setReal(scale));
        ASSERT_TRUE(probe.nodePrep());
        ASSERT_TRUE(probe.output(output).connect(input));
    }
    void expectNear(const float3& a, const float3& b) {
        EXPECT_NEAR(a.x, b.x, 1e-6f);
        EXPECT_NEAR(a.y, b.y, 1e-6f);
        EXPECT_NEAR(a.z, b.z, 1e-6f);
    }

    Node top, node;
    hl::korvel_sdk::Path path;
    hl::korvel_sdk::Input input;
    // Its settings carry the input and the on switch, so a test that copies them to another mesh
    // displaces that mesh through the same connection.
    Mesh mesh;
};

TEST_F(MeshDisplace, ConstantVectorMovesEverySplitCornerAlike) {
    korvel_test::makeCube24(mesh);
    Mesh before;
    korvel_test::makeCube24(before);
    connectValue(input, {0, 0, 1, 1}, "outNormal");
    // Starts as true so that the check below proves displace itself writes false.
    bool normalsDone = true;
    ASSERT_TRUE(mesh.displace(path, normalsDone));
    EXPECT_FALSE(normalsDone);  // no normals to smooth
    ASSERT_EQ(mesh.points.size, 24u);
    for (uint32_t p = 0; p < 24; ++p) {
        const float3 b = before.points[p];
        expectNear(mesh.points[p], {b.x, b.y, b.z + 1});
    }
}

TEST_F(MeshDisplace, AlongTheNormalCornersMoveDiagonallyAndStayClosed) {
    connectProbe(0.1);
    korvel_test::makeCube24(mesh);
    bool normalsDone;
    ASSERT_TRUE(mesh.displace(path, normalsDone));
    // The three face normals meeting at a corner combine to (±1, ±1, ±1)/√3, so a scale of 0.1
    // adds about 0.0577 per axis: 1 becomes 1.0577, or 0.9423 when flipped.
    const float d = 0.1f / std::sqrt(3.0f);
    for (const float3& p : mesh.points) {
        // Every corner of [-1, 1]³ moves outward along its diagonal; the split copies agree.
        expectNear(
            p, {std::copysign(1 + d, p.x), std::copysign(1 + d, p.y), std::copysign(1 + d, p.z)});
    }

    // Flipped normals move the points inward.
    Mesh flipped;
    korvel_test::makeCube24(flipped);
    flipped.settings = mesh.settings;
    flipped.settings.flipNormals = true;
    ASSERT_TRUE(flipped.displace(path, normalsDone));
    for (const float3& p : flipped.points)
        expectNear(
            p, {std::copysign(1 - d, p.x), std::copysign(1 - d, p.y), std::copysign(1 - d, p.z)});
}

TEST_F(MeshDisplace, SharedPointsTakeTheirLastFacesNormalThenNormalsAreSmoothed) {
    connectProbe(0.1);
    // With shared points and no normals, faces are not averaged: point 0 belongs to faces 0, 2 and
    // 4, and the last one decides.
    korvel_test::makeCube8(mesh);
    bool normalsDone;
    ASSERT_TRUE(mesh.displace(path, normalsDone));
    // Point 0 (-1, -1, -1) is last used by face 4, which faces -x.
    expectNear(mesh.points[0], {-1.1f, -1, -1});
    // Point 7 (1, 1, 1) is last used by face 5, which faces +x.
    expectNear(mesh.points[7], {1.1f, 1, 1});

    // Given normals are used, and recomputed after the move.
    Mesh withNormals;
    korvel_test::makeSquare(withNormals);
    korvel_test::fill(withNormals.normals, {float3{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}});
    withNormals.settings = mesh.settings;
    withNormals.settings.smoothAngle = 0.7f;
    ASSERT_TRUE(withNormals.displace(path, normalsDone));
    EXPECT_TRUE(normalsDone);
    expectNear(withNormals.points[2], {1, 1, 0.1f});
    // The recomputed normals are in storage the mesh owns, one for each of the four points.
    EXPECT_FALSE(withNormals.normals.borrowed);
    EXPECT_EQ(withNormals.normals.size, 4u);
}

TEST_F(MeshDisplace, UvsReachTheInputFlippedLikeHits) {
    connectProbe(1, "outUv");
    struct Case {
        uint64_t channels;
        bool flipU, flipV;
        float3 moved;  // of point 1, which maps to (1, 0.25)
    };
    // Point 1 starts at (1, 0, 0) and the probe's third component is 1. V arrives as 1 - 0.25 =
    // 0.75 by default; flipV undoes that, giving 0.25, and flipU turns u = 1 into 0.
    const Case cases[] = {{0, false, false, {1, 0, 1}},  // no channel: (0, 0)
                          {1, false, false, {2, 0.75f, 1}},
                          {1, true, true, {1, 0.25f, 1}}};
    for (const Case& c : cases) {
        Mesh m;
        korvel_test::makeSquare(m);
        korvel_test::fill(m.uvs, {float2{0, 0}, {1, 0.25f}, {1, 1}, {0, 1}});
        m.settings = mesh.settings;
        // The UV array is filled in every case, so this count alone decides whether the input sees
        // UVs.
        m.settings.uvSetCount = c.channels;
        m.settings.flipU = c.flipU;
        m.settings.flipV = c.flipV;
        bool normalsDone;
        ASSERT_TRUE(m.displace(path, normalsDone));
        expectNear(m.points[1], c.moved);
    }
}

TEST_F(MeshDisplace, OffDoesNothingAndNextFloatIsItsOwnPoint) {
    korvel_test::makeSquare(mesh);
    mesh.points[3] = {std::nextafter(0.0f, 1.0f), 0, 0};  // one ulp from point 0
    mesh.polygons[0] = {0, 1, 2, 3};
    connectValue(input, {0, 0, 1, 1}, "outNormal");
    bool normalsDone;
    mesh.settings.displacementOn = false;
    // The call that is switched off must leave the points alone, as the same mesh is displaced
    // again below.
    EXPECT_FALSE(mesh.displace(path, normalsDone));
    EXPECT_EQ(mesh.points[0].z, 0);
    mesh.settings.displacementOn = true;
    ASSERT_TRUE(mesh.displace(path, normalsDone));
    EXPECT_EQ(mesh.points[0].z, 1);
    EXPECT_EQ(mesh.points[3].z, 1);
    // Points 0 and 3 get the same offset, so only x tells them apart: had they been merged as
    // equal, point 3 could have ended up with point 0's x of 0.
    EXPECT_EQ(mesh.points[3].x, std::nextafter(0.0f, 1.0f));
}

}  // namespace
