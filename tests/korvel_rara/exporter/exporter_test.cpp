/*
 * Checks the exporter's bookkeeping without exporting a whole scene: the world transform, the maps
 * from host objects to engine nodes, their reset when another scene is bound, and the restoring of
 * removed nodes. The tests write to the exporter's maps directly and then call the method that has
 * to keep, replace or clear the entries. Engine nodes are compared by impl(), since two Node
 * values can refer to the same node. A plain test of NodeMap covers the bucket behaviour the maps
 * rest on.
 */
#include "exporter/exporter.h"

#include "rara/host_control.h"
#include "util/shell_fixture.h"

using namespace hl::korvel_rara;
using hl::korvel_sdk::Node;
using hl::korvel_sdk::Scene;

namespace {

class ExporterTest : public shell_test::ShellTest {};

// Unit scale and axis change sit in the first step of the world node, so this is the one place to
// read them from.
hl::math::Mat4d worldXform(Scene scene) {
    return scene.world().input("steps").input(uint64_t(0)).input("xform").asMat4(false);
}

}  // namespace

TEST_F(ExporterTest, WorldTransformScalesRaraUnitsAndTurnsYUpToZUp) {
    Exporter exporter;  // the standard session answers centimetres
    EXPECT_DOUBLE_EQ(exporter.unitScale, 0.01);
    EXPECT_TRUE(exporter.convertEmission);
    EXPECT_FALSE(exporter.fullExport);
    EXPECT_GT(exporter.scene.defCount(), 0u);
    // Four values per row, with points as row vectors: Rara's y goes to z and its z to minus y.
    // The point (1, 2, 3) in centimetres becomes (0.01, -0.03, 0.02) in metres.
    const double expected[16] = {0.01, 0, 0, 0, 0, 0, 0.01, 0, 0, -0.01, 0, 0, 0, 0, 0, 1};
    const hl::math::Mat4d m = worldXform(exporter.scene);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], expected[i], 1e-15) << "element " << i;

    // an explicit scale wins over Rara's unit
    Scene metres;
    ASSERT_EQ(exporter.setScene(metres, 1.0), MS::kSuccess);
    EXPECT_DOUBLE_EQ(worldXform(metres)(2, 1), -1.0);
    EXPECT_DOUBLE_EQ(exporter.worldMatrix(0, 0), 1.0);
}

TEST_F(ExporterTest, SetSceneKeepsTheMapsOfTheBoundSceneAndResetsForAnother) {
    Exporter exporter;
    const MObjectHandle shape(node("transform", "chair"));
    const Node made = exporter.createNode(shape, "color");
    ASSERT_TRUE(made);
    // Each map gets an entry and the flag is set, so that keeping and clearing can both be seen
    // below.
    exporter.removedNodes.set(MObjectHandle(node("transform", "gone")), "gone");
    exporter.pathNodes.set(MDagPath(), made);
    exporter.instancerPaths.set(MDagPath(), Node());
    exporter.dagRecords.findOrInsert(shape).smoothLevel = 2;
    exporter.instancerNodes.findOrInsert("|inst").push_back(made);
    exporter.fullExport = true;

    // A scale of -1.0 leaves the choice to Rara's unit, which is why the other scene ends with
    // 0.01 as well. Binding the scene that is already bound must not drop any mapping, or the next
    // update would create its nodes a second time.
    ASSERT_EQ(exporter.setScene(exporter.scene, -1.0), MS::kSuccess);
    EXPECT_EQ(exporter.lookupNode(shape).impl(), made.impl());
    EXPECT_EQ(exporter.removedNodes.size(), 1u);
    EXPECT_EQ(exporter.pathNodes.size(), 1u);
    EXPECT_EQ(exporter.dagRecords.findOrEmpty(shape).smoothLevel, 2);
    EXPECT_TRUE(exporter.fullExport);

    const uint64_t defs = exporter.scene.defCount();
    Scene other;
    ASSERT_TRUE(other.loadDefs());
    const uint64_t otherDefs = other.defCount();
    ASSERT_EQ(exporter.setScene(other, -1.0), MS::kSuccess);
    EXPECT_EQ(exporter.scene.impl(), other.impl());
    EXPECT_TRUE(exporter.handleNodes.empty());
    EXPECT_TRUE(exporter.removedNodes.empty());
    EXPECT_TRUE(exporter.pathNodes.empty());
    EXPECT_TRUE(exporter.instancerPaths.empty());
    EXPECT_TRUE(exporter.dagRecords.empty());
    // Looking up a missing record gives a default one, with a smooth level of 0.
    EXPECT_EQ(exporter.dagRecords.findOrEmpty(shape).smoothLevel, 0);
    // Unlike the maps above, the instancer lists outlast the change of scene.
    EXPECT_EQ(exporter.instancerNodes.findOrEmpty("|inst").size(), 1u);
    EXPECT_FALSE(exporter.fullExport);
    // a scene that has definitions is not given them again
    EXPECT_EQ(other.defCount(), otherDefs);
    EXPECT_EQ(defs, otherDefs);
    EXPECT_NEAR(worldXform(other)(1, 2), 0.01, 1e-15);
    EXPECT_TRUE(exporter.lookupNode(shape).isNull());
}

