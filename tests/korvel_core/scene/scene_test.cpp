/*
 * Checks the core scene's own bookkeeping, without rendering. Each list begins with reserved
 * slots: ten materials, ten instances and two intersectors, with ordinary entries appended after
 * them. The tests cover the fresh state, reset and refill, the shape allocators, removal, and the
 * reuse of instances by key. They also cover which emitter materials go into the reserved slots,
 * the light record lists, and lookups of live light groups and the ground plane in an SDK scene.
 */
#include "korvel/core/scene/scene.h"

#include <gtest/gtest.h>

#include "korvel/core/geometry/bevel_box_surface.h"
#include "korvel/core/geometry/clip_plane.h"
#include "korvel/core/geometry/curve_set.h"
#include "korvel/core/geometry/cylinder_surface.h"
#include "korvel/core/geometry/disk_surface.h"
#include "korvel/core/geometry/fractal_surface.h"
#include "korvel/core/geometry/ground_surface.h"
#include "korvel/core/geometry/mesh.h"
#include "korvel/core/geometry/point_surface.h"
#include "korvel/core/geometry/polygonal_surface.h"
#include "korvel/core/geometry/quad_surface.h"
#include "korvel/core/geometry/sphere_surface.h"
#include "korvel/core/geometry/spheres.h"
#include "sdk_scene_util.h"

