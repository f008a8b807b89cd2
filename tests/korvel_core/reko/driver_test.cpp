// The legacy solver's pass driver on a counting render loop: ending rules, the first-pass
// start of the workers, interactive stops, floating-point failures, ksi saving and resume.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../runtime/log_capture.h"
#include "korvel/core/engine/korvel_observer.h"
#include "korvel/core/reko/reko.h"
#include "korvel/core/scene/scene.h"
#include "reko_scene_fixture.h"
#include "tests/support/slowdown.h"

namespace hl::korvel {
namespace {

using korvel_test::LogCapture;

// What the solver tells its observers.
class Events : public KorvelObserver {
public:
    void onStarted(const String&) override {}
    void onStatus(const String&, const String&) override {}
    void onError(const String&, const String& message) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_errors.push_back(message.buf());
    }
    void onProgress(const String&, const korvel_sdk::Progress&) override {}
    void onImage(const String&, const korvel_sdk::Image&) override { ++images; }
    void onStopping(const String&) override {}
    void onAbort(const String&) override {}
    void onStopped(const String&) override {}
    void doEvents() override {}

    std::vector<std::string> errors() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_errors;
    }
    std::atomic<int> images{0};

private:
    std::mutex m_mutex;
    std::vector<std::string> m_errors;
};

// A solver whose render loop adds one count to each pixel of its region and calls `onPass` once
// a pass, on the first worker.
class CountingReko : public Reko {
public:
    using Reko::Reko;

    void renderThread(ThreadImageOld& thread) override {
        RekoThread& w = static_cast<RekoThread&>(thread);
        // The pass that traces light paths for the first photons renders no sample.
        const bool counted = !photonsOnly;
        if (!counted && w.threadIndex == 0 && w.bandIndex != lastPhotonPass) {
            lastPhotonPass = w.bandIndex;
            photonPasses.push_back(w.bandIndex);
        }
        if (counted) ++workerRuns;
        // Worker 0 may run again in a pass on work it took from others.
        if (counted && w.threadIndex == 0 && onPass && w.bandIndex != lastPass) {
            lastPass = w.bandIndex;
            onPass(w);
        }
        if (floatErrors) w.floatErrorCount = floatErrors;
        const uint32_t width = sampleBuffer.counts.width;
        for (;;) {
            pool.shareWork(w);
            if (w.cursorX >= w.endX) {
                w.cursorX = w.startX;
                ++w.cursorY;
            }
            if (w.cursorY >= w.endY) break;
            const uint32_t x = w.cursorX++, y = w.cursorY;
            if (!counted) continue;
            ++sampleBuffer.counts.data[uint64_t(y) * width + x];
            ++w.samples;
        }
        w.passesLeft = 0;
    }

    std::function<void(RekoThread&)> onPass;
    int32_t lastPass = -1;
    // The passes (their first sample index) that traced light paths for photons alone.
    std::vector<int32_t> photonPasses;
    int32_t lastPhotonPass = -1;
    std::atomic<uint32_t> workerRuns{0};
    int32_t floatErrors = 0;
};

// A plane lit by an emitting panel (or unlit), with one beauty pass writing to `folder`.
std::string sceneText(const std::string& folder, bool lit, int saveImage, int saveKsi,
                      const std::string& passExtra) {
    std::string text = testing::RekoScene::header();
    text += "lambert grey:\n  .reflectance = rgba(0.5 0.5 0.5 1);\n";
    text += testing::RekoScene::placedShape(
        "wall", "plane wall:\n  .sizeX = 40f;\n  .sizeY = 40f;\n", "grey", 0, 20, 0);
    std::string world = "xform world:\n  .children[*] = camXform;\n  .children[*] = wallXform;\n";
    if (lit) {
        text += "emitter glow:\n  .energy = 10f;\n";
        text += testing::RekoScene::placedShape("lamp", "sphere lamp:\n  .radius = 1f;\n", "glow",
                                                0, 10, 5);
        world += "  .children[*] = lampXform;\n";
    }
    text += world;
    text += "beautyPass beauty:\n  .outputName = \"drv\";\n  .saveImage = " +
            std::to_string(saveImage) + ";\n  .saveKsi = " + std::to_string(saveKsi) + ";\n" +
            passExtra;
    text +=
        "settings settings:\n  .camera = cam;\n  .beautyPass = beauty;\n  .threads = 3;\n"
        "  .useGpu = false;\n  .outputDir = \"" +
        folder + "\";\n";
    text +=
        "state state:\n  .settings = settings;\n  .world = world;\n"
        "global global:\n  .states[*] = state;\n";
    return text;
}

