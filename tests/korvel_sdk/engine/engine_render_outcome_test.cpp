// What a finished production render tells its client: a final image that cannot be written
// fails the render, a missing output folder is made or the start fails, the
// progress rises to completion, a stopped legacy render keeps its image, and the shown image
// follows "displayImage" after the end.

#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "../test_files.h"
#include "engine_test_support.h"
#include "korvel_sdk/engine.h"
#include "korvel_sdk/engine/engine_impl.h"

namespace korvel_engine_test {
namespace {

using hl::korvel_sdk::Engine;
using korvel_test::TempDir;

/// Keeps every progress fraction the beauty pass posts, in order.
class ProgressLog : public EventLog {
public:
    void onProgress(hl::String pass, hl::korvel_sdk::Progress p) override {
        if (pass == hl::String("beauty")) {
            std::lock_guard<std::mutex> lock(mutex);
            values.push_back(p.progress());
            texts.push_back(p.toString().buf());
        }
        EventLog::onProgress(pass, p);
    }
    std::vector<double> list() {
        std::lock_guard<std::mutex> lock(mutex);
        return values;
    }

    std::string lastText() {
        std::lock_guard<std::mutex> lock(mutex);
        return texts.empty() ? std::string() : texts.back();
    }

private:
    std::mutex mutex;
    std::vector<double> values;
    std::vector<std::string> texts;
};

struct EngineOutcome : ::testing::Test {
    TempDir dir{"engine_outcome"};
    ProgressLog log;  // outlives the engine, whose render threads call it
    Engine engine;

    void SetUp() override { engine.subscribe(&log); }
    void TearDown() override {
        engine.stop(true, false);
        engine.unsubscribeAll();
    }

    /// Loads the ball scene, writing its image into `outputDir` at the end, and renders it to
    /// its end.
    void render(const std::string& outputDir, const std::string& samplesLimit = "0.004f",
                const std::string& extra = std::string()) {
        const std::string path = dir.path / "scene.ksa";
        ASSERT_TRUE(korvel_test::writeFile(
            path, sceneText(outputDir, "vantor", "with beauty:\n  .saveImage = 0;\n" + extra,
                            samplesLimit)));
        ASSERT_TRUE(engine.loadScene(path.c_str(), nullptr));
        log.clear();
        ASSERT_TRUE(engine.start());
        ASSERT_TRUE(waitFor([&] { return log.count("stopped beauty") == 1; }, 120.0));
        ASSERT_TRUE(waitFor([&] { return engine.stopped(); }));
    }
};

TEST_F(EngineOutcome, AFinalImageThatCannotBeWrittenFailsTheRender) {
    render("/proc");
    EXPECT_TRUE(engine.failed());
    bool told = false;
    for (const std::string& e : log.eventList()) {
        told = told || e.rfind("error beauty Failed to write the image /proc/scene.png", 0) == 0;
    }
    EXPECT_TRUE(told);

    // The same scene with a folder it can write to succeeds.
    render(dir.path.string());
    EXPECT_FALSE(engine.failed());
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.path / "scene.png"));
}

// A write asked for during the render is answered yes at once; when it then fails, the client
// hears of it.
TEST_F(EngineOutcome, ALaterWriteThatFailsIsReported) {
    const std::string path = dir.path / "scene.ksa";
    ASSERT_TRUE(korvel_test::writeFile(path, sceneText(dir.path.string(), "vantor", "", "0f")));
    ASSERT_TRUE(engine.loadScene(path.c_str(), nullptr));
    log.clear();
    ASSERT_TRUE(engine.start());
    ASSERT_TRUE(waitFor([&] { return !log.imageList().empty(); }, 60.0));
    EXPECT_TRUE(engine.writeImage("beauty", "/proc/asked.png", 8, "sRGB"));
    EXPECT_TRUE(waitFor([&] {
        for (const std::string& e : log.eventList())
            if (e == "error beauty Failed to write the image /proc/asked.png.") return true;
        return false;
    }));
}

