/*
 * Builds a small SDK scene, runs the geometry pass over it and checks the instances that come out:
 * their slots, keys, transforms and materials. The suite loads the node definitions and writes a
 * referenced scene file once, and each test then works on its own clone. Tests change the SDK
 * scene, call pass() and compare placed() with what an earlier pass left, so the pointers held in
 * a saved list show whether instances were kept. The last test uses refreshTransforms() after a
 * pass, since it updates instances that must already exist.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "../geometry/sdk_meshes.h"
#include "../runtime/log_capture.h"
#include "korvel/core/geometry/curve_set.h"
#include "korvel/core/geometry/quad_surface.h"
#include "../support/value_nodes.h"
#include "korvel/core/scene/scene.h"
#include "korvel_sdk/impl/node.h"
#include "korvel_sdk/impl/value.h"
#include "sdk_scene_util.h"

namespace {

using namespace hl::korvel;
using hl::korvel_sdk::AttrType;
using hl::korvel_sdk::Node;
using hl::korvel_sdk::Path;
using hl::korvel_sdk::PathVector;
using hl::korvel_sdk::impl::hashCombine;

// A small scene through the whole pass: a camera, two cubes, an instancer of three elements
// over a cube with grass, a sphere, an area light and a reference to a file holding a sphere.
class GeometryPass : public ::testing::Test {
protected:
    // Runs once for the suite. The outcome goes into s_loaded, which SetUp asserts, so a failed
    // load or write stops each test at its start. The && chain also skips building and writing the
    // file when the definitions did not load.
    static void SetUpTestSuite() {
        s_defs = new hl::korvel_sdk::Scene();
        s_loaded = korvel_test::loadTestNodes(*s_defs);
        // mkdtemp overwrites the six X characters in place, so the template has to be a writable
        // string and not a literal.
        std::string tmpl = testing::TempDir() + "/geometryPassXXXXXX";
        s_file = std::string(mkdtemp(tmpl.data())) + "/referenced.ksa";
        hl::korvel_sdk::Scene content = s_defs->clone();
        s_loaded = s_loaded && content.createNode("sphere", "far").parentTo(content.world(true)) &&
                   content.write(hl::String(s_file.c_str()));
    }
    static void TearDownTestSuite() { delete s_defs; }

    void SetUp() override {
        ASSERT_TRUE(s_loaded);
        sdk = s_defs->clone();
        scene.definitionsScene = s_defs->clone();
        world = sdk.world(true);
        ASSERT_TRUE(sdk.createNode("camera", "eye").parentTo(world));
        const korvel_test::CubeMesh cube;
        for (const char* name : {"left", "right"}) {
            Node holder = sdk.createNode("xform", hl::String(name) + "Xform");
            ASSERT_TRUE(holder.parentTo(world));
            ASSERT_TRUE(cube.make(sdk, name, false).parentTo(holder));
        }
        spread = sdk.createNode("instancer", "spread");
        ASSERT_TRUE(spread.parentTo(world));
        std::vector<Mat4f> mats(3, Mat4f::identity());
        // The translation goes into row 3 here but is read back from column 3 of an instance's
        // transform. Element k sits at x = 3k, so the three are at 0, 3 and 6.
        for (int k = 0; k < 3; ++k) mats[k](3, 0) = float(3 * k);
        hl::BufRef b;
        b.ptr = mats.data();
        b.type = hl::DataType::Mat4f;
        b.count = mats.size();
        ASSERT_TRUE(korvel_test::stepMember(spread, "instances", AttrType::Buffer).setBuffer(b));
        lawn = cube.make(sdk, "lawn", false);
        ASSERT_TRUE(lawn.parentTo(spread));
        Node grass = sdk.createNode("grass", "blades");
        ASSERT_TRUE(grass["density"].setUInt(50));
        // The grass hangs on the mesh's input and is not parented into the world, so it has no
        // path of its own; its instances carry the lawn's path.
        ASSERT_TRUE(lawn["grass"].setNode(grass));
        ASSERT_TRUE(sdk.createNode("sphere", "ball").parentTo(world));
        Node panel = sdk.createNode("areaLight", "panel");
        ASSERT_TRUE(panel.parentTo(world));
        ASSERT_TRUE(panel["intensity"].setReal(2));
        ASSERT_TRUE(panel["multiplier"].setReal(3));
        ASSERT_TRUE(panel["output"].setString("scaleByArea"));
        ASSERT_TRUE(panel["sizeX"].setReal(0));
        Node reference = sdk.createNode("keReference", "ref");
        ASSERT_TRUE(reference.setPath(hl::String(s_file.c_str())));
        ASSERT_TRUE(reference.parentTo(world));
        scene.renderScene = sdk;
    }

    // The driver's share: the reference step, the visible paths, then the pass.
    bool pass() {
        // The order matters: the reference step comes first because the far sphere lives in a
        // separate scene, not among the paths of sdk, and has to be appended to the visible list
        // before the pass reads it.
        UpdateFlags flags;
        flags.geometry = true;
        scene.updateReferences(flags);
        scene.initReservedSlots();
        PathVector visible = sdk.paths(hl::String("geometry"), true);
        scene.appendReferenceGeometryPaths(visible);
        return scene.updateGeometries(flags, visible);
    }
    // Skips the ten reserved slots at the front. Call it after pass(), because the range needs at
    // least ten entries.
    std::vector<Instance*> placed() const {
        return std::vector<Instance*>(scene.instances.begin() + 10, scene.instances.end());
    }

    static inline hl::korvel_sdk::Scene* s_defs = nullptr;
    static inline bool s_loaded = false;
    static inline std::string s_file;
    hl::korvel_sdk::Scene sdk;
    Node world, spread, lawn;
    Scene scene;
};

TEST_F(GeometryPass, PlacesEveryPathAndKeepsItsInstancesOnTheNextPass) {
    ASSERT_TRUE(pass());
    EXPECT_EQ(scene.freshBuild, 0);
    // Two cubes, three lawn elements with their grass, the sphere, the light, the far sphere.
    const std::vector<Instance*> first = placed();
    ASSERT_EQ(first.size(), 11u);
    for (uint64_t i = 0; i < 10; ++i) EXPECT_EQ(scene.instances[i], nullptr);

    // The instancer's instances come in key order, each element's grass first.
    const Path lawnPath = sdk.firstPathTo(lawn);
    // Keys are built from hashes: element k of the lawn gets hashCombine(h, k), and its grass
    // combines that result with the grass node's hash g. Both parts stay the same between passes,
    // which is what lets an instance be found again.
    const uint64_t h = lawnPath.hash();
    const uint64_t g = lawn["grass"].asNode(false).hash();
    std::vector<uint64_t> lawnKeys;
    for (Instance* inst : first) {
        if (inst->path.path() == lawnPath.path()) lawnKeys.push_back(inst->key);
    }
    const std::vector<uint64_t> expected = {
        hashCombine(hashCombine(h, 0), g), hashCombine(h, 0), hashCombine(hashCombine(h, 1), g),
        hashCombine(h, 1), hashCombine(hashCombine(h, 2), g), hashCombine(h, 2)};
    EXPECT_EQ(lawnKeys, expected);
    for (Instance* inst : first) {
        if (inst->path.path() == lawnPath.path() && inst->instanceIndex == 2) {
            EXPECT_DOUBLE_EQ(inst->transform(0, 3), 6.0);
        }
    }

    // The area light's generated emitter, and the size of 0 raised to 0.001.
    Node emitter = sdk.findNode("panel_e");
    ASSERT_FALSE(emitter.isNull());
    EXPECT_DOUBLE_EQ(emitter["energy"].asReal(false), 48.0);
    EXPECT_EQ(emitter["unit"].asString(false), hl::String("lux"));
    const auto* panelShape = scene.intersectorsByNode.find(NodeKey(sdk.findNode("panel")));
    ASSERT_NE(panelShape, nullptr);
    EXPECT_FLOAT_EQ(static_cast<const QuadSurface*>(panelShape->value)->sizeX, 0.001f);
    // A path outside an instancer uses its plain hash as the key, with no element index combined
    // in.
    const Instance* lit =
        scene.instancesByKey.find(sdk.firstPathTo(sdk.findNode("panel")).hash())->value;
    // The light's instance wears the material made for the generated emitter node, not one looked
    // up under the panel itself.
    EXPECT_EQ(lit->material, scene.materialsByNode.find(NodeKey(emitter))->value);
    const Node referencedSphere = scene.referenceScenes[NodeKey(sdk.findNode("ref"))].findNode("far");
    int far = 0;
    for (Instance* inst : first) far += inst->path.leaf() == referencedSphere;
    EXPECT_EQ(far, 1);

    // A second pass over a changed world rebuilds in place: the same instances, same keys.
    world.setDirty(true);
    ASSERT_TRUE(pass());
    // Compares pointers and their order, so an instance that was replaced or moved to another slot
    // would fail here.
    EXPECT_EQ(placed(), first);
    for (Instance* inst : first) EXPECT_EQ(scene.instancesByKey.find(inst->key)->value, inst);
}

TEST_F(GeometryPass, AVanishedPathTakesItsInstancesAndGrassOnlyOutsideAFreshBuild) {
    ASSERT_TRUE(pass());
    ASSERT_EQ(placed().size(), 11u);

    // Right after render preparation nothing goes.
    ASSERT_TRUE(spread.unparentFrom(world));
    // With freshBuild at 1 the pass keeps instances whose path is gone, then sets the flag back to
    // 0, so the protection lasts for one pass.
    scene.freshBuild = 1;
    ASSERT_TRUE(pass());
    EXPECT_EQ(scene.freshBuild, 0);
    EXPECT_GE(placed().size(), 11u);

    scene.reset(true);
    scene.renderScene = sdk;
    scene.freshBuild = 1;
    ASSERT_TRUE(spread.parentTo(world));
    ASSERT_TRUE(pass());
    ASSERT_EQ(placed().size(), 11u);
    ASSERT_TRUE(spread.unparentFrom(world));
    // The pass before this one cleared freshBuild, so removal is active now.
    ASSERT_TRUE(pass());
    const std::vector<Instance*> left = placed();
    // The instancer accounted for six of the eleven, three lawn elements and three grass
    // instances, which leaves the two cubes, the ball, the light and the far sphere.
    EXPECT_EQ(left.size(), 5u);
    for (Instance* inst : left) EXPECT_FALSE(inst->path.contains(lawn));
    EXPECT_EQ(scene.instancesByKey.size(), 5u);
    // Ten reserved slots plus five instances: the list is closed up and keeps no holes.
    EXPECT_EQ(scene.instances.size, 15u);
}

TEST_F(GeometryPass, ACleanSceneIsLeftAloneAndBadPathsFailThePassOnly) {
    ASSERT_TRUE(pass());
    // Nothing changed in the SDK scene since: the pass returns at once (it would clear the
    // flag at its end).
    const hl::korvel_sdk::NodeVector nodes = sdk.nodes(hl::String(), false);
    for (uint64_t i = 0; i < nodes.size(); ++i) Node(nodes[i]).setDirty(false);
    ASSERT_FALSE(sdk.isDirty());
    // Serves as a probe: a pass that ran to its end would leave 0 here.
    scene.freshBuild = 1;
    UpdateFlags flags;
    EXPECT_TRUE(scene.updateGeometries(flags, sdk.paths(hl::String("geometry"), true)));
    EXPECT_EQ(scene.freshBuild, 1);
    scene.freshBuild = 0;

    // A mesh without a name, placed twice: one error per path, the pass fails, every other
    // path is still placed.
    Node nameless = korvel_test::CubeMesh().make(sdk, "nameless", false);
    ASSERT_TRUE(nameless.parentTo(world));
    // The second parent gives the mesh a second path, one directly under the world and one through
    // leftXform, hence the two errors counted below.
    ASSERT_TRUE(nameless.parentTo(sdk.findNode("leftXform")));
    static_cast<hl::korvel_sdk::impl::Node*>(nameless.impl())->rename(hl::String());
    korvel_test::LogCapture log;
    world.setDirty(true);
    EXPECT_FALSE(pass());
    EXPECT_EQ(placed().size(), 11u);
    int reported = 0;
    for (const auto& m : log.messages())
        reported += m.text.find("The scene contains an unnamed piece of geometry.") == 0;
    EXPECT_EQ(reported, 2);
}

TEST_F(GeometryPass, ANewOverrideMaterialReachesUnchangedPaths) {
    ASSERT_TRUE(pass());
    const hl::korvel_sdk::NodeVector nodes = sdk.nodes(hl::String(), false);
    // Clearing the flags first means the ball itself has no change pending, so its new material
    // can only come from the override.
    for (uint64_t i = 0; i < nodes.size(); ++i) Node(nodes[i]).setDirty(false);
    Node plain = sdk.createNode("lambert", "plain");
    ASSERT_TRUE(sdk.settings(true)["overrideMaterial"].set(plain));
    ASSERT_TRUE(pass());
    ASSERT_TRUE(scene.overrideSlot.valid);
    const Material* override = scene.materials[uint64_t(scene.overrideSlot.index)];
    const Path ballPath = sdk.firstPathTo(sdk.findNode("ball"));
    Instance* ball = scene.instancesByKey.find(ballPath.hash())->value;
    EXPECT_EQ(ball->material, override);
    EXPECT_NE(ball->renderFlags & kMaterialFound, 0u);
}

TEST_F(GeometryPass, TransformRefreshMovesInstancesInPlace) {
    ASSERT_TRUE(pass());
    const std::vector<Instance*> first = placed();

    // Moving the instancer moves its three elements and their grass; nothing is made or lost.
    korvel_test::stepMember(spread, "xform", AttrType::Mat4)
        .setMat4(korvel_test::frameMatrix({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 5}));
    ASSERT_TRUE(scene.refreshTransforms());
    EXPECT_EQ(placed(), first);
    const Path lawnPath = sdk.firstPathTo(lawn);
    int moved = 0;
    for (Instance* inst : first) {
        if (inst->path.path() != lawnPath.path()) continue;
        // The instancer's move along z combines with each element's own offset: element 2 ends at
        // x = 6, z = 5.
        EXPECT_DOUBLE_EQ(inst->transform(2, 3), 5.0);
        EXPECT_DOUBLE_EQ(inst->transform(0, 3), 3.0 * double(inst->instanceIndex));
        ++moved;
    }
    // Three elements, each with a mesh and a grass instance on the same path.
    EXPECT_EQ(moved, 6);

    // An instancer that shrank: the element past the new count keeps its transform.
    std::vector<Mat4f> one(1, Mat4f::identity());
    hl::BufRef b;
    b.ptr = one.data();
    b.type = hl::DataType::Mat4f;
    b.count = 1;
    ASSERT_TRUE(korvel_test::stepMember(spread, "instances", AttrType::Buffer).setBuffer(b));
    ASSERT_TRUE(scene.refreshTransforms());
    for (Instance* inst : first) {
        if (inst->path.path() == lawnPath.path() && inst->instanceIndex == 2) {
            // Only index 0 still has a matrix, so element 2 stays at x = 3 * 2 = 6 from before.
            EXPECT_DOUBLE_EQ(inst->transform(0, 3), 6.0);
        }
    }

    // A directional light cannot be moved in place: the full pass must run.
    ASSERT_TRUE(sdk.createNode("directionalLight", "beam").parentTo(world));
    // The pass brings the new light into the scene first; the refresh then answers false to ask
    // for a full pass.
    pass();
    EXPECT_FALSE(scene.refreshTransforms());
}

}  // namespace
