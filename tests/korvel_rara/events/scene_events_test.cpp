/*
 * Tests how host scene events become queued changes and how those reach the engine. Callbacks on
 * nodes fill the pendingChanges() queue and notify the active preview; a later tick applies the
 * queue to the shared engine scene. The first tests stop at the queue and the watched set, while
 * those built on IprTest render a small scene and look at engine nodes or image colours. Queue,
 * callbacks and engine are shared by all the tests, so the fixtures clear them before and after.
 * Scene content made before registerEvents() is picked up by its scan, later content by creation
 * callbacks.
 */
#include "events/scene_events.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "events/node_callbacks.h"
#include "events/pending_changes.h"
#include "korvel_sdk/scene_observer.h"
#include "node_info.h"
#include "renderer/active_preview.h"
#include "renderer/renderer_fixture.h"

using namespace hl::korvel_rara;
using rara_host::CommandAnswer;

namespace {

/// Counts what a preview would be handed.
class RecordingPreview : public PreviewTarget {
public:
    void attributeChanged(const PlugChange&) override { ++attributes; }
    void connectionMade(const PlugChange&) override { ++made; }
    void connectionBroken(const PlugChange&) override { ++broken; }
    void shadingGroupChanged(const MObjectHandle&) override { ++groups; }
    int attributes = 0, made = 0, broken = 0, groups = 0;
};

class SceneEventsTest : public renderer_test::SharedRendererTest {
protected:
    void SetUp() override {
        SharedRendererTest::SetUp();
        // The queue outlives a test, so leftovers from an earlier one would spoil the counts.
        clearPendingChanges();
    }
    void TearDown() override {
        // The preview is a member of this fixture: it is withdrawn first, so nothing reported
        // during the rest of the teardown can reach it. The queue is cleared after the callbacks
        // are gone, when they can no longer refill it.
        clearActivePreview(&preview);
        removeEvents();
        removeIprCallbacks();
        clearPendingChanges();
        SharedRendererTest::TearDown();
    }
    void registerKorvelType(const char* type) {
        const std::string name(type);
        // The lambda keeps its own copy of the name, as it may run after the caller's pointer has
        // gone. A type without an initialize function yields kFailure instead of a call through
        // null.
        registerType(type, [name] {
            const auto& info = nodes::nodeInfo(nodes::nodeInfos(), name.c_str());
            return info.initialize ? info.initialize() : MStatus(MS::kFailure);
        });
    }
    RecordingPreview preview;
};

}  // namespace

TEST_F(SceneEventsTest, RegisterThenRemoveLeavesNoCallback) {
    const MObject cube = dag("mesh", "boxShape", dag("transform", "box"));
    ASSERT_EQ(registerEvents(), MS::kSuccess);
    EXPECT_TRUE(eventsRegistered());
    // The transform and the mesh existed before the registration, so both were found by its scan.
    EXPECT_EQ(watchedNodeCount(), 2u);
    ASSERT_EQ(removeEvents(), MS::kSuccess);
    EXPECT_FALSE(eventsRegistered());
    EXPECT_EQ(watchedNodeCount(), 0u);
    EXPECT_EQ(apiErrors(), 0);
    // nothing of ours answers any more
    rara_host::sendSceneMessage(MSceneMessage::kBeforeSave);
    // A save with the events installed stamps the version through a fileInfo command. Finding none
    // shows that the save callback is gone too.
    for (const std::string& c : commandTexts()) EXPECT_EQ(c.find("fileInfo"), std::string::npos);
    (void)cube;
}

TEST_F(SceneEventsTest, OpeningASceneResetsTheEngineAndWatchesTheNewScene) {
    dag("mesh", "boxShape", dag("transform", "box"));
    ASSERT_EQ(registerEvents(), MS::kSuccess);
    // Gives the queue an entry from the old scene, which opening another must drop.
    queueDirtyNode(MObjectHandle(node("lambert", "lam")));
    const hl::korvel_sdk::Scene before = sharedScene();
    rara_host::sendSceneMessage(MSceneMessage::kBeforeOpen);
    // A different impl() means that the engine scene was replaced, not merely emptied.
    EXPECT_NE(sharedScene().impl(), before.impl());
    EXPECT_TRUE(pendingChanges().dirtyNodes.empty());
    EXPECT_EQ(watchedNodeCount(), 0u);

    // Answers the version query with a recorded version, so the opened scene counts as a current
    // one. The answer must be in place before the message is sent.
    rara_host::answer("fileInfo -q korvelVersion;", CommandAnswer::ofStrings({"20200620"}));
    rara_host::sendSceneMessage(MSceneMessage::kAfterOpen);
    EXPECT_EQ(watchedNodeCount(), 3u);  // the material, the transform and the mesh
    EXPECT_EQ(apiErrors(), 0);
}