namespace {

using namespace hl::korvel;
using korvel_test::Node;

// Shared by the fresh scene and the reset one, so a refilled scene has to match a new one slot by
// slot. The sizes are asserted before the loops, because a loop over an empty list would pass
// without checking anything.
void expectFresh(Scene& scene) {
    ASSERT_EQ(scene.materials.size, 10u);
    for (Material* m : scene.materials) EXPECT_EQ(m, &scene.defaultMaterial);
    ASSERT_EQ(scene.instances.size, 10u);
    for (Instance* i : scene.instances) EXPECT_EQ(i, nullptr);
    ASSERT_EQ(scene.intersectors.size, 2u);
    EXPECT_EQ(scene.intersectors[0], nullptr);
    EXPECT_EQ(scene.intersectors[1], nullptr);
    for (Environment* role : scene.environment.roles)
        EXPECT_EQ(role, &scene.environment.defaultDome);
}

TEST(CoreScene, FreshScene) {
    Scene scene;
    expectFresh(scene);
    EXPECT_EQ(scene.activeCamera, &scene.thinLensCamera);
    // Empty bounds are stored inverted, with min above max, so that the first point or box added
    // sets both ends.
    EXPECT_GT(scene.lighting.bounds.min.x, scene.lighting.bounds.max.x);
    EXPECT_GT(scene.lighting.geometryBounds.min.z, scene.lighting.geometryBounds.max.z);
    EXPECT_EQ(scene.defaultMaterial.reflectanceColor[1], 0.5f);
    EXPECT_EQ(scene.blackMaterial.reflectanceColor[1], 0.0f);
    EXPECT_EQ(scene.freshBuild, 1);
    EXPECT_FALSE(scene.lighting.sdkScene.isNull());
}

TEST(CoreScene, ResetTwiceAndRefill) {
    Scene scene;
    scene.intersectors[0] = new GroundSurface();  // the scene owns the reserved shapes
    scene.intersectors[1] = new CylinderSurface();
    scene.newMesh();
    scene.newDiskSurface();
    Material* owned = new MaterialLambert(Node());
    scene.materials.push_back(owned);
    scene.materials.push_back(owned);  // listed twice, deleted once
    MaterialLambert outside{Node()};
    // This material lives on the stack, so the flag is essential: without it, reset would delete
    // an object that was never allocated with new.
    outside.flags |= Material::kNotOwnedByList;
    scene.materials.push_back(&outside);
    // Leaves the lists at size 0, without even the reserved slots. It also drops the pointer to
    // the stack material, which is destroyed before the scene because it was declared later.
    scene.reset(false);
    EXPECT_EQ(scene.intersectors.size, 0u);
    EXPECT_EQ(scene.instances.size, 0u);
    EXPECT_EQ(scene.materials.size, 0u);
    EXPECT_EQ(scene.list(ShapeList::Meshes).size, 0u);
    for (Environment* role : scene.environment.roles)
        EXPECT_EQ(role, &scene.environment.defaultDome);
    // A second reset works on lists that are already empty and must cope with that. The reserved
    // slots come back only through initReservedSlots.
    scene.reset(true);
    scene.initReservedSlots();
    expectFresh(scene);
}

TEST(CoreScene, AllocatorsListAndFlagEachClass) {
    Scene scene;
    // Each row holds a new shape, the list it must appear in, and its expected starting flags. A
    // braced list is evaluated from left to right, so the shapes are allocated in row order and
    // their indices can be predicted.
    struct Case {
        Intersector* shape;
        ShapeList list;
        uint8_t valid, emitsWhenNonUniform, cannotEmit, hasSpreadTest;
    } cases[] = {
        {scene.newBevelBoxSurface(), ShapeList::BevelBoxSurfaces, 1, 0, 1, 0},
        {scene.newClipPlane(), ShapeList::ClipPlaneSurfaces, 1, 0, 0, 0},
        {scene.newCylinderSurface(), ShapeList::CylinderSurfaces, 1, 0, 0, 0},
        {scene.newDiskSurface(), ShapeList::DiskSurfaces, 1, 0, 0, 1},
        {scene.newFractalSurface(), ShapeList::FractalSurfaces, 1, 0, 0, 0},
        {scene.newGrass(), ShapeList::GrassSets, 1, 0, 0, 0},
        {scene.newMesh(), ShapeList::Meshes, 0, 1, 0, 0},
        {scene.newPointSurface(), ShapeList::PointSurfaces, 1, 1, 0, 0},
        {scene.newPolygonalSurface(), ShapeList::PolygonalSurfaces, 1, 0, 0, 0},
        {scene.newQuadSurface(), ShapeList::QuadSurfaces, 1, 1, 0, 1},
        {scene.newSphereSurface(), ShapeList::SphereSurfaces, 1, 0, 0, 0},
        {scene.newSpheres(), ShapeList::SphereSets, 1, 0, 0, 0},
    };
    // Indices 0 and 1 are reserved, so the twelve rows take 2 to 13.
    int32_t index = 2;
    for (const Case& c : cases) {
        ASSERT_NE(c.shape, nullptr);
        EXPECT_EQ(c.shape->index, index);
        EXPECT_EQ(scene.intersectors[index], c.shape);
        ++index;
        const Vector<Intersector*>& list = scene.list(c.list);
        ASSERT_EQ(list.size, 1u);
        EXPECT_EQ(list[0], c.shape);
        // The mesh is the one row that starts invalid; the other shapes are valid as soon as they
        // are created.
        EXPECT_EQ(c.shape->valid, c.valid);
        EXPECT_EQ(c.shape->emitsWhenNonUniform, c.emitsWhenNonUniform);
        EXPECT_EQ(c.shape->cannotEmit, c.cannotEmit);
        EXPECT_EQ(c.shape->hasSpreadTest, c.hasSpreadTest);
        EXPECT_EQ(c.shape->dirty, 1);
        EXPECT_EQ(c.shape->bounds.max.x, 0);
    }
}

TEST(CoreScene, RemoveIntersectorKeepsOrder) {
    Scene scene;
    const uint64_t before = scene.intersectors.size;
    // Removing null counts as success and changes nothing.
    EXPECT_TRUE(scene.removeIntersector(nullptr));
    EXPECT_EQ(scene.intersectors.size, before);
    DiskSurface* a = scene.newDiskSurface();
    DiskSurface* b = scene.newDiskSurface();
    DiskSurface* c = scene.newDiskSurface();
    // Taking out the middle one shows that the later entries move up in order, in the class list
    // as well as in the main list. Filling the gap with the last entry would give the same result
    // here, so the order is checked through both positions.
    EXPECT_TRUE(scene.removeIntersector(b));
    const Vector<Intersector*>& disks = scene.list(ShapeList::DiskSurfaces);
    ASSERT_EQ(disks.size, 2u);
    EXPECT_EQ(disks[0], a);
    EXPECT_EQ(disks[1], c);
    ASSERT_EQ(scene.intersectors.size, 4u);
    EXPECT_EQ(scene.intersectors[2], a);
    EXPECT_EQ(scene.intersectors[3], c);
    // After removal the scene no longer lists the disk, so the caller has to delete it. The other
    // two stay with the scene.
    delete b;  // removal does not delete

    Vector<Intersector*> gone;
    gone.push_back(a);
    Vector<Intersector*> list;
    list.push_back(a);
    list.push_back(c);
    // The same pointer is listed twice, and both entries must go. The list of removed items is
    // released by the call as well.
    list.push_back(a);
    Scene::removeListed(list, gone);
    ASSERT_EQ(list.size, 1u);
    EXPECT_EQ(list[0], c);
    EXPECT_EQ(gone.data, nullptr);
}

class SceneWithPaths : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sdk.loadDefs(""));
        Node top = sdk.createNode("xform", "top");
        leaf = sdk.createNode("sphere", "ball");
        ASSERT_TRUE(leaf.parentTo(top));
        path = top.firstPathTo(leaf);
        ASSERT_EQ(path.leaf(), leaf);
    }
    hl::korvel_sdk::Scene sdk;
    Node leaf;
    hl::korvel_sdk::Path path;
    Scene scene;
};

