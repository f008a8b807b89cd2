// The engine handle and object: a new engine's state, handles sharing one engine, versions,
// and the mode switches of an idle engine.

#include "korvel_sdk/engine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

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

// Anonymous memory the process holds, in MB (-1 when it cannot be read).
long anonymousMb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("RssAnon:", 0) == 0) return std::atol(line.c_str() + 8) / 1024;
    }
    return -1;
}

// The sanitizers bring their own allocator, which keeps freed memory in its own way.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kCLibraryHeap = false;
#else
constexpr bool kCLibraryHeap = true;
#endif

TEST(Engine, TheLastEngineGivesFreedHeapPagesBack) {
    if (!kCLibraryHeap) GTEST_SKIP() << "the sanitizer's allocator is in use";
    // 96 MB of small blocks written, then all but every 16th freed: the blocks that stay keep
    // the free runs between them off the heap's top, so the C library keeps their pages, as it
    // keeps what a render's threads freed, until someone trims its heaps.
    std::vector<void*> blocks(24 * 1024);
    for (void*& b : blocks) {
        b = std::malloc(4000);
        ASSERT_NE(b, nullptr);
        std::memset(b, 1, 4000);
    }
    const long held = anonymousMb();
    for (size_t k = 0; k < blocks.size(); ++k) {
        if (k % 16 != 15) std::free(std::exchange(blocks[k], nullptr));
    }
    const long kept = anonymousMb();
    ASSERT_GT(held, 0);
    ASSERT_GT(kept, held - 16) << "the heap gave the pages back by itself";

    { Engine engine; }
    EXPECT_LT(anonymousMb(), kept - 64) << "held " << held << " MB, kept " << kept << " MB";
    for (void* b : blocks) std::free(b);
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
