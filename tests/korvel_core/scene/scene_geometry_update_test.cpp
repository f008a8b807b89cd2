/*
 * Checks how a scene turns placed nodes into ray-traceable shapes, grass and light materials. The
 * fixture holds an SDK scene and the core scene that reads it. Each test sets inputs on a node
 * under the world, then runs an update that first creates the node's intersector and then fills it
 * from the node, in that order, because the second step looks up what the first registered. The
 * results are read from the scene's node-keyed maps, from the material handed back and from the
 * log. The list of built nodes outlives single updates and stands for one pass until a test clears
 * it.
 */
#include <gtest/gtest.h>

#include <string>

#include "../geometry/sdk_meshes.h"
#include "../runtime/log_capture.h"
#include "korvel/core/geometry/bevel_box_surface.h"
#include "korvel/core/geometry/curve_set.h"
#include "korvel/core/geometry/cylinder_surface.h"
#include "korvel/core/geometry/disk_surface.h"
#include "korvel/core/geometry/mesh.h"
#include "korvel/core/geometry/polygonal_surface.h"
#include "korvel/core/geometry/quad_surface.h"
#include "korvel/core/geometry/sphere_surface.h"
#include "korvel/core/lights/emitter_area.h"
#include "korvel/core/scene/scene.h"
#include "sdk_scene_util.h"

namespace {

using namespace hl::korvel;
using hl::korvel_sdk::Path;
using korvel_test::AttrType;
using korvel_test::Node;

// Leaves placed under the world of a scene with the built-in nodes, updated one path at a time.
class GeometryUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sdk.loadDefs(""));
        scene.renderScene = sdk;
    }
    // Uses EXPECT and not ASSERT because a gtest ASSERT returns without a value and so cannot
    // stand in a function that returns a Node. A failure is recorded and the test goes on with the
    // handle it got.
    Node place(const char* type, const char* name) {
        Node n = sdk.createNode(type, name);
        EXPECT_FALSE(n.isNull()) << type;
        EXPECT_TRUE(n.parentTo(sdk.world(true))) << type;
        return n;
    }
    // Gives one path only. A node with several parents has several, so the mesh test asks for them
    // itself and passes a path to update.
    Path pathTo(const Node& n) { return sdk.firstPathTo(n); }
    // createIntersector, then updateGeometry; the leaf's intersector.
    template <class T = Intersector>
    T* update(const Path& path, Material** material = nullptr) {
        // Reset on each call, so after several updates ok tells only about the last one.
        ok = true;
        scene.createIntersector(path.leaf(), built, ok);
        // Starts at null so that a material seen afterwards comes from this call. A material
        // passed in would be kept, which is why the test for that case calls updateGeometry
        // directly.
        Material* m = nullptr;
        EXPECT_TRUE(scene.updateGeometry(path, built, m, ok)) << path.path().buf();
        if (material) *material = m;
        // The map is keyed by the leaf node, not by the path. The result is null both when no
        // intersector is registered and when it is of another class, so a single null check in a
        // test covers presence and type.
        const auto* entry = scene.intersectorsByNode.find(path.leaf());
        return entry ? dynamic_cast<T*>(entry->value) : nullptr;
    }
    template <class T = Intersector>
    T* update(const Node& leaf, Material** material = nullptr) {
        return update<T>(pathTo(leaf), material);
    }

    hl::korvel_sdk::Scene sdk;
    Scene scene;
    // Identities of the nodes whose geometry was built in the current pass. A mesh found here is
    // not built again, so a test that edits a mesh and wants the change picked up has to clear
    // this first.
    hl::ds::Vector<uint64_t> built;
    bool ok = true;
};

