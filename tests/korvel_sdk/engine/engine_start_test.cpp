// Starting, stopping, pausing and restarting renders through the public engine, on small scene
// files: the failed starts and their messages, stops of idle and running engines, pause and
// resume, re-render and its refusals, the edit filter and pass image writing.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "../test_files.h"
#include "engine_test_support.h"
#include "korvel_sdk/engine.h"
#include "korvel_sdk/engine/engine_impl.h"

namespace korvel_engine_test {
namespace {

using hl::korvel_sdk::Engine;
using hl::korvel_sdk::Node;
using hl::korvel_sdk::NodeVector;
using korvel_test::TempDir;

const char* const kUnresolved = "Cannot render: failed to resolve one or more input paths.";

/// An image path node whose file does not exist (every path is checked: the global node does not
/// ask for minimal files).
const char* const kMissingTexture =
    "inputImagePath missing:\n"
    "  .dir = \"/nonexistent/korvel\";\n"
    "  .file = \"nothing\";\n";

struct EngineStart : ::testing::Test {
    TempDir dir{"engine_start"};
    EventLog log;  // outlives the engine, whose render threads call it
    Engine engine;

    void SetUp() override { engine.subscribe(&log); }
    void TearDown() override {
        if (engine.isNull()) return;
        engine.stop(true, false);
        engine.unsubscribeAll();
    }

