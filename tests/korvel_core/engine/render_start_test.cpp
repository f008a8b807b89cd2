// Starting a render through the engine object: which update flags compile the scene and rebuild
// the space partition, what the partition is bound to, the progress of the awaited build, the
// process priority, and the image updates of one pass.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "engine_test_support.h"
#include "korvel/core/engine/korvel.h"
#include "korvel/core/geometry/ground_surface.h"
#include "korvel/core/scene/scene.h"
#include "hl/os.h"
#include "korvel_sdk/korvel_sdk.h"

namespace korvel_engine_test {
namespace {

using hl::korvel::Korvel;
using hl::korvel::UpdateFlags;
using hl::korvel_sdk::Node;

UpdateFlags flagsOf(std::initializer_list<bool UpdateFlags::*> fields) {
    UpdateFlags flags;
    for (auto field : fields) flags.*field = true;
    return flags;
}

// A progress fraction no build leaves behind: a rebuild resets it.
constexpr float kUntouched = 0.25f;

/// The hand-written lit room (camera, ground plane, clip plane, lights) prepared for a render,
/// with a beauty pass whose solver ends at once.
class RenderStart : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sdk.loadDefs(""));
        const std::string file = std::string(KORVEL_TEST_DATA_DIR) + "/scene/lit_room.ksa";
        ASSERT_FALSE(sdk.read(hl::String(file.c_str())).isNull());
        Node pass = sdk.createNode("beautyPass", "beauty");
        ASSERT_TRUE(sdk.settings(true).input("beautyPass").setNode(pass));
        ASSERT_TRUE(scene().update(sdk));
        ASSERT_TRUE(scene().prepareRender(7, true));
        beauty = scene().renderScene.beautyPass();
        ASSERT_FALSE(beauty.isNull());
        solver = new RunSolver(beauty, RunSolver::Ends::AtOnce);
        korvel.solvers = {solver};
    }

    hl::korvel::Scene& scene() { return *korvel.coreScene; }
    hl::korvel::SpacePartition& partition() { return scene().spacePartition; }
    void waitForRun() {
        for (int i = 0; i < 5000 && korvel.runner.state != Korvel::Runner::Finished; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(korvel.runner.state, Korvel::Runner::Finished);
    }

    hl::korvel_sdk::Scene sdk;
    Korvel korvel;
    Node beauty;
    RunSolver* solver = nullptr;
};

TEST_F(RenderStart, FlagsDecideCompileRebuildAndWait) {
    using F = UpdateFlags;
    struct Case {
        const char* name;
        UpdateFlags flags;
        bool pending;  // a rebuild left over from a failed start
        bool compiled;
        bool rebuilt;
    };
    const Case cases[] = {
        {"none", flagsOf({}), false, true, false},
        {"geometry", flagsOf({&F::geometry}), false, true, true},
        {"only xforms", flagsOf({&F::xforms}), false, false, true},
        {"camera move with geometry", flagsOf({&F::cameraXform, &F::geometry}), false, true,
         true},
        {"ground plane", flagsOf({&F::groundPlane}), false, true, true},
        {"visibility", flagsOf({&F::visibility}), false, true, true},
        {"materials", flagsOf({&F::materials}), false, true, false},
        {"pending rebuild", flagsOf({}), true, true, true},
    };
    // A first build, so that a start without rebuild has a partition to keep.
    ASSERT_TRUE(korvel.start(flagsOf({&F::geometry}), 1));
    waitForRun();
    Recorder recorder;
    korvel.subscribe(&recorder);
    solver->unsubscribe(&recorder);  // only what the start itself tells

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        korvel.partitionRebuildPending = c.pending;
        // The compile always lays out the clip-plane list afresh.
        scene().clipPlanes.release();
        partition().progress = kUntouched;
        partition().clipPlanes = nullptr;
        const int startsBefore = solver->starts;

        ASSERT_TRUE(korvel.start(c.flags, 9));
        EXPECT_EQ(scene().clipPlanes.size != 0, c.compiled);
        EXPECT_EQ(partition().progress != kUntouched, c.rebuilt);
        // The render never starts on a partition under construction.
        EXPECT_FALSE(partition().isBuilding());
        if (c.rebuilt) {
            EXPECT_NE(partition().topScene, nullptr);
        }
        EXPECT_FALSE(korvel.partitionRebuildPending);
        EXPECT_EQ(partition().clipPlanes, &scene().clipPlanes);
        waitForRun();
        EXPECT_EQ(solver->starts, startsBefore + 1);
        EXPECT_EQ(korvel.runner.sceneHash, 9u);

        // Only an awaited rebuild posts progress, always under the partition's label.
        const std::vector<std::string> events = recorder.take();
        for (const std::string& e : events) {
            EXPECT_TRUE(e == "doEvents " || e.rfind("progress  Space Partition", 0) == 0) << e;
        }
        if (!c.rebuilt || c.flags.cameraXform) {
            EXPECT_TRUE(events.empty());
        }
    }
    korvel.unsubscribe(&recorder);
}

