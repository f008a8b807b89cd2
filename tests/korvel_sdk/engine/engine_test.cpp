// The engine handle and object: a new engine's state, handles sharing one engine, versions,
// and the mode switches of an idle engine.

#include "korvel_sdk/engine.h"

#include <gtest/gtest.h>

#include "engine_test_support.h"
#include "korvel_sdk/sdk_info.h"

namespace korvel_engine_test {
namespace {

using hl::korvel_sdk::Engine;
using hl::korvel_sdk::Scene;
using hl::korvel_sdk::SceneObserver;

TEST(Engine, AFreshEngineIsStoppedOnlyAndHoldsAnEmptyScene) {
    Engine engine;
    EXPECT_TRUE(engine.stopped());
    EXPECT_FALSE(engine.rendering());
    EXPECT_FALSE(engine.stopping());
    EXPECT_FALSE(engine.aborting());
    EXPECT_FALSE(engine.failed());
    EXPECT_FALSE(engine.running());
    EXPECT_FALSE(engine.paused());
    EXPECT_FALSE(engine.fileWatcherEnabled());
    EXPECT_FALSE(engine.interactiveModeEnabled());
    EXPECT_FALSE(engine.displayTransformEnabled());

    Scene scene = engine.scene();
    ASSERT_FALSE(scene.isNull());
    EXPECT_EQ(scene.nodeCount(), 0u);
    EXPECT_EQ(engine.scene(), scene) << "every call hands out the same scene";
}

TEST(Engine, CopiesShareOneEngineThatGoesWithTheLastHandle) {
    EventLog log;
    SceneObserver watcher;
    Scene scene;
    {
        auto first = std::make_unique<Engine>();
        Engine second = *first;
        EXPECT_EQ(second.scene(), first->scene());
        EXPECT_TRUE(first->subscribe(&log));
        EXPECT_FALSE(second.subscribe(&log)) << "one observer list";

        scene = first->scene();
        ASSERT_TRUE(scene.subscribe(&watcher));
        first.reset();
        // The engine lives on in `second`: the client's observer is still subscribed.
        EXPECT_FALSE(scene.subscribe(&watcher));
        EXPECT_TRUE(second.unsubscribe(&log));
    }
    // Destroying the engine unsubscribed every observer of its scene, the client's too.
    EXPECT_TRUE(scene.subscribe(&watcher));
    EXPECT_TRUE(scene.unsubscribe(&watcher));
}

TEST(Engine, VersionsAndBuildDateAreTheSdks) {
    EXPECT_EQ(Engine::version(), hl::Version(26, 4, 0, 0));
    EXPECT_EQ(hl::korvelVersion(), hl::korvelSdkVersion());
    EXPECT_EQ(hl::hlCoreVersion(), hl::korvelSdkVersion());
    EXPECT_EQ(Engine::buildDate(), korvelSdkBuildDate());
    EXPECT_EQ(korvelBuildDate(), korvelSdkBuildDate());
    EXPECT_EQ(hlCoreBuildDate(), korvelSdkBuildDate());
    EXPECT_GT(Engine::buildDate(), 1700000000u) << "a time stamp of this decade";
}

TEST(Engine, ModeSwitchesOfAnIdleEngineOnlySwitch) {
    Engine engine;
    EventLog log;
    engine.subscribe(&log);

    engine.enableInteractiveMode();
    EXPECT_TRUE(engine.interactiveModeEnabled());
    engine.enableDisplayTransform();
    EXPECT_TRUE(engine.displayTransformEnabled());
    engine.disableDisplayTransform();
    EXPECT_FALSE(engine.displayTransformEnabled());
    engine.disableInteractiveMode();
    EXPECT_FALSE(engine.interactiveModeEnabled());
    EXPECT_FALSE(engine.paused()) << "no pause around a switch while idle";
    EXPECT_TRUE(log.eventList().empty());

    engine.enableFileWatcher();
    engine.enableFileWatcher();
    EXPECT_TRUE(engine.fileWatcherEnabled());
    engine.disableFileWatcher();
    EXPECT_FALSE(engine.fileWatcherEnabled()) << "a switch, not a count";
}

}  // namespace
}  // namespace korvel_engine_test