    /// Writes the scene text to a file and loads it into the engine.
    void load(const std::string& text) {
        const std::string path = dir / "scene.ksa";
        ASSERT_TRUE(korvel_test::writeFile(path, text));
        ASSERT_TRUE(engine.loadScene(path.c_str(), nullptr));
        log.clear();
    }
};

TEST_F(EngineStart, StopOnAnIdleEngineIsTrueAndTellsOnlyAnInteractiveClient) {
    EXPECT_TRUE(engine.stop(true, false));
    EXPECT_TRUE(engine.abort(true));
    EXPECT_TRUE(log.eventList().empty()) << "production solvers report their own end";

    engine.enableInteractiveMode();
    EXPECT_TRUE(engine.stop(true, false));
    EXPECT_EQ(log.eventList(), std::vector<std::string>{"stopped"});
    EXPECT_TRUE(engine.stopped());
    EXPECT_FALSE(engine.running());
}

// A start that fails tells its observers every error line it gave, each once and before its
// end, so that a front end can say why; the log has them only through the observers.
TEST_F(EngineStart, AProductionStartRefusesUnresolvedInputPaths) {
    LogLines lines;
    load(sceneText(dir.path.string(), "vantor", kMissingTexture));
    EXPECT_FALSE(engine.start());
    EXPECT_EQ(log.eventList(),
              (std::vector<std::string>{
                  "starting",
                  "error  Path not found for missing: '/nonexistent/korvel/nothing.png'",
                  std::string("error  ") + kUnresolved, "stopped"}));
    EXPECT_FALSE(lines.contains(kUnresolved));
    EXPECT_FALSE(engine.running());
    EXPECT_TRUE(engine.stopped());
}

TEST_F(EngineStart, APassWithoutAnAvailableSolverFailsTheStart) {
    LogLines lines;
    load(sceneText(dir.path.string(), "talzen-rt"));
    EXPECT_FALSE(engine.start());
    EXPECT_EQ(log.eventList(),
              (std::vector<std::string>{
                  "starting",
                  "error  Pass 'beauty' asks for the solver 'talzen-rt', which is not available.",
                  "error  Failed to create solvers.", "stopped"}));
    EXPECT_FALSE(lines.contains("Failed to create solvers."));
    EXPECT_FALSE(engine.running());

    // Without an observer the log has them.
    engine.unsubscribeAll();
    EXPECT_FALSE(engine.start());
    EXPECT_TRUE(lines.contains("Failed to create solvers."));
}

// The scene update's refusals are the start's errors too, on either solver, also when the same
// start fails twice in a row.
TEST_F(EngineStart, ACameraRefusedByTheSceneUpdateIsToldWithTheFailedStart) {
    const std::string refusal = "error  Cannot render with camera 'cam' as its lens has focal "
                                "length 0 mm.";
    for (const char* solver : {"vantor", "corin"}) {
        SCOPED_TRACE(solver);
        load(sceneText(dir.path.string(), solver));
        ASSERT_TRUE(engine.scene().findNode("lens").input("steps").input(uint64_t(0))
                        .input("focalLen").setReal(0.0));
        for (int round = 0; round < 2; ++round) {
            log.clear();
            EXPECT_FALSE(engine.start());
            const std::vector<std::string> events = log.eventList();
            ASSERT_GE(events.size(), 3u);
            EXPECT_EQ(events.front(), "starting");
            EXPECT_EQ(std::count(events.begin(), events.end(), refusal), 1) << round;
            EXPECT_EQ(events.back(), "stopped");
        }
    }
}

TEST_F(EngineStart, LegacyAndCpuBeautyPassesRefuseToStartTogether) {
    const std::string second =
        "beautyPass second:\n  .solver = \"vantor\";\n  .saveImage = -1;\n  .saveKsi = -1;\n";
    for (const char* solver : {"corin", "vantor"}) {
        SCOPED_TRACE(solver);
        LogLines lines;
        load(sceneText(dir.path.string(), solver, second));
        Node settings = engine.scene().settings(false);
        ASSERT_TRUE(settings.input("extraPasses").appendElement().setNode(
            engine.scene().findNode("second")));
        log.clear();
        const bool mixed = std::string(solver) == "corin";
        EXPECT_EQ(engine.start(), !mixed);
        if (mixed) {
            EXPECT_EQ(log.eventList(),
                      (std::vector<std::string>{
                          "starting",
                          "error  Corin & Vantor may not be mixed in multiple beauty passes.",
                          "stopped"}));
            EXPECT_FALSE(engine.running());
        }
        EXPECT_FALSE(lines.contains("Corin & Vantor may not be mixed"));
        engine.stop(true, false);
    }
}

TEST_F(EngineStart, ReRenderRefusesWhileNotRunning) {
    LogLines lines;
    load(sceneText(dir.path.string(), "vantor"));
    EXPECT_FALSE(engine.reRender("beauty"));
    EXPECT_TRUE(lines.contains("Cannot re-render: engine is not enabled."));
}

// The panel offers Re-render once the runner has finished: a production render that ended by
// itself, or one halted by the render button's pause, keeps the engine enabled for it.
TEST_F(EngineStart, ReRenderRunsThePassAgainOnceAProductionRenderHasHalted) {
    for (const bool paused : {false, true}) {
        SCOPED_TRACE(paused ? "paused" : "ended");
        load(sceneText(dir.path.string(), "vantor", std::string(), paused ? "0f" : "1f"));
        ASSERT_TRUE(engine.start());
        if (paused) {
            ASSERT_TRUE(waitFor([&] { return !log.imageList().empty(); }, 60.0));
            ASSERT_TRUE(engine.pause(true, false));
        } else {
            ASSERT_TRUE(waitFor([&] { return log.count("stopped beauty") == 1; }, 60.0));
        }
        ASSERT_TRUE(waitFor([&] { return engine.stopped(); }));
        ASSERT_TRUE(waitFor([&] { return log.count("stopped beauty") == 1; }, 60.0));
        ASSERT_TRUE(engine.running());
        log.clear();

        LogLines lines;
        ASSERT_TRUE(engine.reRender("beauty"));
        EXPECT_FALSE(lines.contains("Cannot re-render: engine is not enabled."));
        // An image of the halted render may still be on its way: only one after the new
        // solver's start counts.
        const auto imageAfterStart = [&] {
            const std::vector<std::string> list = log.eventList();
            const auto started = std::find(list.begin(), list.end(), "started beauty");
            return started != list.end() && std::find(started, list.end(), "image beauty") !=
                                                list.end();
        };
        ASSERT_TRUE(waitFor(imageAfterStart, 60.0)) << "the new solver renders the pass";
        EXPECT_EQ(log.imageList().back().width, 32u);
        if (!paused) {
            EXPECT_TRUE(waitFor([&] { return log.count("stopped beauty") == 1; }, 60.0))
                << "and ends by itself again";
            EXPECT_TRUE(waitFor([&] { return engine.stopped(); }));
            EXPECT_FALSE(engine.failed());
        }
        engine.stop(true, false);
    }
}

TEST_F(EngineStart, SetFilterReplacesTheFollowedNodes) {
    load(sceneText(dir.path.string(), "vantor"));
    auto* object = static_cast<hl::korvel_sdk::impl::Engine*>(engine.impl());
    const Node ball = engine.scene().findNode("ball");
    engine.setFilter(NodeVector{ball, ball});
    EXPECT_EQ(object->filterNodes.size(), 2u) << "a node given twice is kept twice";
    engine.setFilter(NodeVector());
    EXPECT_TRUE(object->filterNodes.empty()) << "an empty filter follows every node";
}

TEST_F(EngineStart, AnInteractiveStartRendersDespiteUnresolvedPaths) {
    load(sceneText(dir.path.string(), "vantor", kMissingTexture));
    engine.enableInteractiveMode();
    ASSERT_TRUE(engine.start());
    EXPECT_TRUE(engine.running());
    EXPECT_FALSE(engine.paused());
    EXPECT_TRUE(waitFor([&] { return !log.imageList().empty(); })) << "images arrive";
    EXPECT_EQ(log.count(std::string("error  ") + kUnresolved), 0u);
}

TEST_F(EngineStart, StartWhileRunningStopsTheOldRenderFirst) {
    load(sceneText(dir.path.string(), "vantor"));
    engine.enableInteractiveMode();
    ASSERT_TRUE(engine.start());
    ASSERT_TRUE(engine.start());
    // Images, progress and status of the first render may be handed out at any moment by the
    // update thread; the order asked for is that of the starts and stops.
    std::vector<std::string> events;
    for (const std::string& e : log.eventList()) {
        if (e.rfind("start", 0) == 0 || e.rfind("stop", 0) == 0) events.push_back(e);
    }
    // Each start stops first; in interactive mode that stop is told even on an idle engine.
    const auto first = std::find(events.begin(), events.end(), "starting");
    ASSERT_NE(first, events.end());
    EXPECT_EQ(first, events.begin() + 1);
    EXPECT_EQ(events[0], "stopped");
    const auto second = std::find(first + 1, events.end(), "starting");
    ASSERT_NE(second, events.end());
    EXPECT_EQ(*(second - 1), "stopped") << "the running render's end comes before the new start";
    EXPECT_TRUE(engine.running());
}

TEST_F(EngineStart, AProductionRenderEndsByItselfAndWritesItsPass) {
    load(sceneText(dir.path.string(), "vantor"));
    ASSERT_TRUE(engine.start());
    ASSERT_TRUE(waitFor([&] { return log.count("stopped beauty") == 1; }, 60.0));
    EXPECT_TRUE(waitFor([&] { return engine.stopped(); }));
    EXPECT_FALSE(engine.failed());
    EXPECT_TRUE(engine.running()) << "until the client stops the engine";
    EXPECT_TRUE(waitFor([&] { return !log.imageList().empty(); }));
    EXPECT_EQ(log.imageList().back().width, 32u);

    const std::string out = dir / "beauty_out.png";
    EXPECT_TRUE(engine.writeImage("beauty", out.c_str(), 8, "sRGB"));
    EXPECT_TRUE(std::filesystem::exists(out));

    EXPECT_TRUE(engine.stop(true, false));
    EXPECT_FALSE(engine.running());
}

TEST_F(EngineStart, WaitStoppedAnswersOnceTheRenderCoreHasFinished) {
    EXPECT_TRUE(engine.waitStopped(0)) << "a new engine";
    load(sceneText(dir.path.string(), "vantor"));
    engine.enableInteractiveMode();
    ASSERT_TRUE(engine.start());
    EXPECT_FALSE(engine.waitStopped(0));
    EXPECT_FALSE(engine.waitStopped(30)) << "an interactive render runs until it is stopped";
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        engine.stop(false, false);
    });
    // Woken by the end of the run, long before the deadline.
    EXPECT_TRUE(engine.waitStopped(30000));
    EXPECT_TRUE(engine.stopped());
    stopper.join();
}