TEST_F(RenderStart, PartitionIsBoundToTheGroundAndClipPlanes) {
    ASSERT_TRUE(korvel.start(flagsOf({&UpdateFlags::geometry}), 1));
    EXPECT_EQ(partition().clipPlanes, &scene().clipPlanes);
    EXPECT_EQ(scene().clipPlanes.size, 1u);
    ASSERT_NE(scene().intersectors[0], nullptr);
    EXPECT_EQ(partition().groundSurface,
              static_cast<hl::korvel::GroundSurface*>(scene().intersectors[0]));
    EXPECT_EQ(partition().groundInstance, scene().instances[0]);
    waitForRun();

    // Without a ground instance the partition refers to no ground at all.
    hl::korvel::Instance* ground = scene().instances[0];
    scene().instances[0] = nullptr;
    ASSERT_TRUE(korvel.start(flagsOf({}), 1));
    EXPECT_EQ(partition().groundSurface, nullptr);
    EXPECT_EQ(partition().groundInstance, nullptr);
    waitForRun();
    scene().instances[0] = ground;
}

TEST_F(RenderStart, FailedCompileRebuildsAtTheNextStartWhenItAskedTo) {
    ASSERT_TRUE(korvel.start(flagsOf({&UpdateFlags::geometry}), 1));
    waitForRun();
    // The lamp's emitter on a shape that cannot emit fails the compile.
    hl::korvel::Instance* lamp = nullptr;
    for (uint64_t i = 10; i < scene().instances.size && !lamp; ++i) {
        hl::korvel::Instance* inst = scene().instances[i];
        if (inst && inst->path.parent(0).name() == "lampXform") lamp = inst;
    }
    ASSERT_NE(lamp, nullptr);
    for (const bool invalidShape : {false, true}) {
        SCOPED_TRACE(invalidShape);
        korvel_test::LogCapture log;
        lamp->intersector->cannotEmit = 1;
        // An instance placing an invalid shape makes the compile ask for a new partition.
        if (invalidShape) {
            for (uint64_t i = 10; i < scene().instances.size; ++i) {
                hl::korvel::Instance* inst = scene().instances[i];
                if (inst && inst != lamp && inst->path.parent(0).name() == "ballXform") {
                    inst->intersector->valid = 0;
                }
            }
        }
        const int starts = solver->starts;
        EXPECT_FALSE(korvel.start(flagsOf({}), 1));
        EXPECT_TRUE(logged(log, "The scene cannot be prepared."));
        EXPECT_EQ(korvel.partitionRebuildPending, invalidShape);
        EXPECT_EQ(solver->starts, starts);

        lamp->intersector->cannotEmit = 0;
        partition().progress = kUntouched;
        ASSERT_TRUE(korvel.start(flagsOf({}), 1));
        EXPECT_EQ(partition().progress != kUntouched, invalidShape);
        EXPECT_FALSE(korvel.partitionRebuildPending);
        waitForRun();
    }
}