// A production render writes where its settings say: a missing output folder, parents and
// all, is made at the start; one that cannot be made fails the start through the observers,
// and nothing is written anywhere else, beside the scene least of all.
TEST_F(EngineOutcome, AMissingOutputFolderIsMadeOrTheStartFails) {
    const std::string path = dir.path / "scene.ksa";
    const std::filesystem::path beside = dir.path / "scene.png";
    for (const char* solver : {"vantor", "corin"}) {
        SCOPED_TRACE(solver);
        const std::filesystem::path missing = dir.path / solver / "renders" / "today";
        // The legacy solver runs to its first level.
        const std::string level = std::string(solver) == "corin" ? "  .targetLevel = 1;\n" : "";
        ASSERT_TRUE(korvel_test::writeFile(
            path,
            sceneText(missing.string(), solver, "with beauty:\n  .saveImage = 0;\n" + level)));
        ASSERT_TRUE(engine.loadScene(path.c_str(), nullptr));
        log.clear();
        ASSERT_TRUE(engine.start());
        ASSERT_TRUE(waitFor([&] { return log.count("stopped beauty") == 1; }, 120.0));
        ASSERT_TRUE(waitFor([&] { return engine.stopped(); }));
        EXPECT_FALSE(engine.failed());
        EXPECT_TRUE(std::filesystem::is_regular_file(missing / "scene.png"));
        EXPECT_FALSE(std::filesystem::exists(beside));
    }

    // Below a file no folder can be made.
    const std::filesystem::path blocked = dir.path / "a file" / "renders";
    ASSERT_TRUE(korvel_test::writeFile((dir.path / "a file").string(), "not a folder"));
    ASSERT_TRUE(korvel_test::writeFile(
        path, sceneText(blocked.string(), "vantor", "with beauty:\n  .saveImage = 0;\n")));
    ASSERT_TRUE(engine.loadScene(path.c_str(), nullptr));
    log.clear();
    EXPECT_FALSE(engine.start());
    EXPECT_FALSE(engine.rendering());
    const std::vector<std::string> events = log.eventList();
    EXPECT_NE(std::find(events.begin(), events.end(),
                        "error  Cannot render: failed to create the output folder " +
                            blocked.string() + "."),
              events.end());
    EXPECT_EQ(log.count("stopped"), 1u);
    EXPECT_FALSE(std::filesystem::exists(beside));
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.path / "a file"));
}

// The fractions that stand for progress (codes above 1 mark post-processing and ends) never
// fall, and the last one posted is 1: the render is complete. The image is large enough for the
// adaptive phase, whose estimate posts the fractions between 0 and 1.
TEST_F(EngineOutcome, ProgressRisesToCompletion) {
    render(dir.path.string(), "0.256f",
           "colorDome dome:\n  .multiplier = 1f;\nwith settings:\n  .environment = dome;\n"
           "with cam:\n  .resolution = vec2(128 128);\n");
    const std::vector<double> values = log.list();
    ASSERT_FALSE(values.empty());
    double last = 0;
    for (double v : values) {
        if (v > 1.0) continue;
        EXPECT_GE(v, last) << "progress fell";
        last = v;
    }
    EXPECT_EQ(values.back(), 1.0);
}

// A render stopped before its limit ends with the status of an unfinished run (the time alone),
// never "Complete"; one that reaches its limit says "Complete".
TEST_F(EngineOutcome, AStoppedRenderIsNotReportedComplete) {
    const std::string path = dir.path / "scene.ksa";
    ASSERT_TRUE(korvel_test::writeFile(
        path, sceneText(dir.path.string(), "vantor",
                        "with cam:\n  .resolution = vec2(128 128);\n", "0f")));
    ASSERT_TRUE(engine.loadScene(path.c_str(), nullptr));
    log.clear();
    ASSERT_TRUE(engine.start());
    ASSERT_TRUE(waitFor([&] { return !log.imageList().empty(); }, 60.0));
    ASSERT_TRUE(engine.stop(true, false));
    ASSERT_TRUE(waitFor([&] { return log.count("stopped beauty") == 1; }));
    ASSERT_FALSE(log.list().empty());
    EXPECT_EQ(log.list().back(), 3.0);
    EXPECT_EQ(log.lastText().find("Complete"), std::string::npos) << log.lastText();

    render(dir.path.string());
    EXPECT_EQ(log.list().back(), 1.0);
    EXPECT_NE(log.lastText().find("| Complete"), std::string::npos) << log.lastText();
}