TEST_F(SceneEventsTest, OldScenesScaleTheMapStrengthOnceAndSavesStampTheVersion) {
    registerKorvelType("korvelBumpMap");
    registerKorvelType("korvelNormalMap");
    const MObject bump = node("korvelBumpMap", "bump");
    const MObject normal = node("korvelNormalMap", "normal");
    ASSERT_EQ(plug(bump, "strength").setValue(2.0f), MS::kSuccess);
    ASSERT_EQ(plug(normal, "strength").setValue(5.0f), MS::kSuccess);

    // A failing query stands for a scene that has no version recorded, which is what marks it as
    // old.
    rara_host::answer("fileInfo -q korvelVersion;", CommandAnswer::failure());
    upgradeOldScene();
    // Old strengths are divided by 100: 2 becomes 0.02 and 5 becomes 0.05.
    EXPECT_FLOAT_EQ(plug(bump, "strength").asFloat(), 0.02f);
    EXPECT_FLOAT_EQ(plug(normal, "strength").asFloat(), 0.05f);

    // With a version recorded the upgrade must leave the values alone; scaling again would turn
    // 0.02 into 0.0002.
    rara_host::answer("fileInfo -q korvelVersion;", CommandAnswer::ofStrings({"20200620"}));
    upgradeOldScene();
    EXPECT_FLOAT_EQ(plug(bump, "strength").asFloat(), 0.02f);

    rara_host::answer("fileInfo korvelVersion 20200620", CommandAnswer::ok());
    // Called directly, since this test registers no events. The exact command text must then
    // appear once in the host's log.
    onBeforeSave(nullptr);
    const auto texts = commandTexts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "fileInfo korvelVersion 20200620"), 1);
}

TEST_F(SceneEventsTest, TheWatchedSetFollowsInstancesLayersAndIntermediates) {
    const MObject box = dag("transform", "box");
    const MObject shape = dag("mesh", "boxShape", box);
    const MObject hidden = dag("transform", "hidden");
    // Takes the transform out of the render layer, one of the reasons for which a DAG node is left
    // out of the watched set.
    rara_host::setInRenderLayer(hidden, false);
    const MObject ghost = dag("mesh", "ghostShape", box);
    ASSERT_EQ(rara_host::setIntermediate(ghost, true), MS::kSuccess);
    const MObject other = dag("transform", "other");
    ASSERT_EQ(rara_host::addParent(shape, other), MS::kSuccess);  // a second instance
    node("lambert", "lam");
    dag("pointLight", "bulbShape", box);

    std::vector<MObjectHandle> nodes;
    std::vector<MDagPath> paths;
    // Sorts the scene into two lists: DAG nodes come back as paths, the others as plain handles.
    collectWatchedNodes(nodes, paths);
    std::vector<std::string> names;
    for (const MDagPath& p : paths) names.push_back(p.fullPathName().asUTF8());
    EXPECT_NE(std::find(names.begin(), names.end(), "|box|boxShape"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "|box|bulbShape"), names.end());
    // The mesh has two paths, but the callbacks belong to the node, so the path of its first
    // instance is enough.
    EXPECT_EQ(std::find(names.begin(), names.end(), "|other|boxShape"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "|hidden"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "|box|ghostShape"), names.end());
    // DAG nodes don't appear here as well; otherwise the transforms and shapes would be counted
    // twice.
    EXPECT_EQ(nodes.size(), 1u);  // the lambert
}

TEST_F(SceneEventsTest, TheScanAtOpenWatchesWhatCreationWatches) {
    // A texture the exporter does not convert, typed as Rara's 2-D textures are.
    ASSERT_EQ(rara_host::addHostClass("ramp", static_cast<MFn::Type>(496),
                                      {static_cast<MFn::Type>(496)}, {}),
              MS::kSuccess);
    // Registered while the scene is empty, so what is watched afterwards came through the creation
    // callbacks and not through the scan.
    ASSERT_EQ(registerEvents(), MS::kSuccess);
    ASSERT_EQ(watchedNodeCount(), 0u);
    const MObject box = dag("transform", "box");
    dag("mesh", "boxShape", box);
    dag("pointLight", "bulbShape", box);
    node("lambert", "paint");
    node("file", "wood");
    node("place2dTexture", "placement");
    node("shadingEngine", "paintSG");
    node("ramp", "fade");
    node("unitConversion", "ignored");
    const size_t created = watchedNodeCount();
    // Box, its mesh, the light, paint, wood, placement, paintSG and fade make eight. The
    // unitConversion node is passed over.
    EXPECT_EQ(created, 8u);
    // the same scene, opened: the scan follows the same nodes
    ASSERT_EQ(removeEvents(), MS::kSuccess);
    ASSERT_EQ(watchedNodeCount(), 0u);
    ASSERT_EQ(registerEvents(), MS::kSuccess);
    // Comparing with `created` instead of a fixed number ties the scan to the creation callbacks:
    // a node type added to one and not to the other fails here.
    EXPECT_EQ(watchedNodeCount(), created);
    EXPECT_EQ(apiErrors(), 0);
}