// Inputs must be set before update, since the surface takes its values at that moment. Each shape
// is also asked for by its concrete class, so a node type mapped to the wrong surface fails at the
// null check.
TEST_F(GeometryUpdate, AnalyticShapes) {
    Node disk = place("disk", "disk");
    ASSERT_TRUE(disk["radius"].setReal(2));
    auto* d = update<DiskSurface>(disk);
    ASSERT_NE(d, nullptr);
    EXPECT_FLOAT_EQ(d->radius, 2);
    // Compares the underlying node objects, so a surface pointing at another node with equal
    // values would fail.
    EXPECT_EQ(d->node.impl(), disk.impl());

    Node cylinder = place("cylinder", "cylinder");
    ASSERT_TRUE(cylinder["radius"].setReal(0.25));
    ASSERT_TRUE(cylinder["height"].setReal(3));
    auto* c = update<CylinderSurface>(cylinder);
    ASSERT_NE(c, nullptr);
    EXPECT_FLOAT_EQ(c->radius, 0.25f);
    EXPECT_FLOAT_EQ(c->height, 3);

    Node sphere = place("sphere", "sphere");
    ASSERT_TRUE(sphere["radius"].setReal(1.5));
    auto* s = update<SphereSurface>(sphere);
    ASSERT_NE(s, nullptr);
    EXPECT_FLOAT_EQ(s->radius, 1.5f);
    // The bounds have to follow the radius: with radius 1.5 the box reaches 1.5 along x.
    EXPECT_FLOAT_EQ(s->bounds.max.x, 1.5f);

    // Two sides span no polygon, so the angle step is 0 while the side count is still kept as 2.
    // Six sides give a full turn over 6, about 1.0472 radians.
    for (auto [sides, step] : {std::pair<int64_t, float>{2, 0.0f}, {6, 6.2831855f / 6}}) {
        Node polygon = place("polygon", ("polygon" + std::to_string(sides)).c_str());
        ASSERT_TRUE(polygon["sides"].setInt(sides));
        auto* p = update<PolygonalSurface>(polygon);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->sides, uint32_t(sides));
        EXPECT_EQ(p->angleStep, step) << sides;
    }
    EXPECT_TRUE(ok);
}

// The spelling of the mode strings varies in case on purpose. The first string selects mode 0, 1
// or 2 for on, rounding only and off, and the second sets relative to 1 or 0.
TEST_F(GeometryUpdate, BoxModesIgnoreCase) {
    struct Case {
        const char* topFace;
        const char* rounding;
        int32_t mode, relative;
    } cases[] = {
        {"on", "relative", 0, 1},
        {"ROUNDINGonly", "absolute", 1, 0},
        {"Off", "Relative", 2, 1},
    };
    int k = 0;
    for (const Case& c : cases) {
        // The counter gives each case its own node, box0 to box2, so no setting carries over from
        // the case before.
        Node box = place("box", ("box" + std::to_string(k++)).c_str());
        ASSERT_TRUE(box["sizeX"].setReal(2));
        ASSERT_TRUE(box["topFace"].setString(c.topFace)) << c.topFace;
        ASSERT_TRUE(box["rounding"].setString(c.rounding)) << c.rounding;
        auto* b = update<BevelBoxSurface>(box);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->topFaceMode, c.mode) << c.topFace;
        EXPECT_EQ(b->relative, c.relative) << c.rounding;
        EXPECT_FLOAT_EQ(b->size[0], 2) << c.topFace;
    }
}

TEST_F(GeometryUpdate, SizesOfZeroBecomeOneThousandth) {
    Node plane = place("plane", "plane");
    Node light = place("areaLight", "light");
    // The loop works on copies of the handles, which still refer to the same nodes, so the sizes
    // set here are the ones the updates below read.
    for (const Node& n : {plane, light}) {
        ASSERT_TRUE(n["sizeX"].setReal(0));
        ASSERT_TRUE(n["sizeY"].setReal(4));
    }
    auto* quad = update<QuadSurface>(plane);
    auto* lightQuad = update<QuadSurface>(light);
    // Only the zero side is raised, to 0.001; the side of 4 passes through unchanged. The plane
    // and the area light in its default shape must follow the same rule.
    for (QuadSurface* q : {quad, lightQuad}) {
        ASSERT_NE(q, nullptr);
        EXPECT_FLOAT_EQ(q->sizeX, 0.001f);
        EXPECT_FLOAT_EQ(q->sizeY, 4);
    }
}

