// Whose the process's settings are: a program that embeds the SDK keeps the parallel-loop
// library's limit it had around its engines' renders; a program that tuned its process for
// rendering has each render hold the loops to the render's thread count.
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "korvel_sdk/engine.h"
#include "korvel_sdk/process_settings.h"
#include "tests/korvel_sdk/engine/engine_test_support.h"
#include "tests/korvel_sdk/test_files.h"

namespace {

using hl::korvel_sdk::Engine;

size_t loopLimit() {
    return tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism);
}

// The limit while the two-thread ball renders, once it has been stopped and once its engine is
// gone (0 in a slot that was not reached).
std::array<size_t, 3> limitsAroundRender() {
    std::array<size_t, 3> seen{};
    korvel_test::TempDir dir("host_process");
    const std::string path = (dir.path / "ball.ksa").string();
    // No sample limit: it renders until stopped.
    if (!korvel_test::writeFile(
            path, korvel_engine_test::sceneText(dir.path.string(), "vantor", std::string(), "0f")))
        return seen;
    {
        Engine engine;
        if (!engine.loadScene(path.c_str(), nullptr) || !engine.start()) return seen;
        if (engine.rendering()) seen[0] = loopLimit();
        engine.stop(true, true);
        seen[1] = loopLimit();
    }
    seen[2] = loopLimit();
    return seen;
}

TEST(EngineHostProcess, AnEmbeddedEngineLeavesTheLoopLimitAsItFoundIt) {
    ASSERT_FALSE(hl::korvel_sdk::processTunedForRendering())
        << "this suite is an embedding program";
    // Without a limit of the host's own, and with one above the render's two threads.
    for (const size_t hostLimit : {size_t(0), size_t(3)}) {
        SCOPED_TRACE(hostLimit);
        std::unique_ptr<tbb::global_control> own;
        if (hostLimit > 0) {
            own = std::make_unique<tbb::global_control>(
                tbb::global_control::max_allowed_parallelism, hostLimit);
        }
        const size_t before = loopLimit();
        const std::array<size_t, 3> seen = limitsAroundRender();
        EXPECT_EQ(seen[0], before) << "while rendering";
        EXPECT_EQ(seen[1], before) << "after the render";
        EXPECT_EQ(seen[2], before) << "after the engine";
    }
}

// In a process of its own: the tuning cannot be undone.
[[noreturn]] void renderInATunedProcess() {
    hl::korvel_sdk::tuneProcessForRendering();
    const size_t before = loopLimit();
    const std::array<size_t, 3> seen = limitsAroundRender();
    std::fprintf(stderr, "limits %zu %zu %zu %zu\n", before, seen[0], seen[1], seen[2]);
    std::exit(seen[0] == 2 && seen[2] == before ? 0 : 1);
}

TEST(EngineHostProcessDeathTest, ATunedProgramsRenderHoldsTheLoopsToItsThreads) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(renderInATunedProcess(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