TEST_F(SceneEventsTest, NodesSharingAHashCodeKeepTheirOwnCallbacks) {
    const MObject a = node("lambert", "a");
    const MObject b = node("lambert", "b");
    // Forces a hash collision, so the callbacks must be told apart by comparing the nodes
    // themselves and not just their codes.
    rara_host::shareHashCode(a, b);
    addNodeCallbacks(MObjectHandle(a));
    addNodeCallbacks(MObjectHandle(b));
    addNodeCallbacks(MObjectHandle(b));  // once per node
    EXPECT_EQ(watchedNodeCount(), 2u);

    setActivePreview(&preview);
    ASSERT_EQ(plug(b, "diffuse").setValue(0.5f), MS::kSuccess);
    // One report for one edit: the repeated addNodeCallbacks(b) didn't install a second set of
    // callbacks.
    EXPECT_EQ(preview.attributes, 1);
    // Removing a must not take b's callbacks along, though both are stored under the same code.
    // The next edit of b proves it by raising the count to 2.
    removeNodeCallbacks(MObjectHandle(a));
    EXPECT_EQ(watchedNodeCount(), 1u);
    ASSERT_EQ(plug(b, "diffuse").setValue(0.25f), MS::kSuccess);
    EXPECT_EQ(preview.attributes, 2);
    EXPECT_EQ(apiErrors(), 0);
}

TEST_F(SceneEventsTest, ConnectionsQueueOnceAndShadingEnginesGoToTheirGroups) {
    const MObject lam = node("lambert", "lam");
    const MObject file = node("file", "wood");
    const MObject sg = node("shadingEngine", "lamSG");
    // shading engines are not watched: their connections arrive from the material's side
    for (const MObject& n : {lam, file}) addNodeCallbacks(MObjectHandle(n));
    setActivePreview(&preview);

    ASSERT_EQ(connect(plug(file, "outColor"), plug(lam, "color")), MS::kSuccess);
    // Both ends are watched and both report the connection, yet one change is queued and the
    // preview is told once.
    EXPECT_EQ(pendingChanges().plugChanges.size(), 1u);
    EXPECT_EQ(preview.made, 1);
    MDGModifier mod;
    ASSERT_EQ(mod.disconnect(plug(file, "outColor"), plug(lam, "color")), MS::kSuccess);
    ASSERT_EQ(mod.doIt(), MS::kSuccess);
    ASSERT_EQ(pendingChanges().plugChanges.size(), 2u);
    // The break is appended after the earlier connection, which stays at index 0; the queue keeps
    // the order of events.
    EXPECT_EQ(pendingChanges().plugChanges[1].kind, PlugChange::ConnectionBroken);
    EXPECT_EQ(preview.broken, 1);

    ASSERT_EQ(connect(plug(lam, "outColor"), plug(sg, "surfaceShader")), MS::kSuccess);
    // A connection into a shading engine is queued as its group. The list of plug changes
    // therefore stays at 2, and the preview hears of a group and not of a connection.
    EXPECT_EQ(pendingChanges().shadingGroups.size(), 1u);
    EXPECT_EQ(pendingChanges().plugChanges.size(), 2u);
    EXPECT_EQ(preview.groups, 1);
}

TEST_F(SceneEventsTest, AnIesLightEditMarksItsNodeDirty) {
    registerKorvelType("korvelIesLight");
    const MObject ies = node("korvelIesLight", "ies1");
    addNodeCallbacks(MObjectHandle(ies));
    setActivePreview(&preview);
    ASSERT_EQ(plug(ies, "multiplier").setValue(3.0), MS::kSuccess);
    // For this light an attribute edit marks the whole node for export, so the plug change list
    // stays empty.
    ASSERT_EQ(pendingChanges().dirtyNodes.size(), 1u);
    EXPECT_TRUE(pendingChanges().dirtyNodes[0] == MObjectHandle(ies));
    EXPECT_TRUE(pendingChanges().plugChanges.empty());
}