// One light is switched from shape to shape, so each update must also replace the surface
// registered for the node by one of the new class. An old surface left in the map would fail the
// cast in update.
TEST_F(GeometryUpdate, AreaLightShapes) {
    Node light = place("areaLight", "light");
    ASSERT_TRUE(light["sizeX"].setReal(2));
    ASSERT_TRUE(light["sizeY"].setReal(3));
    ASSERT_TRUE(light["shape"].setString("disk"));
    auto* disk = update<DiskSurface>(light);
    ASSERT_NE(disk, nullptr);
    EXPECT_FLOAT_EQ(disk->radius, 1);  // half the smaller side
    ASSERT_TRUE(light["shape"].setString("polygon"));
    ASSERT_TRUE(light["sides"].setInt(5));
    auto* polygon = update<PolygonalSurface>(light);
    ASSERT_NE(polygon, nullptr);
    // The polygon takes its radius by the same rule as the disk: the sides are 2 and 3, so half of
    // 2 gives 1.
    EXPECT_FLOAT_EQ(polygon->radius, 1);
    EXPECT_EQ(polygon->angleStep, 6.2831855f / 5);
}

// An area light without a material of its own gets an emitter node named after it with the suffix
// _e, for example lamp0_e. The energy is 48 in all three cases, so the output mode changes the
// unit and not the energy, and its spelling is matched without regard to case.
TEST_F(GeometryUpdate, AreaLightEmitter) {
    struct Case {
        const char* output;
        const char* unit;
    } cases[] = {{"scaleByArea", "lux"}, {"SCALEBYAREA", "lux"}, {"absolute", "lumen"}};
    int k = 0;
    for (const Case& c : cases) {
        const std::string name = "lamp" + std::to_string(k++);
        Node light = place("areaLight", name.c_str());
        ASSERT_TRUE(light["intensity"].setReal(2));
        ASSERT_TRUE(light["multiplier"].setReal(3));
        ASSERT_TRUE(light["falloff"].setString("linear"));
        ASSERT_TRUE(light["color"].setRgba({0.25, 0.5, 1, 1}));
        ASSERT_TRUE(light["output"].setString(c.output)) << c.output;
        Material* material = nullptr;
        update(light, &material);
        const Node emitter = sdk.findNode((name + "_e").c_str());
        ASSERT_FALSE(emitter.isNull()) << c.output;
        EXPECT_EQ(emitter.type(), hl::String("emitter"));
        EXPECT_DOUBLE_EQ(emitter["energy"].asReal(), 48);
        EXPECT_EQ(emitter["unit"].asString(), hl::String(c.unit)) << c.output;
        EXPECT_EQ(emitter["falloff"].asString(), hl::String("linear"));
        EXPECT_DOUBLE_EQ(emitter["color"].asRgba().g, 0.5);
        ASSERT_NE(material, nullptr);
        // createMaterial returns the existing object for a node that already has one, so here it
        // serves as a lookup: the material handed back must be the one registered for the emitter
        // node.
        EXPECT_EQ(material, scene.createMaterial(emitter));
        EXPECT_NE(dynamic_cast<EmitterArea*>(material), nullptr);

        // Found again, not made again.
        const uint64_t nodes = sdk.nodeCount();
        Material* again = nullptr;
        update(light, &again);
        EXPECT_EQ(sdk.nodeCount(), nodes);
        EXPECT_EQ(again, material);
    }
}

// The steps are run by hand because the update helper always starts from a null material, and this
// case needs one passed in. A material already present must come back unchanged, and no lamp_e
// node may appear.
TEST_F(GeometryUpdate, AreaLightWithEmitterMaterialMakesNoEmitter) {
    Node light = place("areaLight", "lamp");
    Node own = sdk.createNode("emitter", "glow");
    Material* material = scene.createMaterial(own);
    ok = true;
    scene.createIntersector(light, built, ok);
    Material* kept = material;
    ASSERT_TRUE(scene.updateGeometry(pathTo(light), built, kept, ok));
    EXPECT_EQ(kept, material);
    EXPECT_TRUE(sdk.findNode("lamp_e").isNull());
}

