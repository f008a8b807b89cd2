// The CPU solver's update loop driven through its adapter, with real render threads on a small
// scene: ending rules, stop and abort, posted images and progress, display modes, saved files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "driver_fixture.h"
#include "hl/fs.h"
#include "korvel/core/camera/camera.h"

namespace hl::korvel::vantor::cpu {
namespace {

using test::DriverRig;

TEST(SampleLimit, FromSamplesLimitOrTargetNoise) {
    struct Case {
        double samplesLimit;
        int32_t targetNoise;
        uint32_t expected;
    } cases[] = {
        {0.0005, 6, 1},                              // half a sample rounds up to one
        {0.004, 0, 4},                               // thousands of samples
        {0, 6, 500000},                              // (11 - 6) x 100000
        {0, 10, 100000},       {0, 0, 4294967295u},  // no target noise, no limit
        {1e7, 6, 4294967295u},                       // saturates
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Solver::sampleLimitFor(c.samplesLimit, c.targetNoise), c.expected)
            << c.samplesLimit << " " << c.targetNoise;
    }
    EXPECT_FLOAT_EQ(Solver::noiseThresholdFor(10), std::pow(std::pow(0.11f, 1.0f / 1.115f), 10.0f));
    EXPECT_FLOAT_EQ(Solver::noiseThresholdFor(0), 1.0f);
}

using UpdateLoop = DriverRig;

// "samplesLimit" 0.0005: one warm-up iteration of one sample per pixel ends the render, which
// then posts its final image, progress 2 then 1, and the end.
TEST_F(UpdateLoop, SamplesLimitEndsTheRenderAfterOneSample) {
    set(pass, "samplesLimit", 0.0005);
    start();
    ASSERT_TRUE(waitForEnd());
    EXPECT_FALSE(owner->failed);
    EXPECT_EQ(log.stopped.load(), 1);
    const Solver& s = *owner->cpuSolver;
    EXPECT_EQ(s.sampleLimit, 1u);
    EXPECT_EQ(s.productionMode.samplesPerPixel, 1u);
    for (uint32_t i = 0; i < width * height; ++i) ASSERT_EQ(s.ksi.sampleCounts.data[i], 1u) << i;
    ASSERT_GE(log.progress.size(), 2u);
    EXPECT_EQ(log.progress[log.progress.size() - 2], 2.0);
    EXPECT_EQ(log.progress.back(), 1.0);
    ASSERT_FALSE(log.images.empty());
    EXPECT_EQ(log.images.back().name, "beauty");
    EXPECT_TRUE(log.errors.empty());

    // A second start renders again on a new thread.
    log.stopped = 0;
    start();
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(log.stopped.load(), 1);
    EXPECT_EQ(s.ksi.sampleCounts.data[0], 1u);
}

// Under a manual exposure the image gathers the light the aperture lets onto the film: an
// f-number half as large lets in four times the light. The glossy clamp is set for the exposed
// image, so it is carried in the paths' units.
TEST_F(UpdateLoop, TheApertureScalesTheGatheredLight) {
    set(pass, "samplesLimit", 0.0005);
    auto render = [&](double fStop) {
        EXPECT_TRUE(rig.step.input("fStop").setReal(fStop));
        shapes.scene->activeCamera->update(rig.path, false, false);
        start();
        EXPECT_TRUE(waitForEnd());
        const ImageFloat3& xyz = solver().xyzImage;
        double y = 0;
        for (uint32_t i = 0; i < xyz.width * xyz.height; ++i) y += xyz.data[i].y;
        return y;
    };
    const double narrow = render(2000);
    const double wide = render(1000);
    ASSERT_GT(narrow, 0);
    EXPECT_NEAR(wide / narrow, 4.0, 1e-3);

    const Camera& camera = *shapes.scene->activeCamera;
    EXPECT_FLOAT_EQ(solver().internalGlossyClamp,
                    solver().clampGlossyInd / (0.01f * camera.iso() * camera.exposureTime()));
}

// The set-up zeroes image buffers it makes anew, and the first render skips its own clear of
// them; a second render on the same set-up must still start from zero sums.
TEST_F(UpdateLoop, ASecondRenderStartsFromZeroSums) {
    set(pass, "samplesLimit", 0.0005);
    auto render = [&] {
        start();
        EXPECT_TRUE(waitForEnd());
        double y = 0;
        for (const ImageFloat& bucket : solver().bucketLuminance) {
            for (uint32_t i = 0; i < bucket.width * bucket.height; ++i) y += bucket.data[i];
        }
        const auto& counts = solver().ksi.sampleCounts;
        uint64_t samples = 0;
        for (uint32_t i = 0; i < counts.width * counts.height; ++i) samples += counts.data[i];
        return std::make_pair(y, samples);
    };
    const auto first = render();
    ASSERT_GT(first.first, 0);
    ASSERT_GT(first.second, 0u);
    const auto second = render();
    EXPECT_NEAR(second.first, first.first, 1e-6 * first.first);
    EXPECT_EQ(second.second, first.second);
}

// The time limit ends a render before its samples or noise do (timers run 20000 times as fast,
// so the limit comes within the first iterations even when a loaded machine delays its check).
TEST_F(UpdateLoop, TimeLimitEndsTheRender) {
    const test::TimerSpeed fast(20000);
    set(pass, "targetNoise", int64_t(0));
    owner->settings.endingMode = 2;
    owner->settings.renderSeconds = 5.0f;
    start();
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(solver().sampleLimit, 4294967295u);
    EXPECT_GE(owner->renderTimer.seconds(), 5.0f);
    EXPECT_LT(solver().productionMode.mode, ProductionMode::PRODUCTION_ADAPTATIVE);
    EXPECT_EQ(log.progress.back(), 1.0);
    EXPECT_EQ(log.stopped.load(), 1);
}

// A stop ends the render with its final image and progress 3 (not complete: it was stopped
// before its limit); an abort before any adaptive progress was shown posts progress 3 (not yet
// ended) and nothing final.
TEST_F(UpdateLoop, StopAndAbort) {
    for (const bool abort : {false, true}) {
        log.progress.clear();
        log.images.clear();
        log.stopped = 0;
        start();
        while (log.imageCount() == 0 && !owner->hasEnded()) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (abort) {
            owner->abortRequest();
        } else {
            owner->stopRequest();
        }
        ASSERT_TRUE(waitForEnd()) << abort;
        EXPECT_EQ(log.stopped.load(), 1);
        ASSERT_FALSE(log.progress.empty());
        if (abort) {
            EXPECT_EQ(log.progress.back(), 3.0);
            EXPECT_EQ(std::count(log.progress.begin(), log.progress.end(), 2.0), 0);
        } else {
            EXPECT_EQ(log.progress.back(), 3.0);
            EXPECT_EQ(log.progress[log.progress.size() - 2], 2.0);
        }
    }
}

// Production images are posted at most every 0.25 s of the image timer: with timers 100 times
// slower than the clock none comes between the five navigation images and the final one; with
// timers 100000 times faster every production iteration posts (8 warm-up iterations and one of 8
// samples reach the limit of 16). A crop region travels with every image.
TEST_F(UpdateLoop, ImagesAreThrottledAndCarryTheRegion) {
    set(pass, "samplesLimit", 0.016);
    Sensor& sensor = shapes.scene->activeCamera->sensor;
    sensor.windowOrigin = {4, 2};
    sensor.windowSize = {16, 12};
    const struct Case {
        int64_t speed;
        size_t images;
    } cases[] = {{-100, 5 + 1}, {100000, 5 + 9 + 1}};
    for (const Case& c : cases) {
        log.images.clear();
        {
            const test::TimerSpeed speed(c.speed);
            start();
            ASSERT_TRUE(waitForEnd());
        }
        EXPECT_EQ(log.images.size(), c.images) << c.speed;
        for (const auto& posted : log.images) {
            EXPECT_EQ(posted.name, "beauty");
            EXPECT_TRUE(posted.image.region() == (math::RegionT<int>{16, 12, 4, 2}));
        }
    }
}

// An image that nobody is shown is not made, but while the energy converges every image is
// still measured: with timers 100 times slower than the clock no production image is posted,
// and the uniform scene still changes to the adaptive mode once its energy held four times.
TEST_F(UpdateLoop, UnpostedImagesAreStillMeasuredForTheEnergy) {
    set(pass, "samplesLimit", 0.1);
    {
        const test::TimerSpeed speed(-100);
        start();
        ASSERT_TRUE(waitForEnd());
    }
    EXPECT_EQ(log.images.size(), 5u + 1u);
    EXPECT_EQ(solver().productionMode.mode, ProductionMode::PRODUCTION_ADAPTATIVE);
    EXPECT_GT(solver().productionMode.energy, 0.0f);
}

// "saveImage" -1 writes nothing; 0 writes the output once, at the end; 2 also every 1200 s of
// the image-save timer while rendering (timers run a million times as fast).
TEST_F(UpdateLoop, SaveImageWritesAtTheEndAndPeriodically) {
    set(pass, "samplesLimit", 0.016);
    const String folder = "/tmp/korvel_update_loop_" + String(uint64_t(getpid()));
    fs::mkDir(folder);
    owner->outputPath = folder + "/beauty.png";
    for (const int64_t every : {int64_t(-1), int64_t(0), int64_t(2)}) {
        fs::rmFile(owner->outputPath);
        owner->writesWhileRunning = 0;
        owner->writesAfterEnd = 0;
        set(pass, "saveImage", every);
        {
            const test::TimerSpeed speed(1000000);
            start();
            ASSERT_TRUE(waitForEnd());
        }
        // The end's write happens before the end is marked.
        EXPECT_EQ(owner->writesAfterEnd.load(), 0) << every;
        if (every < 0) {
            EXPECT_EQ(owner->writesWhileRunning.load(), 0);
        } else if (every == 0) {
            EXPECT_EQ(owner->writesWhileRunning.load(), 1);
        } else {
            EXPECT_GT(owner->writesWhileRunning.load(), 1);
        }
        EXPECT_EQ(fs::exists(owner->outputPath), every >= 0) << every;
    }
    fs::rmFile(owner->outputPath);
    fs::rmDir(folder);
}

// The adaptive phase's views post under their own names; "level" alone draws without posting;
// the gini view shows an image of zeros (the map's dark end); an unknown false-colour map falls
// back to "inferno" (the sample counts, all at the maximum, show its bright end).
TEST_F(UpdateLoop, DisplayModesPostUnderTheirNames) {
    const struct Case {
        const char* mode;
        const char* falseColor;
        std::vector<String> names;
    } cases[] = {
        {"render", "inferno", {}},   {"guilty", "inferno", {}},
        {"level", "inferno", {}},    {"samples", "nonsense", {"samples"}},
        {"gini", "magma", {"gini"}}, {"all", "viridis", {"level", "samples", "gini"}},
    };
    set(pass, "targetNoise", int64_t(1));  // a bar the smooth image soon meets everywhere
    for (const Case& c : cases) {
        set(settings, "displayImage", c.mode);
        set(settings, "falseColor", c.falseColor);
        log.images.clear();
        {
            const test::TimerSpeed speed(1000);
            start();
            ASSERT_TRUE(waitForEnd());
        }
        ASSERT_EQ(solver().productionMode.mode, ProductionMode::PRODUCTION_ADAPTATIVE) << c.mode;
        std::vector<String> views;
        for (const auto& posted : log.images) {
            if (posted.name == "beauty") continue;
            // One round of views per posting, in order.
            if (views.size() < c.names.size()) views.push_back(posted.name);
            // Gini: every pixel the map at 0; samples: the brightest pixel at the map's top.
            if (posted.name == "gini") {
                EXPECT_TRUE(posted.uniform);
            } else if (posted.name == "samples") {
                EXPECT_GT(posted.brightest, 1.5f) << c.falseColor;
            }
        }
        EXPECT_EQ(views, c.names) << c.mode;
    }
}

// After the end a change of "displayImage" shows at the next image request (the engine's after
// an in-place edit): "samples" is drawn from the counts already taken and posted as the pass's
// own image, in its floats and its bytes; "render" then gives back the final image.
TEST_F(UpdateLoop, AfterTheEndTheChosenViewIsThePassImage) {
    set(pass, "samplesLimit", 0.004);
    set(settings, "displayImage", "render");
    set(settings, "falseColor", "inferno");
    start();
    ASSERT_TRUE(waitForEnd());
    struct Shown {
        std::vector<float> rgb;
        std::vector<unsigned char> bytes;
        bool uniform;
        float brightest;
    };
    // The posted image shares the solver's buffer: it is copied before the next request.
    auto request = [&](const char* mode) {
        set(settings, "displayImage", mode);
        const size_t before = log.images.size();
        owner->requestImageUpdate();
        Shown shown{};
        EXPECT_EQ(log.images.size(), before + 1) << mode;
        if (log.images.size() <= before) return shown;
        const test::RenderLog::Posted& posted = log.images.back();
        EXPECT_EQ(posted.name, "beauty") << mode;
        const size_t n = posted.image.width() * posted.image.height();
        for (size_t i = 0; i < n; ++i) {
            const auto& c = posted.image.rgbf()[i];
            for (const float v : {c.r, c.g, c.b}) shown.rgb.push_back(v);
            const auto& b = posted.image.rgba8()[i];
            for (const unsigned char v : {b.r, b.g, b.b}) shown.bytes.push_back(v);
        }
        shown.uniform = posted.uniform;
        shown.brightest = posted.brightest;
        return shown;
    };
    auto largestDifference = [](const std::vector<float>& a, const std::vector<float>& b) {
        float d = a.size() == b.size() ? 0.0f : 1e9f;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i)
            d = std::max(d, std::fabs(a[i] - b[i]));
        return d;
    };
    const Shown beauty = request("render");
    const Shown samples = request("samples");
    // Every pixel took the same four samples: all at the map's bright top.
    EXPECT_TRUE(samples.uniform);
    EXPECT_GT(samples.brightest, 1.5f);
    EXPECT_GT(largestDifference(samples.rgb, beauty.rgb), 0.25f);
    EXPECT_NE(samples.bytes, beauty.bytes);
    // A mode without a view of its own keeps the final image, as does "render".
    for (const char* mode : {"guilty", "render"}) {
        const Shown again = request(mode);
        EXPECT_LT(largestDifference(again.rgb, beauty.rgb), 1e-4f) << mode;
        EXPECT_EQ(again.bytes, beauty.bytes) << mode;
    }
    EXPECT_TRUE(log.errors.empty());
}

