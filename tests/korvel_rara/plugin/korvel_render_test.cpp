/*
 * Renders small scenes through the korvel command and checks the images, log lines, progress polls
 * and engine state they leave. RenderCommandTest prepares the host's answers and builds the scene,
 * and a ProgressLog behind the progress bar commands counts polls and can script a cancel.
 * KorvelRenderTest registers the command and node types from the test program and can look into
 * the shared engine; KorvelModuleRenderTest loads the built module and judges it from outside. In
 * both, the node types must exist before buildScene creates nodes of them. State on the shared
 * renderer outlives a test, so TearDown has to undo it.
 */
#include <OpenImageIO/imageio.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../../korvel_sdk/small_filesystem.h"
#include "events/node_callbacks.h"
#include "exporter/exporter_fixture.h"
#include "korvelcmd/ipr_steps.h"
#include "korvelcmd/korvel_command.h"
#include "korvelcmd/render_view_transfer.h"
#include "rara/MFnPlugin.h"
#include "rara/render_view_control.h"
#include "renderer/renderer.h"

namespace fs = std::filesystem;
using namespace hl::korvel_rara;
using rara_host::CommandAnswer;
using Words = std::vector<std::string>;

namespace {

// Compared as a whole string. It starts with "progressBar -q", so ProgressLog::observe, which
// takes "progressBar -e" edits, leaves it alone.
constexpr const char* kCancelQuery = "progressBar -q -isCancelled $gMainProgressBar";

/// What the progress bar saw of each file render: the "Rendering <file>" status starts one,
/// each later progress edit until the bar ends is one poll. A cancel can be scripted for
/// a render after some polls.
struct ProgressLog {
    std::vector<int> polls;  ///< per render
    bool active = false;
    int cancelRender = 0;  ///< 1 for the first render; 0 never cancels
    int cancelAfter = 0;

    // Called as a command matcher: returning true claims the edit so that it gets the prepared
    // answer, and the counting happens on the way.
    bool observe(const std::string& c) {
        if (c.rfind("progressBar -e ", 0) != 0) return false;
        // Must be tested before the plain progress edit, since the edit that starts a render has
        // the same prefix and would otherwise count as a poll.
        if (c.rfind("progressBar -e -progress ", 0) == 0 &&
            c.find("-status \"Rendering ") != std::string::npos) {
            polls.push_back(0);
            // From here until the bar ends polls has at least one entry, which is what makes
            // back() valid below and in cancels().
            active = true;
        } else if (c.rfind("progressBar -e -progress ", 0) == 0 && active) {
            ++polls.back();
        } else if (c.find("-endProgress") != std::string::npos) {
            active = false;
        }
        return true;
    }
    // True while the scripted render is active and has had enough polls. With cancelRender 2 and
    // cancelAfter 1 it answers during the second render, from its first poll on. The default 0
    // never matches, because an active render makes the size at least 1.
    bool cancels() const {
        return active && cancelRender == int(polls.size()) && polls.back() >= cancelAfter;
    }
};

/// Pixels read back with OpenImageIO.
struct ReadImage {
    int width = 0, height = 0;
    std::vector<float> rgb;
    // Sum of the three channels, without a bounds check. In an image 32 wide, pixel (16, 16)
    // starts at float (16 * 32 + 16) * 3 = 1584. Callers must check the size first.
    float brightness(int x, int y) const {
        const float* p = rgb.data() + (size_t(y) * width + x) * 3;
        return p[0] + p[1] + p[2];
    }
};

// Gives a 0 by 0 image when the file is missing, has fewer than three channels or cannot be read,
// so a bad file shows up as a wrong size in the caller.
ReadImage readImage(const fs::path& file) {
    ReadImage out;
    auto in = OIIO::ImageInput::open(file.string());
    if (!in) return out;
    const OIIO::ImageSpec& spec = in->spec();
    std::vector<float> rgb(size_t(spec.width) * spec.height * 3);
    if (spec.nchannels >= 3 &&
        in->read_image(0, 0, 0, 3, OIIO::TypeDesc::FLOAT, rgb.data())) {
        // The size is filled in only after the pixels were read, so a non-zero width means that
        // rgb holds the whole image.
        out.width = spec.width;
        out.height = spec.height;
        out.rgb = std::move(rgb);
    }
    in->close();
    return out;
}

/// A host scene for korvel -render: the camera "persp" looking at a lambert cube lit by a
/// point light, a small samples limit on the beauty pass, the render settings and a session
/// whose progress bar is watched. The node types come from the test or the loaded module.
class RenderCommandTest : public exporter_test::ExporterFixture {
protected:
    void SetUp() override {
        ExporterFixture::SetUp();
        // Comes before sceneFile(), which writes the scene file into this folder.
        folder = testFolder("korvel_render_");
        answerErrorBoxes();
        rara_host::answer("korvelSaveToRenderWindow();", CommandAnswer::ok());
        noRenderCamera();
        sceneFile("shot.ma");
        rara_host::setProjectFolder(folder.string());
        rara_host::setRenderSettings({});
        rara_host::setRenderEditorExists(true);
        // The matchers hold their own reference to the log, so they do not depend on how long the
        // fixture lives.
        const std::shared_ptr<ProgressLog> log = progress;
        rara_host::answerMatching([](const std::string& c) { return c == kCancelQuery; },
                                  CommandAnswer::ofInt(0));
        rara_host::answerMatching([log](const std::string& c) { return log->observe(c); },
                                  CommandAnswer::ok());
        // The matcher above that answers 0 fits the same query. The cancel test relies on this
        // later one being preferred whenever cancels() is true.
        rara_host::answerMatching(
            [log](const std::string& c) { return c == kCancelQuery && log->cancels(); },
            CommandAnswer::ofInt(1));
    }
    void TearDown() override {
        fs::remove_all(folder);
        ExporterFixture::TearDown();
    }

