// What a program tuned for rendering keeps after its last engine: the room rendered 20 times,
// each time by a new SDK engine, leaves the process's resident memory and its threads where they
// were before the first engine. And what a program that leaves its process as it is (a host
// that embeds the SDK) sees of a render of a few threads: the render's threads and the engine's
// own, never a thread per processor.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "korvel_sdk/engine.h"
#include "korvel_sdk/engine_observer.h"
#include "korvel_sdk/process_settings.h"
#include "room_run.h"
#include "tests/support/process_threads.h"
#include "tests/support/slowdown.h"

namespace {

// A field of /proc/self/status ("VmRSS" in kB, "Threads"); -1 when it cannot be read.
long statusField(const char* name) {
    std::ifstream in("/proc/self/status");
    long value = -1;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(std::string(name) + ":", 0) == 0) {
            value = std::strtol(line.c_str() + std::string(name).size() + 1, nullptr, 10);
            break;
        }
    }
    return value;
}

class EndWatch : public hl::korvel_sdk::EngineObserver {
public:
    void onStopped(hl::String pass) override {
        if (!pass.isEmpty()) ended = true;
    }
    std::atomic<bool> ended{false};
};

bool isSanitized() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#else
    return false;
#endif
}

// The heap settings that let the pages go back are the program's to choose; this one chooses
// them, as korvel_cli and korvel_gui do, in a process of its own since they stay. Exits 0 when
// the memory and threads came back.
[[noreturn]] void renderTwentyTimes(const std::string& ksx) {
    hl::korvel_sdk::tuneProcessForRendering();
    const long rssBefore = statusField("VmRSS"), threadsBefore = statusField("Threads");
    long rssPeak = 0;
    for (int k = 0; k < 20; ++k) {
        hl::korvel_sdk::Engine engine;
        EndWatch watch;
        engine.subscribe(&watch);
        if (!engine.loadScene(ksx.c_str(), nullptr)) std::exit(2);
        engine.scene().beautyPass().input("saveImage").setInt(-1);
        engine.scene().beautyPass().input("saveKsi").setInt(-1);
        if (!engine.start()) std::exit(3);
        const auto until = std::chrono::steady_clock::now() +
                           std::chrono::seconds(int(120 * korvel_test::kSlowdown));
        while (!watch.ended.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!watch.ended.load()) {
            std::fprintf(stderr, "render %d did not end\n", k);
            std::exit(4);
        }
        if (!engine.waitStopped(uint32_t(10000 * korvel_test::kSlowdown))) std::exit(5);
        rssPeak = std::max(rssPeak, statusField("VmRSS"));
        engine.unsubscribeAll();
    }
    const long rssAfter = statusField("VmRSS"), threadsAfter = statusField("Threads");
    std::fprintf(stderr,
                 "[ MEMORY ] resident %ld MB before the first engine, %ld MB at the most while "
                 "rendering, %ld MB after the last; threads %ld before, %ld after\n",
                 rssBefore / 1024, rssPeak / 1024, rssAfter / 1024, threadsBefore, threadsAfter);
    std::exit(rssAfter - rssBefore < 60 * 1024 && threadsAfter == threadsBefore ? 0 : 1);
}

TEST(EngineMemoryDeathTest, TheLastEngineLeavesMemoryAndThreadsAsTheyWere) {
    if (isSanitized()) GTEST_SKIP() << "the sanitizer's allocator keeps freed memory on purpose";
    const std::string folder = testing::TempDir() + "/engine_memory";
    std::filesystem::create_directories(folder);
    const std::string ksx = korvel_room_run::makeRoom(KORVEL_ROOM, folder);
    ASSERT_FALSE(ksx.empty());
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(renderTwentyTimes(ksx), ::testing::ExitedWithCode(0), "");
}

// The threads an engine keeps beside a render's own, whatever the processor count: its four
// (merging, images, scene work, file watching), the runner and its joiner, the solver's driver,
// the space partition's builder, and short-lived helpers (the BSDF tables' unpacking, a
// pass-image update, the image library's preloader).
constexpr long kEngineOwnThreads = 12;

// Start/stop cycles of a `renderThreads`-thread render of the room in a process that was not
// tuned, each by a new engine, watching the process's threads while each render runs. Exits 0
// when they stayed within the render's threads, the workers of its loops (one fewer than its
// threads) and the engine's own.
[[noreturn]] void cycleUntuned(const std::string& ksx, int renderThreads) {
    const long rssBefore = statusField("VmRSS"), threadsBefore = korvel_test::processThreads();
    long peakThreads = threadsBefore, rssPeak = 0;
    for (int k = 0; k < 3; ++k) {
        hl::korvel_sdk::Engine engine;
        if (!engine.loadScene(ksx.c_str(), nullptr)) std::exit(2);
        engine.scene().settings(true).input("threads").setInt(renderThreads);
        engine.scene().beautyPass().input("saveImage").setInt(-1);
        engine.scene().beautyPass().input("saveKsi").setInt(-1);
        if (!engine.start()) std::exit(3);
        const auto until = std::chrono::steady_clock::now() +
                           std::chrono::milliseconds(int(400 * korvel_test::kSlowdown));
        while (std::chrono::steady_clock::now() < until) {
            peakThreads = std::max(peakThreads, korvel_test::processThreads());
            rssPeak = std::max(rssPeak, statusField("VmRSS"));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        engine.stop(true, true);
        peakThreads = std::max(peakThreads, korvel_test::processThreads());
    }
    malloc_trim(0);
    const long rssAfter = statusField("VmRSS");
    const long allowed = renderThreads + (renderThreads - 1) + kEngineOwnThreads;
    std::fprintf(stderr,
                 "[ THREADS ] %ld at the most beside the %ld before (%ld allowed); resident %ld MB "
                 "at the most while rendering, %+ld MB after the last engine\n",
                 peakThreads - threadsBefore, threadsBefore, allowed, rssPeak / 1024,
                 (rssAfter - rssBefore) / 1024);
    std::exit(peakThreads - threadsBefore <= allowed ? 0 : 1);
}

TEST(EngineMemoryDeathTest, AnUntunedProgramsRenderKeepsToItsThreads) {
    if (isSanitized()) GTEST_SKIP() << "the sanitizer's own threads come and go";
    if (std::thread::hardware_concurrency() < 8) GTEST_SKIP() << "too few processors to tell";
    const std::string folder = testing::TempDir() + "/engine_threads";
    std::filesystem::create_directories(folder);
    const std::string ksx = korvel_room_run::makeRoom(KORVEL_ROOM, folder);
    ASSERT_FALSE(ksx.empty());
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const int threads : {2, 4}) {
        SCOPED_TRACE(threads);
        EXPECT_EXIT(cycleUntuned(ksx, threads), ::testing::ExitedWithCode(0), "");
    }
}

}  // namespace
