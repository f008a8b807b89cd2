/*
 * Runs a test solver on a small scene with a folder of its own and checks what render() binds,
 * which saved ksi file it resumes from, and how images reach observers and files. The fixture
 * builds an SDK scene, hands it to a core scene and subscribes a recorder, so results show as
 * solver fields, recorded events or files on disk. The scene location shot.ksx yields the expected
 * names shot.png and shot.ksi. Resuming depends on the files in that folder and on the hash given
 * to render(), where 0 turns it off.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "../runtime/log_capture.h"
#include "engine_test_support.h"
#include "korvel/core/scene/scene.h"
#include "korvel_sdk/korvel_sdk.h"

namespace korvel_engine_test {
namespace {

using hl::korvel_sdk::Node;
namespace fs = std::filesystem;

/// A version-7 ksi header without preview and body: enough for the resume choice.
void writeKsiHeader(const std::string& path, uint64_t sceneHash, uint64_t iterations,
                    uint32_t width, uint32_t height) {
    // The header is packed without padding: 3 letter bytes, then 64 bytes of fields in the order
    // of the calls below. A reader finds the fields by position, so neither their order nor their
    // widths may change.
    std::vector<unsigned char> b = {'K', 'S', 'I'};
    // Appends the raw bytes of the value in the machine's byte order. The argument type sets the
    // width, hence the casts below: a plain 7 would add 4 bytes instead of 8 and shift every later
    // field.
    auto put = [&](auto v) {
        const auto* p = reinterpret_cast<const unsigned char*>(&v);
        b.insert(b.end(), p, p + sizeof v);
    };
    put(uint64_t(7));
    put(sceneHash);
    put(iterations);
    put(uint32_t(0));
    put(uint32_t(0));
    put(width);
    put(height);
    put(0.0f);
    put(0.5f);
    put(uint32_t(0));
    put(uint32_t(1));
    put(uint64_t(0));
    FILE* f = std::fopen(path.c_str(), "wb");
    // A fatal assertion leaves this helper only; the calling test goes on with its next statement.
    ASSERT_NE(f, nullptr);
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
}

// A scene with the built-in node types, a beauty pass, a 64 x 48 camera and a location in a
// folder of its own; the core scene is bound to it.
class SolverRender : public ::testing::Test {
protected:
    // Must not be 0, which would turn resuming off. The resume log line prints it in decimal, as
    // 4660; kHash + 1 stands for another scene.
    static constexpr uint64_t kHash = 0x1234;

    void SetUp() override {
        ASSERT_TRUE(sdk.loadDefs(""));
        settings = sdk.settings(true);
        pass = sdk.createNode("beautyPass", "beauty");
        cameraNode = sdk.createNode("camera", "cam");
        ASSERT_FALSE(pass.isNull());
        ASSERT_FALSE(cameraNode.isNull());
        ASSERT_TRUE(settings.input("beautyPass").setNode(pass));
        ASSERT_TRUE(settings.input("camera").setNode(cameraNode));
        ASSERT_TRUE(cameraNode.input("resolution").setVec2({64, 48}));
        // The test's name is part of the folder, so tests running at the same time do not touch
        // each other's ksi files.
        dir = (fs::path(testing::TempDir()) /
               (std::string("solver_render_") +
                testing::UnitTest::GetInstance()->current_test_info()->name()))
                  .lexically_normal()
                  .string();
        // Files from an earlier run must go first: a leftover shot.ksi with the same hash would be
        // resumed by a test that expects a fresh start.
        fs::remove_all(dir);
        fs::create_directories(dir);
        sdk.setLocation((dir + "/shot.ksx").c_str());
        core.renderScene = sdk;
        setResolution(64, 48);
        solver = std::make_unique<TestSolver>(pass);
        solver->subscribe(&recorder);
    }

    // Sets the resolution and resets the crop window to the whole image. It changes the core
    // camera's sensor, not the SDK camera node, so it takes effect without updating the scene.
    void setResolution(uint32_t w, uint32_t h) {
        hl::korvel::Sensor& s = core.activeCamera->sensor;
        s.resolution = {w, h};
        s.windowSize = {w, h};
        s.windowOrigin = {0, 0};
    }
    std::string ksiPath() const { return dir + "/shot.ksi"; }
    std::string tempPath() const { return dir + "/shot.ksi.tmp"; }

    // Members are destroyed in reverse order: the solver goes before the recorder it notifies and
    // before the scenes it was bound to.
    hl::korvel_sdk::Scene sdk;
    hl::korvel::Scene core;
    Node settings, pass, cameraNode;
    std::string dir;
    Recorder recorder;
    std::unique_ptr<TestSolver> solver;
};

// Renders three times with one solver: interactive below the pixel limit, interactive at the
// limit, then not interactive. A stop request left over from before must be cleared by render().
TEST_F(SolverRender, RunBindsTheSceneAndStartsTheSubclass) {
    ASSERT_TRUE(settings.input("iprThreads").setInt(3));
    ASSERT_TRUE(pass.input("saveImage").setInt(2));
    solver->interactive = true;
    solver->stopRequested = true;
    // 64 x 63 is 4032 pixels, so iprThreads = 3 is ignored. The later 64 x 64 has exactly 4096 and
    // gets the 3 threads.
    setResolution(64, 63);  // fewer than 4096 pixels: one thread
    solver->render(&core, 0);
    EXPECT_EQ(solver->calls,
              (std::vector<std::string>{"prepareSampling", "createThreads 1", "start"}));
    EXPECT_EQ(solver->hostId, 0u);
    EXPECT_FALSE(solver->stopRequested);
    // saveImage is 2 and level 2 stands for 4 samples, so the first image save is due at 4.
    EXPECT_EQ(solver->nextImageSave, 4u);
    EXPECT_EQ(solver->nextKsiSave, 0u);
    EXPECT_FLOAT_EQ(solver->pixelHeight, 1.0f / 63.0f);
    EXPECT_EQ(solver->camera, core.activeCamera);
    EXPECT_EQ(std::string(solver->outputPath.buf()), dir + "/shot.png");
    EXPECT_EQ(std::string(solver->denoisedOutputPath.buf()), dir + "/shot_denoised.png");

    // The record is emptied so that index 1 is the createThreads call of the second render.
    solver->calls.clear();
    setResolution(64, 64);
    solver->render(&core, 0);
    EXPECT_EQ(solver->calls[1], "createThreads 3");

    // Outside interactive mode the thread count comes from the scene's numThreads(false), not from
    // iprThreads, and the host id is set.
    solver->interactive = false;
    solver->render(&core, 0);
    EXPECT_NE(solver->hostId, 0u);
    EXPECT_EQ(solver->threadCount, sdk.numThreads(false));
}

// The name alone replaces "shot_denoised" and keeps folder and extension. An override path node
// replaces the whole path, extension included, and wins although the name is still set.
TEST_F(SolverRender, DenoisedOutputPath) {
    ASSERT_TRUE(pass.input("denoisedOutputName").setString("clean"));
    solver->render(&core, 0);
    EXPECT_EQ(std::string(solver->denoisedOutputPath.buf()), dir + "/clean.png");

    Node override = sdk.createNode("outputImagePath", "over");
    ASSERT_FALSE(override.isNull());
    ASSERT_TRUE(override.setPath((dir + "/elsewhere/final.exr").c_str()));
    ASSERT_TRUE(pass.input("denoisedOverridePath").setNode(override));
    solver->render(&core, 0);
    EXPECT_EQ(std::string(solver->denoisedOutputPath.buf()), dir + "/elsewhere/final.exr");
}

TEST_F(SolverRender, ResumeChoosesBetweenMainAndTemporaryFile) {
    // Iterations of the main and the temporary file; 0: missing, -1: another scene's header.
    struct Case {
        int64_t main, temp;
        const char* chosen;
    };
    // More iterations win and a tie goes to the temporary file, but a file with another hash is
    // never chosen, whatever its count.
    const Case cases[] = {{10, 5, "main"}, {5, 10, "temp"}, {7, 7, "temp"}, {7, -1, "main"},
                          {-1, 7, "temp"}, {7, 0, "main"},  {0, 0, ""},     {-1, -1, ""}};
    for (const Case& c : cases) {
        fs::remove(ksiPath());
        fs::remove(tempPath());
        // A count of -1 becomes the largest 64-bit value in the header. In the case {7, -1} the
        // foreign file thus claims far more iterations than 7, and main is chosen only if the hash
        // is checked before the counts are compared.
        if (c.main) writeKsiHeader(ksiPath(), c.main > 0 ? kHash : kHash + 1, c.main, 64, 48);
        if (c.temp) writeKsiHeader(tempPath(), c.temp > 0 ? kHash : kHash + 1, c.temp, 64, 48);
        korvel_test::LogCapture log;
        solver->render(&core, kHash);
        const std::string expected = std::string(c.chosen) == "main"   ? ksiPath()
                                     : std::string(c.chosen) == "temp" ? tempPath()
                                                                       : "";
        EXPECT_EQ(std::string(solver->resumePath.buf()), expected) << c.main << " " << c.temp;
        // The headers carry no samples: the load fails and the render starts from zero.
        EXPECT_FALSE(solver->resumed);
        EXPECT_EQ(solver->totalSamples, 0u);
        EXPECT_EQ(solver->sceneHash, kHash);
    }

    // Nothing is tried without a hash, for a solver without ksi files or with resume disabled.
    writeKsiHeader(ksiPath(), kHash, 3, 64, 48);
    // A matching main file with 3 iterations is in place, so an empty resume path here comes from
    // the hash of 0, not from a missing file.
    solver->render(&core, 0);
    EXPECT_TRUE(solver->resumePath.isEmpty());
    TestSolver noKsi(pass, false);
    noKsi.render(&core, kHash);
    EXPECT_TRUE(noKsi.resumePath.isEmpty());
    ASSERT_TRUE(pass.input("resume").setString("disabled"));
    solver->render(&core, kHash);
    EXPECT_TRUE(solver->resumePath.isEmpty());
    EXPECT_FALSE(solver->resumed);
}

TEST_F(SolverRender, ResumeLoadsTheSavedBuffer) {
    {
        // The block ends the life of the saving buffer before the render opens the same file.
        hl::korvel::KsiOld saved;
        ASSERT_TRUE(saved.create({64, 48}, 0.5f, nullptr));
        // Each of the 3072 pixels gets 3 samples, matching header.iterations; the resumed solver
        // must then count 3 * 64 * 48 = 9216 samples.
        for (uint32_t& n : std::span(saved.counts.data, 64 * 48)) n = 3;
        saved.header.sceneHash = kHash;
        saved.header.iterations = 3;
        ASSERT_TRUE(saved.save(pass, ksiPath().c_str(), nullptr));
    }
    korvel_test::LogCapture log;
    solver->render(&core, kHash);
    ASSERT_TRUE(solver->resumed);
    EXPECT_EQ(std::string(solver->resumePath.buf()), ksiPath());
    EXPECT_EQ(solver->totalSamples, 3u * 64 * 48);
    // Loaded samples are also kept as the starting count, which tells them apart from samples
    // added by this render.
    EXPECT_EQ(solver->startSamples, solver->totalSamples);
    EXPECT_EQ(solver->sampleBuffer.startSamples, 3u);
    bool logged = false;
    // rfind with position 0 tests for a prefix, so text after the bracket does not matter. The
    // bracket holds the iterations and the hash in decimal.
    for (const auto& m : log.messages())
        logged |= m.text.rfind("Resume KSI: " + ksiPath() + " [3 4660]", 0) == 0;
    EXPECT_TRUE(logged);
}

TEST_F(SolverRender, SettlingTheTemporaryKsiFile) {
    // The render gives the solver the scene and the hash that recoverKsiTempFile() checks headers
    // against. The folder is still empty, so nothing is resumed.
    solver->render(&core, kHash);
    struct Case {
        int64_t main, temp;
        bool mainLeft, tempLeft;
        uint64_t mainIterations;
    };
    // A newer temporary file replaces the main one; an older or invalid one goes.
    const Case cases[] = {{5, 9, true, false, 9}, {9, 5, true, false, 9},  {9, 9, true, false, 9},
                          {0, 4, true, false, 4}, {-1, 4, true, false, 4}, {9, -1, true, false, 9}};
    for (const Case& c : cases) {
        fs::remove(ksiPath());
        fs::remove(tempPath());
        if (c.main) writeKsiHeader(ksiPath(), c.main > 0 ? kHash : kHash + 1, c.main, 64, 48);
        if (c.temp) writeKsiHeader(tempPath(), c.temp > 0 ? kHash : kHash + 1, c.temp, 64, 48);
        solver->recoverKsiTempFile();
        EXPECT_EQ(fs::exists(ksiPath()), c.mainLeft) << c.main << " " << c.temp;
        EXPECT_EQ(fs::exists(tempPath()), c.tempLeft) << c.main << " " << c.temp;
        hl::korvel::ksi::KsiHeader h;
        if (c.mainLeft && h.readFile(ksiPath().c_str())) {
            EXPECT_EQ(h.iterations, c.mainIterations) << c.main << " " << c.temp;
        }
    }
}

// The writer is replaced so that the routing of write requests shows without image files.
struct WritingSolver : TestSolver {
    using TestSolver::TestSolver;
    // Records each request as "path depth space" and reports success, so callers go on as if the
    // file had been written.
    bool writeImage(Node, const String& path, uint64_t depth, const String& space,
                    const hl::korvel::ImageMetadata*) override {
        writes.push_back(std::string(path.buf()) + " " + std::to_string(depth) + " " + space.buf());
        return true;
    }
    std::vector<std::string> writes;
};

// Follows one request through its life: kept while there is no image, written with the next image,
// then dropped so that a further image does not write it again.
TEST_F(SolverRender, WriteRequestsWaitForTheNextImage) {
    WritingSolver w(pass);
    w.subscribe(&recorder);
    w.requestWriteImage(pass, "a.png", 16, "sRGB");
    EXPECT_TRUE(w.writes.empty());
    EXPECT_TRUE(w.hasPendingWrite);

    // An empty buffer makes no image: nothing is sent and the request stays.
    w.notifyImage();
    EXPECT_TRUE(recorder.take().empty());
    EXPECT_TRUE(w.writes.empty());

    ASSERT_TRUE(w.sampleBuffer.create({8, 4}, 0.5f, nullptr));
    w.notifyImage();
    EXPECT_EQ(recorder.take(), (std::vector<std::string>{"image beauty"}));
    EXPECT_EQ(w.writes, (std::vector<std::string>{"a.png 16 sRGB"}));
    EXPECT_FALSE(w.hasPendingWrite);
    ASSERT_EQ(recorder.images.size(), 1u);
    EXPECT_EQ(recorder.images.back().region(), (hl::math::RegionT<int>{}));
    w.notifyImage();
    EXPECT_EQ(w.writes.size(), 1u);

    // A crop region travels with the image; the whole image has the empty region.
    w.camera = core.activeCamera;
    // This must come before the window is set, because setResolution() resets the window to the
    // full image.
    setResolution(8, 4);
    core.activeCamera->sensor.windowOrigin = {2, 1};
    core.activeCamera->sensor.windowSize = {4, 2};
    w.notifyImage();
    ASSERT_EQ(recorder.images.size(), 3u);
    const hl::korvel_sdk::Image cropped = recorder.images.back();
    // The region lists size before origin: 4 x 2 pixels at (2, 1). The image itself keeps its full
    // width of 8.
    EXPECT_EQ(cropped.region(), (hl::math::RegionT<int>{4, 2, 2, 1}));
    EXPECT_EQ(cropped.width(), 8u);
    EXPECT_TRUE(cropped.isValid());

    // An ended solver writes at once.
    w.notifyEnd();
    // No further image follows the end, so a request that waited for one would never be written.
    w.requestWriteImage(pass, "b.exr", 32, "ACEScg");
    EXPECT_EQ(w.writes.back(), "b.exr 32 ACEScg");
    EXPECT_FALSE(w.hasPendingWrite);
}

TEST_F(SolverRender, UpdateImagePostsTheImageAndTheLevel) {
    solver->render(&core, 0);
    ASSERT_TRUE(solver->sampleBuffer.create({64, 48}, 0.5f, solver.get()));
    solver->samplesPerPixel = 12;
    solver->updateImage(false, false);
    EXPECT_EQ(solver->currentLevel, 5u);  // 12 samples: level 5.5
    EXPECT_EQ(solver->sampleBuffer.imageSamples, 12u);
    const std::vector<std::string> events = recorder.take();
    // The event is searched for rather than compared with the whole list, as other events may be
    // sent along with the image.
    EXPECT_NE(std::find(events.begin(), events.end(), "image beauty"), events.end());
    ASSERT_FALSE(recorder.images.empty());
    EXPECT_EQ(recorder.images.back().width(), 64u);
    EXPECT_EQ(recorder.images.back().height(), 48u);
}

// The suffix goes between name and extension. The depth is set after render(), so the save has to
// read it from the pass at that moment.
TEST_F(SolverRender, SaveImagePathAndFormat) {
    WritingSolver w(pass);
    w.render(&core, 0);
    ASSERT_TRUE(pass.input("outputDepth").setInt(16));
    EXPECT_TRUE(w.saveImage(false, nullptr, String(), String("_v2")).wasSaved());
    EXPECT_TRUE(w.saveImage(false, nullptr, String(), String()).wasSaved());
    ASSERT_EQ(w.writes.size(), 2u);
    // The path is the part of the record before the first space, so this comparison needs a folder
    // path without spaces.
    EXPECT_EQ(w.writes[0].substr(0, w.writes[0].find(' ')), dir + "/shot_v2.png");
    EXPECT_EQ(w.writes[1].substr(0, w.writes[1].find(' ')), dir + "/shot.png");
    EXPECT_NE(w.writes[1].find(" 16 "), std::string::npos);
    // An interactive save reports that it was skipped and never reaches the writer, so the count
    // stays at 2.
    w.interactive = true;
    EXPECT_TRUE(w.saveImage(false, nullptr, String(), String()).wasSkipped());
    EXPECT_EQ(w.writes.size(), 2u);
}

}  // namespace
}  // namespace korvel_engine_test