namespace {

/// Counts the engine scene's event groups.
class GroupCounter : public hl::korvel_sdk::SceneObserver {
public:
    void onBeginEventGroup() override { ++groups; }
    // Atomic, so the count can be read from the test whichever thread the engine reports on.
    std::atomic<int> groups{0};
};

/// The mean colour of an image.
struct MeanColor {
    double r = 0, g = 0, b = 0;
};

/// The mean brightness and colour of the newest image, taken while its pixels are valid.
class Brightness : public hl::korvel_sdk::EngineObserver {
public:
    void onImage(hl::String, hl::korvel_sdk::Image image) override {
        const uint64_t n = image.width() * image.height();
        const hl::math::RgbT<float>* px = image.rgbf();
        // Skips images without such pixels and empty ones, where the division by n would give no
        // number. They don't count as images either, so a waiter goes on waiting.
        if (!px || n == 0) return;
        MeanColor sum;
        for (uint64_t i = 0; i < n; ++i) {
            sum.r += px[i].r;
            sum.g += px[i].g;
            sum.b += px[i].b;
        }
        // Taken after the sum, so the loop over the pixels doesn't hold up a waiting test. Colour
        // and count change together under it, which keeps a waiter from pairing a new count with
        // an old colour.
        std::lock_guard<std::mutex> lock(mutex);
        color = {sum.r / double(n), sum.g / double(n), sum.b / double(n)};
        ++images;
    }
    /// Waits generously for an image, counted from now, whose mean brightness passes the test.
    template <class F>
    bool waitFor(F&& test) {
        // Reduces the colour to the average of its three channels and leaves the waiting to
        // waitForColor.
        return waitForColor([&test](const MeanColor& c) { return test((c.r + c.g + c.b) / 3.0); });
    }
    /// The same for the image's mean colour.
    template <class F>
    bool waitForColor(F&& test) {
        int seen;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Remembers how many images there were at the call, so that one finished earlier,
            // before the change being tested, can't pass.
            seen = images;
        }
        // A steady clock, so changes of the system time don't matter. The limit is reached only on
        // failure; a passing test returns with the first image that fits.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (std::chrono::steady_clock::now() < deadline) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                // Looks at the newest image each time round. Images that come and go between two
                // looks are missed, so a test should describe a lasting state and not a passing
                // one.
                if (images > seen && test(color)) return true;
            }
            // Sleeps with the mutex free, so onImage() can store the next result.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

private:
    std::mutex mutex;
    MeanColor color;
    int images = 0;
};

/// A camera, a lit quad and a point light rendered in the shared engine's interactive mode,
/// with the scene events installed.
class IprTest : public SceneEventsTest {
protected:
    void SetUp() override {
        SceneEventsTest::SetUp();
        ASSERT_EQ(extendRaraNodes(), MS::kSuccess);
        ASSERT_EQ(rara_host::createRenderGlobals(32, 32), MS::kSuccess);
        const MObject cam = dag("transform", "cam");
        // The quad runs from -2 to 3 in both directions at z = 0, so its centre is (0.5, 0.5). The
        // camera at z = 4 and the lamp at z = 2 both sit in front of that point.
        rara_host::setTranslate(cam, 0.5, 0.5, 4);
        const MObject camShape = dag("camera", "camShape", cam);
        ASSERT_EQ(plug(camShape, "korvelEV").setValue(7.0f), MS::kSuccess);
        rara_host::setActiveViewCamera(dagPath("|cam|camShape"));
        rara_host::answer("korvelGetCurrentRenderCamera", CommandAnswer::ofString("|cam|camShape"));
        const MObject quad = dag("mesh", "quadShape", dag("transform", "quad"));
        rara_host::MeshArrays m;
        m.points = {-2, -2, 0, 3, -2, 0, 3, 3, 0, -2, 3, 0};
        m.counts = {4};
        m.vertexIds = {0, 1, 2, 3};
        ASSERT_EQ(rara_host::setMesh(quad, m), MS::kSuccess);
        // the light is in the scene before the callbacks, as in an opened scene
        const MObject lamp = dag("transform", "lamp");
        rara_host::setTranslate(lamp, 0.5, 0.5, 2);
        bulb = dag("pointLight", "bulbShape", lamp);
        // Lets a derived fixture add its nodes before the callbacks exist, so that they are found
        // by the scan. Called after the quad is complete, since some fixtures assign it a shading
        // group.
        buildOpenedScene(quad);
        ASSERT_EQ(registerEvents(), MS::kSuccess);
        // dim, far from white, and the lamp alone lights the quad: no dome, few samples
        ASSERT_EQ(plug(bulb, "intensity").setValue(0.0005f), MS::kSuccess);
        // Subscribed before the export starts the render, so that the first image isn't missed.
        sharedEngine().subscribe(&brightness);
        // The callback adjusts the engine scene as part of the export: it removes the environment,
        // leaving the lamp as the sole light, and limits the samples to 4 to keep the images
        // quick.
        ASSERT_TRUE(reExport(
            [](hl::korvel_sdk::Scene scene) {
                const hl::korvel_sdk::Node settings = scene.settings(false);
                settings["environment"] = hl::korvel_sdk::Node();
                settings["beautyPass"].asNode(false)["samplesLimit"].setReal(4.0);
                return true;
            },
            nullptr));
        ASSERT_TRUE(iprActive());
        // the last test resolution seen outlives a test: ten checks read 0 back into it
        rara_host::answer("optionVar -query renderViewTestResolution;", CommandAnswer::ofInt(0));
        // The test resolution isn't read at every check, so a single call wouldn't do.
        for (int i = 0; i < 10; ++i) applyPendingChanges();
        ASSERT_EQ(pendingChanges().lastTestResolution, 0);
        // Setup edits such as the light's intensity have queued changes of their own. The test
        // body starts from an empty queue, so its exact counts hold.
        clearPendingChanges();
    }
    void TearDown() override {
        // Both observers are members of the fixture, so they are taken off the shared engine and
        // scene before it is destroyed.
        sharedEngine().unsubscribe(&brightness);
        sharedScene().unsubscribe(&counter);
        SceneEventsTest::TearDown();
    }
    /// More of the scene that is there before the callbacks, as in an opened scene.
    virtual void buildOpenedScene(const MObject& /*quadShape*/) {}
    /// A triangle "leafShape" under "leaf", out of the camera's view.
    static MObject leafMesh() {
        const MObject transform = dag("transform", "leaf");
        // At x = 100 the leaf is far from what the camera sees. It is exported like any mesh but
        // doesn't affect the measured colours.
        rara_host::setTranslate(transform, 100, 0, 0);
        const MObject shape = dag("mesh", "leafShape", transform);
        rara_host::MeshArrays m;
        m.points = {0, 0, 0, 1, 0, 0, 1, 1, 0};
        m.counts = {3};
        m.vertexIds = {0, 1, 2};
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function
        // returning MObject can't do.
        EXPECT_EQ(rara_host::setMesh(shape, m), MS::kSuccess);
        return shape;
    }
    MObject bulb;
    Brightness brightness;
    GroupCounter counter;
};

}  // namespace

