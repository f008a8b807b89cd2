// Loading scenes into the engine: a client's scene and a file, the shared-scene marker and the
// .usdz folder carried into a file load, unreadable files, and what a load drops.

#include <gtest/gtest.h>

#include <string>

#include "engine_test_support.h"
#include "hl/file.h"
#include "hl/path.h"
#include "korvel_sdk/engine.h"
#include "korvel/core/scene/scene.h"
#include "korvel_sdk/engine/engine_impl.h"

namespace korvel_engine_test {
namespace {

using hl::korvel_sdk::Engine;
using hl::korvel_sdk::Node;
using hl::korvel_sdk::Scene;

const char* const kMarker = "__cli__shared__scene__";

hl::String roomFile() { return hl::String(KORVEL_TEST_DATA_DIR "/scene/lit_room.ksa"); }

hl::korvel_sdk::impl::Engine& implOf(Engine& engine) {
    return *hl::korvel_sdk::impl::engineOf(engine.impl());
}

// The scene the render core renders: the engine's scene or a copy of it.
Scene coreCopy(Engine& engine) { return implOf(engine).coreScene()->renderScene; }

class Loading : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(engine.subscribe(&log)); }
    void TearDown() override { engine.unsubscribe(&log); }

    Engine engine;
    EventLog log;
};

TEST_F(Loading, TheEnginesOwnSceneLoadsAtOnceAndAFileLoadsEveryTime) {
    EXPECT_TRUE(engine.loadScene(engine.scene()));
    EXPECT_TRUE(log.eventList().empty()) << "nothing happens for the scene already loaded";

    ASSERT_TRUE(engine.loadScene(roomFile(), nullptr));
    Scene first = engine.scene();
    EXPECT_FALSE(first.findNode("ball").isNull());
    ASSERT_TRUE(engine.loadScene(roomFile(), nullptr));
    Scene second = engine.scene();
    EXPECT_NE(second, first) << "the same file is read again into a new scene";
    EXPECT_FALSE(second.findNode("ball").isNull());
    EXPECT_EQ(log.eventList(),
              (std::vector<std::string>{"unloaded", "loaded", "unloaded", "loaded"}));
}

TEST_F(Loading, AClientsSceneIsClonedUnlessItCarriesTheMarker) {
    Scene plain;
    ASSERT_TRUE(plain.loadDefs(""));
    ASSERT_FALSE(plain.read(roomFile()).isNull());
    ASSERT_TRUE(engine.loadScene(plain));
    EXPECT_EQ(engine.scene(), plain);
    Scene copy = coreCopy(engine);
    ASSERT_FALSE(copy.isNull());
    EXPECT_NE(copy, plain);
    EXPECT_FALSE(copy.findNode("ball").isNull());
    EXPECT_EQ(log.eventList(), (std::vector<std::string>{"unloaded", "loaded"}));

    Scene shared;
    ASSERT_TRUE(shared.loadDefs(""));
    ASSERT_FALSE(shared.read(roomFile()).isNull());
    ASSERT_FALSE(shared.defineNode(kMarker).isNull());
    ASSERT_TRUE(engine.loadScene(shared));
    EXPECT_EQ(coreCopy(engine), shared) << "rendered as it is, no copy";
}

hl::String missingFile() { return hl::String(KORVEL_TEST_DATA_DIR "/scene/no_such_file.ksa"); }

TEST_F(Loading, AFileLoadCarriesTheMarkerAndTheUsdzFolder) {
    // What the command-line program does before it loads its file.
    Scene before = engine.scene();
    ASSERT_TRUE(before.loadDefs(""));
    ASSERT_FALSE(before.defineNode(kMarker).isNull());
    ASSERT_TRUE(before.global(true).input("usdzTempDir").setString("RES"));

    ASSERT_TRUE(engine.loadScene(roomFile(), nullptr));
    Scene loaded = engine.scene();
    EXPECT_NE(loaded, before);
    EXPECT_FALSE(loaded.findDef(kMarker).isNull()) << "the next load carries it again";

    // The folder is set on the new scene before its file is read: a file that cannot be read
    // leaves the new scene as it was then.
    ASSERT_TRUE(loaded.global(true).input("usdzTempDir").setString("RES"));
    EXPECT_FALSE(engine.loadScene(missingFile(), nullptr));
    Scene unread = engine.scene();
    EXPECT_NE(unread, loaded);
    EXPECT_FALSE(unread.findDef(kMarker).isNull());
    EXPECT_STREQ(unread.global(false).input("usdzTempDir").asString().buf(), "RES");

    // An old scene without the marker and without a global node: a new global node is made,
    // and the new scene keeps the default folder.
    Engine other;
    ASSERT_TRUE(other.scene().loadDefs(""));
    EXPECT_FALSE(other.loadScene(missingFile(), nullptr));
    EXPECT_TRUE(other.scene().findDef(kMarker).isNull());
    EXPECT_STREQ(other.scene().global(true).input("usdzTempDir").asString().buf(), "TEMP");
}

TEST_F(Loading, AnUnreadableFileFailsAfterTheUnloadAndKeepsTheNewScene) {
    ASSERT_TRUE(engine.loadScene(roomFile(), nullptr));
    const Scene old = engine.scene();
    log.clear();

    EXPECT_FALSE(engine.loadScene(missingFile(), nullptr));
    EXPECT_EQ(log.eventList(), (std::vector<std::string>{"unloaded"}));
    EXPECT_NE(engine.scene(), old);
    EXPECT_TRUE(engine.scene().findNode("ball").isNull());
}

TEST_F(Loading, ALoadDropsPendingImagesAndChanges) {
    hl::korvel_sdk::impl::Engine& e = implOf(engine);
    {
        std::lock_guard<std::recursive_mutex> lock(e.imageMutex);
        e.pendingImages.set(hl::String("beauty"), hl::korvel_sdk::impl::PendingImage());
        e.pendingImageSizes.set(hl::String("beauty"), 1);
        e.pendingImageCount.store(1);
    }
    {
        std::lock_guard<std::mutex> lock(e.pendingMutex);
        e.pendingChanges.push_back(hl::korvel_sdk::impl::EngineChange());
    }
    ASSERT_TRUE(engine.loadScene(roomFile(), nullptr));
    EXPECT_EQ(e.pendingImageCount.load(), 0);
    EXPECT_EQ(e.pendingImages.find(hl::String("beauty")), nullptr);
    EXPECT_TRUE(e.pendingChanges.empty());
}

}  // namespace
}  // namespace korvel_engine_test