// "Save KSI: At end of rendering" (0): the legacy solver writes its ksi file when the render
// ends, stopped or finished, so that the render can be resumed; a solver that keeps none says
// so in the log instead of taking the setting silently.
TEST_F(EngineOutcome, SaveKsiAtTheEndWritesAResumableFileOrSaysItCannot) {
    const std::string path = dir.path / "scene.ksa";
    for (const char* target : {"100", "1"}) {  // stopped at once, or run to level 1
        SCOPED_TRACE(target);
        ASSERT_TRUE(korvel_test::writeFile(
            path, sceneText(dir.path.string(), "corin",
                            std::string("with beauty:\n  .saveKsi = 0;\n  .targetLevel = ") +
                                target + ";\n")));
        ASSERT_TRUE(engine.loadScene(path.c_str(), nullptr));
        hl::korvel_sdk::Scene scene = engine.scene();
        hl::korvel_sdk::Node beauty = scene.findNode("beauty");
        ASSERT_TRUE(beauty);
        const std::string ksi = scene.ksiPath(beauty).buf();
        std::filesystem::remove(ksi);
        log.clear();
        ASSERT_TRUE(engine.start());
        if (std::string(target) == "100") {
            ASSERT_TRUE(waitFor([&] { return !log.imageList().empty(); }, 60.0));
            engine.pause(false, false);  // the way the window's Render button stops
        }
        ASSERT_TRUE(waitFor([&] { return log.count("stopped beauty") == 1; }, 120.0));
        ASSERT_TRUE(waitFor([&] { return engine.stopped(); }));
        EXPECT_TRUE(std::filesystem::is_regular_file(ksi)) << ksi;
        EXPECT_TRUE(scene.canResumeKsi(beauty));
    }

    LogLines lines;
    ASSERT_TRUE(korvel_test::writeFile(
        path, sceneText(dir.path.string(), "vantor", "with beauty:\n  .saveKsi = 0;\n")));
    ASSERT_TRUE(engine.loadScene(path.c_str(), nullptr));
    log.clear();
    ASSERT_TRUE(engine.start());
    ASSERT_TRUE(waitFor([&] { return log.count("stopped beauty") == 1; }, 120.0));
    EXPECT_TRUE(lines.contains(
        "Pass 'beauty': the vantor solver writes no KSI file, so \"Save KSI\" has no effect."));
}

// The mean of an image file's channels; -1 when it cannot be read.
double imageMean(const std::string& path) {
    auto in = OIIO::ImageInput::open(path);
    if (!in) return -1;
    const OIIO::ImageSpec& spec = in->spec();
    std::vector<float> pixels(size_t(spec.width) * spec.height * 3);
    if (!in->read_image(0, 0, 0, 3, OIIO::TypeDesc::FLOAT, pixels.data())) return -1;
    double sum = 0;
    for (float v : pixels) sum += v;
    return sum / double(pixels.size());
}

// The level of a legacy progress text ("Corin | Level: 7 | ..."); -1 without one.
int levelOf(const std::string& progress) {
    const size_t at = progress.find("Level: ");
    return at == std::string::npos ? -1 : std::atoi(progress.c_str() + at + 7);
}

// A legacy render stopped through the engine after a few levels writes the image of the samples
// it has, as bright as the same render ended at that level by its limit (it was black).
TEST_F(EngineOutcome, AStoppedLegacyRenderWritesTheImageOfItsSamples) {
    const std::string path = dir.path / "scene.ksa";
    const std::string image = dir.path / "scene.png";
    const auto renderTo = [&](int level) {
        ASSERT_TRUE(korvel_test::writeFile(
            path, sceneText(dir.path.string(), "corin",
                            "colorDome dome:\n  .multiplier = 1f;\nwith settings:\n"
                            "  .environment = dome;\nwith beauty:\n  .saveImage = 0;\n"
                            "  .targetLevel = " +
                                std::to_string(level) + ";\n")));
        ASSERT_TRUE(engine.loadScene(path.c_str(), nullptr));
        std::filesystem::remove(image);
        log.clear();
        ASSERT_TRUE(engine.start());
    };
    renderTo(100);  // no end of its own
    ASSERT_TRUE(waitFor([&] { return levelOf(log.lastText()) >= 6; }, 60.0)) << log.lastText();
    ASSERT_TRUE(engine.stop(true, false));
    ASSERT_TRUE(waitFor([&] { return log.count("stopped beauty") == 1; }));
    EXPECT_FALSE(engine.failed());
    // Its last record says that it stopped, without a next level.
    ASSERT_FALSE(log.list().empty());
    EXPECT_EQ(log.list().back(), hl::korvel_sdk::Progress::kStopped);
    EXPECT_EQ(log.lastText().find("Next: "), std::string::npos) << log.lastText();
    const int level = levelOf(log.lastText());
    const double stopped = imageMean(image);

    renderTo(level);
    ASSERT_TRUE(waitFor([&] { return log.count("stopped beauty") == 1; }, 120.0));
    ASSERT_TRUE(waitFor([&] { return engine.stopped(); }));
    // Ended by its limit: complete, never read as stopped.
    EXPECT_EQ(log.list().back(), hl::korvel_sdk::Progress::kComplete);
    const double limited = imageMean(image);
    ASSERT_GT(limited, 0.05);
    EXPECT_NEAR(stopped / limited, 1.0, 0.05) << "level " << level;
}

