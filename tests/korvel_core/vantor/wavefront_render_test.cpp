// Whole iterations of the render threads on small scenes: the primary stage's pixel hand-out,
// the dispatch loop and the continuation, traced through a real kernel scene.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "../geometry/shape_scene.h"
#include "../support/allocation_counter.h"
#include "render_fixture.h"
#include "korvel/core/engine/vantor_cpu_dummy.h"
#include "korvel/core/geometry/sphere_surface.h"
#include "korvel/core/ksi/half3.h"
#include "korvel/core/materials/material.h"
#include "korvel/core/util/vector_ops.h"
#include "korvel/core/vantor/cpu/solver.h"

namespace hl::korvel::vantor::cpu {
namespace {

using test::CameraNodes;
using test::UniformEnvironment;

// A render scene seen by a pinhole camera at (1, 2, 3) looking along +Y, lit by a uniform
// environment, rendered by a CPU solver with its own threads.
class WavefrontRender : public ::testing::Test {
protected:
    void SetUp() override {
        rig.setUpRig("thinLens");
        ASSERT_TRUE(rig.camera.input("resolution").setVec2({32, 24}));
        ASSERT_TRUE(rig.step.input("fStop").setReal(1000));  // a pinhole in effect
        Scene& core = *shapes.scene;
        core.activeCamera = &core.thinLensCamera;
        core.activeCamera->update(rig.path, false, false);
        for (Environment*& role : core.environment.roles) role = &environment;

        settings = rig.scene.settings(true);
        korvel_sdk::Node pass = rig.scene.createNode("beautyPass", "beauty");
        ASSERT_TRUE(settings.input("beautyPass").setNode(pass));
        owner = std::make_unique<VantorCpuDummy>(false, settings, pass);
        owner->coreScene = &core;
        owner->camera = core.activeCamera;
        owner->scene = rig.scene;
        owner->threadCount = 4;
    }
    void TearDown() override {
        if (owner) owner->cpuSolver->renderThreadPool.release();
    }

    Solver& solver() { return *owner->cpuSolver; }

    // A sphere of radius 2 at (1, 8, 3), straight ahead of the camera.
    void addSphere(Material& material) {
        SphereSurface* sphere = shapes.scene->newSphereSurface();
        sphere->set({0, 0, 0}, 2.0f);
        Instance* inst = shapes.place(sphere, korvel_test::placement(1, 1, 1, 0, 1, 8, 3));
        inst->material = &material;
        inst->renderFlags = kVisibleToCamera | kVisibleInReflection | kVisibleInRefraction |
                            kVisibleToIndirect | kCastShadows;
    }

    // The grey sphere (albedo 0.5) rendered through the navigation levels.
    void renderGreySphere() {
        grey.update(0.5f, 0.5f, 0.5f);
        grey.prepare();
        addSphere(grey);
        startRender();
    }

    // Sets the solver up for a render and runs the five navigation levels.
    void startRender() {
        shapes.build();
        Solver& s = solver();
        s.readSettings();
        ASSERT_TRUE(s.setUpDevices());
        ASSERT_TRUE(s.setUpRender());
        const uint2 size = s.camera->sensor.resolution;
        ASSERT_TRUE(s.samplingState.create(size, {0, 0}, size, 0, false, false, false));
        s.productionMode.reset(0);
        for (uint32_t level = 0; level < kNavigationLevels; ++level) {
            s.productionMode.iterations = level;
            iterate(level == 0);
        }
    }
    // One iteration of the render threads over the current mode's pixels.
    void iterate(bool first = false) {
        Solver& s = solver();
        s.resetPixelSupply(s.renderThreadPool.numThreads());
        if (first) {
            ASSERT_TRUE(s.renderThreadPool.runLooping([&s](Thread& t) { s.threadWork(t); }, true));
            return;
        }
        s.renderThreadPool.startIteration();
        while (!s.renderThreadPool.waitFor(1)) {
        }
    }
    // Switches to production at eight samples per pixel and iteration.
    void startProduction() {
        Solver& s = solver();
        s.productionMode.mode = ProductionMode::PRODUCTION_ENERGY_CONVERGING;
        s.productionMode.iterations = 0;
    }