// Through the adaptive phase the posted estimate never falls; a stop then ends the render with
// progress 2 and 3 (stopped, not complete), while an abort once it has moved posts nothing more. (Target noise 6 keeps
// this scene's pixels sampled: only the stop or abort ends it.)
TEST_F(UpdateLoop, ProgressNeverFallsAndAnAbortAfterItMovedPostsNoFinalProgress) {
    set(pass, "targetNoise", int64_t(6));
    auto estimates = [&] {
        std::lock_guard<std::mutex> lock(log.mutex);
        std::vector<float> moved;
        for (const float p : log.progress) {
            if (p > 0 && p < 2) moved.push_back(p);
        }
        return moved;
    };
    for (const bool abort : {false, true}) {
        log.progress.clear();
        log.abortOnProgress = abort ? &owner->abortRequested : nullptr;
        {
            const test::TimerSpeed speed(1000);
            start();
            if (!abort) {
                while (estimates().size() < 3 && !owner->hasEnded()) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                owner->stopRequest();
            }
            ASSERT_TRUE(waitForEnd());
        }
        const std::vector<float> moved = estimates();
        ASSERT_GE(moved.size(), abort ? 1u : 3u);
        EXPECT_TRUE(std::is_sorted(moved.begin(), moved.end()));
        if (abort) {
            EXPECT_TRUE(std::none_of(log.progress.begin(), log.progress.end(),
                                     [](float p) { return p >= 1; }));
        } else {
            EXPECT_EQ(log.progress.back(), 3.0f);
            EXPECT_EQ(log.progress[log.progress.size() - 2], 2.0f);
        }
    }
    log.abortOnProgress = nullptr;
}