// The names lamp_e and lamp_e1 are both taken by nodes that are not the light's emitter, so the
// search has to go on to lamp_e2 and leave the other two untouched.
TEST_F(GeometryUpdate, UserNodeNamedLikeTheEmitterKeepsItsValues) {
    Node light = place("areaLight", "lamp");
    Node user = sdk.createNode("lambert", "lamp_e");
    ASSERT_TRUE(user["reflectance"].setRgba({0.1, 0.2, 0.3, 1}));
    Node taken = sdk.createNode("conductor", "lamp_e1");  // the next name is taken too
    korvel_test::LogCapture log;
    Material* material = nullptr;
    update(light, &material);
    // The second update must find lamp_e2 again. Making another emitter or warning once more would
    // break the checks below.
    update(light, &material);
    EXPECT_DOUBLE_EQ(user["reflectance"].asRgba().g, 0.2);
    EXPECT_EQ(user.type(), hl::String("lambert"));
    // A conductor that had been written to as if it were the emitter would now carry an energy
    // input.
    EXPECT_FALSE(taken.hasInput(hl::String("energy")));
    const Node emitter = sdk.findNode("lamp_e2");
    ASSERT_FALSE(emitter.isNull());
    EXPECT_EQ(emitter.type(), hl::String("emitter"));
    EXPECT_EQ(material, scene.createMaterial(emitter));
    int warnings = 0;
    for (const auto& m : log.messages()) warnings += m.type == hl::LogType::Warning;
    EXPECT_EQ(warnings, 1);
}

TEST_F(GeometryUpdate, Lights) {
    // A scene scale of 2 along z halves a spot light's radius; 0 gives the smallest radius.
    Node world = sdk.world(true);
    // The scale has to be in place before the spot lights are updated, because it goes into their
    // radius: 3 / 2 = 1.5. A radius of 0 would stay 0 after scaling, so it is raised to 0.000001.
    ASSERT_TRUE(korvel_test::stepMember(world, "xform", AttrType::Mat4)
                    .setMat4(korvel_test::frameMatrix({1, 0, 0}, {0, 1, 0}, {0, 0, 2}, {0, 0, 0})));
    struct Case {
        double radius;
        float expected;
    } spots[] = {{3, 1.5f}, {0, 0.000001f}};
    int k = 0;
    for (const Case& c : spots) {
        Node spot = place("spotLight", ("spot" + std::to_string(k++)).c_str());
        ASSERT_TRUE(spot["radius"].setReal(c.radius));
        Material* material = nullptr;
        auto* disk = update<DiskSurface>(spot, &material);
        ASSERT_NE(disk, nullptr);
        EXPECT_FLOAT_EQ(disk->radius, c.expected);
        // Here the light node itself owns the material; no separate emitter node stands between
        // them as with an area light.
        EXPECT_EQ(material, scene.createMaterial(spot));
    }
    for (const char* type : {"pointLight", "iesLight", "directionalLight"}) {
        Node light = place(type, type);
        Material* material = nullptr;
        update(light, &material);
        ASSERT_NE(material, nullptr) << type;
        EXPECT_EQ(material, scene.createMaterial(light)) << type;
    }
    EXPECT_TRUE(ok);
}

// The return value and ok are separate signals. A missing intersector returns false and leaves ok
// true, while an unknown type returns true and sets ok to false.
TEST_F(GeometryUpdate, MissingIntersectorAndUnknownType) {
    Node sun = place("sun", "sun");
    Material* material = nullptr;
    // Captures from before createIntersector, so the count of one below also shows that creating
    // nothing for a sun is silent.
    korvel_test::LogCapture log;
    ok = true;
    scene.createIntersector(sun, built, ok);
    EXPECT_FALSE(scene.updateGeometry(pathTo(sun), built, material, ok));
    EXPECT_TRUE(ok);
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_EQ(log.messages()[0].text, "Intersector for node sun not found.");

    // A node that got a shape by other means but has no row of its own.
    Node odd = place("camera", "odd");
    // Registers a shape by hand to get past the missing intersector check, so that the update
    // reaches the choice by node type and fails there.
    scene.intersectorsByNode.set(odd, scene.newDiskSurface());
    EXPECT_TRUE(scene.updateGeometry(pathTo(odd), built, material, ok));
    EXPECT_FALSE(ok);
    EXPECT_EQ(log.messages().back().text, "Unknown procedural type: camera");
}

