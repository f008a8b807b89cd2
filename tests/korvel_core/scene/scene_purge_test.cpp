/*
 * Checks how a scene drops shapes that are no longer usable, and how it widens boxes that have no
 * thickness. The fixture places disks as instances in a small SDK scene. The tests then purge or
 * remove intersectors and look at what shares their bookkeeping: the main intersector list, the
 * per-class list, the instances and the lookup maps. These must stay in step, because an
 * intersector stores its own position and an instance its own id, and both shift when earlier
 * entries go.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "korvel/core/geometry/disk_surface.h"
#include "korvel/core/geometry/ground_surface.h"
#include "korvel/core/scene/scene.h"

namespace {

using namespace hl::korvel;
using hl::korvel_sdk::Node;

class ScenePurge : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sdk.loadDefs(""));
        Node top = sdk.createNode("xform", "top");
        Node leaf = sdk.createNode("sphere", "ball");
        ASSERT_TRUE(leaf.parentTo(top));
        path = top.firstPathTo(leaf);
        scene.renderScene = sdk;
        // With this flag set, addInstance would append on every call; cleared, it goes by the key,
        // as in a scene that has already been built once.
        scene.freshBuild = 0;
    }
    Instance* place(Intersector* x, uint64_t key) {
        Instance* inst = scene.addInstance(path, key, x, -1, nullptr, nullptr, true, true);
        // The map entry is set by hand so that the purge has something to clean: dropping an
        // instance must drop its key too.
        scene.instancesByKey.set(key, inst);
        return inst;
    }
    hl::korvel_sdk::Scene sdk;
    hl::korvel_sdk::Path path;
    Scene scene;
};

TEST_F(ScenePurge, InvalidOrUnplacedIntersectorsGoWithTheirInstances) {
    DiskSurface* kept = scene.newDiskSurface();
    DiskSurface* invalid = scene.newDiskSurface();
    DiskSurface* unplaced = scene.newDiskSurface();
    DiskSurface* last = scene.newDiskSurface();
    Node n1 = sdk.createNode("disk", "n1");
    Node n2 = sdk.createNode("disk", "n2");
    invalid->node = n1;
    unplaced->node = n2;
    scene.intersectorsByNode.set(NodeKey(n1), invalid);
    scene.intersectorsByNode.set(NodeKey(n2), unplaced);
    // One disk is placed but invalid and the other is valid but has no instance, so each meets a
    // single ground for removal.
    invalid->valid = 0;
    place(kept, 1);
    place(invalid, 2);
    Instance* tail = place(last, 3);

    bool invalidPlaced = false;
    EXPECT_EQ(scene.purgeUnusedIntersectors(invalidPlaced), 2u);
    EXPECT_TRUE(invalidPlaced);
    ASSERT_EQ(scene.intersectors.size, 4u);
    EXPECT_EQ(scene.intersectors[2], kept);
    EXPECT_EQ(scene.intersectors[3], last);
    // Slots 0 and 1 are reserved and null here, so the check starts at 2. The last disk moved from
    // index 5 to 3, and its stored index must follow.
    for (uint64_t i = 2; i < scene.intersectors.size; ++i)
        EXPECT_EQ(scene.intersectors[i]->index, static_cast<int32_t>(i));
    const Vector<Intersector*>& disks = scene.list(ShapeList::DiskSurfaces);
    ASSERT_EQ(disks.size, 2u);
    EXPECT_EQ(disks[1], last);
    ASSERT_EQ(scene.instances.size, 12u);
    // Instances start after ten reserved slots, so the three placements got ids 10, 11 and 12.
    // Losing the middle one moves the tail from 12 to 11.
    EXPECT_EQ(scene.instances[11], tail);
    EXPECT_EQ(tail->id, 11u);
    EXPECT_FALSE(scene.instancesByKey.contains(2));
    EXPECT_TRUE(scene.instancesByKey.contains(3));
    EXPECT_EQ(scene.intersectorsByNode.size(), 0u);

    // Everything placed by valid instances: nothing to do, the flag is left alone.
    bool untouched = false;
    EXPECT_EQ(scene.purgeUnusedIntersectors(untouched), 0u);
    EXPECT_FALSE(untouched);
}

TEST_F(ScenePurge, ReservedIntersectorsAreNeverRemoved) {
    GroundSurface* ground = new GroundSurface();
    scene.intersectors[0] = ground;  // the scene owns it
    place(ground, 5);
    Vector<Intersector*> gone;
    gone.push_back(ground);
    // Slot 0 is reserved, so nothing is removed and the instance at 10 stays, yet the list passed
    // in is still emptied.
    EXPECT_EQ(scene.removeIntersectors(gone), 0u);
    EXPECT_EQ(gone.data, nullptr);
    ASSERT_EQ(scene.instances.size, 11u);
    EXPECT_EQ(scene.instances[10]->intersector, ground);
}

TEST_F(ScenePurge, GrassEntriesKeptOnlyForMeshesRenderedAsTriangles) {
    Node grass = sdk.createNode("grass", "g");
    Node kept = sdk.createNode("mesh", "kept");
    Node plain = sdk.createNode("mesh", "plain");  // no "renderAs": triangles
    Node other = sdk.createNode("mesh", "asSphere");
    Node bare = sdk.createNode("mesh", "bare");
    for (Node m : {kept, plain, other}) ASSERT_TRUE(m.input("grass").setNode(grass));
    ASSERT_TRUE(kept.createInput("renderAs", hl::korvel_sdk::AttrType::String).setString("Mesh"));
    ASSERT_TRUE(
        other.createInput("renderAs", hl::korvel_sdk::AttrType::String).setString("sphere"));
    // The stored values are all null, so only the mesh nodes' own inputs can decide which entries
    // survive. The bare mesh has no grass connected at all.
    for (Node m : {kept, plain, other, bare}) scene.grassByNode.set(NodeKey(m), nullptr);

    Vector<Intersector*> gone;
    // One real removal is requested, and the grass entries are checked as part of that call.
    gone.push_back(scene.newDiskSurface());
    EXPECT_EQ(scene.removeIntersectors(gone), 1u);
    EXPECT_TRUE(scene.grassByNode.contains(NodeKey(kept)));
    EXPECT_TRUE(scene.grassByNode.contains(NodeKey(plain)));
    EXPECT_FALSE(scene.grassByNode.contains(NodeKey(other)));
    EXPECT_FALSE(scene.grassByNode.contains(NodeKey(bare)));
}

TEST(InflateDegenerateBounds, FlatAndPointBoxes) {
    Aabbf flat{{-1, -1, 0}, {1, 1, 0}};
    inflateDegenerateBounds(flat);
    // Zero minus 1e-16 is exact in float, so equality can be tested. The x axis already has an
    // extent and keeps its bounds.
    EXPECT_EQ(flat.min.z, -1e-16f);
    EXPECT_EQ(flat.max.z, 1e-16f);
    EXPECT_EQ(flat.min.x, -1.0f);

    // Around 1 the neighbouring floats are about 1e-7 apart, so adding 1e-16 changes nothing and
    // the step has to grow until min and max differ.
    Aabbf high{{-1, -1, 1}, {1, 1, 1}};
    inflateDegenerateBounds(high);
    EXPECT_LT(high.min.z, high.max.z);
    EXPECT_LE(high.min.z, 1.0f);
    EXPECT_GE(high.max.z, 1.0f);
    EXPECT_LT(high.max.z - high.min.z, 1e-6f);  // stopped soon after the floats parted

    Aabbf point{{0, 0, 0}, {0, 0, 0}};
    inflateDegenerateBounds(point);
    for (int a = 0; a < 3; ++a) {
        EXPECT_EQ(point.min[a], -1e-16f) << a;
        EXPECT_EQ(point.max[a], 1e-16f) << a;
    }
}

}  // namespace