// The estimate itself: it only rises while pixels stop and the noise falls, follows the time
// towards its limit, and is 1 once no pixel is noisy or the time is up.
TEST(ProgressEstimate, RisesAndReachesOne) {
    Solver solver(false, korvel_sdk::Node(), korvel_sdk::Node());
    solver.sampleLimit = 1000;
    Solver::ProgressEstimate& e = solver.progressEstimate;
    e.regionPixels = 100;
    e.regionPixelsInv = 0.01f;
    e.threshold = 0.1f;
    e.timeLimit = 100;
    guiding::SensorNoise& noise = solver.samplingState.sensorNoise;
    const struct Step {
        uint32_t alive, active;
        uint64_t activeSamples;
        float metric, seconds;
    } steps[] = {
        {100, 90, 9000, 0.9f, 1}, {95, 80, 9000, 0.8f, 2},  {95, 85, 9500, 0.85f, 3},
        {60, 50, 9000, 0.5f, 4},  {60, 55, 11000, 0.6f, 5}, {20, 15, 6000, 0.3f, 6},
        {20, 15, 6000, 0.3f, 90}, {5, 0, 0, 0.0f, 91},
    };
    float last = 0;
    for (const Step& s : steps) {
        noise.activeCount = s.active;
        noise.activeSamples = s.activeSamples;
        noise.meanMetric = s.metric;
        const float p = solver.estimateProgress(s.alive, s.seconds);
        EXPECT_GE(p, last) << s.seconds;
        EXPECT_GE(p, std::min(s.seconds / 100, 0.9999f)) << s.seconds;
        last = p;
    }
    EXPECT_EQ(last, 1.0f);
    e.progress = e.progressMax = 0.5f;
    noise.activeCount = 10;
    EXPECT_EQ(solver.estimateProgress(10, 100), 1.0f);  // time is up
}