// The mesh hangs under two transforms, so it has two paths but one intersector and needs one build
// per pass.
TEST_F(GeometryUpdate, MeshBuiltOncePerPass) {
    korvel_test::CubeMesh cube;
    Node mesh = cube.make(sdk, "cube", false);
    Node a = place("xform", "a");
    Node b = place("xform", "b");
    ASSERT_TRUE(mesh.parentTo(a));
    ASSERT_TRUE(mesh.parentTo(b));
    const hl::korvel_sdk::PathVector paths = sdk.pathsTo(mesh);
    ASSERT_EQ(paths.size(), 2u);
    auto* m = update<Mesh>(paths[0]);
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(m->valid);
    EXPECT_FLOAT_EQ(m->bounds.max.x, 1);

    // The second path of the pass does not build again, a new pass does.
    std::vector<korvel_test::Floats3> bigger = cube.points;
    // Only x is doubled, so the bound in x tells an old build (1) from a new one (2).
    for (auto& p : bigger) p[0] *= 2;
    ASSERT_TRUE(
        korvel_test::setArray(korvel_test::stepBuffer(korvel_test::meshStep(mesh, 0), "points"),
                              hl::DataType::Pos3f, bigger));
    Material* material = nullptr;
    ASSERT_TRUE(scene.updateGeometry(paths[1], built, material, ok));
    EXPECT_FLOAT_EQ(m->bounds.max.x, 1);
    // Two paths were updated but there is one entry, since the list holds node identities and not
    // paths.
    EXPECT_EQ(built.size(), 1u);
    built.clear();
    ASSERT_TRUE(scene.updateGeometry(paths[1], built, material, ok));
    EXPECT_FLOAT_EQ(m->bounds.max.x, 2);

    // A height grid takes the mesh row, not the plane row.
    Node terrain = place("terrain", "terrain");
    update(terrain);
    // Being listed as built is what shows that the terrain went through the mesh build.
    EXPECT_TRUE(built.contains(nodeIdentity(terrain)));
}

TEST_F(GeometryUpdate, GrassGrowsOnlyOnUsableTriangleMeshes) {
    korvel_test::CubeMesh cube;
    Node mesh = cube.make(sdk, "cube", false);
    ASSERT_TRUE(mesh.parentTo(sdk.world(true)));
    Node grass = sdk.createNode("grass", "grass");
    ASSERT_TRUE(grass["density"].setUInt(100));
    ASSERT_TRUE(mesh["grass"].setNode(grass));
    update<Mesh>(mesh);
    // The map is keyed by the mesh that carries the grass, not by the grass node, which two meshes
    // share later in this test.
    const auto* entry = scene.grassByNode.find(mesh);
    ASSERT_NE(entry, nullptr);
    Grass* blades = entry->value;
    ASSERT_NE(blades, nullptr);
    EXPECT_GT(blades->curveStarts.size, 0u);

    // Rendered as a box, the mesh loses its grass and the grass its intersector.
    ASSERT_TRUE(mesh["renderAs"].setString("box"));
    // Starts a new pass; otherwise the mesh would still count as built.
    built.clear();
    update<Mesh>(mesh);
    EXPECT_EQ(scene.grassByNode.find(mesh), nullptr);
    // Compares addresses only and never follows blades, whose object may be gone once the grass
    // was removed.
    for (const Intersector* x : scene.list(ShapeList::GrassSets)) EXPECT_NE(x, blades);

    // A mesh left without usable geometry grows nothing.
    Node other = cube.make(sdk, "other", false);
    ASSERT_TRUE(other.parentTo(sdk.world(true)));
    ASSERT_TRUE(other["grass"].setNode(grass));
    ok = true;
    auto* m = static_cast<Mesh*>(scene.createIntersector(other, built, ok));
    ASSERT_NE(m, nullptr);
    built.push_back(nodeIdentity(other));  // built in this pass already, and not valid
    // With the node listed as built, the update does not rebuild the mesh, so valid stays 0 when
    // the grass step looks at it. The update still succeeds; it just adds no grass.
    m->valid = 0;
    Material* material = nullptr;
    EXPECT_TRUE(scene.updateGeometry(pathTo(other), built, material, ok));
    EXPECT_EQ(scene.grassByNode.find(other), nullptr);
}

}  // namespace