    /// The open scene's short name; "" for a scene never saved.
    void sceneFile(const std::string& shortName) {
        rara_host::answer("file -q -sn -shn", CommandAnswer::ofString(shortName));
        // An unsaved scene needs a truly empty path; joining the folder with an empty name would
        // name the folder.
        const std::string full = shortName.empty() ? "" : (folder / shortName).string();
        if (!full.empty()) std::ofstream(full) << "//";
        rara_host::answer("file -q -sn", CommandAnswer::ofString(full));
    }

    // Its assertions leave just this method, so after a failure the members filled further down
    // may still be null. The 32 by 32 set here is the image size wherever a test passes no size
    // flags.
    void buildScene() {
        ASSERT_EQ(rara_host::createRenderGlobals(32, 32), MS::kSuccess);
        const MObject cam = dag("transform", "persp");
        rara_host::setTranslate(cam, 0, 0, 3);
        camShape = dag("camera", "perspShape", cam);
        ASSERT_EQ(plug(camShape, "korvelEV").setValue(7.0f), MS::kSuccess);
        rara_host::setActiveViewCamera(dagPath("|persp|perspShape"));

        const MObject box = dag("mesh", "boxShape", dag("transform", "box"));
        ASSERT_EQ(rara_host::setMesh(box, unitBoxMesh()), MS::kSuccess);
        const MObject lambert = node("lambert", "lam");
        const MObject group = node("shadingEngine", "lamSG");
        ASSERT_EQ(connect(plug(lambert, "outColor"), plug(group, "surfaceShader")), MS::kSuccess);
        ASSERT_EQ(rara_host::assignShadingGroup(box, group), MS::kSuccess);

        const MObject lamp = dag("transform", "lamp");
        rara_host::setTranslate(lamp, 0.5, 1.5, 2);
        ASSERT_EQ(plug(dag("pointLight", "lampShape", lamp), "intensity").setValue(20.0f),
                  MS::kSuccess);

        settings = node("korvelSettings", "korvelSettings");
        beauty = node("korvelBeautyPass", "korvelBeautyPass");
        // The settings node refers to its pass through this connection, so the samples limit set
        // below applies to the renders.
        ASSERT_EQ(connect(plug(beauty, "message"), plug(settings, "beautyPass")), MS::kSuccess);
        ASSERT_EQ(plug(beauty, "samplesLimit").setValue(4.0f), MS::kSuccess);
    }