TEST_F(IprTest, ALightEditReachesTheEngineAsOneEventGroup) {
    double dim = 0;
    // Accepts whatever image comes next and keeps its mean as the reference for the brightening
    // below.
    ASSERT_TRUE(brightness.waitFor([&dim](double mean) {
        dim = mean;
        return true;
    }));
    const hl::korvel_sdk::Node exported = sharedScene().findNode("bulbShape");
    ASSERT_TRUE(exported);
    const double before = exported["intensity"].asReal(false);
    ASSERT_GT(before, 0.0);
    // Subscribed after the setup has exported the scene, so the counter sees the groups of this
    // edit alone.
    ASSERT_TRUE(sharedScene().subscribe(&counter));
    // Ten times the 0.0005 of the setup. The edit is queued at once, but the engine doesn't change
    // until the next tick.
    ASSERT_EQ(plug(bulb, "intensity").setValue(0.005f), MS::kSuccess);
    ASSERT_EQ(pendingChanges().dirtyNodes.size(), 1u);
    EXPECT_TRUE(pendingChanges().dirtyNodes[0] == MObjectHandle(bulb));
    rara_host::advance(0.034);
    // The whole edit arrives as a single event group, and applying it empties the queue.
    EXPECT_EQ(counter.groups.load(), 1);
    EXPECT_TRUE(pendingChanges().dirtyNodes.empty());
    // Looked up again by name, so the check doesn't rely on the node found before the edit still
    // being the one in use.
    const hl::korvel_sdk::Node light = sharedScene().findNode("bulbShape");
    ASSERT_TRUE(light);
    // The tolerance is relative: the host's value is a float, so the factor of ten isn't exact in
    // double precision.
    EXPECT_NEAR(light["intensity"].asReal(false), 10.0 * before, 1e-5 * before);
    // Asks for far less than the tenfold light, since the samples are few. The small constant
    // keeps the threshold above zero if the first image was black.
    EXPECT_TRUE(brightness.waitFor([dim](double mean) { return mean > dim * 1.5 + 1e-6; }))
        << "dim " << dim;
    // a tick with nothing pending opens no group
    rara_host::advance(0.034);
    EXPECT_EQ(counter.groups.load(), 1);
}

TEST_F(IprTest, TimeChangesMarkAllButGeometryAndTheTestResolutionReExportsTheCamera) {
    onTimeChanged(2.0, nullptr);
    // A copy, because the queue is cleared before the next part.
    const PendingChanges marked = pendingChanges();
    EXPECT_FALSE(marked.dirtyNodes.empty());
    // A mesh in the list would mean that its geometry is exported again for each change of time.
    for (const MObjectHandle& n : marked.dirtyNodes) EXPECT_FALSE(n.object().hasFn(MFn::kMesh));
    clearPendingChanges();

    rara_host::answer("optionVar -query renderViewTestResolution;", CommandAnswer::ofInt(2));
    // Makes sure that the value is really new; if it were already 2, the loop below would prove
    // nothing.
    ASSERT_NE(pendingChanges().lastTestResolution, 2);
    for (int i = 0; i < 10; ++i) applyPendingChanges();
    EXPECT_EQ(pendingChanges().lastTestResolution, 2);
    EXPECT_TRUE(pendingChanges().dirtyNodes.empty());  // the camera was applied
}

namespace {

/// The quad shaded by a lambert whose colour is a file texture, all in the opened scene.
class IprTextureTest : public IprTest {
protected:
    void buildOpenedScene(const MObject& quadShape) override {
        const MObject lambert = node("lambert", "paint");
        file = node("file", "wood");
        // Set before the connections and the registration, so the first export already has a file
        // name to convert.
        ASSERT_EQ(plug(file, "fileTextureName").setValue("/maps/oak.png"), MS::kSuccess);
        ASSERT_EQ(connect(plug(file, "outColor"), plug(lambert, "color")), MS::kSuccess);
        const MObject group = node("shadingEngine", "paintSG");
        ASSERT_EQ(connect(plug(lambert, "outColor"), plug(group, "surfaceShader")), MS::kSuccess);
        ASSERT_EQ(rara_host::assignShadingGroup(quadShape, group), MS::kSuccess);
    }
    MObject file;
};

}  // namespace

