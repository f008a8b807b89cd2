// The render set-up of the CPU solver: what each kind of change rebuilds, the live-light group
// buffers, and set-ups that cannot get their threads or memory.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "../runtime/log_capture.h"
#include "hl/os.h"
#include "korvel/core/engine/vantor_cpu_dummy.h"
#include "korvel/core/scene/scene.h"
#include "korvel/core/vantor/cpu/render_passes.h"
#include "korvel/core/vantor/cpu/solver.h"
#include "korvel_sdk/korvel_sdk.h"

namespace hl::korvel::vantor::cpu {
namespace {

using korvel_sdk::Node;

// Gives each test a solver of its own, owned by a dummy engine, with two threads and a 16 x 12
// camera whose window covers the full image. Tests change the core scene, the settings node or the
// owner, then call setUpRender, which compares them with what it built before. mark and rebuilt
// show which parts such a call replaced.
class RenderSetUp : public ::testing::Test {
protected:
    void SetUp() override {
        hl::logNewLine();
        ASSERT_TRUE(sdk.loadDefs(""));
        settings = sdk.settings(true);
        Node pass = sdk.createNode("beautyPass", "beauty");
        ASSERT_TRUE(settings.input("beautyPass").setNode(pass));
        owner = std::make_unique<VantorCpuDummy>(false, settings, pass);
        owner->coreScene = &core;
        owner->camera = core.activeCamera;
        owner->scene = sdk;
        owner->threadCount = 2;
        setCamera({16, 12}, {0, 0}, {16, 12});
    }
    // The failure switches are free functions and outlive the fixture. Turning them off here keeps
    // a test that stopped at an ASSERT from breaking the next one.
    void TearDown() override {
        failThreadStartsAfter(-1);
        failVectorAllocationsAfter(-1);
    }

    Solver& solver() { return *owner->cpuSolver; }
    // Changes only the sensor; the solver sees it at its next setUpRender. Resolution and window
    // are separate, so a crop can move while the image size stays.
    void setCamera(uint2 resolution, uint2 origin, uint2 size) {
        Sensor& s = core.activeCamera->sensor;
        s.resolution = resolution;
        s.windowOrigin = origin;
        s.windowSize = size;
    }
    // A failed ASSERT in here leaves only this helper, and the calling test goes on.
    void addExtraPass(const char* type) {
        Node n = sdk.createNode(type, "");
        ASSERT_FALSE(n.isNull()) << type;
        ASSERT_TRUE(settings.input("extraPasses").appendElement().setNode(n));
    }

    // Marks in every rebuilt part, and which marks a set-up replaced.
    struct Rebuilt {
        // The order matters: rebuilt fills the fields by position, and so do the rows of the case
        // table.
        bool passes, buffers, tables, levels, threads, threadFields;
    };
    // Writes values that a set-up would not produce, so a mark that is gone means the part was
    // made or filled again. Needs an earlier set-up that got its threads, since worker 0 is used
    // without a check.
    void mark() {
        Solver& s = solver();
        if (s.passes.size) s.passes[0]->path = "mark";
        // Only the first element is overwritten, which is enough because rebuilt looks at the
        // first byte alone.
        if (s.ksi.albedoSums.data)
            std::memset(static_cast<void*>(s.ksi.albedoSums.data), 0xAB, sizeof(half3));
        s.radicalInverse.stride = -7;
        if (s.navigation.levelMap.data) s.navigation.levelMap.data[0] = 99;
        // Two marks on the same thread tell two things apart: the number survives as long as the
        // thread object is kept, while workBegin is also reset when a kept thread only gets its
        // fields set again, as after a change of resolution.
        s.renderThreadPool.workerAt(0).number = 1000;
        s.renderThreadPool.workerAt(0).workBegin = 5;
    }
    // Compares against the marks without removing them. Missing parts are not treated alike: an
    // empty pass list counts as rebuilt, a null buffer or level map as not rebuilt.
    Rebuilt rebuilt() {
        Solver& s = solver();
        const auto* sums = reinterpret_cast<const uint8_t*>(s.ksi.albedoSums.data);
        Thread& t = s.renderThreadPool.workerAt(0);
        return {s.passes.size == 0 || !(s.passes[0]->path == "mark"),
                sums && sums[0] != 0xAB,
                s.radicalInverse.stride != -7,
                s.navigation.levelMap.data && s.navigation.levelMap.data[0] != 99,
                t.number != 1000,
                t.workBegin != 5};
    }

