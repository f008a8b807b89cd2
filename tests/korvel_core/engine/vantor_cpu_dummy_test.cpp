// The CPU core's pass solver: what it is as a solver, and the images it posts.
#include "korvel/core/engine/vantor_cpu_dummy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine_test_support.h"
#include "korvel/core/ksi/ksi.h"
#include "korvel/core/scene/scene.h"
#include "korvel/core/vantor/cpu/solver.h"
#include "korvel_sdk/korvel_sdk.h"

namespace korvel_engine_test {
namespace {

using hl::korvel::vantor::cpu::VantorCpuDummy;
using hl::korvel_sdk::Node;

// Fixture shared by the tests below: a pass node made through the SDK, an interactive solver for
// it, and a recorder subscribed to that solver's events.
class VantorCpuDummyTest : public ::testing::Test {
protected:
    // A failed ASSERT here ends SetUp, and googletest then skips the test body, so the tests may
    // use solver without a null check.
    void SetUp() override {
        ASSERT_TRUE(sdk.loadDefs(""));
        settings = sdk.settings(true);
        pass = sdk.createNode("beautyPass", "beauty");
        ASSERT_FALSE(pass.isNull());
        solver = std::make_unique<VantorCpuDummy>(true, settings, pass);
        solver->subscribe(&recorder);
    }

    hl::korvel_sdk::Scene sdk;
    Node settings, pass;
    Recorder recorder;
    // Declared last and so destroyed first: the solver is gone before the recorder it was given by
    // pointer and before the nodes and the scene they came from.
    std::unique_ptr<VantorCpuDummy> solver;
};

TEST_F(VantorCpuDummyTest, OwnsTheCpuSolverAndKeepsNoKsi) {
    ASSERT_NE(solver->cpuSolver, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(solver->cpuSolver.get()) % 32, 0u);
    EXPECT_EQ(solver->cpuSolver->owner, solver.get());
    EXPECT_TRUE(solver->cpuSolver->interactive);
    EXPECT_TRUE(solver->cpuSolver->passNode == pass);
    EXPECT_FALSE(solver->createsKsi);
    EXPECT_FALSE(solver->canSaveKsi());
    EXPECT_FALSE(solver->readSetting(hl::korvel::SolverSetting("maxPathDepth", "4")));
    EXPECT_TRUE(solver->nameSuffix(0).isEmpty());
}

// A start runs the solver on the adapter's own thread; a render without a scene to set up for
// ends there as failed, and its end follows the start it posted.
TEST_F(VantorCpuDummyTest, StartWithoutASceneEndsThePassAsFailed) {
    VantorCpuDummy offline(false, settings, pass);
    // The fixture's own solver reports to this recorder too but is not started here, so the events
    // compared below come from offline.
    offline.subscribe(&recorder);
    offline.start();
    // The wait is bounded: 10000 sleeps of at least 1 ms give the thread ten seconds or more to
    // end.
    for (int i = 0; i < 10000 && !offline.hasEnded(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Joining comes before failed and the recorder are read, so those reads cannot run alongside
    // the thread's writes.
    hl::korvel::joinThread(offline.thread);
    EXPECT_TRUE(offline.hasEnded());
    EXPECT_TRUE(offline.failed);
    EXPECT_EQ(recorder.take(), (std::vector<std::string>{"started beauty", "stopped beauty"}));
}

TEST_F(VantorCpuDummyTest, NotifyPostsTheOutputImageUnderItsName) {
    hl::korvel::Scene core;
    solver->camera = core.activeCamera;
    hl::korvel::Sensor& sensor = core.activeCamera->sensor;
    hl::korvel::ksi::Ksi& buffer = solver->cpuSolver->ksi;

    // Nothing to post before the buffer has pixels.
    solver->notify(buffer, "beauty");
    EXPECT_TRUE(recorder.take().empty());

    ASSERT_TRUE(buffer.create({8, 6}, "", nullptr, 0, 0));
    struct Case {
        const char* name;
        hl::korvel::uint2 origin, size;
        const char* expectedName;
        hl::math::RegionT<int> expectedRegion;
    };
    // Regions list size before origin: window {4, 3} at {2, 1} becomes {4, 3, 2, 1}. A window
    // covering all 8 x 6 pixels expects an empty region, while 5 x 6 at the origin is already
    // partial and expects a full one.
    const Case cases[] = {
        {"", {0, 0}, {8, 6}, "beauty", {}},
        {"zPass", {2, 1}, {4, 3}, "zPass", {4, 3, 2, 1}},
        {"", {0, 0}, {5, 6}, "beauty", {5, 6, 0, 0}},
    };
    for (const Case& c : cases) {
        sensor.resolution = {8, 6};
        sensor.windowOrigin = c.origin;
        sensor.windowSize = c.size;
        solver->notify(buffer, c.name);
        // One entry is expected per round, which relies on take() dropping what it returned
        // before.
        EXPECT_EQ(recorder.take(),
                  std::vector<std::string>{std::string("image ") + c.expectedName});
        ASSERT_FALSE(recorder.images.empty());
        const hl::korvel_sdk::Image image = recorder.images.back();
        // The image keeps the full buffer size even when the window is smaller; the region alone
        // carries the window.
        EXPECT_EQ(image.width(), 8u);
        EXPECT_EQ(image.height(), 6u);
        EXPECT_TRUE(image.region() == c.expectedRegion) << c.expectedName;
        // Equal addresses mean the image refers to the buffer's display pixels and holds no copy,
        // so they can be read through it just as long as the buffer keeps them.
        EXPECT_EQ(static_cast<void*>(image.rgba8()), static_cast<void*>(buffer.displayRgba8.data));
        EXPECT_EQ(static_cast<void*>(image.rgbf()), static_cast<void*>(buffer.display.data));
    }
}

}  // namespace
}  // namespace korvel_engine_test