TEST_F(IprTextureTest, AnOpenedScenesFileTextureFollowsItsEdits) {
    // Gives an empty string when the engine has no such texture, so a missing node fails the
    // comparison instead of being read through.
    const auto engineFile = [] {
        const hl::korvel_sdk::Node texture = sharedScene().findNode("wood");
        return texture ? std::string(texture["file"].asString(false).buf()) : std::string();
    };
    // The host path "/maps/oak.png" reaches the engine as "oak". This confirms the starting point
    // before the edit to pine.
    ASSERT_EQ(engineFile(), "oak");
    ASSERT_EQ(plug(file, "fileTextureName").setValue("/maps/pine.png"), MS::kSuccess);
    rara_host::advance(0.034);
    EXPECT_EQ(engineFile(), "pine");
    EXPECT_EQ(apiErrors(), 0);
}

namespace {

/// The quad shaded red through ballSG and, out of view, a leaf shaded green through leafSG, all
/// in the opened scene; the host may report a connection's source end first or its
/// destination end first.
class IprSurfaceShaderTest : public IprTest, public ::testing::WithParamInterface<bool> {
protected:
    void buildOpenedScene(const MObject& quadShape) override {
        group = node("shadingEngine", "ballSG");
        ASSERT_EQ(connect(plug(lambert("red", 1, 0, 0), "outColor"), plug(group, "surfaceShader")),
                  MS::kSuccess);
        ASSERT_EQ(rara_host::assignShadingGroup(quadShape, group), MS::kSuccess);
        // The leaf keeps the green material in use, so the engine already holds it when the quad
        // is switched over.
        const MObject leaf = leafMesh();
        green = lambert("green", 0, 1, 0);
        const MObject leafGroup = node("shadingEngine", "leafSG");
        ASSERT_EQ(connect(plug(green, "outColor"), plug(leafGroup, "surfaceShader")), MS::kSuccess);
        ASSERT_EQ(rara_host::assignShadingGroup(leaf, leafGroup), MS::kSuccess);
        // Decides which end of a connection the host reports first. Set after the connections
        // above, so it governs the switches made in the test.
        rara_host::setSourceReportsFirst(GetParam());
    }
    static MObject lambert(const char* name, float r, float g, float b) {
        const MObject material = node("lambert", name);
        // Naming std::pair in the first entry fixes the element type for the braced ones after it.
        // The channels are set one by one: red is 1, 0, 0.
        for (const auto& [channel, value] : {std::pair("colorR", r), {"colorG", g}, {"colorB", b}})
            EXPECT_EQ(plug(material, channel).setValue(value), MS::kSuccess);
        return material;
    }
    /// Feeds ballSG's surfaceShader from another material and applies the change.
    void switchTo(const MObject& material) {
        MPlugArray fed;
        const MPlug shader = plug(group, "surfaceShader");
        // Asks for sources and not destinations, so fed[0] is the material output now driving the
        // group.
        ASSERT_TRUE(shader.connectedTo(fed, true, false));
        MDGModifier mod;
        ASSERT_EQ(mod.disconnect(fed[0], shader), MS::kSuccess);
        // The old connection is undone before the new one is made, so the host reports a break and
        // then a connection.
        ASSERT_EQ(mod.doIt(), MS::kSuccess);
        ASSERT_EQ(connect(plug(material, "outColor"), shader), MS::kSuccess);
        // the two reports queue the group, and no connection of their own
        const PendingChanges queued = pendingChanges();
        // The break and the new connection, whichever end reports first, come down to a single
        // entry for the group.
        EXPECT_EQ(queued.shadingGroups.size(), 1u);
        // A break may be listed here, but a connection made must not be, as the group's entry
        // already covers it.
        for (const PlugChange& change : queued.plugChanges)
            EXPECT_NE(change.kind, PlugChange::ConnectionMade) << change.plugName.buf();
        rara_host::advance(0.034);
    }
    /// Whether the quad's transform holds the material's engine node.
    static bool quadHolds(const MObject& material) {
        // The material hangs on the engine node of the quad's transform, so that node is looked up
        // by DAG path and the material by its handle.
        const hl::korvel_sdk::Node xform = sharedExporter().pathNode(dagPath("|quad"));
        const hl::korvel_sdk::Node engine = sharedExporter().lookupNode(MObjectHandle(material));
        // Compares the underlying objects. A missing node on either side counts as not held.
        return xform && engine && xform["material"].asNode(false).impl() == engine.impl();
    }
    MObject group, green;
};

}  // namespace