TEST_F(RenderStart, RasterSolverScenesGetNoPartitionAndNothingToRunFails) {
    ASSERT_TRUE(beauty.input("solver").setString("talzen-rt"));
    partition().progress = kUntouched;
    // The raster solver is refused when the solvers are made; here none of them runs.
    korvel.solvers.clear();
    delete solver;
    EXPECT_FALSE(korvel.start(flagsOf({&UpdateFlags::geometry}), 1));
    EXPECT_EQ(partition().progress, kUntouched);
    EXPECT_EQ(partition().clipPlanes, nullptr);
    EXPECT_EQ(korvel.runner.state, Korvel::Runner::Finished);
}

TEST_F(RenderStart, ObserversFollowThePartition) {
    Recorder a, b;
    korvel.subscribe(&a);
    korvel.subscribe(&b);
    korvel.subscribe(&a);
    EXPECT_EQ(partition().observerCount(), 2u);
    partition().postProgress("Space Partition", 0.5);
    korvel.unsubscribe(&a);
    EXPECT_EQ(partition().observerCount(), 1u);
    partition().postProgress("Space Partition", 1.0);
    EXPECT_EQ(a.take(), std::vector<std::string>{"progress  Space Partition"});
    ASSERT_EQ(b.progresses.size(), 2u);
    EXPECT_EQ(b.progresses[1].progress(), 1.0);
    korvel.unsubscribe(&b);
}

TEST_F(RenderStart, UpdatePassImagesAsksTheNamedPassOnly) {
    auto* running = new RunSolver(beauty, RunSolver::Ends::OnStop);
    auto* other = new RunSolver(sdk.createNode("beautyPass", "other"), RunSolver::Ends::AtOnce);
    korvel.solvers = {solver, running, other};
    solver->markEnded();
    other->markEnded();

    for (const char* name : {"", "beauty"}) {
        SCOPED_TRACE(name);
        korvel.sceneWorkDone = true;
        std::thread worker = korvel.updatePassImages(name);
        ASSERT_TRUE(worker.joinable());
        worker.join();
        EXPECT_TRUE(korvel.sceneWorkDone);
    }
    // An ended run regenerates its final image at once; a running one is marked.
    EXPECT_EQ(solver->imageUpdates, 1);
    EXPECT_TRUE(solver->finalImage);
    EXPECT_EQ(running->imageUpdates, 0);
    EXPECT_TRUE(running->imageUpdateRequested);
    EXPECT_EQ(other->imageUpdates, 0);
}

// The process priority is process-wide: each case runs in a child of its own.
class ProcessPriority : public RenderStart {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        RenderStart::SetUp();
    }
};

#define EXPECT_IN_CHILD(body) \
    EXPECT_EXIT(std::_Exit((body) ? 0 : 1), testing::ExitedWithCode(0), "")

int niceOf(pid_t tid) { return getpriority(PRIO_PROCESS, static_cast<id_t>(tid)); }

TEST_F(ProcessPriority, SettingMapsToNiceValuesOnlyWithHighPriority) {
    if (niceOf(getpid()) != 0) GTEST_SKIP() << "the cases start from normal priority";
    struct Case {
        const char* setting;
        bool high;
        bool interactive;
        int nice;
    };
    const Case cases[] = {
        {"low", true, false, 10},   {"Normal", true, false, 0}, {"high", true, false, -5},
        {"HIGH", true, true, 10},   {"other", true, false, 10}, {"high", false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        const bool root = geteuid() == 0;
        EXPECT_IN_CHILD([&] {
            if (!scene().renderScene.settings(true).input("priority").setString(c.setting))
                return false;
            if (c.high) hl::os::enableHighPriority();
            korvel.interactive = c.interactive;
            // A thread of the process that exists already moves with it.
            std::atomic<pid_t> helperTid{0};
            std::atomic<bool> done{false};
            std::thread helper([&] {
                helperTid = gettid();
                while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            });
            while (helperTid == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            korvel.setProcessPriority();
            // Without privileges the process may not go above normal.
            const int expected = !root && c.nice < 0 ? 0 : c.nice;
            const bool ok = niceOf(gettid()) == expected && niceOf(helperTid) == expected;
            done = true;
            helper.join();
            return ok;
        }());
    }
}

}  // namespace
}  // namespace korvel_engine_test