// An auxiliary pass is posted under its name at the end and written with the beauty output;
// the adapter writes either on request, and refuses a pass that is not its own.
TEST_F(UpdateLoop, AuxiliaryPassesArePostedAndWritten) {
    korvel_sdk::Node depth = rig.scene.createNode("zPass", "depth");
    ASSERT_TRUE(settings.input("extraPasses").appendElement().setNode(depth));
    set(pass, "samplesLimit", 0.001);
    start();
    ASSERT_TRUE(waitForEnd());
    const std::vector<String> names = log.imageNames();
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[names.size() - 2], "depth");
    EXPECT_EQ(names.back(), "beauty");

    const String folder = "/tmp/korvel_pass_writing_" + String(uint64_t(getpid()));
    fs::mkDir(folder);
    const String depthFile = folder + "/depth.png", beautyFile = folder + "/beauty.png";
    auto bytes = [](const String& path) {
        std::ifstream in(path.buf(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_TRUE(owner->writeImage(pass, beautyFile, 8, "sRGB", nullptr));
    const std::string beautyBefore = bytes(beautyFile);
    fs::rmFile(beautyFile);
    log.images.clear();
    EXPECT_TRUE(owner->writeImage(depth, depthFile, 8, "sRGB", nullptr));
    ASSERT_EQ(log.images.size(), 1u);
    EXPECT_EQ(log.images[0].name, "depth");
    // The beauty output after the depth image's: the same beauty image again, not posted.
    EXPECT_TRUE(owner->writeImage(pass, beautyFile, 8, "sRGB", nullptr));
    EXPECT_EQ(log.images.size(), 1u);
    EXPECT_TRUE(bytes(beautyFile) == beautyBefore);
    EXPECT_FALSE(owner->writeImage(rig.scene.createNode("zPass", "other"), folder + "/other.png", 8,
                                   "sRGB", nullptr));
    EXPECT_TRUE(fs::exists(depthFile));
    EXPECT_TRUE(fs::exists(beautyFile));
    EXPECT_FALSE(fs::exists(folder + "/other.png"));
    fs::rmFile(depthFile);
    fs::rmFile(beautyFile);
    fs::rmDir(folder);
}

// An exception on the driver thread (here from an observer) does not leave it: the pass fails
// with an error and ends.
TEST_F(UpdateLoop, AnExceptionOnTheDriverFailsThePass) {
    struct Throwing : test::RenderLog {
        void onImage(const String&, const korvel_sdk::Image&) override {
            throw std::runtime_error("observer out of order");
        }
    } throwing;
    owner->subscribe(&throwing);
    start();
    ASSERT_TRUE(waitForEnd());
    owner->unsubscribe(&throwing);
    EXPECT_TRUE(owner->failed);
    EXPECT_EQ(log.stopped.load(), 1);
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_NE(std::string(log.errors[0].buf()).find("observer out of order"), std::string::npos);
}

// The engine's requests are served while the render runs, between two iterations of its
// threads (during one the sums are half added): an image request posts the beauty image at
// once (timers run slow, so nothing else is posted meanwhile), and a write request writes the
// file and clears the request.
TEST_F(UpdateLoop, RequestsAreServedWhileRendering) {
    set(pass, "targetNoise", int64_t(6));  // no end of its own
    const String path = "/tmp/korvel_requests_" + String(uint64_t(getpid())) + ".png";
    fs::rmFile(path);
    const test::TimerSpeed slow(-100);
    // Posted on the driver thread, the owner of the render threads' pool. The navigation
    // images before it are posted while the next level renders, but were made before.
    struct IterationProbe : test::RenderLog {
        const Solver* solver = nullptr;
        std::atomic<bool> armed{false};
        std::atomic<int> duringIteration{0};
        void onImage(const String&, const korvel_sdk::Image&) override {
            if (armed && solver->renderThreadPool.inFlight()) ++duringIteration;
        }
    } probe;
    probe.solver = &solver();
    owner->subscribe(&probe);
    start();
    auto imageCount = [&] { return log.imageCount(); };
    // The five navigation images come first.
    while (imageCount() < 5) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const size_t before = imageCount();
    EXPECT_EQ(before, 5u);
    probe.armed = true;
    owner->requestImageUpdate();
    for (int i = 0; i < 5000 && imageCount() == before; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(imageCount(), before + 1);
    EXPECT_FALSE(owner->imageUpdateRequested);

    owner->requestWriteImage(pass, path, 8, "sRGB");
    auto pending = [&] {
        std::lock_guard<std::mutex> lock(owner->imageMutex);
        return !owner->pendingWrite.path.isEmpty();
    };
    for (int i = 0; i < 5000 && pending(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(pending());
    EXPECT_FALSE(owner->hasEnded());
    EXPECT_TRUE(fs::exists(path));
    owner->stopRequest();
    ASSERT_TRUE(waitForEnd());
    owner->unsubscribe(&probe);
    EXPECT_EQ(probe.duringIteration.load(), 0) << "an image made while samples were being added";
    fs::rmFile(path);
}

// The adapter's image on request: a denoised one is bracketed by progress 2 and then 1 after
// the end (3 before it).
TEST_F(UpdateLoop, UpdateImagePostsTheCurrentImage) {
    set(pass, "samplesLimit", 0.001);
    start();
    ASSERT_TRUE(waitForEnd());
    for (const bool denoise : {false, true}) {
        log.images.clear();
        log.progress.clear();
        owner->updateImage(true, denoise);
        ASSERT_EQ(log.images.size(), 1u);
        EXPECT_EQ(log.images[0].name, "beauty");
        const std::vector<float> expected =
            denoise ? std::vector<float>{2.0f, 1.0f} : std::vector<float>{};
        EXPECT_EQ(log.progress, expected);
    }
}

// Destroying the adapter while it renders aborts the render and waits for its thread (without
// the abort the destruction would wait forever).
TEST_F(UpdateLoop, DestroyingTheAdapterEndsItsRender) {
    set(pass, "targetNoise", int64_t(6));  // no end of its own
    start();
    for (int i = 0; i < 10000 && log.imageCount() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GT(log.imageCount(), 0u);
    owner.reset();
    // The render went through its end: aborted, it posted no final progress.
    EXPECT_EQ(log.stopped.load(), 1);
    EXPECT_TRUE(std::none_of(log.progress.begin(), log.progress.end(),
                             [](float p) { return p == 1.0f || p == 2.0f; }));
}

}  // namespace
}  // namespace hl::korvel::vantor::cpu