// A legacy render ended by its time limit (0.6 s, passed before the last pass ends) reads as
// complete, never as post-processing or stopped.
TEST_F(EngineOutcome, ALegacyRenderEndedByItsTimeIsComplete) {
    const std::string path = dir.path / "scene.ksa";
    ASSERT_TRUE(korvel_test::writeFile(
        path, sceneText(dir.path.string(), "corin",
                        "with beauty:\n  .targetLevel = 100;\n  .timeLimit = 0.01f;\n")));
    ASSERT_TRUE(engine.loadScene(path.c_str(), nullptr));
    log.clear();
    ASSERT_TRUE(engine.start());
    ASSERT_TRUE(waitFor([&] { return log.count("stopped beauty") == 1; }, 120.0));
    ASSERT_FALSE(log.list().empty());
    EXPECT_EQ(log.list().back(), hl::korvel_sdk::Progress::kComplete) << log.lastText();
}

// After the end the beauty pass's delivered image becomes the chosen view, drawn from the
// samples already taken (no new render starts), and the final image again with "render".
TEST_F(EngineOutcome, TheDisplayImageFollowsTheSettingsAfterTheEnd) {
    render(dir.path.string(), "0.004f",
           "colorDome dome:\n  .multiplier = 1f;\nwith settings:\n  .environment = dome;\n");
    // The final image is stored before the end is told, and delivered on the image thread.
    const auto* object = static_cast<hl::korvel_sdk::impl::Engine*>(engine.impl());
    ASSERT_TRUE(waitFor([&] { return object->pendingImageCount.load() == 0; }));
    const auto lastBeauty = [&] {
        EventLog::ImageCopy last;
        for (const EventLog::ImageCopy& image : log.imageList())
            if (image.pass == "beauty") last = image;
        return last;
    };
    const EventLog::ImageCopy beauty = lastBeauty();
    ASSERT_FALSE(beauty.rgbf.empty());
    const auto show = [&](const char* mode) {
        log.clear();
        EXPECT_TRUE(engine.scene().settings().input("displayImage").set(mode)) << mode;
        EXPECT_TRUE(waitFor([&] { return !lastBeauty().rgbf.empty(); })) << mode;
        return lastBeauty();
    };
    const auto largestDifference = [&](const EventLog::ImageCopy& image) {
        float d = image.rgbf.size() == beauty.rgbf.size() ? 0.0f : 1e9f;
        for (size_t i = 0; i < image.rgbf.size() && i < beauty.rgbf.size(); ++i)
            d = std::max(d, std::fabs(image.rgbf[i] - beauty.rgbf[i]));
        return d;
    };
    const EventLog::ImageCopy samples = show("samples");
    EXPECT_GT(largestDifference(samples), 0.25f) << "the view of the sample counts is shown";
    // Every pixel took the same samples: the view is one colour, unlike the lit ball.
    ASSERT_GE(samples.rgbf.size(), 3u);
    bool uniform = true;
    for (size_t i = 3; i < samples.rgbf.size(); ++i)
        uniform = uniform && samples.rgbf[i] == samples.rgbf[i % 3];
    EXPECT_TRUE(uniform);
    EXPECT_NE(samples.rgba8, beauty.rgba8);
    const EventLog::ImageCopy again = show("render");
    EXPECT_LT(largestDifference(again), 1e-4f);
    EXPECT_EQ(again.rgba8, beauty.rgba8);
    EXPECT_EQ(log.count("starting"), 0u) << "nothing was rendered again";
}

}  // namespace
}  // namespace korvel_engine_test