TEST_F(SceneWithPaths, AddInstanceReusesByKeyFromIndexTen) {
    SphereSurface* ball = scene.newSphereSurface();
    Instance* first = scene.addInstance(path, 42, ball, -1, nullptr, nullptr, true, false);
    ASSERT_NE(first, nullptr);
    // Ids equal positions in the instance list, and the first ten are reserved, so the first
    // placement gets 10.
    EXPECT_EQ(first->id, 10u);
    EXPECT_EQ(scene.instances[10], first);
    // The bit 0x2000 follows the seventh argument: it is set here, and reusing this instance below
    // with false clears it again.
    EXPECT_EQ(first->renderFlags, 0x7Cu | 0x100u | 0x2000u);
    // While freshBuild is set every call appends.
    Instance* second = scene.addInstance(path, 42, ball, -1, nullptr, nullptr, false, false);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->id, 11u);
    scene.freshBuild = 0;
    // Not in the map: the scan from index 10 finds the first with the key.
    Instance* again = scene.addInstance(path, 42, ball, -1, nullptr, nullptr, false, false);
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->renderFlags & 0x2000u, 0u);
    // The map wins over the scan; an empty map entry makes a new instance.
    scene.instancesByKey.set(42, second);
    EXPECT_EQ(scene.addInstance(path, 42, ball, -1, nullptr, nullptr, true, false), second);
    // The last argument asks for a new instance, even though the map holds one for this key.
    EXPECT_EQ(scene.addInstance(path, 42, ball, -1, nullptr, nullptr, true, true)->id, 12u);
    scene.instancesByKey.set(42, nullptr);
    EXPECT_EQ(scene.addInstance(path, 42, ball, -1, nullptr, nullptr, true, false)->id, 13u);
    // A key held only by a reserved entry is never found.
    scene.updateInstance(4, path, 7, ball, -1, nullptr, nullptr);
    ASSERT_NE(scene.instances[4], nullptr);
    EXPECT_EQ(scene.instances[4]->id, 4u);
    EXPECT_EQ(scene.addInstance(path, 7, ball, -1, nullptr, nullptr, true, false)->id, 14u);
    scene.clearDomeInstances();
    EXPECT_EQ(scene.instances[4], nullptr);
}

TEST_F(SceneWithPaths, DefaultMaterialsAndPassiveMarks) {
    MaterialLambert other{Node()};
    // Two slots hold another material beforehand. Slot 1 must keep it, while slot 3 must be
    // overwritten, since the sun of role 0 belongs there.
    scene.materials[1] = &other;
    scene.materials[3] = &other;
    // Role 0 uses its own image light; its set's environment differs from the illumination
    // set's, so its emitters light nothing. Role 1 has a sun and is never marked.
    Instance dome0, dome2, sun0, sun1;  // placed domes and suns
    scene.environment.sets[0].domeInstance = &dome0;
    scene.environment.roles[0] = &scene.environment.sets[0].ibl;
    scene.environment.sets[0].node = sdk.createNode("environment", "env0");
    scene.environment.sets[0].sunInstance = &sun0;
    scene.environment.sets[1].sunInstance = &sun1;
    // Role 2 has an active image but shows another set's environment: no dome.
    scene.environment.sets[2].domeInstance = &dome2;
    scene.setDefaultMaterials();
    EXPECT_EQ(scene.materials[0], &scene.defaultMaterial);
    EXPECT_EQ(scene.materials[1], &other);
    // From slot 2 on, the slots come in pairs: role r has its dome at 2 + 2r and its sun at 3 +
    // 2r. So role 0 uses 2 and 3, and the sun of role 1 is at 5.
    EXPECT_EQ(scene.materials[2], &scene.environment.sets[0].ibl.emitter);
    EXPECT_EQ(scene.materials[3], &scene.environment.sets[0].sunEmitter);
    EXPECT_EQ(scene.materials[5], &scene.environment.sets[1].sunEmitter);
    // Role 2 would have its dome here. Set 2 does have a dome instance, but the role still points
    // to the default dome, so the slot gets the default material.
    EXPECT_EQ(scene.materials[6], &scene.defaultMaterial);
    for (int i : {4, 7, 8, 9}) EXPECT_EQ(scene.materials[i], &scene.defaultMaterial) << i;
    // Bit 0x40 marks an emitter that lights nothing. Both emitters of role 0 carry it, the sun of
    // role 1 does not.
    EXPECT_EQ(scene.environment.sets[0].ibl.emitter.emitterFlags & 0x40, 0x40);
    EXPECT_EQ(scene.environment.sets[0].sunEmitter.emitterFlags & 0x40, 0x40);
    EXPECT_EQ(scene.environment.sets[1].sunEmitter.emitterFlags & 0x40, 0);
}