    CameraNodes rig;
    MaterialLambert grey{korvel_sdk::Node()};  // declared before the scene: outlives it
    korvel_test::ShapeScene shapes;
    UniformEnvironment environment;
    korvel_sdk::Node settings;
    std::unique_ptr<VantorCpuDummy> owner;
};

// A grey Lambert sphere (albedo 0.5) in a uniform environment: the start mode gives every pixel a
// value; production gives every pixel 8 samples per iteration, and since every pixel draws the
// same wavelength sets, the background shows one value E everywhere and the sphere, whose one
// bounce always escapes to the environment, exactly E / 2 inside its outline.
TEST_F(WavefrontRender, EveryPixelGetsItsSamplesAndTheSphereHalfTheEnvironment) {
    renderGreySphere();
    Solver& s = solver();
    const uint32_t w = s.xyzImage.width, h = s.xyzImage.height;
    ASSERT_GT(w * h, 0u);
    for (uint32_t i = 0; i < w * h; ++i) {
        const float y = s.xyzImage.data[i].y;
        ASSERT_TRUE(std::isfinite(y) && y > 0) << "pixel " << i;
    }

    std::fill_n(s.xyzImage.data, w * h, float3{});
    startProduction();
    for (int i = 0; i < 3; ++i) iterate();
    for (uint32_t i = 0; i < w * h; ++i) ASSERT_EQ(s.ksi.sampleCounts.data[i], 24u);
    const float e = s.xyzImage.data[0].y;  // a corner sees the environment
    const float centre = s.xyzImage.data[(h / 2) * w + w / 2].y;
    EXPECT_GT(e, 0);
    EXPECT_NEAR(centre, 0.5f * e, 1e-4f * e);
    for (uint32_t i = 0; i < w * h; ++i) {
        const float y = s.xyzImage.data[i].y;
        ASSERT_TRUE(y >= 0.5f * e * (1 - 1e-4f) && y <= e * (1 + 1e-4f)) << "pixel " << i;
    }

    // The denoiser features of the centre pixel: its 24 samples deposit the sphere's albedo and
    // its normal, which faces the camera (-y), at their first (diffuse) hit.
    float3 albedo, normal;
    for (uint32_t sy = 0; sy < 2; ++sy)
        for (uint32_t sx = 0; sx < 2; ++sx) {
            const size_t at = size_t(h + sy) * s.ksi.albedoSums.width + (w + sx);
            const half3& a = s.ksi.albedoSums.data[at];
            const half3& n = s.ksi.normalSums.data[at];
            albedo = albedo + float3{halfToFloat(a.x), halfToFloat(a.y), halfToFloat(a.z)};
            normal = normal + float3{halfToFloat(n.x), halfToFloat(n.y), halfToFloat(n.z)};
        }
    // Three wavelength sets only: the grey comes back with a tint, but grey on average.
    for (float c : {albedo.x, albedo.y, albedo.z}) EXPECT_NEAR(c / 24, 0.5f, 0.15f);
    EXPECT_NEAR((albedo.x + albedo.y + albedo.z) / 72, 0.5f, 0.05f);
    EXPECT_LT(normal.y / 24, -0.95f);
}

// An aborted render renders nothing further: its threads only end their iterations.
TEST_F(WavefrontRender, AbortedIterationsRenderNothing) {
    renderGreySphere();
    startProduction();
    iterate();
    Solver& s = solver();
    const uint32_t n = s.xyzImage.width * s.xyzImage.height;
    ASSERT_EQ(s.ksi.sampleCounts.data[0], 8u);
    const std::vector<float3> before(s.xyzImage.data, s.xyzImage.data + n);
    owner->abortRequested = true;
    for (int i = 0; i < 2; ++i) iterate();
    for (uint32_t i = 0; i < n; ++i) {
        ASSERT_EQ(s.ksi.sampleCounts.data[i], 8u);
        ASSERT_EQ(s.xyzImage.data[i].y, before[i].y);
    }
}

// Fewer pixels than threads: the threads that find none steal or end their part of the
// iteration, and the few pixels get their samples.
TEST_F(WavefrontRender, ThreadsWithoutPixelsEndTheirIteration) {
    owner->threadCount = 8;
    renderGreySphere();
    startProduction();
    Solver& s = solver();
    ASSERT_EQ(s.renderThreadPool.numThreads(), 8u);
    s.samplingState.alivePixels.size = 3;
    const uint32_t alive[3] = {s.samplingState.alivePixels[0], s.samplingState.alivePixels[1],
                               s.samplingState.alivePixels[2]};
    for (int i = 0; i < 3; ++i) iterate();
    const uint32_t n = s.xyzImage.width * s.xyzImage.height;
    uint32_t total = 0;
    for (uint32_t i = 0; i < n; ++i) total += s.ksi.sampleCounts.data[i];
    EXPECT_EQ(total, 3u * 24u);
    for (uint32_t p : alive) EXPECT_EQ(s.ksi.sampleCounts.data[p], 24u);
}

// After the first production iteration the render threads allocate nothing: every path, ray
// and shading record lives in the thread's pool.
TEST_F(WavefrontRender, ProductionIterationsAllocateNothingOnTheRenderThreads) {
    if (!korvel_test::AllocationCounter::enabled()) GTEST_SKIP() << "allocations not counted";
    renderGreySphere();
    startProduction();
    iterate();
    Solver& s = solver();
    std::vector<korvel_test::ThreadAllocations> before;
    for (uint32_t i = 0; i < s.renderThreadPool.numMaxThreads(); ++i)
        before.push_back(korvel_test::allocationsOfThread(
            s.renderThreadPool.workerAt(i).thread.native_handle()));
    for (int i = 0; i < 4; ++i) iterate();
    for (uint32_t i = 0; i < s.renderThreadPool.numMaxThreads(); ++i) {
        EXPECT_EQ(
            korvel_test::allocationsOfThread(s.renderThreadPool.workerAt(i).thread.native_handle()),
            before[i])
            << "render thread " << i;
    }
}

}  // namespace
}  // namespace hl::korvel::vantor::cpu