TEST_F(EngineStart, PauseAndResumeRestartAnInteractiveRender) {
    load(sceneText(dir.path.string(), "vantor"));
    engine.enableInteractiveMode();
    ASSERT_TRUE(engine.start());
    log.clear();
    ASSERT_TRUE(engine.pause(true, false));
    EXPECT_TRUE(engine.paused());
    EXPECT_TRUE(engine.running());
    EXPECT_TRUE(engine.stopped()) << "the render core waited for";
    EXPECT_EQ(log.count("stopped"), 1u);

    EXPECT_TRUE(engine.resume());
    EXPECT_FALSE(engine.resume()) << "not paused any more";
    EXPECT_FALSE(engine.paused());
    // The update thread restarts the render core with a full update.
    EXPECT_TRUE(waitFor([&] { return engine.rendering(); }));
    EXPECT_TRUE(engine.running());
}

TEST_F(EngineStart, ModeSwitchesDuringARenderPauseAndResumeIt) {
    load(sceneText(dir.path.string(), "vantor"));
    engine.enableInteractiveMode();
    ASSERT_TRUE(engine.start());
    log.clear();

    // Switching interactive mode off leaves the render stopped (only an interactive render
    // goes on after a resume); the pause tells of it while the mode is still on.
    engine.disableInteractiveMode();
    EXPECT_EQ(log.count("stopped"), 1u);
    EXPECT_TRUE(engine.running());
    EXPECT_FALSE(engine.paused());
    EXPECT_TRUE(waitFor([&] { return engine.stopped(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(engine.stopped()) << "no merge restarts a production render";

    // Switching it on again lets the next merge restart the render core.
    engine.enableInteractiveMode();
    EXPECT_TRUE(engine.running());
    EXPECT_FALSE(engine.paused());
    EXPECT_TRUE(waitFor([&] { return engine.rendering(); }));
}

TEST_F(EngineStart, TheSceneWorkRegeneratesTheBeautyImageWithoutARestart) {
    load(sceneText(dir.path.string(), "vantor"));
    ASSERT_TRUE(engine.start());
    ASSERT_TRUE(waitFor([&] { return log.count("stopped beauty") == 1; }, 60.0));
    ASSERT_TRUE(waitFor([&] { return !log.imageList().empty(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const size_t before = log.imageList().size();

    // What an in-place edit leaves for the scene work.
    auto* object = static_cast<hl::korvel_sdk::impl::Engine*>(engine.impl());
    object->sceneWorkPending = 1;
    EXPECT_TRUE(waitFor([&] { return log.imageList().size() > before; }));
    EXPECT_TRUE(waitFor([&] { return !object->sceneWorkRunning.load(); }));
    EXPECT_EQ(object->sceneWorkPending.load(), 0);
    EXPECT_EQ(log.count("starting"), 1u) << "no restart";
    EXPECT_EQ(log.count("stopped beauty"), 1u);
}

// The destructor aborts a running render and waits for it before it returns, and the observers
// hear its end every time, however soon after the start it comes.
TEST_F(EngineStart, DestroyingARenderingEngineAbortsItAndTellsItsEnd) {
    // No sample limit: the render goes on until it is aborted.
    load(sceneText(dir.path.string(), "vantor", "", "0f"));
    const int kCycles = int(20 / korvel_test::kSlowdown) + 1;
    for (int k = 0; k < kCycles; ++k) {
        SCOPED_TRACE(k);
        auto doomed = std::make_unique<Engine>();
        EventLog events;  // outlives the engine, whose render threads call it
        ASSERT_TRUE(doomed->subscribe(&events));
        ASSERT_TRUE(doomed->loadScene((dir.path / "scene.ksa").c_str(), nullptr));
        ASSERT_TRUE(doomed->start());
        // Every other cycle the engine goes before the render has shown anything.
        if (k % 2 == 0) {
            ASSERT_TRUE(waitFor([&] { return !events.imageList().empty(); }));
        }
        doomed.reset();
        const std::vector<std::string> list = events.eventList();
        EXPECT_EQ(events.count("stopped beauty"), 1u) << ::testing::PrintToString(list);
        // A stopping told comes before the end.
        const auto stopping = std::find(list.begin(), list.end(), "stopping beauty");
        const auto stopped = std::find(list.begin(), list.end(), "stopped beauty");
        EXPECT_TRUE(stopping == list.end() || stopping < stopped) << ::testing::PrintToString(list);
    }
}

TEST_F(EngineStart, ReRenderRefusesPassesItCannotFind) {
    LogLines lines;
    load(sceneText(dir.path.string(), "vantor"));
    // A production render: its edits are not followed, so the new pass stays unknown to it.
    ASSERT_TRUE(engine.start());
    EXPECT_FALSE(engine.reRender("nope"));
    EXPECT_TRUE(lines.contains("Cannot re-render: pass 'nope' not found."));
    // A pass added after the start exists only in the engine's scene.
    ASSERT_FALSE(engine.scene().createNode("beautyPass", "late").isNull());
    EXPECT_FALSE(engine.reRender("late"));
    EXPECT_TRUE(lines.contains("Cannot re-render: (internal) pass 'late' not found."));
}

// A stop that follows a start at once, in either mode: every onStarting is followed by exactly
// one onStopped before the next start, with the pass's own started and stopping (when they
// come) in their order between the two.
TEST_F(EngineStart, EveryStartEndsWithOneStoppedWhateverTheWaitBeforeTheStop) {
    load(sceneText(dir.path.string(), "vantor", std::string(), "0f"));
    for (const bool interactive : {false, true}) {
        SCOPED_TRACE(interactive ? "interactive" : "production");
        if (interactive) engine.enableInteractiveMode();
        log.clear();
        // Fewer under the race checker: with such waits the lost stop showed in about half of
        // the cycles, so a quarter of them still finds it.
        const int kCycles = int(200 / korvel_test::kSlowdown);
        for (int k = 0; k < kCycles; ++k) {
            ASSERT_TRUE(engine.start());
            // 0 to 5 ms, the stop often comes before the render core has begun.
            std::this_thread::sleep_for(std::chrono::microseconds((k * 977) % 5001));
            ASSERT_TRUE(engine.stop(true, false));
        }
        const auto lifecycle = [&] {
            std::vector<std::string> kept;
            for (const std::string& e : log.eventList()) {
                if (e == "starting" || e.rfind("started", 0) == 0 ||
                    e.rfind("stopping", 0) == 0 || e.rfind("stopped", 0) == 0) {
                    kept.push_back(e);
                }
            }
            return kept;
        };
        const auto isStopped = [](const std::string& e) { return e.rfind("stopped", 0) == 0; };
        const std::vector<std::string> events = lifecycle();
        ASSERT_EQ(std::count(events.begin(), events.end(), "starting"), kCycles);
        int cycle = -1;
        bool ended = true, started = false, stopping = false;
        for (const std::string& e : events) {
            // In interactive mode each start stops first, and that stop is told even when
            // nothing runs.
            if (interactive && ended && e == "stopped") continue;
            if (e == "starting") {
                EXPECT_TRUE(ended) << "cycle " << cycle << " has no stopped";
                ++cycle;
                ended = started = stopping = false;
                continue;
            }
            EXPECT_FALSE(ended) << "cycle " << cycle << ": " << e << " after its stopped";
            if (isStopped(e)) {
                ended = true;
            } else if (e.rfind("stopping", 0) == 0) {
                EXPECT_TRUE(started) << "cycle " << cycle << ": stopping before started";
                EXPECT_FALSE(stopping) << "cycle " << cycle << ": stopping twice";
                stopping = true;
            } else {
                EXPECT_FALSE(started) << "cycle " << cycle << ": started twice";
                EXPECT_FALSE(stopping) << "cycle " << cycle << ": started after stopping";
                started = true;
            }
        }
        EXPECT_TRUE(ended) << "the last cycle has no stopped";
    }
}

}  // namespace
}  // namespace korvel_engine_test