TEST_P(IprSurfaceShaderTest, AnotherMaterialOnTheGroupReachesTheRender) {
    // Waits until the red is really rendered; the factor of 4 tells the colours apart despite few
    // samples.
    ASSERT_TRUE(brightness.waitForColor([](const MeanColor& c) { return c.r > 4 * c.g; }));

    // a material the engine holds already, for the leaf
    ASSERT_TRUE(sharedExporter().lookupNode(MObjectHandle(green)));
    // An ASSERT inside switchTo() returns only from switchTo(). This wrapper makes such a failure
    // end the test as well.
    ASSERT_NO_FATAL_FAILURE(switchTo(green));
    EXPECT_TRUE(quadHolds(green));
    EXPECT_TRUE(brightness.waitForColor([](const MeanColor& c) { return c.g > 4 * c.r; }));

    // a material made during the render
    const MObject blue = lambert("blue", 0, 0, 1);
    ASSERT_NO_FATAL_FAILURE(switchTo(blue));
    EXPECT_TRUE(quadHolds(blue));
    // Compared with green, the colour of the step before, so a leftover green image doesn't pass.
    EXPECT_TRUE(brightness.waitForColor([](const MeanColor& c) { return c.b > 4 * c.g; }));
    EXPECT_TRUE(pendingChanges().shadingGroups.empty());
    EXPECT_EQ(apiErrors(), 0);
}

INSTANTIATE_TEST_SUITE_P(ReportOrders, IprSurfaceShaderTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // Turns the flag into a readable suffix for the test's name in place
                             // of an index.
                             return info.param ? "SourceFirst" : "DestinationFirst";
                         });

namespace {

/// The opened scene holds, unconnected, both ends of each kind of connection below; a case
/// makes one during the render.
class IprConnectionTest : public IprTest {
protected:
    void buildOpenedScene(const MObject& quadShape) override {
        // The types have to be known to the host before nodes of them can be made below.
        registerKorvelType("korvelLiveLights");
        registerKorvelType("korvelIesLight");
        registerKorvelType("korvelEmitter");
        glow = node("korvelEmitter", "glow");
        paint = node("lambert", "paint");
        const MObject paintGroup = node("shadingEngine", "paintSG");
        ASSERT_EQ(connect(plug(paint, "outColor"), plug(paintGroup, "surfaceShader")),
                  MS::kSuccess);
        ASSERT_EQ(rara_host::assignShadingGroup(quadShape, paintGroup), MS::kSuccess);
        wood = node("file", "wood");
        ASSERT_EQ(plug(wood, "fileTextureName").setValue("/maps/oak.png"), MS::kSuccess);
        placement = node("place2dTexture", "placement");
        live = node("korvelLiveLights", "live");
        spot = dag("spotLight", "spotShape", dag("transform", "spot"));
        profile = node("korvelIesLight", "profile");
        // The leaf and leafSG exist but aren't joined: assigning the mesh to the group is one of
        // the connections under test.
        leaf = leafMesh();
        leafMaterial = node("lambert", "leafPaint");
        leafGroup = node("shadingEngine", "leafSG");
        ASSERT_EQ(connect(plug(leafMaterial, "outColor"), plug(leafGroup, "surfaceShader")),
                  MS::kSuccess);
    }

public:
    using IprTest::connect;
    using IprTest::dagPath;
    using IprTest::plug;
    // Public, like the names opened above, because the table's lambdas are not members of the
    // fixture. A node that hasn't been exported gives an empty engine node.
    static hl::korvel_sdk::Node engineNode(const MObject& node) {
        return sharedExporter().lookupNode(MObjectHandle(node));
    }
    static std::string engineType(const MObject& node) {
        const hl::korvel_sdk::Node engine = engineNode(node);
        // An empty string stands for no engine node, so a type comparison simply fails.
        return engine ? std::string(engine.type().buf()) : std::string();
    }
    /// Whether the engine node of `to` depends on that of `from`.
    static bool dependsOn(const MObject& to, const MObject& from) {
        const hl::korvel_sdk::Node a = engineNode(to), b = engineNode(from);
        // Both must exist: a missing one counts as no dependency, which is what the test needs
        // before the connection is made.
        if (!a || !b) return false;
        for (const hl::korvel_sdk::Node& n : a.dependencies())
            if (n.impl() == b.impl()) return true;
        return false;
    }
    MObject glow, paint, wood, placement, live, spot, profile, leaf, leafMaterial, leafGroup;
};

/// One kind of connection: made during the render, and how the engine scene shows it.
struct ConnectionCase {
    const char* name;
    bool toGroup;  ///< queued as its shading group rather than as a connection
    // Makes the connection in the host and returns its status; the test asserts success before it
    // looks at the queue.
    std::function<MStatus(IprConnectionTest&)> make;
    // Called twice: it must answer false before the connection and true after the tick, so it has
    // to cope with engine nodes that don't exist yet.
    std::function<bool(IprConnectionTest&)> reached;
};

// Found by GoogleTest when it prints a parameter. Without it a failure would show the raw bytes of
// the struct.
void PrintTo(const ConnectionCase& kind, std::ostream* out) { *out << kind.name; }

/// A kind of connection, reported from its source end first or from its destination end first.
class IprConnectionKindTest
    : public IprConnectionTest,
      public ::testing::WithParamInterface<std::tuple<ConnectionCase, bool>> {};

using Fixture = IprConnectionTest;

const ConnectionCase connectionCases[] = {
    {"TextureToMaterial", false,
     [](Fixture& t) { return t.connect(t.plug(t.wood, "outColor"), t.plug(t.paint, "color")); },
     [](Fixture& t) { return Fixture::dependsOn(t.paint, t.wood); }},
    {"PlacementToTexture", false,
     [](Fixture& t) { return t.connect(t.plug(t.placement, "outUV"), t.plug(t.wood, "uvCoord")); },
     [](Fixture& t) { return Fixture::dependsOn(t.wood, t.placement); }},
    {"EmitterToLiveLightGroup", false,
     [](Fixture& t) {
         // Walks a nested array: the first group, that group's first child, and the first element
         // in it.
         const MPlug group = t.plug(t.live, "groups").elementByLogicalIndex(0);
         return t.connect(t.plug(t.glow, "message"), group.child(0).elementByLogicalIndex(0));
     },
     [](Fixture& t) { return Fixture::dependsOn(t.live, t.glow); }},
    {"IesProfileToSpotLight", false,
     [](Fixture& t) {
         return t.connect(t.plug(t.profile, "message"), t.plug(t.spot, "korvelIesLight"));
     },
     [](Fixture& t) { return Fixture::engineType(t.spot) == "iesLight"; }},
    {"MeshToShadingGroup", true,
     [](Fixture& t) { return rara_host::assignShadingGroup(t.leaf, t.leafGroup); },
     [](Fixture& t) {
         // The assignment shows on the leaf's transform, whose engine node must now hold the very
         // node of leafPaint.
         const hl::korvel_sdk::Node xform = sharedExporter().pathNode(t.dagPath("|leaf"));
         const hl::korvel_sdk::Node material = Fixture::engineNode(t.leafMaterial);
         return xform && material && xform["material"].asNode(false).impl() == material.impl();
     }},
};

}  // namespace

