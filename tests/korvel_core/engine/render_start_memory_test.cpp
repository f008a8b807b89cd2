// A render whose start cannot have the memory it asks for fails as a result, with one line that
// says what the memory was for; the engine stays usable. A ray kernel that the process's address
// limit refuses is said once and marked, so that the render counts as failed.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "korvel/core/scene/scene.h"
#include "korvel_sdk/engine.h"
#include "korvel_sdk/engine_observer.h"
#include "tests/korvel_core/runtime/log_capture.h"
#include "tests/korvel_core/support/allocation_counter.h"
#include "tests/support/process_memory.h"
#include "tests/support/slowdown.h"

namespace {

class ErrorWatch : public hl::korvel_sdk::EngineObserver {
public:
    void onError(hl::String /*pass*/, hl::String message) override {
        std::lock_guard<std::mutex> lock(mutex);
        errors.push_back(message.buf());
    }
    void onImage(hl::String /*pass*/, hl::korvel_sdk::Image /*image*/) override { ++images; }
    void onStopped(hl::String pass) override {
        if (!pass.isEmpty()) ended = true;
    }
    std::vector<std::string> errorsSeen() {
        std::lock_guard<std::mutex> lock(mutex);
        return errors;
    }
    std::mutex mutex;
    std::vector<std::string> errors;
    std::atomic<int> images{0};
    std::atomic<bool> ended{false};
};

TEST(RenderStartMemory, AStartThatCannotAllocateFailsWithOneLine) {
    if (!korvel_test::AllocationCounter::enabled()) GTEST_SKIP() << "sanitizer allocator";
    hl::korvel_sdk::Engine engine;
    ErrorWatch watch;
    engine.subscribe(&watch);
    const std::string file = std::string(KORVEL_TEST_DATA_DIR) + "/scene/quick_spheres.ksa";
    ASSERT_TRUE(engine.loadScene(file.c_str(), nullptr));
    hl::korvel_sdk::Scene scene = engine.scene();
    scene.beautyPass().input("saveImage").setInt(-1);
    scene.beautyPass().input("saveKsi").setInt(-1);
    // Spheres that nothing places: only the start's lists of the scene's nodes grow with them.
    for (int k = 0; k < 20000; ++k) scene.createNode("sphere", "");

    korvel_test::LogCapture log;
    bool started = true;
    {
        // Every list of the 20,000 nodes is larger than this; the scene's smaller pieces are not.
        korvel_test::FailingLargeAllocations noLists(20000 * sizeof(void*));
        started = engine.start();
    }
    EXPECT_FALSE(started);
    EXPECT_TRUE(engine.failed());
    ASSERT_EQ(watch.errors.size(), 1u);
    EXPECT_EQ(watch.errors[0].rfind("Cannot render: out of memory while ", 0), 0u)
        << watch.errors[0];
    EXPECT_NE(watch.errors[0].find("nodes) for the render."), std::string::npos) << watch.errors[0];
    for (const auto& m : log.messages())
        EXPECT_NE(m.type, hl::LogType::Error) << "a second line: " << m.text;

    // The engine stays usable: started again with its memory, it renders to the end and has
    // not failed.
    scene.beautyPass().input("samplesLimit").setReal(0.02);
    ASSERT_TRUE(engine.start());
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::seconds(int(120 * korvel_test::kSlowdown));
    while (!watch.ended.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(watch.ended.load()) << "the second render did not end";
    EXPECT_TRUE(engine.waitStopped(uint32_t(10000 * korvel_test::kSlowdown)));
    EXPECT_FALSE(engine.failed());
    EXPECT_GT(watch.images.load(), 0);
    EXPECT_EQ(watch.errorsSeen().size(), 1u) << watch.errorsSeen().back();
    engine.unsubscribe(&watch);
}

// In a fresh process whose address space has room for little more than it holds: the ray
// kernel's device cannot be made, which the preparation says once and marks.
bool deviceRefusalIsSaid() {
    hl::korvel_sdk::Scene sdk;
    if (!sdk.loadDefs("")) return false;
    hl::korvel::Scene scene;
    scene.renderScene = sdk;
    korvel_test::LogCapture log;
    const uint64_t now = korvel_test::mappedBytes();
    const rlimit limit{now + (16u << 20), now + (16u << 20)};
    if (now == 0 || setrlimit(RLIMIT_AS, &limit) != 0) return false;
    const bool prepared = scene.prepareRender(1, true);
    int said = 0;
    for (const auto& m : log.messages())
        said += m.type == hl::LogType::Error &&
                m.text.find("the ray kernel's device could not be made") != std::string::npos;
    return !prepared && scene.deviceRefused && said == 1;
}

TEST(RenderStartMemoryChild, ARayKernelThatCannotBeMadeIsSaidAndMarked) {
    if (!korvel_test::AllocationCounter::enabled()) GTEST_SKIP() << "sanitizer allocator";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(deviceRefusalIsSaid() ? 0 : 1), testing::ExitedWithCode(0), "");
}

}  // namespace