    static rara_host::CommandRun korvel(const Words& words) {
        return rara_host::runCommand("korvel", words);
    }
    // Where images go when the settings node names no output of its own.
    fs::path tmpImages() const { return folder / "images" / "tmp"; }

    fs::path folder;
    // settings and beauty are kept because the tests set outputs on them and the module fixture
    // has to delete both before it unloads.
    MObject camShape, settings, beauty;
    std::shared_ptr<ProgressLog> progress = std::make_shared<ProgressLog>();
};

struct ImageSize {
    const char* file;
    int width, height;
};

/// One korvel call and what it must leave.
struct FlagCase {
    const char* name;
    Words words;
    std::string scene;
    rara_host::RenderSettings settings;
    MStatus::MStatusCode status;
    // Counts the "Rendering camera '" lines. A case that fails can still have one: "no camera"
    // logs the line before the lookup of the camera fails.
    int renders;
    std::vector<ImageSize> images;  ///< in the temporary images folder
    int saves;
    // Null means that no error at all may be logged and that the success line must appear.
    const char* error;
};

/// The command and node types of the test itself, on the test's own shared renderer.
class KorvelRenderTest : public RenderCommandTest {
protected:
    // Removes the images, log lines and commands of the case before, so every count below belongs
    // to this call alone.
    void run(const FlagCase& c) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder / "images");
        lines.clear();
        rara_host::clearCommands();
        sceneFile(c.scene);
        rara_host::setRenderSettings(c.settings);

        EXPECT_EQ(korvel(c.words).status, c.status);
        std::vector<std::string> written;
        // The folder is missing when nothing was rendered, and iterating it would then throw.
        if (fs::is_directory(tmpImages()))
            for (const auto& e : fs::directory_iterator(tmpImages()))
                written.push_back(e.path().filename().string());
        // Directory order is unspecified, so the found names are sorted. A case must therefore
        // list its images in sorted order.
        std::sort(written.begin(), written.end());
        std::vector<std::string> expected;
        for (const ImageSize& s : c.images) {
            expected.push_back(s.file);
            const ReadImage image = readImage(tmpImages() / s.file);
            EXPECT_EQ(image.width, s.width) << s.file;
            EXPECT_EQ(image.height, s.height) << s.file;
        }
        // Compares the full list, so an unexpected extra file fails the case as well as a missing
        // one.
        EXPECT_EQ(written, expected);
        EXPECT_EQ(logged(hl::LogType::Info, "Rendering camera '"), c.renders);
        EXPECT_EQ(saves(), c.saves);
        if (c.error) {
            EXPECT_EQ(logged(hl::LogType::Error, c.error), 1);
        } else {
            EXPECT_EQ(countOf(hl::LogType::Error), 0);
            // Once per command, not per frame: the sequence of two frames also logs it one time.
            EXPECT_EQ(logged(hl::LogType::Info, "Rendering finished successfully."), 1);
        }
        // every file render leaves the engine empty and interactive again
        EXPECT_FALSE(sharedScene().camera());
        EXPECT_TRUE(sharedEngine().interactiveModeEnabled());
    }
    // Counts over all commands recorded since the last clearCommands().
    static int saves() {
        int n = 0;
        for (const std::string& t : commandTexts()) n += t == "korvelSaveToRenderWindow();";
        return n;
    }

    void SetUp() override {
        RenderCommandTest::SetUp();
        for (const char* type : {"korvelSettings", "korvelBeautyPass"}) {
            const std::string name(type);
            registerType(type, [name] {
                const auto& info = nodes::nodeInfo(nodes::nodeInfos(), name.c_str());
                // A type without an initialize function becomes a failed registration instead of a
                // call through an empty function.
                return info.initialize ? info.initialize() : MStatus(MS::kFailure);
            });
        }
        // Goes before buildScene(), which sets korvelEV on a camera and expects that to succeed.
        ASSERT_EQ(extendRaraNodes(), MS::kSuccess);
        buildScene();
        MFnPlugin plugin(rara_host::pluginObject("/plugins"));
        ASSERT_EQ(KorvelCommand::registerCommand(plugin), MS::kSuccess);
        // Drops what the set-up logged, since the tests count lines exactly.
        lines.clear();
    }
    // Takes the IPR callbacks away first, so that they no longer follow the nodes while the shared
    // scene, the export region and the Render View state are reset.
    void TearDown() override {
        removeIprCallbacks();
        resetScene();
        clearExporterRegion();
        clearNewImage();
        resetRenderView();
        RenderCommandTest::TearDown();
    }
};

}  // namespace

