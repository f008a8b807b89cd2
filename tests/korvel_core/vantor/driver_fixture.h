#pragma once

// A CPU adapter over a small render scene (a camera in a uniform environment, shapes added by the
// test) that the tests start as the engine does: its solver renders on its own threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "../geometry/shape_scene.h"
#include "render_fixture.h"
#include "korvel/core/engine/korvel_observer.h"
#include "korvel/core/engine/vantor_cpu_dummy.h"
#include "korvel/core/runtime/timer.h"
#include "korvel/core/vantor/cpu/solver.h"
#include "korvel_sdk/image.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/progress.h"

namespace hl::korvel::vantor::cpu::test {

/// Everything the adapter tells its observers, in order; safe to read once the render ended.
class RenderLog : public KorvelObserver {
public:
    /// A posted image, with what its float pixels held when it was posted (the image shares
    /// the solver's buffer).
    struct Posted {
        String name;
        korvel_sdk::Image image;
        double seconds;
        bool uniform;     ///< every pixel the same colour
        float brightest;  ///< largest r + g + b
    };
    void onStarted(const String&) override {}
    void onStatus(const String&, const String&) override {}
    void onError(const String&, const String& message) override {
        std::lock_guard<std::mutex> lock(mutex);
        errors.push_back(message);
    }
    void onProgress(const String&, const korvel_sdk::Progress& p) override {
        std::lock_guard<std::mutex> lock(mutex);
        progress.push_back(p.progress());
        if (abortOnProgress && p.progress() > 0 && p.progress() < 1) *abortOnProgress = true;
    }
    void onImage(const String& name, const korvel_sdk::Image& image) override {
        std::lock_guard<std::mutex> lock(mutex);
        const auto now = std::chrono::steady_clock::now() - begin;
        const auto* p = image.rgbf();
        bool uniform = true;
        float brightest = 0;
        for (uint64_t i = 0; i < image.width() * image.height(); ++i) {
            uniform = uniform && p[i].r == p[0].r && p[i].g == p[0].g && p[i].b == p[0].b;
            brightest = std::max(brightest, p[i].r + p[i].g + p[i].b);
        }
        images.push_back(
            {name, image, std::chrono::duration<double>(now).count(), uniform, brightest});
    }
    void onStopping(const String&) override {}
    void onAbort(const String&) override {}
    void onStopped(const String&) override { ++stopped; }
    void doEvents() override {}

    /// How many images were posted so far; safe while the render runs.
    size_t imageCount() {
        std::lock_guard<std::mutex> lock(mutex);
        return images.size();
    }
    /// The names of the posted images, in order.
    std::vector<String> imageNames() const {
        std::vector<String> names;
        for (const Posted& p : images) names.push_back(p.name);
        return names;
    }

    std::mutex mutex;
    std::chrono::steady_clock::time_point begin = std::chrono::steady_clock::now();
    std::vector<String> errors;
    std::vector<float> progress;
    std::vector<Posted> images;
    std::atomic<int> stopped{0};
    /// Set as soon as a progress between 0 and 1 is posted.
    std::atomic<bool>* abortOnProgress = nullptr;
};

/// The adapter, counting the image files it writes while the render runs and after its end.
class CountingAdapter : public VantorCpuDummy {
public:
    using VantorCpuDummy::VantorCpuDummy;
    bool writeImage(korvel_sdk::Node pass, const String& path, uint64_t bitDepth,
                    const String& colourSpace, const ImageMetadata* metadata) override {
        ++(hasEnded() ? writesAfterEnd : writesWhileRunning);
        return VantorCpuDummy::writeImage(pass, path, bitDepth, colourSpace, metadata);
    }
    std::atomic<int> writesWhileRunning{0};
    std::atomic<int> writesAfterEnd{0};
};

/// Makes every timer of the process run `factor` times as fast as the steady clock while it
/// lives.
class TimerSpeed {
public:
    explicit TimerSpeed(int64_t factor) {
        s_factor = factor;
        s_base = std::chrono::steady_clock::now();
        setTimerClock(&counter, 1000000000);
    }
    ~TimerSpeed() { setTimerClock(nullptr, 0); }

private:
    // Nanoseconds scaled by the factor; a factor below 0 slows time down by its magnitude.
    static int64_t counter() {
        const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::steady_clock::now() - s_base)
                               .count() +
                           1;
        return s_factor > 0 ? ns * s_factor : ns / -s_factor + 1;
    }
    static inline int64_t s_factor = 1;
    static inline std::chrono::steady_clock::time_point s_base;
};

class DriverRig : public ::testing::Test {
protected:
    void SetUp() override {
        rig.setUpRig("thinLens");
        ASSERT_TRUE(rig.camera.input("resolution").setVec2({double(width), double(height)}));
        ASSERT_TRUE(rig.step.input("fStop").setReal(1000));
        rig.camera.input("exposureMode").setString("manual");
        Scene& core = *shapes.scene;
        core.activeCamera = &core.thinLensCamera;
        core.activeCamera->update(rig.path, false, false);
        for (Environment*& role : core.environment.roles) role = &environment;
        core.renderScene = rig.scene;
        core.cameraNode = rig.camera;
        core.lighting.sdkScene = rig.scene;

        settings = rig.scene.settings(true);
        pass = rig.scene.createNode("beautyPass", "beauty");
        ASSERT_TRUE(settings.input("beautyPass").setNode(pass));
        // Nothing is written unless a test asks for files.
        set(pass, "saveImage", int64_t(-1));
        owner = std::make_unique<CountingAdapter>(false, settings, pass);
        owner->coreScene = &core;
        owner->camera = core.activeCamera;
        owner->scene = rig.scene;
        owner->threadCount = 3;
        owner->subscribe(&log);
    }
    void TearDown() override {
        if (!owner) return;
        owner->stopRequested = true;
        joinThread(owner->thread);
        owner->unsubscribe(&log);
    }
    Solver& solver() { return *owner->cpuSolver; }

    // Sets an input, adding it first: the test scene holds no node definitions.
    static void set(korvel_sdk::Node node, const char* name, int64_t value) {
        if (!node.hasInput(name)) node.createInput(name, korvel_sdk::AttrType::Int);
        ASSERT_TRUE(node.input(name).setInt(value)) << name;
    }
    static void set(korvel_sdk::Node node, const char* name, double value) {
        if (!node.hasInput(name)) node.createInput(name, korvel_sdk::AttrType::Real);
        ASSERT_TRUE(node.input(name).setReal(value)) << name;
    }
    static void set(korvel_sdk::Node node, const char* name, const char* value) {
        if (!node.hasInput(name)) node.createInput(name, korvel_sdk::AttrType::String);
        ASSERT_TRUE(node.input(name).setString(value)) << name;
    }

    // Builds the partition and starts the adapter as the runner does.
    void start() {
        if (!built) shapes.build();
        built = true;
        owner->queueForRun();
        owner->start();
    }
    // Waits for the end of the run (at most `seconds`); false when it did not come.
    bool waitForEnd(double seconds = 60) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!owner->hasEnded()) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        joinThread(owner->thread);
        return true;
    }

    uint32_t width = 32, height = 24;  // sensors have at least 32 pixels a side
    CameraNodes rig;
    korvel_test::ShapeScene shapes;
    UniformEnvironment environment;
    korvel_sdk::Node settings;
    korvel_sdk::Node pass;
    RenderLog log;
    std::unique_ptr<CountingAdapter> owner;
    bool built = false;
};

}  // namespace hl::korvel::vantor::cpu::test
