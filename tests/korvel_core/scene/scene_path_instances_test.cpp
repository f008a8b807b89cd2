/*
 * Checks how a core scene turns a path to a mesh, sphere or light into placed instances: their
 * order, keys, transforms, materials, flags and failure results. The fixture clones a shared SDK
 * scene for each test, puts a leaf below a translated xform and registers an intersector for it,
 * and only then runs the placement. A set of stale keys travels through the calls and loses the
 * keys of instances that are still in use. Ten instance slots are taken before a path is placed,
 * so the first new instance sits at index 10.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvel/core/geometry/curve_set.h"
#include "korvel/core/geometry/mesh.h"
#include "korvel/core/geometry/sphere_surface.h"
#include "korvel/core/scene/scene.h"
#include "korvel_sdk/impl/value.h"
#include "sdk_scene_util.h"

namespace {

using namespace hl::korvel;
using hl::korvel_sdk::AttrType;
using hl::korvel_sdk::Node;
using hl::korvel_sdk::Path;
using hl::korvel_sdk::impl::hashCombine;
using korvel_test::frameMatrix;

// Captures stdout and stderr from construction on. Googletest allows one capturer per stream at a
// time, so a second Log may start only after text() has ended the first.
struct Log {
    Log() {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
    }
    // Ends both captures as it reads them, so call it exactly once per Log, after the code under
    // test has run.
    std::string text() {
        return testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    }
};

// world > top (moved by (1, 2, 3)) > [instancer "spread" >] leaf.
class PathInstances : public ::testing::Test {
protected:
    // Loads the definitions once for the whole suite; SetUp clones them, so nodes a test creates
    // do not reach the next test.
    static void SetUpTestSuite() {
        s_defs = new hl::korvel_sdk::Scene();
        ASSERT_TRUE(s_defs->loadDefs(""));
    }
    static void TearDownTestSuite() { delete s_defs; }

    void SetUp() override {
        sdk = s_defs->clone();
        top = sdk.createNode("xform", "top");
        ASSERT_TRUE(top.parentTo(sdk.world(true)));
        korvel_test::stepMember(top, "xform", AttrType::Mat4)
            .setMat4(frameMatrix({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 2, 3}));
        scene.renderScene = sdk;
        scene.freshBuild = 0;
    }

    // A leaf under `top`, or under an instancer of `elements` translations (k, 0, 0) below it.
    Path place(const char* type, const char* name, int elements = -1) {
        Node leaf = sdk.createNode(type, name);
        Node parent = top;
        // The default of -1 means no instancer at all, while 0 still creates one with an empty
        // buffer. With 3, the elements sit at x = 0, 1 and 2 relative to top.
        if (elements >= 0) {
            parent = sdk.createNode("instancer", "spread");
            EXPECT_TRUE(parent.parentTo(top));
            std::vector<Mat4f> mats(elements, Mat4f::identity());
            // SDK matrices keep the translation in row 3, unlike the core transforms checked
            // later, which keep it in column 3.
            for (int k = 0; k < elements; ++k) mats[k](3, 0) = float(k);
            hl::BufRef b;
            b.ptr = mats.data();
            b.type = hl::DataType::Mat4f;
            b.count = mats.size();
            EXPECT_TRUE(korvel_test::stepMember(parent, "instances", AttrType::Buffer).setBuffer(b));
        }
        EXPECT_TRUE(leaf.parentTo(parent));
        return top.firstPathTo(leaf);
    }
    // Builds the intersector that updatePathInstances later looks up for the leaf, so it must run
    // before placement. The local ok hides the fixture's member, so a build failure here does not
    // show in the pass result.
    Intersector* shapeOf(const Path& path) {
        hl::ds::Vector<uint64_t> built;
        bool ok = true;
        return scene.createIntersector(path.leaf(), built, ok);
    }
    // The Grass is registered under the leaf's key, not under the grass node's key. The grass node
    // must also be connected to the leaf, because its hash goes into the instance keys.
    Grass* giveGrass(const Path& path) {
        Node grass = sdk.createNode("grass", "lawn");
        EXPECT_TRUE(path.leaf().input("grass").set(grass));
        Grass* g = scene.newGrass();
        scene.grassByNode.set(NodeKey(path.leaf()), g);
        return g;
    }
    // Passes the fixture's ok by reference. A failed pass leaves it false, so a test that goes on
    // afterwards has to set it back to true.
    bool updateInstances(const Path& path, const MaterialElementMap* elements = nullptr) {
        return scene.updatePathInstances(path, stale, &scene.blackMaterial, elements, true, ok);
    }

    static inline hl::korvel_sdk::Scene* s_defs = nullptr;
    hl::korvel_sdk::Scene sdk;
    Node top;
    // Declared after sdk and top, so it is destroyed before them.
    Scene scene;
    StaleKeys stale;
    bool ok = true;
};

TEST_F(PathInstances, AnInstancerOverAMeshWithGrassPlacesEachElementAndItsGrass) {
    const Path path = place("mesh", "blades", 3);
    Intersector* mesh = shapeOf(path);
    Grass* grass = giveGrass(path);
    const uint64_t h = path.hash();
    const uint64_t g = path.leaf().input("grass").asNode(false).hash();
    // An element's key is the path hash combined with its index, and its grass key combines that
    // result with the grass node's hash. Keys are listed element first: entries 2 and 3 belong to
    // element 1 and its grass.
    const std::vector<uint64_t> expected = {
        hashCombine(h, 0), hashCombine(hashCombine(h, 0), g), hashCombine(h, 1),
        hashCombine(hashCombine(h, 1), g), hashCombine(h, 2), hashCombine(hashCombine(h, 2), g)};
    const hl::ds::Vector<uint64_t> keys = scene.instanceKeys(path);
    ASSERT_EQ(keys.size(), expected.size());
    for (uint64_t i = 0; i < keys.size(); ++i) EXPECT_EQ(keys[i], expected[i]) << i;

    for (uint64_t key : expected) stale.insert(key);
    // 77 belongs to no instance of this path, so it must survive while the six real keys are taken
    // off.
    stale.insert(77);
    ASSERT_TRUE(updateInstances(path));
    EXPECT_TRUE(ok);
    ASSERT_EQ(scene.instances.size, 16u);
    for (int k = 0; k < 3; ++k) {
        // Each element's grass comes first, then the element; both at the element's place.
        Instance* blades = scene.instances[10 + 2 * k];
        Instance* element = scene.instances[11 + 2 * k];
        EXPECT_EQ(blades->intersector, grass);
        EXPECT_EQ(element->intersector, mesh);
        // Instances and keys run in opposite order within a pair. For k = 1, instances[12] is the
        // grass with expected[3] and instances[13] is the mesh with expected[2].
        EXPECT_EQ(blades->key, expected[2 * k + 1]);
        EXPECT_EQ(element->key, expected[2 * k]);
        EXPECT_EQ(scene.instancesByKey.find(element->key)->value, element);
        EXPECT_EQ(scene.instancesByKey.find(blades->key)->value, blades);
        for (Instance* inst : {blades, element}) {
            EXPECT_EQ(inst->instanceIndex, k);
            EXPECT_EQ(inst->material, &scene.blackMaterial);
            // The xform's x of 1 adds to the element's offset k, so the three elements land at x =
            // 1, 2 and 3.
            EXPECT_DOUBLE_EQ(inst->transform(0, 3), 1.0 + k);  // core layout: translation in column 3
            EXPECT_DOUBLE_EQ(inst->transform(1, 3), 2.0);
            EXPECT_DOUBLE_EQ(inst->transform(2, 3), 3.0);
        }
    }
    EXPECT_EQ(stale, StaleKeys{77});

    // Placing again reuses every instance.
    ASSERT_TRUE(updateInstances(path));
    EXPECT_EQ(scene.instances.size, 16u);
}

TEST_F(PathInstances, GrassTakesItsOwnMaterialWhenItResolves) {
    const Path path = place("mesh", "turf");
    shapeOf(path);
    Grass* grass = giveGrass(path);
    Node green = sdk.createNode("lambert", "green");
    // The material hangs on the grass node, not on the mesh, so only the grass instance may pick
    // it up; the mesh keeps the material passed in.
    ASSERT_TRUE(path.leaf().input("grass").asNode(false).input("material").set(green));
    Material* greenMaterial = scene.createMaterial(green);
    ASSERT_NE(greenMaterial, nullptr);
    ASSERT_TRUE(updateInstances(path));
    ASSERT_EQ(scene.instances.size, 12u);
    EXPECT_EQ(scene.instances[10]->intersector, grass);
    EXPECT_EQ(scene.instances[10]->material, greenMaterial);
    EXPECT_EQ(scene.instances[11]->material, &scene.blackMaterial);
}

TEST_F(PathInstances, AnEmptyInstancerPlacesNothingQuietly) {
    // No intersector is built here. With zero elements, placement must succeed without reporting
    // the missing one.
    const Path path = place("sphere", "ball", 0);
    Log log;
    EXPECT_TRUE(updateInstances(path));
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(scene.instances.size, 10u);
    EXPECT_EQ(scene.instanceKeys(path).size(), 0u);
}

TEST_F(PathInstances, ADelegateMeshIsPlacedByItsBoxFrameOnlyWithoutAnInstancer) {
    for (int elements : {-1, 1}) {
        SCOPED_TRACE(elements);
        const Path path = place("mesh", elements < 0 ? "direct" : "copied", elements);
        auto* mesh = static_cast<Mesh*>(shapeOf(path));
        // The delegate settings are changed after the build and before placement, which is when
        // the box frame is applied. Directly placed, z is 3 + 10 = 13; under the instancer the
        // frame is left out and z stays 3.
        mesh->settings.renderAs = "Box";
        mesh->settings.boxFrame = frameMatrix({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 10});
        ASSERT_TRUE(updateInstances(path));
        const Instance* inst = scene.instances[scene.instances.size - 1];
        EXPECT_DOUBLE_EQ(inst->transform(2, 3), elements < 0 ? 13.0 : 3.0);
    }
}

TEST_F(PathInstances, LightsCarryTheMaterialFoundFlagAndNoElementMaterials) {
    const Path path = place("pointLight", "bulb");
    shapeOf(path);
    MaterialElementMap elements;
    // A non-empty element map is passed on purpose, to show that a light ignores it.
    elements[&scene.defaultMaterial].push_back(0);
    ASSERT_TRUE(scene.updatePathInstances(path, stale, &scene.blackMaterial, &elements, false, ok));
    const Instance* inst = scene.instances[10];
    EXPECT_EQ(inst->elementMaterials.size, 0u);
    EXPECT_NE(inst->renderFlags & kMaterialFound, 0u);
    EXPECT_DOUBLE_EQ(inst->transform(0, 3), 1.0);
}

TEST_F(PathInstances, FailuresKeepThePathDirtyOrFailThePass) {
    {
        // No intersector: reported, the path is tried again, the pass result stays.
        const Path path = place("sphere", "lost");
        Log log;
        EXPECT_FALSE(updateInstances(path));
        EXPECT_NE(log.text().find("Intersector for node lost not found."), std::string::npos);
        EXPECT_TRUE(ok);
    }
    {
        // A type that is neither a shape nor a light: reported, the pass fails, the path is done.
        const Path path = place("camera", "eye");
        // Registering a surface by hand gets the camera past the missing intersector check, so
        // placement reaches the check of the node type.
        scene.intersectorsByNode.set(NodeKey(path.leaf()), scene.newSphereSurface());
        Log log;
        EXPECT_TRUE(updateInstances(path));
        EXPECT_NE(log.text().find("Unknown procedural type: camera"), std::string::npos);
        EXPECT_FALSE(ok);
    }
    {
        // Without a material the list's first entry is used; without a list nothing is placed.
        const Path path = place("sphere", "plain");
        shapeOf(path);
        // The camera case left ok false; without this reset the last check of the block would
        // fail.
        ok = true;
        ASSERT_TRUE(scene.updatePathInstances(path, stale, nullptr, nullptr, false, ok));
        EXPECT_EQ(scene.instances[scene.instances.size - 1]->material, scene.materials[0]);
        // Empties the material list for the rest of the test, so this case has to come last.
        scene.materials.release();
        Log log;
        EXPECT_FALSE(scene.updatePathInstances(path, stale, nullptr, nullptr, false, ok));
        const std::string message = std::string("Cannot get material for ") +
                                    path.path().buf() + " as there are zero materials.";
        EXPECT_NE(log.text().find(message), std::string::npos);
        EXPECT_TRUE(ok);
    }
}

TEST_F(PathInstances, FlagRefreshTakesKeysOffTheStaleListAndKeepsTheMaterialBit) {
    const Path path = place("sphere", "ball");
    shapeOf(path);
    ASSERT_TRUE(scene.updatePathInstances(path, stale, &scene.blackMaterial, nullptr, false, ok));
    Instance* inst = scene.instances[10];
    // Flags and the changed mark are set by hand, so the values checked below can only come from
    // the refresh.
    inst->renderFlags = kMaterialFound | kPathVisible;
    inst->changed = 0;
    top.input("visibility").set("hidden");
    // Without an instancer the instance key is the bare path hash, with no element index combined
    // in. The unrelated key 5 has to stay.
    stale.insert(path.hash());
    stale.insert(5);

    EXPECT_TRUE(scene.refreshInstanceFlags(path, stale));
    EXPECT_EQ(inst->renderFlags, 0x7Cu | kMaterialFound);  // hidden now, the material bit kept
    EXPECT_EQ(inst->changed, 1);
    EXPECT_EQ(stale, StaleKeys{5});
    // An empty path has no instance to refresh, so the call returns false.
    EXPECT_FALSE(scene.refreshInstanceFlags(Path(), stale));
}

}  // namespace