TEST_F(KorvelRenderTest, CamerasAndSceneNamesNameTheImages) {
    dag("camera", "topShape", dag("transform", "top"));
    // Leaves perspShape as the renderable camera, so the batch case must pick it although its flag
    // says "top".
    ASSERT_EQ(plug(dagPath("|top|topShape").node(), "renderable").setValue(false), MS::kSuccess);
    // The file name is scene name, underscore, camera. A batch render uses the shape's name and
    // drops the version suffix, giving shot_010_perspShape; otherwise the flag's camera and the
    // full scene name are used, giving shot_010_v2_persp.
    const FlagCase cases[] = {
        {"no camera", {"-render"}, "shot.ma", {}, MS::kFailure, 1, {}, 0,
         "Failed to find camera '' for rendering."},
        // the renderable shape, not the flag's camera
        {"batch", {"-r", "-b", "-c", "top"}, "shot_010_v2.ma", {}, MS::kSuccess, 1,
         {{"shot_010_perspShape.png", 32, 32}}, 0, nullptr},
        {"not batch", {"-r", "-c", "persp"}, "shot_010_v2.ma", {}, MS::kSuccess, 1,
         {{"shot_010_v2_persp.png", 32, 32}}, 0, nullptr},
        {"unsaved", {"-r", "-c", "persp"}, "", {}, MS::kSuccess, 1,
         {{"untitled_persp.png", 32, 32}}, 0, nullptr},
    };
    for (const FlagCase& c : cases) run(c);
    // a render that ends at once is still watched for six polls
    ASSERT_EQ(progress->polls.size(), 3u);
    for (int polls : progress->polls) EXPECT_GE(polls, 6);
}

TEST_F(KorvelRenderTest, SizeFlagsSetTheResolution) {
    // A side without a flag keeps the scene's 32, so -w 40 alone gives 40 by 32.
    const FlagCase cases[] = {
        {"width only", {"-r", "-c", "persp", "-w", "40"}, "shot.ma", {}, MS::kSuccess, 1,
         {{"shot_persp.png", 40, 32}}, 0, nullptr},
        {"both sides", {"-r", "-c", "persp", "-w", "40", "-h", "36"}, "shot.ma", {},
         MS::kSuccess, 1, {{"shot_persp.png", 40, 36}}, 0, nullptr},
        // a still setting renders once, and a still is never saved to the Render View
        {"still sequence", {"-r", "-s", "-c", "persp", "-srv", "all"}, "shot.ma", {},
         MS::kSuccess, 1, {{"shot_persp.png", 32, 32}}, 0, nullptr},
    };
    for (const FlagCase& c : cases) run(c);
}