TEST_P(IprConnectionKindTest, AConnectionReachesTheEngineWhicheverEndReportsFirst) {
    const ConnectionCase& kind = std::get<0>(GetParam());
    // Rules out a connection that was there from the start, which would let the last check pass
    // without any change.
    ASSERT_FALSE(kind.reached(*this));
    // Set before the connection is made, because the order matters at the moment the host reports
    // it.
    rara_host::setSourceReportsFirst(std::get<1>(GetParam()));
    ASSERT_EQ(kind.make(*this), MS::kSuccess);
    // one change for the two reports
    const PendingChanges queued = pendingChanges();
    // A mesh joining a group is one entry among the groups and none among the plugs; the other
    // kinds are the reverse. Two entries would mean that the second report wasn't merged with the
    // first.
    EXPECT_EQ(queued.shadingGroups.size(), kind.toGroup ? 1u : 0u);
    EXPECT_EQ(queued.plugChanges.size(), kind.toGroup ? 0u : 1u);
    rara_host::advance(0.034);
    // One tick is enough for the engine scene, so this asks directly and doesn't wait for an
    // image.
    EXPECT_TRUE(kind.reached(*this));
    EXPECT_EQ(apiErrors(), 0);
}

// Pairs the five kinds with both report orders, which makes ten tests with names such as
// TextureToMaterialSourceFirst.
INSTANTIATE_TEST_SUITE_P(
    Kinds, IprConnectionKindTest,
    ::testing::Combine(::testing::ValuesIn(connectionCases), ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<ConnectionCase, bool>>& info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) ? "SourceFirst" : "DestinationFirst");
    });

namespace {

/// The spot light is linked to the IES profile in the opened scene.
class IprIesUnlinkTest : public IprConnectionTest, public ::testing::WithParamInterface<bool> {
protected:
    void buildOpenedScene(const MObject& quadShape) override {
        // The base creates the profile and the spot light, so it has to run before they can be
        // linked.
        IprConnectionTest::buildOpenedScene(quadShape);
        ASSERT_EQ(connect(plug(profile, "message"), plug(spot, "korvelIesLight")), MS::kSuccess);
    }
};

}  // namespace

TEST_P(IprIesUnlinkTest, AnUnlinkedProfileLeavesASpotLightWhicheverEndReportsFirst) {
    // Shows that the link was taken up by the first export; a light that had been a plain spot
    // light all along would pass the last check for the wrong reason.
    ASSERT_EQ(engineType(spot), "iesLight");
    rara_host::setSourceReportsFirst(GetParam());
    MDGModifier mod;
    ASSERT_EQ(mod.disconnect(plug(profile, "message"), plug(spot, "korvelIesLight")), MS::kSuccess);
    ASSERT_EQ(mod.doIt(), MS::kSuccess);
    rara_host::advance(0.034);
    // Removing the link changes the type of the engine node back, not just one of its inputs.
    EXPECT_EQ(engineType(spot), "spotLight");
    EXPECT_EQ(apiErrors(), 0);
}

INSTANTIATE_TEST_SUITE_P(ReportOrders, IprIesUnlinkTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "SourceFirst" : "DestinationFirst";
                         });