class RekoDriver : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = std::filesystem::path(::testing::TempDir()) /
                 (std::string("reko_driver_") + info->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }

    bool build(bool lit = true, int saveImage = -1, int saveKsi = -1,
               const std::string& passExtra = std::string()) {
        return scene.build(sceneText(folder.string(), lit, saveImage, saveKsi, passExtra),
                           "reko_driver.ksa");
    }
    std::unique_ptr<CountingReko> makeSolver() {
        auto solver = std::make_unique<CountingReko>(scene.rs->renderScene.beautyPass());
        solver->subscribe(&events);
        return solver;
    }
    // Runs one render to its end.
    static void run(CountingReko& solver, Scene& rs, uint64_t hash = 7) {
        solver.render(&rs, hash);
        for (int i = 0; i < 60000 * korvel_test::kSlowdown && !solver.hasEnded(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(solver.hasEnded());
        solver.thread.join();
    }
    std::string file(const char* name) const { return (folder / name).string(); }

    std::filesystem::path folder;
    testing::RekoScene scene;
    Events events;
};

TEST_F(RekoDriver, ASampleLimitAlreadyReachedRendersNothingButWritesTheFinalImage) {
    // Denoising at the end is post-processing: the last pass image is the "_nopost" one.
    ASSERT_TRUE(build(true, 0, -1, "  .denoiseImage = \"atEnd\";\n"));
    auto solver = makeSolver();
    solver->settings.targetSamples = 0;
    run(*solver, *scene.rs);
    EXPECT_EQ(solver->workerRuns, 0u);
    EXPECT_EQ(solver->passCounter, 0u);
    EXPECT_EQ(solver->totalSamples, 0u);
    EXPECT_TRUE(std::filesystem::exists(file("drv_nopost.png")));
    EXPECT_TRUE(std::filesystem::exists(file("drv.png")));
    EXPECT_FALSE(solver->failed);
}

TEST_F(RekoDriver, ALevelLimitEndsAfterItsPassesWithEverySampleCounted) {
    ASSERT_TRUE(build());
    auto solver = makeSolver();
    solver->settings.targetSamples = 3;
    std::vector<int32_t> passes;
    solver->onPass = [&](RekoThread& w) { passes.push_back(w.bandIndex); };
    run(*solver, *scene.rs);
    EXPECT_EQ(passes, (std::vector<int32_t>{0, 1, 2}));
    // One photon pass, before the first: every pass then gathers from a full map.
    EXPECT_EQ(solver->photonPasses, (std::vector<int32_t>{0}));
    // The pixels' gather records, which refine their radii from pass to pass, cover the region.
    EXPECT_EQ(solver->gatherCache.size().x, 32u);
    EXPECT_EQ(solver->gatherCache.size().y, 32u);
    EXPECT_EQ(solver->passCounter, 3u);
    EXPECT_EQ(solver->samplesPerPixel, 3u);
    EXPECT_EQ(solver->totalSamples, 3u * 32 * 32);
    EXPECT_EQ(solver->sampleBuffer.totalSamples(), 3u * 32 * 32);
    EXPECT_TRUE(solver->endedByStop == false && solver->endedByAbort == false);
}

TEST_F(RekoDriver, ATimeLimitStopsAfterThePassThatEndsPastIt) {
    ASSERT_TRUE(build());
    auto solver = makeSolver();
    solver->settings.endingMode = 2;
    solver->settings.renderSeconds = 0.5f;
    std::vector<float> ends;  // render time at the end of worker 0's pass
    solver->onPass = [&](RekoThread&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        ends.push_back(solver->renderTimer.seconds());
    };
    run(*solver, *scene.rs);
    ASSERT_GE(ends.size(), 2u);
    EXPECT_EQ(solver->passCounter, ends.size());
    // Every pass but the last ended before the limit, as the check after it saw; the render
    // time when the render stopped is past it.
    EXPECT_LE(ends[ends.size() - 2], 0.5f);
    EXPECT_GT(solver->renderTimer.seconds(), 0.5f);
}

TEST_F(RekoDriver, ASceneWithoutEmittersRendersInModePpt) {
    ASSERT_TRUE(build(false));
    auto solver = makeSolver();
    solver->applySetting(SolverSetting("rekoMode", String("bpt")));
    solver->settings.targetSamples = 1;
    run(*solver, *scene.rs);
    EXPECT_EQ(solver->mode, uint32_t(Reko::kModePpt));
    EXPECT_TRUE(solver->photonPasses.empty());
    EXPECT_NE(std::string(solver->nameSuffix(0).buf()).find("_ppt"), std::string::npos);

    testing::RekoScene litScene;
    ASSERT_TRUE(litScene.build(sceneText(folder.string(), true, -1, -1, ""), "reko_lit.ksa"));
    auto lit = std::make_unique<CountingReko>(litScene.rs->renderScene.beautyPass());
    lit->settings.targetSamples = 1;
    run(*lit, *litScene.rs);
    EXPECT_EQ(lit->mode, uint32_t(Reko::kModeBpt));
}

TEST_F(RekoDriver, AnInteractiveStopEndsAfterTheRunningPassWithoutImages) {
    ASSERT_TRUE(build(true, 0, 0));
    auto solver = makeSolver();
    solver->interactive = true;
    solver->onPass = [&](RekoThread&) { solver->stopRequest(); };
    run(*solver, *scene.rs);
    EXPECT_EQ(solver->passCounter, 1u);
    EXPECT_EQ(events.images, 0);
    EXPECT_FALSE(std::filesystem::exists(file("drv.png")));
    EXPECT_FALSE(std::filesystem::exists(file("drv.ksi")));
    EXPECT_TRUE(solver->endedByStop);
}

TEST_F(RekoDriver, AnAbortWritesNeitherImagesNorKsi) {
    ASSERT_TRUE(build(true, 0, 0));
    auto solver = makeSolver();
    solver->onPass = [&](RekoThread& w) {
        if (w.bandIndex == 1) solver->abortRequest();
    };
    run(*solver, *scene.rs);
    EXPECT_EQ(solver->passCounter, 2u);
    EXPECT_TRUE(solver->endedByAbort);
    EXPECT_FALSE(std::filesystem::exists(file("drv.png")));
    EXPECT_FALSE(std::filesystem::exists(file("drv.ksi")));
    // Nor does a save asked for afterwards, nor one in interactive mode: each says it skipped
    // the file and why, which a caller tells apart from a save.
    const FileOutcome aborted = solver->saveKsi();
    EXPECT_TRUE(aborted.wasSkipped());
    EXPECT_NE(std::string(aborted.why.buf()).find("aborted"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(file("drv.ksi")));
    solver->abortRequested = false;
    solver->interactive = true;
    const FileOutcome interactive = solver->saveKsi();
    EXPECT_TRUE(interactive.wasSkipped());
    EXPECT_NE(std::string(interactive.why.buf()).find("interactive"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(file("drv.ksi")));
    solver->interactive = false;
    const FileOutcome saved = solver->saveKsi();
    EXPECT_TRUE(saved.wasSaved());
    EXPECT_EQ(std::string(saved.path.buf()), file("drv.ksi"));
    EXPECT_TRUE(std::filesystem::exists(file("drv.ksi")));
    // A folder in the file's place fails the save, naming the path tried.
    std::filesystem::remove(file("drv.ksi"));
    std::filesystem::create_directory(file("drv.ksi"));
    const FileOutcome refused = solver->saveKsi();
    EXPECT_TRUE(refused.hasFailed());
    EXPECT_EQ(std::string(refused.path.buf()), file("drv.ksi"));
    EXPECT_FALSE(refused.why.isEmpty());
}

TEST_F(RekoDriver, SevenFloatErrorsFailTheRenderWithTheMessage) {
    ASSERT_TRUE(build());
    for (int32_t errors : {6, 7}) {
        SCOPED_TRACE(errors);
        Events seen;
        auto solver = makeSolver();
        solver->subscribe(&seen);
        solver->settings.targetSamples = 2;
        solver->floatErrors = errors;
        run(*solver, *scene.rs);
        const bool fails = errors > 6;
        EXPECT_EQ(bool(solver->failed), fails);
        EXPECT_EQ(solver->passCounter, fails ? 0u : 2u);
        bool told = false;
        for (const std::string& e : seen.errors())
            told |= e.rfind("A floating point error has occurred.", 0) == 0;
        EXPECT_EQ(told, fails);
    }
}

// A failed save is logged and the render goes on; one at the end fails the render, since the
// file is its result, while an interim one that a later save replaces does not.
TEST_F(RekoDriver, KsiSavesAreLoggedAndAFailedOneAtTheEndFailsTheRender) {
    ASSERT_TRUE(build(true, -1, 0));
    {
        LogCapture log;
        auto solver = makeSolver();
        solver->settings.targetSamples = 2;
        run(*solver, *scene.rs, 99);
        const std::string expected = "Saved KSI: " + file("drv.ksi") + " [2 99]";
        bool saved = false;
        for (const auto& m : log.messages()) saved |= m.text.find(expected) != std::string::npos;
        EXPECT_TRUE(saved) << expected;
        EXPECT_TRUE(std::filesystem::exists(file("drv.ksi")));
    }
    // Saved at the end only (level 0), or after the first pass (level 1) and at the end, with the
    // folder in the file's place gone by then. A folder cannot be replaced, whoever runs the test.
    for (const int level : {0, 1}) {
        SCOPED_TRACE(level);
        testing::RekoScene levelScene;
        ASSERT_TRUE(
            levelScene.build(sceneText(folder.string(), true, -1, level, ""), "reko_driver.ksa"));
        std::filesystem::remove_all(file("drv.ksi"));
        std::filesystem::create_directory(file("drv.ksi"));
        LogCapture log;
        auto solver = std::make_unique<CountingReko>(levelScene.rs->renderScene.beautyPass());
        solver->settings.targetSamples = 2;
        if (level == 1) {
            solver->onPass = [&](RekoThread& w) {
                if (w.bandIndex == 1) std::filesystem::remove(file("drv.ksi"));
            };
        }
        run(*solver, *levelScene.rs, 99);
        const std::string expected =
            "Failed to save KSI: " + file("drv.ksi") + (level ? " [1 99]" : " [2 99]");
        bool failedSave = false;
        for (const auto& m : log.messages())
            failedSave |=
                m.type == hl::LogType::Error && m.text.find(expected) != std::string::npos;
        EXPECT_TRUE(failedSave) << expected;
        EXPECT_EQ(solver->passCounter, 2u);
        EXPECT_EQ(bool(solver->failed), level == 0);
        EXPECT_EQ(std::filesystem::is_regular_file(file("drv.ksi")), level == 1);
    }
}

TEST_F(RekoDriver, AResumedRenderGoesOnFromTheSavedPasses) {
    ASSERT_TRUE(build(true, -1, 0));
    {
        auto solver = makeSolver();
        solver->settings.targetSamples = 4;
        run(*solver, *scene.rs, 5);
        ASSERT_EQ(solver->passCounter, 4u);
        ASSERT_TRUE(std::filesystem::exists(file("drv.ksi")));
    }
    auto solver = makeSolver();
    solver->settings.targetSamples = 8;
    std::vector<int32_t> passes;
    solver->onPass = [&](RekoThread& w) { passes.push_back(w.bandIndex); };
    run(*solver, *scene.rs, 5);
    EXPECT_TRUE(solver->resumed);
    EXPECT_EQ(passes, (std::vector<int32_t>{4, 5, 6, 7}));
    EXPECT_EQ(solver->photonPasses, (std::vector<int32_t>{4}));
    EXPECT_EQ(solver->passCounter, 8u);
    EXPECT_EQ(solver->totalSamples, 8u * 32 * 32);
    const Vector2d<uint32_t>& counts = solver->sampleBuffer.counts;
    uint32_t low = ~0u, high = 0;
    for (uint64_t i = 0; i < uint64_t(counts.width) * counts.height; ++i) {
        low = std::min(low, counts.data[i]);
        high = std::max(high, counts.data[i]);
    }
    EXPECT_EQ(low, 8u);
    EXPECT_EQ(high, 8u);
}

}  // namespace
}  // namespace hl::korvel