TEST_F(KorvelRenderTest, AnimatedSequencesRenderEveryFrame) {
    rara_host::RenderSettings animated;
    animated.animated = true;
    animated.start = 1;
    animated.end = 2;
    // One frame from an animated range is still a sequence: its file carries the frame number, and
    // -srv applies to it.
    rara_host::RenderSettings single = animated;
    single.end = 1;
    rara_host::RenderSettings stalled = animated;
    stalled.step = 0;
    // "all" saves each frame, a camera name saves the frames of that camera only. Frame step 0
    // would never move on from frame 1, so it is refused before any render starts.
    const FlagCase cases[] = {
        {"every frame saved", {"-r", "-s", "-c", "persp", "-srv", "all"}, "shot.ma", animated,
         MS::kSuccess, 2, {{"shot_persp.0001.png", 32, 32}, {"shot_persp.0002.png", 32, 32}}, 2,
         nullptr},
        {"its camera's frames", {"-r", "-s", "-c", "persp", "-srv", "persp"}, "shot.ma", single,
         MS::kSuccess, 1, {{"shot_persp.0001.png", 32, 32}}, 1, nullptr},
        {"another camera's frames", {"-r", "-s", "-c", "persp", "-srv", "top"}, "shot.ma",
         single, MS::kSuccess, 1, {{"shot_persp.0001.png", 32, 32}}, 0, nullptr},
        {"frame step 0", {"-r", "-s", "-c", "persp"}, "shot.ma", stalled, MS::kFailure, 0, {}, 0,
         "Invalid frame step 0: it must be above 0."},
    };
    for (const FlagCase& c : cases) run(c);
}

TEST_F(KorvelRenderTest, ACancelFailsAStillAndEndsASequenceWithSuccess) {
    // Cancels the first render once it has had one poll. For a single image that makes the whole
    // command fail.
    progress->cancelRender = 1;
    progress->cancelAfter = 1;
    EXPECT_EQ(korvel({"-r", "-c", "persp"}).status, MS::kFailure);
    EXPECT_EQ(logged(hl::LogType::Info, "Render cancelled."), 1);
    EXPECT_EQ(logged(hl::LogType::Info, "Rendering finished successfully."), 0);

    // the second of three frames is cancelled: the first stays, the third is not rendered
    lines.clear();
    // Cancelling goes by the number of entries here, so they are emptied to make the next render
    // number 1 again; cancelRender 2 then means the second frame.
    progress->polls.clear();
    progress->cancelRender = 2;
    rara_host::RenderSettings animated;
    animated.animated = true;
    animated.start = 1;
    animated.end = 3;
    rara_host::setRenderSettings(animated);
    EXPECT_EQ(korvel({"-r", "-s", "-c", "persp", "-srv", "all"}).status, MS::kSuccess);
    // Two renders were begun, the finished one and the cancelled one. A cancelled sequence
    // succeeds but does not log the success line.
    EXPECT_EQ(logged(hl::LogType::Info, "Rendering camera '"), 2);
    EXPECT_EQ(logged(hl::LogType::Info, "Render cancelled."), 1);
    EXPECT_EQ(logged(hl::LogType::Info, "Rendering finished successfully."), 0);
    EXPECT_TRUE(fs::exists(tmpImages() / "shot_persp.0001.png"));
    EXPECT_FALSE(fs::exists(tmpImages() / "shot_persp.0003.png"));
    // The cancelled frame is not sent to the Render View, which leaves the save of frame 1.
    EXPECT_EQ(saves(), 1);
}

TEST_F(KorvelRenderTest, AnOutputFolderThatCannotBeMadeFails) {
    // "plain" is a regular file, so no folder can be made below it, whatever permissions the test
    // runs with.
    std::ofstream(folder / "plain") << "x";
    const std::string blocked = (folder / "plain" / "out").string();
    ASSERT_EQ(plug(settings, "outputDir").setValue(MString(blocked.c_str())), MS::kSuccess);
    EXPECT_EQ(korvel({"-r", "-c", "persp"}).status, MS::kFailure);
    EXPECT_EQ(logged(hl::LogType::Error, "Failed to create render output directory: " + blocked),
              1);
    // The command gave up before a file render started, so the progress bar saw none.
    EXPECT_TRUE(progress->polls.empty());
}

