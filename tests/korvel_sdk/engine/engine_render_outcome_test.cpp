// What a finished production render tells its client: a final image that cannot be written
// fails the render, a missing output folder is named when the image goes elsewhere, and the
// progress rises to completion.

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "../test_files.h"
#include "engine_test_support.h"
#include "korvel_sdk/engine.h"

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
        }
        EventLog::onProgress(pass, p);
    }
    std::vector<double> list() {
        std::lock_guard<std::mutex> lock(mutex);
        return values;
    }

private:
    std::mutex mutex;
    std::vector<double> values;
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

TEST_F(EngineOutcome, AMissingOutputFolderNamesWhereTheImageGoes) {
    const std::string missing = (dir.path / "gone").string();
    const std::string beside = (dir.path / "scene.png").string();
    {
        LogLines lines;
        render(missing);
        EXPECT_FALSE(engine.failed());
        EXPECT_TRUE(lines.contains("Output folder " + missing +
                                   " does not exist: the image is written to " + beside + "."));
    }
    ASSERT_TRUE(std::filesystem::is_regular_file(beside));
    // A file of the image's name there is never replaced: the image takes the next free name.
    ASSERT_TRUE(korvel_test::writeFile(beside, "the user's own file"));
    for (const char* free : {"scene (1).png", "scene (2).png"}) {
        LogLines lines;
        render(missing);
        EXPECT_FALSE(engine.failed());
        const std::string written = (dir.path / free).string();
        EXPECT_TRUE(lines.contains("Output folder " + missing +
                                   " does not exist: the image is written to " + written + "."));
        EXPECT_TRUE(std::filesystem::is_regular_file(written));
        EXPECT_EQ(korvel_test::readFile(beside), "the user's own file");
    }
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

}  // namespace
}  // namespace korvel_engine_test