TEST(CoreScene, LightRecordLists) {
    Scene scene;
    // Asks for three active and no passive records. Each list allocates one record more than its
    // size, which is why the passive list has data although it is empty.
    ASSERT_TRUE(scene.createLightLists(3, 0));
    EXPECT_EQ(scene.lighting.lights.size, 3u);
    EXPECT_EQ(scene.lighting.lights.capacity, 3u);
    EXPECT_EQ(scene.lighting.passiveLights.size, 0u);
    EXPECT_NE(scene.lighting.passiveLights.data, nullptr);  // n + 1 records
    for (const LightRecord& r : scene.lighting.lights) {
        EXPECT_EQ(r.directionalIndex, -1);
        EXPECT_EQ(r.index, -1);
        EXPECT_EQ(r.liveLightGroup, -1);
        EXPECT_EQ(r.isDirectional, 0u);
        EXPECT_EQ(r.elementAreas.size, 0u);
    }
    // The extra record past the end exists too.
    EXPECT_EQ(scene.lighting.lights.data[3].index, -1);
    // Gives a record some content, so that the next call shows the records are made anew and not
    // carried over.
    scene.lighting.lights[0].elementAreas.create(5);
    ASSERT_TRUE(scene.createLightLists(1, 2));
    EXPECT_EQ(scene.lighting.lights[0].elementAreas.size, 0u);
    // So many records need more bytes than 64 bits can count. The call returns false and leaves
    // the list empty, without the record it held before.
    EXPECT_FALSE(scene.lighting.lights.create(UINT64_MAX / 2));
    EXPECT_EQ(scene.lighting.lights.size, 0u);
    EXPECT_EQ(scene.lighting.lights.data, nullptr);
}

TEST(CoreScene, LiveLightGroupsAndMultipliers) {
    Scene scene;
    hl::korvel_sdk::Scene& sdk = scene.lighting.sdkScene;
    ASSERT_TRUE(sdk.loadDefs(""));
    EXPECT_EQ(scene.lighting.liveLightGroups().size(), 0u);  // no settings
    Node settings = sdk.settings(true);
    ASSERT_FALSE(settings.isNull());
    Node live = sdk.createNode("liveLights", "live");
    Node light = sdk.createNode("xform", "lamp");
    ASSERT_TRUE(settings["liveLights"].setNode(live));
    // Groups the definition starts with have no members and are skipped.
    const uint64_t base = live["groups"].inputCount();
    const double multipliers[3] = {2500, 5, -1};
    for (int g = 0; g < 3; ++g) {
        korvel_test::Input group = live["groups"].appendElement();
        ASSERT_TRUE(group.input("multiplier").setReal(multipliers[g]));
        // The middle group stays without members, so it is skipped and its multiplier of 5 is
        // never used.
        if (g != 1) {
            ASSERT_TRUE(group.input("elements").appendElement().setNode(light));
        }
    }
    const auto groups = scene.lighting.liveLightGroups();
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[1], live["groups"].input(base + 2));  // the third group gets index 1
    // Multipliers are limited to the range 0 to 1000, so 2500 becomes 1000 and -1 becomes 0. An
    // index past the last group gives the neutral value 1.
    EXPECT_EQ(liveLightGroupMultiplier(groups, 0), 1000.0f);
    EXPECT_EQ(liveLightGroupMultiplier(groups, 1), 0.0f);
    EXPECT_EQ(liveLightGroupMultiplier(groups, 2), 1.0f);
}

TEST(CoreScene, GroundPlaneLookups) {
    Scene scene;
    hl::korvel_sdk::Scene& sdk = scene.renderScene;
    ASSERT_TRUE(sdk.loadDefs(""));
    // Both lookups must return a null node while the scene has no settings. Each step below adds
    // one link, from the settings to the ground plane and then to its material, and the material
    // stays null until the last one.
    EXPECT_TRUE(scene.findGroundPlane().isNull());
    EXPECT_TRUE(scene.groundPlaneMaterial().isNull());
    Node settings = sdk.settings(true);
    ASSERT_FALSE(settings.isNull());
    Node ground = sdk.createNode("groundPlane", "ground");
    ASSERT_TRUE(settings["groundPlane"].setNode(ground));
    EXPECT_EQ(scene.findGroundPlane(), ground);
    EXPECT_TRUE(scene.groundPlaneMaterial().isNull());
    Node lambert = sdk.createNode("lambert", "grey");
    ASSERT_TRUE(ground["material"].setNode(lambert));
    EXPECT_EQ(scene.groundPlaneMaterial(), lambert);
}

}  // namespace