TEST_F(KorvelRenderTest, AnImageThatCannotBeWrittenFailsTheRender) {
    korvel_test::SmallFilesystem small(64 * 1024);
    KORVEL_REQUIRE_SMALL_FS(small);
    const std::string out = small / "out";
    // Made while there is still room. After the filling below, writing the image is the step that
    // fails.
    fs::create_directories(out);
    small.fill(0);
    ASSERT_EQ(plug(settings, "outputDir").setValue(MString(out.c_str())), MS::kSuccess);
    EXPECT_EQ(korvel({"-r", "-c", "persp"}).status, MS::kFailure);
    EXPECT_EQ(logged(hl::LogType::Error, "Failed to render camera 'persp' to " + out), 1);
    EXPECT_EQ(logged(hl::LogType::Info, "Rendering finished successfully."), 0);
    // Interactive mode has to come back on the failing path as well, or a later IPR would find the
    // engine in the wrong mode.
    EXPECT_TRUE(sharedEngine().interactiveModeEnabled());
}

TEST_F(KorvelRenderTest, IprFlagsStartPauseResumeRefreshAndQuit) {
    hl::korvel_sdk::Engine engine = sharedEngine();
    // Looks the camera up on each call, because a new IPR start can rebuild the scene. Without a
    // camera it gives an empty node, which tests as false.
    const auto region = [] {
        const hl::korvel_sdk::Node camera = sharedScene().findNode("perspShape");
        return camera ? camera["region"].asNode(false) : hl::korvel_sdk::Node();
    };

    // ready, not started
    EXPECT_EQ(korvel({"-is", "-c", "persp"}).status, MS::kSuccess);
    EXPECT_FALSE(engine.running());
    bool shown = false;
    for (const std::string& t : commandTexts())
        shown |= t.find("-beginProgress -isInterruptable false -status \"Rendering IPR ...\"") !=
                 std::string::npos;
    EXPECT_TRUE(shown);

    // The same flag has two uses: here it starts the render that -is prepared, and further down it
    // resumes a paused one.
    EXPECT_EQ(korvel({"-irm"}).status, MS::kSuccess);
    EXPECT_TRUE(engine.running());
    EXPECT_TRUE(engine.interactiveModeEnabled());
    EXPECT_GT(watchedNodeCount(), 0u);
    ASSERT_TRUE(sharedScene().camera());
    EXPECT_STREQ(sharedScene().camera().name().buf(), "perspShape");

    EXPECT_EQ(korvel({"-ip"}).status, MS::kSuccess);
    // Pausing does not stop the engine, so paused() and running() are both true until the resume.
    EXPECT_TRUE(engine.paused());
    EXPECT_TRUE(engine.running());
    EXPECT_EQ(korvel({"-irm"}).status, MS::kSuccess);  // resumes the paused render
    EXPECT_FALSE(engine.paused());
    EXPECT_TRUE(engine.running());

    // a region change alone puts the region on the camera
    const Words edges = {"-icr", "-lft", "2", "-rgt", "9", "-tp", "9", "-bot", "2"};
    EXPECT_EQ(korvel(edges).status, MS::kSuccess);
    EXPECT_TRUE(region());
    // The change is flagged apart from the stored edges; the flag is still set below, after the
    // edges have gone back to 0.
    EXPECT_TRUE(renderViewState().regionChanged);
    EXPECT_EQ(sharedExporter().regionRight, 9u);
    // with a start it comes first: the start sets the stored edges back to 0 and the camera's
    // update applies that empty region
    Words words = edges;
    // Adds the start after the region words. The outcome shows that the order of the words does
    // not matter, since the start is handled first either way.
    words.insert(words.end(), {"-is", "-c", "persp"});
    EXPECT_EQ(korvel(words).status, MS::kSuccess);
    EXPECT_FALSE(region());
    EXPECT_EQ(sharedExporter().regionRight, 0u);
    EXPECT_TRUE(renderViewState().regionChanged);

    EXPECT_EQ(korvel({"-irf"}).status, MS::kSuccess);
    EXPECT_TRUE(engine.running());
    EXPECT_FALSE(renderViewState().started);

    // IPR ends paused, not stopped, and follows no more edits
    EXPECT_EQ(korvel({"-iq"}).status, MS::kSuccess);
    EXPECT_EQ(watchedNodeCount(), 0u);
    EXPECT_TRUE(engine.paused());
    EXPECT_TRUE(engine.running());
    // Covers the whole run of flags above, so an error logged at any step fails the test here.
    EXPECT_EQ(countOf(hl::LogType::Error), 0) << linesOf(hl::LogType::Error);
}