    korvel_sdk::Scene sdk;
    Node settings;
    Scene core;
    // Declared last and so destroyed first: the engine holds a pointer to core, which has to
    // outlive it.
    std::unique_ptr<VantorCpuDummy> owner;
};

// The cases run on one solver and build on each other. The alpha case still has the 8 x 8 window
// of the case before it, and the checks after the loop see the sum of the changes: 20 x 12 pixels,
// three threads, two passes.
TEST_F(RenderSetUp, EachChangeRebuildsOnlyWhatDependsOnIt) {
    addExtraPass("zPass");
    enum Change { kNothing, kRegion, kAlpha, kResolution, kThreads, kPassList };
    struct Case {
        Change change;
        Rebuilt expected;
    };
    // passes, buffers, tables, levels, threads, thread fields
    const Case cases[] = {
        {kNothing, {false, false, false, false, false, false}},
        {kRegion, {false, false, false, true, false, false}},
        {kAlpha, {true, true, true, true, false, false}},
        {kResolution, {true, true, true, true, false, true}},
        {kThreads, {false, false, false, false, true, true}},
        {kPassList, {true, false, false, false, false, false}},
    };
    auto apply = [&](Change change) {
        switch (change) {
            case kNothing:
                break;
            case kRegion:
                // The image stays 16 x 12 and only the window shrinks, so the buffers can stay and
                // just the level map depends on it.
                setCamera({16, 12}, {2, 2}, {8, 8});
                break;
            case kAlpha:
                solver().alpha = "embedded";
                break;
            case kResolution:
                setCamera({20, 12}, {0, 0}, {20, 12});
                break;
            case kThreads:
                owner->threadCount = 3;
                break;
            case kPassList:
                addExtraPass("alphaPass");
                break;
        }
    };
    // The first set-up builds all parts, so that mark has something to write to.
    ASSERT_TRUE(solver().setUpRender());
    for (const Case& c : cases) {
        mark();
        apply(c.change);
        ASSERT_TRUE(solver().setUpRender()) << c.change;
        const Rebuilt r = rebuilt();
        EXPECT_EQ(r.passes, c.expected.passes) << c.change;
        EXPECT_EQ(r.buffers, c.expected.buffers) << c.change;
        EXPECT_EQ(r.tables, c.expected.tables) << c.change;
        EXPECT_EQ(r.levels, c.expected.levels) << c.change;
        EXPECT_EQ(r.threads, c.expected.threads) << c.change;
        EXPECT_EQ(r.threadFields, c.expected.threadFields) << c.change;
        // The row sums follow the height of the region, not of the image, so they change size even
        // in the region case, where the buffers are kept.
        EXPECT_EQ(solver().energyRows.size, uint64_t(solver().regionSize.y)) << c.change;
    }

    Solver& s = solver();
    EXPECT_EQ(s.renderThreadPool.numMaxThreads(), 3u);
    EXPECT_EQ(s.passes.size, 2u);
    EXPECT_EQ(s.ksi.alphaMode, hl::String("embedded"));
    // The XYZ image has one entry per pixel, the luminance images two sub-pixels along each axis:
    // 20 * 2 = 40 wide and 12 * 2 = 24 high.
    EXPECT_EQ(s.xyzImage.width, 20u);
    EXPECT_EQ(s.luminanceImage.width, 40u);
    EXPECT_EQ(s.bucketLuminance[7].height, 24u);
    EXPECT_EQ(s.ksi.sampleCounts.width, 20u);
    // 40 / 16 = 2.5, rounded up so that the last, partly filled tile is counted.
    EXPECT_EQ(s.tileMap.tiles.width, 3u);  // 40 sub-pixels in tiles of 16
    // These threads were made in the thread case, after the resolution had changed, so new threads
    // must get the current width as well.
    for (uint32_t i = 0; i < 3; ++i) {
        Thread& t = s.renderThreadPool.workerAt(i);
        EXPECT_EQ(t.widthDivisor.width, 20u);
        EXPECT_EQ(t.solver, &s);
        ASSERT_NE(t.pathStates, nullptr);
        EXPECT_GE(t.pathStates->shadingRecordBytes, shadingRecordStride(ShadingPoint::kHeaderSize));
        EXPECT_EQ(t.pathStates->record(511).sampleCount, 0u);
    }
    EXPECT_EQ(s.regionEnd.x, 20u);
}

// A pass node of a type that gets no pass object never matches the pass list.
TEST_F(RenderSetUp, PassesWithoutObjectsAreRebuiltAtEverySetUp) {
    addExtraPass("falsePass");
    ASSERT_TRUE(solver().setUpRender());
    for (int i = 0; i < 2; ++i) {
        mark();
        ASSERT_TRUE(solver().setUpRender());
        EXPECT_TRUE(rebuilt().passes);
        EXPECT_FALSE(rebuilt().buffers);
        EXPECT_FALSE(rebuilt().threads);
    }
}

TEST_F(RenderSetUp, ThreadCountZeroMeansOnePerLogicalProcessor) {
    owner->threadCount = 0;
    ASSERT_TRUE(solver().setUpRender());
    EXPECT_EQ(solver().renderThreadPool.numMaxThreads(),
              uint32_t(hl::os::numLogicalProcessors(-1)));
}

// The image jobs run on as many workers as the render has threads, not one per processor.
TEST_F(RenderSetUp, TheImagePoolHasTheRendersThreadCount) {
    // Up from 2 to 3 and then down to 1 on the same solver, so the pool has to shrink as well as
    // grow.
    for (const uint32_t threads : {2u, 3u, 1u}) {
        owner->threadCount = threads;
        ASSERT_TRUE(solver().setUpRender()) << threads;
        EXPECT_EQ(solver().ksi.pool.workerCount(), threads);
    }
}

// Names are given in developer mode only, read once per process: checked in a child process
// started with the switch on.
TEST_F(RenderSetUp, ThreadsAreNamedWithTheirNumberInDeveloperMode) {
    // In this style the child starts the test program anew, so the switch is read there for the
    // first time, with the variable already set.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Eleven threads give the last one a number with two digits. A Linux thread name holds 15
    // characters: "Vantor Thread 0" just fits, while the same form with 10 would need 16 and has
    // to be shortened.
    owner->threadCount = 11;
    auto named = [&] {
        if (!solver().setUpRender()) return false;
        char first[16] = {}, last[16] = {};
        pthread_getname_np(solver().renderThreadPool.workerAt(0).thread.native_handle(), first,
                           sizeof(first));
        pthread_getname_np(solver().renderThreadPool.workerAt(10).thread.native_handle(), last,
                           sizeof(last));
        // Leaves open how the name is shortened, as long as it starts with Vantor and keeps the
        // full number at its end.
        const std::string tail(last);
        return std::string(first) == "Vantor Thread 0" && tail.size() <= 15 &&
               tail.compare(0, 6, "Vantor") == 0 && tail.compare(tail.size() - 2, 2, "10") == 0;
    };
    setenv("KORVEL_DEV", "1", 1);
    // The lambda runs in the child only and hands its result back as the exit code. _Exit ends the
    // process without running destructors, so the render threads are not joined.
    EXPECT_EXIT(std::_Exit(named() ? 0 : 1), testing::ExitedWithCode(0), "");
    unsetenv("KORVEL_DEV");
}

TEST_F(RenderSetUp, LiveLightGroupsFollowTheirCount) {
    core.lighting.liveLightGroupCount = 2;
    ASSERT_TRUE(solver().setUpRender());
    Solver& s = solver();
    ASSERT_EQ(s.lightGroupCount, 2u);
    ASSERT_NE(s.lightGroups, nullptr);
    // Luminance is kept per sub-pixel, 16 * 2 = 32 wide, and XYZ per pixel.
    EXPECT_EQ(s.lightGroups[1].luminance.width, 32u);
    EXPECT_EQ(s.lightGroups[1].xyz.height, 12u);
    EXPECT_EQ(s.lightGroupXyz.width, 16u);

    // Same count: the sums are cleared and the multipliers read again.
    s.lightGroups[0].luminance.data[3] = 5.0f;
    s.lightGroups[1].xyz.data[2] = float3{1, 2, 3};
    // Written to the solver's copy only; the 1 found after the set-up shows that the scene's value
    // was read again.
    s.lightGroups[1].multiplier = 0.25f;
    ASSERT_TRUE(s.setUpRender());
    EXPECT_EQ(s.lightGroups[0].luminance.data[3], 0.0f);
    EXPECT_EQ(s.lightGroups[1].xyz.data[2].y, 0.0f);
    EXPECT_EQ(s.lightGroups[1].multiplier, 1.0f);

    // A count of 0 must also release the shared XYZ image, not just the groups.
    core.lighting.liveLightGroupCount = 0;
    ASSERT_TRUE(s.setUpRender());
    EXPECT_EQ(s.lightGroupCount, 0u);
    EXPECT_EQ(s.lightGroups, nullptr);
    EXPECT_EQ(s.lightGroupXyz.data, nullptr);
}

TEST_F(RenderSetUp, FailedSetUpsReportAndTheNextOneBuildsEverything) {
    korvel_test::LogCapture log;
    // Counts over the whole log so far, so the expected numbers climb by one with each failed
    // set-up. A set-up that succeeds in between must add no error.
    auto errors = [&] {
        size_t n = 0;
        for (const auto& m : log.messages()) n += m.type == hl::LogType::Error;
        return n;
    };

    // One thread start succeeds and the next one fails, so the set-up breaks off with part of its
    // threads running.
    failThreadStartsAfter(1);
    EXPECT_FALSE(solver().setUpRender());
    EXPECT_EQ(errors(), 1u);
    failThreadStartsAfter(-1);
    ASSERT_TRUE(solver().setUpRender());
    EXPECT_EQ(solver().renderThreadPool.numMaxThreads(), 2u);

    // Shading records of new threads.
    owner->threadCount = 3;
    // With 0 the very next vector allocation fails. The third thread forces new threads, and with
    // them new shading records.
    failVectorAllocationsAfter(0);
    EXPECT_FALSE(solver().setUpRender());
    EXPECT_EQ(errors(), 2u);
    failVectorAllocationsAfter(-1);
    ASSERT_TRUE(solver().setUpRender());
    EXPECT_NE(solver().renderThreadPool.workerAt(2).pathStates->shadingRecordBytes, 0u);

    // The energy measure's row sums for a new crop region.
    setCamera({16, 12}, {0, 2}, {16, 10});
    failVectorAllocationsAfter(0);
    EXPECT_FALSE(solver().setUpRender());
    EXPECT_EQ(errors(), 3u);
    failVectorAllocationsAfter(-1);

    // More sub-pixels than a buffer can index.
    setCamera({40000, 40000}, {0, 0}, {40000, 40000});
    EXPECT_FALSE(solver().setUpRender());
    EXPECT_EQ(errors(), 4u);

    // Two set-ups have failed in a row by now. The thread count is still 3, yet the threads are
    // expected to be new: after a failure nothing is kept on the strength of matching settings.
    setCamera({16, 12}, {0, 0}, {16, 12});
    mark();
    ASSERT_TRUE(solver().setUpRender());
    const Rebuilt r = rebuilt();
    EXPECT_TRUE(r.buffers && r.tables && r.levels && r.threads);
}

TEST_F(RenderSetUp, DevicesAreSetUpOncePerSolverWithoutAGpu) {
    Solver& s = solver();
    hl::String error;
    // Filled beforehand to show that initVulkan clears the text, and that finding no device is not
    // reported as an error.
    error = "left from before";
    EXPECT_FALSE(s.initVulkan(error));  // no discrete GPU, and no opt-in for a CPU device
    EXPECT_TRUE(error.isEmpty());

    // The set-up looks for no GPU device; a GPU route's first call does.
    ASSERT_TRUE(s.setUpDevices());
    // Still false although initVulkan ran above: the flag belongs to gpuVulkan, which sets it on
    // its first call, whether or not a device is found.
    EXPECT_FALSE(s.vulkanTried);
    EXPECT_EQ(s.vulkan.instance, VK_NULL_HANDLE);
    EXPECT_EQ(s.gpuVulkan(), nullptr);
    EXPECT_TRUE(s.vulkanTried);
    EXPECT_FALSE(s.gpuAvailable);
    ASSERT_EQ(s.wavelengthSampler.sets.size, uint64_t(WavelengthSampler::kSetCount));
    const int32_t bin = s.wavelengthSampler.sets.data[0].indices[0];
    EXPECT_GE(bin, 0);
    EXPECT_LT(bin, 256);
    // -1 lies outside the valid bins 0 to 255, so it can only survive if the second call leaves
    // the sets alone.
    s.wavelengthSampler.sets.data[0].indices[0] = -1;
    ASSERT_TRUE(s.setUpDevices());
    EXPECT_EQ(s.wavelengthSampler.sets.data[0].indices[0], -1);  // not built again
}

TEST_F(RenderSetUp, NoCameraIsAnError) {
    korvel_test::LogCapture log;
    // Only the core scene's camera is cleared; the owner's camera, assigned in SetUp, is not
    // touched. The set-up must go by the scene.
    core.activeCamera = nullptr;
    EXPECT_FALSE(solver().setUpRender());
    // Has to stop the test when the log is empty, since back() on an empty list is undefined.
    ASSERT_FALSE(log.messages().empty());
    EXPECT_EQ(log.messages().back().type, hl::LogType::Error);
}

}  // namespace
}  // namespace hl::korvel::vantor::cpu
