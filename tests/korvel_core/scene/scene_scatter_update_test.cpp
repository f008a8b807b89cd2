/*
 * Checks the update that fills each scatter node's instance buffer with placements over its
 * surface meshes. The fixture builds scatter nodes under the world, and run() hands their paths to
 * updateSdkScatterNodes with lists that collect what was built. Two things are watched from
 * outside: the buffers, some of which start with a known placement so that a write shows, and the
 * worker threads, whose starts can be made to fail after a set number. A failed start leaves a log
 * message, so an empty log shows that no pool was started.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../geometry/sdk_meshes.h"
#include "../runtime/log_capture.h"
#include "korvel/core/runtime/thread.h"
#include "korvel/core/scene/scene.h"
#include "sdk_scene_util.h"

namespace {

using namespace hl::korvel;
using korvel_test::AttrType;
using korvel_test::Input;
using korvel_test::Node;

// Scatter nodes placing a sphere over the unit cube, reached through the world.
class ScatterUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sdk.loadDefs(""));
        scene.renderScene = sdk;
        cube = korvel_test::CubeMesh().make(sdk, "cube", false);
        ASSERT_TRUE(cube.parentTo(sdk.world(true)));
    }
    // The limit on thread starts is not tied to a scene, so it is lifted after every test;
    // otherwise it would carry over into the next one.
    void TearDown() override { failThreadStartsAfter(-1); }

    // A scatter node under the world with a sphere to copy, over `surfaces`.
    Node scatterOver(const char* name, const std::vector<Node>& surfaces) {
        // The checks in here are EXPECT, since ASSERT returns without a value and can't be used in
        // a function that returns a node.
        Node scatter = sdk.createNode("scatter", name);
        EXPECT_TRUE(scatter.parentTo(sdk.world(true)));
        Node copy = sdk.createNode("sphere", (std::string(name) + "_copy").c_str());
        EXPECT_TRUE(copy.parentTo(scatter));
        for (const Node& s : surfaces) EXPECT_TRUE(scatter["surfaces"].appendElement().setNode(s));
        return scatter;
    }
    // Reaches the buffer the update writes to; every test reads its result through here.
    static Input instances(const Node& scatter) {
        return korvel_test::stepMember(scatter, "instances", AttrType::Buffer);
    }
    // Gives the scatter node one placement of its own.
    static bool holdOne(const Node& scatter) {
        hl::BufRef held;
        // BufRef takes a non-const pointer, hence the cast. The array is static, so the pointer
        // stays valid for the whole run.
        held.ptr = const_cast<float*>(kHeld);
        held.type = hl::DataType::Mat4f;
        held.count = 1;
        return instances(scatter).setBuffer(held);
    }
    // An identity matrix with the translation (5, 5, 5) in its last four values, which makes it
    // easy to tell from a placement on the cube.
    static constexpr float kHeld[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 5, 5, 1};

    bool run() { return run(scene); }
    // Only ok is reset here. The lists keep their content between runs, so a test that counts
    // builds clears built first, and one test fills it beforehand.
    bool run(Scene& target) {
        ok = true;
        return target.updateSdkScatterNodes(sdk.paths("geometry", true), stale, built, unused, ok);
    }

    hl::korvel_sdk::Scene sdk;
    Scene scene;
    Node cube;
    hl::ds::Vector<uint64_t> stale, built;
    hl::korvel_sdk::NodeVector unused;
    bool ok = true;
};

TEST_F(ScatterUpdate, NoScatterNodeStartsNoPool) {
    failThreadStartsAfter(0);  // a pool would fail to start and say so
    korvel_test::LogCapture log;
    EXPECT_TRUE(run());
    EXPECT_TRUE(log.messages().empty());
    EXPECT_EQ(scene.intersectorsByNode.size(), 0u);
}

TEST_F(ScatterUpdate, OneScatterNodeHasOneWorker) {
    Node scatter = scatterOver("scatter", {cube});
    // With one scatter node a single start is enough; a second attempt would fail.
    failThreadStartsAfter(1);  // a second worker could not start
    EXPECT_TRUE(run());
    EXPECT_TRUE(ok);
    const hl::BufRef placed = instances(scatter).asBuffer();
    EXPECT_EQ(placed.type, hl::DataType::Mat4f);
    EXPECT_GT(placed.count, 0u);
    // The surface mesh was built on the way, once.
    EXPECT_EQ(built.size(), 1u);
    EXPECT_NE(scene.intersectorsByNode.find(cube), nullptr);
}

TEST_F(ScatterUpdate, BuffersBySurfaces) {
    Node sphere = sdk.createNode("sphere", "notMesh");
    Node onMesh = scatterOver("onMesh", {cube, sphere});
    Node noMesh = scatterOver("noMesh", {sphere});
    Node noSurfaces = scatterOver("noSurfaces", {});
    // Both nodes begin with one placement, so an emptied buffer can be told from one that was
    // never written.
    for (const Node& n : {noMesh, noSurfaces}) ASSERT_TRUE(holdOne(n));

    EXPECT_TRUE(run());
    const hl::BufRef placed = instances(onMesh).asBuffer();
    EXPECT_EQ(placed.type, hl::DataType::Mat4f);
    EXPECT_GT(placed.count, 0u);
    // This node has surfaces but no mesh among them. As onMesh qualifies, the pass goes ahead and
    // empties this buffer, while the node without any surfaces is left out and keeps its
    // placement.
    const hl::BufRef emptied = instances(noMesh).asBuffer();
    EXPECT_EQ(emptied.type, hl::DataType::Null);
    EXPECT_EQ(emptied.count, 0u);
    const hl::BufRef untouched = instances(noSurfaces).asBuffer();
    ASSERT_EQ(untouched.count, 1u);
    // Compares all 64 bytes, so the old placement must be unchanged and not just equal in count.
    EXPECT_EQ(std::memcmp(untouched.ptr, kHeld, sizeof kHeld), 0);

    // The same placements on the next update.
    std::vector<float> first(static_cast<const float*>(placed.ptr),
                             static_cast<const float*>(placed.ptr) + placed.count * 16);
    // The first placements were copied above, 16 floats per matrix, because the second run writes
    // to the same node. Byte equality then shows that the scatter gives the same result each time.
    built.clear();
    EXPECT_TRUE(run());
    const hl::BufRef again = instances(onMesh).asBuffer();
    ASSERT_EQ(again.count, placed.count);
    EXPECT_EQ(std::memcmp(again.ptr, first.data(), first.size() * sizeof(float)), 0);
}

TEST_F(ScatterUpdate, NoMeshAmongSurfacesBuildsNothing) {
    Node sphere = sdk.createNode("sphere", "notMesh");
    Node scatter = scatterOver("scatter", {sphere});
    ASSERT_TRUE(holdOne(scatter));
    EXPECT_TRUE(run());
    // Here no scatter node in the scene qualifies, so the update ends before any buffer is written
    // and the placement survives, unlike the noMesh node in the test above.
    EXPECT_EQ(instances(scatter).asBuffer().count, 1u);
    EXPECT_EQ(scene.intersectorsByNode.size(), 0u);
    EXPECT_EQ(built.size(), 0u);
}

TEST_F(ScatterUpdate, SurfaceThatCannotBeBuiltIsSkipped) {
    // Marked as built in this pass without an intersector: the cube cannot get one.
    Node onCube = scatterOver("onCube", {cube});
    ASSERT_TRUE(holdOne(onCube));
    // The pass skips building a node already listed here, and as the cube has no intersector
    // either, the scatter node is left without a usable surface.
    built.push_back(nodeIdentity(cube));
    failThreadStartsAfter(0);  // nothing qualifies: no pool, no buffer written
    korvel_test::LogCapture log;
    EXPECT_TRUE(run());
    EXPECT_TRUE(log.messages().empty());
    EXPECT_EQ(instances(onCube).asBuffer().count, 1u);

    // With another scatter node's surface qualifying, the first one's buffer is emptied.
    failThreadStartsAfter(-1);
    Node other = korvel_test::CubeMesh().make(sdk, "other", false);
    ASSERT_TRUE(other.parentTo(sdk.world(true)));
    Node onOther = scatterOver("onOther", {other});
    // The list still holds the cube, so it remains unusable in this run; only the new mesh can be
    // built.
    EXPECT_TRUE(run());
    EXPECT_EQ(instances(onCube).asBuffer().type, hl::DataType::Null);
    EXPECT_EQ(instances(onCube).asBuffer().count, 0u);
    EXPECT_GT(instances(onOther).asBuffer().count, 0u);
}

TEST_F(ScatterUpdate, MeshOfSeveralPathsIsBuiltOnceAndPlacedOnAll) {
    Node scatter = scatterOver("scatter", {cube});
    ASSERT_TRUE(run());
    const uint64_t once = instances(scatter).asBuffer().count;
    ASSERT_GT(once, 0u);

    Node shifted = sdk.createNode("xform", "shifted");
    ASSERT_TRUE(shifted.parentTo(sdk.world(true)));
    ASSERT_TRUE(cube.parentTo(shifted));
    ASSERT_EQ(sdk.pathsTo(cube).size(), 2u);
    // A second scene has no intersector for the cube yet, so the build count shows that two paths
    // still lead to one build.
    Scene other;
    other.renderScene = sdk;
    built.clear();
    ASSERT_TRUE(run(other));
    EXPECT_EQ(built.size(), 1u);
    // The same node's buffer is filled again, now for two placements of the cube, so the count
    // must be exactly double.
    EXPECT_EQ(instances(scatter).asBuffer().count, 2 * once);
}

}  // namespace