TEST_F(ExporterTest, MappingKeepsTheFirstNodeAndRestoringReplacesIt) {
    Exporter exporter;
    const MObjectHandle lamp(node("transform", "lamp"));
    const Node first = exporter.scene.createNode("color", "first");
    const Node second = exporter.scene.createNode("color", "second");
    exporter.mapHandle(lamp, first);
    exporter.mapHandle(lamp, second);
    EXPECT_EQ(exporter.lookupNode(lamp).impl(), first.impl());
    // An empty handle is not stored, so the size stays at 1 and looking it up gives a null node.
    exporter.mapHandle(MObjectHandle(), second);
    EXPECT_EQ(exporter.handleNodes.size(), 1u);
    EXPECT_TRUE(exporter.lookupNode(MObjectHandle()).isNull());

    // nothing recorded as removed: nothing changes
    EXPECT_TRUE(exporter.restoreMappedNode(lamp).isNull());
    EXPECT_EQ(exporter.lookupNode(lamp).impl(), first.impl());

    exporter.scene.enableUndo();  // what interactive rendering removes stays restorable
    ASSERT_TRUE(exporter.scene.removeNode(second));
    // The record ties the handle to the name of the removed node. Restoring finds the node by that
    // name, maps the handle to it in place of the first node and drops the record.
    exporter.removedNodes.set(lamp, "second");
    const Node restored = exporter.restoreMappedNode(lamp);
    ASSERT_TRUE(restored);
    EXPECT_STREQ(restored.name().buf(), "second");
    EXPECT_EQ(exporter.lookupNode(lamp).impl(), restored.impl());
    EXPECT_TRUE(exporter.removedNodes.empty());

    // a name the scene cannot restore leaves the record
    exporter.removedNodes.set(lamp, "never");
    EXPECT_TRUE(exporter.restoreMappedNode(lamp).isNull());
    EXPECT_EQ(exporter.removedNodes.size(), 1u);
    // The failed attempt must not disturb the mapping that is in place.
    EXPECT_EQ(exporter.lookupNode(lamp).impl(), restored.impl());
}

TEST_F(ExporterTest, TwoLiveNodesWithOneHashCodeGetTwoEngineNodes) {
    Exporter exporter;
    const MObject a = node("transform", "a");
    const MObject b = node("transform", "b");
    // Equal hash codes put both handles into one bucket, so only comparing the objects themselves
    // can tell them apart. A map going by the hash alone would hand b the node of a.
    rara_host::shareHashCode(a, b);
    ASSERT_EQ(MObjectHandle(a).hashCode(), MObjectHandle(b).hashCode());
    const Node na = exporter.nodeFor(MObjectHandle(a), "color");
    const Node nb = exporter.nodeFor(MObjectHandle(b), "color");
    ASSERT_TRUE(na && nb);
    EXPECT_NE(na.impl(), nb.impl());
    EXPECT_EQ(exporter.lookupNode(MObjectHandle(a)).impl(), na.impl());
    EXPECT_EQ(exporter.lookupNode(MObjectHandle(b)).impl(), nb.impl());
    EXPECT_EQ(exporter.findNode("|b").impl(), nb.impl());
}

TEST(NodeMap, EraseKeepsTheOrderOfABucketAndSetReplacesInPlace) {
    // keys 1, 257, 513 and 769 share bucket 1
    struct Key {
        uint64_t h = 0;
        uint64_t hash() const { return h; }
    };
    NodeMap<Key, int> map;
    for (int i = 0; i < 4; ++i) map.set(Key{1u + 256u * i}, i);
    // Replaces the value 1 where it stands. Once key 1 is erased, the bucket reads 10, 2, 3 from
    // front to back.
    map.set(Key{257}, 10);
    ASSERT_TRUE(map.erase(Key{1}));
    EXPECT_FALSE(map.erase(Key{1}));
    const auto& bucket = map.bucket(1);
    ASSERT_EQ(bucket.size(), 3u);
    EXPECT_EQ(bucket[0].value, 10);
    EXPECT_EQ(bucket[1].value, 2);
    EXPECT_EQ(bucket[2].value, 3);
    // The missing key is added with a zero value, which brings the three remaining entries to
    // four.
    EXPECT_EQ(map.findOrInsert(Key{2}), 0);
    EXPECT_EQ(map.size(), 4u);
    map.clear();
    EXPECT_TRUE(map.empty());
}

TEST_F(ExporterTest, DefinitionsThatCannotBeLoadedFailTheResetWithClearedMaps) {
    Exporter exporter;
    exporter.mapHandle(MObjectHandle(node("transform", "kept")), exporter.scene.createNode("xform"));
    // a scene that cannot take the built-in definitions
    exporter.scene = static_cast<hl::korvel_sdk::interfaces::IScene*>(nullptr);
    lines.clear();
    EXPECT_EQ(exporter.loadNodeDefinitions(1.0), MS::kFailure);
    EXPECT_EQ(logged(hl::LogType::Error, "Failed to load embedded node definitions."), 1);
    // The maps are emptied even though the load fails, so no handle still leads to a node of the
    // former scene.
    EXPECT_TRUE(exporter.handleNodes.empty());
    // The scale passed in replaces the 0.01 from the constructor despite the failure.
    EXPECT_DOUBLE_EQ(exporter.unitScale, 1.0);
}