namespace {

/// The built module loaded through the stand-in's loader: its own command, node types,
/// renderer and Render View timer.
class KorvelModuleRenderTest : public RenderCommandTest {
protected:
    void SetUp() override {
        RenderCommandTest::SetUp();
        for (const char* mel :
             {"registerKorvelRara();", "registerKorvelCommand();", "korvelBuildShelf();",
              "unregisterKorvelCommand();", "unregisterKorvelRara();"})
            rara_host::answer(mel, {});
        module = rara_host::loadPlugin(KORVEL_RARA_MODULE);
        ASSERT_EQ(module.status, MS::kSuccess);
        // The settings and beauty pass types come from the module, so the scene can be built only
        // once it has loaded.
        buildScene();
    }
    void TearDown() override {
        // TearDown also runs after a failed SetUp, when there may be no module to unload.
        if (module.module) {
            // the module's node types keep it loaded while nodes of them exist
            for (const MObject& n : {settings, beauty})
                if (!n.isNull()) rara_host::deleteNode(n);
            EXPECT_TRUE(rara_host::unloadPlugin(module));
        }
        RenderCommandTest::TearDown();
    }
    rara_host::LoadedPlugin module;
};

}  // namespace

// The settings node's folder and name win over the render settings' prefix: the image is
// out/final_persp.png, and nothing named after "shot" appears in the temporary folder.
TEST_F(KorvelModuleRenderTest, RendersTheHostSceneToTheSettingsPathWithTheSdkEngine) {
    rara_host::RenderSettings named;
    named.prefix = "shot";
    rara_host::setRenderSettings(named);
    const std::string out = (folder / "out").string();
    ASSERT_EQ(plug(settings, "outputDir").setValue(MString(out.c_str())), MS::kSuccess);
    ASSERT_EQ(plug(settings, "outputName").setValue(MString("final")), MS::kSuccess);

    EXPECT_EQ(korvel({"-render", "-camera", "persp"}).status, MS::kSuccess);
    EXPECT_EQ(logged(hl::LogType::Info, "Rendering finished successfully."), 1);
    EXPECT_FALSE(fs::exists(tmpImages() / "shot_persp.png"));
    const ReadImage image = readImage(folder / "out" / "final_persp.png");
    // Fatal, because brightness() below indexes the pixels without checking.
    ASSERT_EQ(image.width, 32);
    ASSERT_EQ(image.height, 32);
    // the lit cube in the middle, the black of no environment around it
    EXPECT_GT(image.brightness(16, 16), image.brightness(0, 0) + 0.05f)
        << image.brightness(16, 16) << " " << image.brightness(0, 0);
    // One still image makes one file render, watched for at least six polls as in the tests
    // without the module.
    ASSERT_EQ(progress->polls.size(), 1u);
    EXPECT_GE(progress->polls[0], 6);
    // the polls showed the image in the Render View too
    EXPECT_EQ(rara_host::renderViewPicture().width, 32u);
}
