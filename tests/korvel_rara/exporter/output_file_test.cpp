/*
 * Writes exported scenes to disk, opens them in the GUI program, and sets up the camera, region
 * and scene of an IPR view. The fixture gives each test its own temporary folder and scripts the
 * host commands the exporter sends. File tests call writeFile or openInGui and then inspect the
 * disk, the log or what the launched program recorded. Camera tests store a name and region on the
 * exporter first, because applyRegion, setSettingsCamera and applyIprView work from that stored
 * state.
 */
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "exporter_fixture.h"
#include "korvel_sdk/path.h"

using namespace hl::korvel_rara;
using hl::korvel_sdk::Node;
using hl::korvel_sdk::Scene;
using rara_host::CommandAnswer;
namespace fs = std::filesystem;

namespace {

using Vec2 = hl::math::VecT<2, double>;

// The folder name holds the process id and the test name, so test processes running side by side
// do not touch each other's files.
class OutputFileTest : public exporter_test::ExporterFixture {
protected:
    void SetUp() override {
        ExporterFixture::SetUp();
        folder = fs::temp_directory_path() /
                 ("rara_output_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // An earlier run that stopped before TearDown may have left a folder with the same name,
        // and old files in it would upset the tests that wait for a file to appear.
        fs::remove_all(folder);
        fs::create_directories(folder);
        scriptProgressBar();
        noRenderCamera();
        // Matched by prefix because the rest of the command is the message text, which differs
        // from case to case.
        rara_host::answerMatching(
            [](const std::string& c) { return c.rfind("korvelErrorBox ", 0) == 0; },
            CommandAnswer::ok());
        ASSERT_EQ(extendRaraNodes(), MS::kSuccess);
        ASSERT_EQ(rara_host::createRenderGlobals(1920, 1080), MS::kSuccess);
    }
    // The environment belongs to the whole process, so KORVEL_DIR has to go here as well, or a
    // test that sets it would affect the ones that run after it.
    void TearDown() override {
        ::unsetenv("KORVEL_DIR");
        fs::remove_all(folder);
        ShellTest::TearDown();
    }
    /// A camera under two transforms of a group.
    static void cameraScene() {
        const MObject rig = dag("transform", "rig");
        const MObject cam = dag("camera", "camShape", dag("transform", "cam", rig));
        // The second parent makes camShape an instance with two paths, one through rig and cam and
        // one through spare. The read-back test expects one chain for each.
        ASSERT_EQ(rara_host::addParent(cam, dag("transform", "spare")), MS::kSuccess);
    }
    /// A camera node of the exporter's scene with a 1920 × 1080 resolution.
    Node engineCamera(const char* name) {
        Node camera = scene().createNode("camera", name);
        camera["resolution"] = Vec2(1920.0, 1080.0);
        return camera;
    }
    fs::path folder;
};

// Polls every 20 ms for at most 60 seconds. After a timeout the stream fails to open and the
// result is an empty string, so the caller's comparison fails instead of the test hanging. It
// reads as soon as the name exists, so the writer must make the finished file appear in one step.
std::string readWhenWritten(const fs::path& file) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(file) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

TEST_F(OutputFileTest, EveryFormatReadsBackWithEachCameraUnderItsLocalXform) {
    cameraScene();
    const fs::path raraScene = folder / "rara" / "shot.rsc";
    // The host's answer for the current scene file. Its folder is the location the export sets,
    // which the ksz case checks below.
    rara_host::answer("file -q -sn", CommandAnswer::ofString(raraScene.string()));
    for (const char* ext : {"ksx", "ksa", "ksz"}) {
        // A new exporter for each format, so no node from the previous pass can hide something
        // missing in this one.
        exporter = std::make_unique<Exporter>();
        // SetUp does not create the out folder, so the first write succeeds only if writeFile
        // makes it.
        const fs::path file = folder / "out" / (std::string("scene.") + ext);
        ASSERT_EQ(exporter->writeFile(file.c_str()), MS::kSuccess) << ext;
        // a saved ksx or ksa becomes the scene's location; a packed ksz leaves the one the
        // export set
        if (std::string(ext) == "ksz") {
            EXPECT_EQ(fs::path(exporter->scene.location(false).buf()), folder / "rara");
        }

        Scene back;
        ASSERT_TRUE(back.loadDefs(""));
        ASSERT_TRUE(back.read(file.c_str())) << ext;
        std::vector<std::string> chains;
        // parent(0) is the nearest parent and parent(1) the one above it, so a chain reads from
        // the outside in: transform, local xform, shape. Both chains end in the same camShape,
        // each under a local xform of its own.
        for (const hl::korvel_sdk::Path& p : back.paths("camera", false))
            chains.push_back(std::string(p.parent(1).name().buf()) + "/" +
                             p.parent(0).name().buf() + "/" + p.leaf().name().buf());
        EXPECT_EQ(chains, (std::vector<std::string>{"cam/cam_local/camShape",
                                                    "spare/spare_local/camShape"}))
            << ext;
        EXPECT_STREQ(back.findNode("cam_local").displayName().buf(), "local") << ext;
    }
    EXPECT_EQ(logged(hl::LogType::Info,
                     "Writing Korvel file: " + (folder / "out" / "scene.ksz").string()),
              1);
}

TEST_F(OutputFileTest, AFolderThatCannotBeMadeStillTriesTheWriteAndFails) {
    // A regular file stands where a folder is needed, so plain/sub cannot be created by any user,
    // whatever their permissions.
    std::ofstream(folder / "plain") << "a file, not a folder";
    const fs::path file = folder / "plain" / "sub" / "scene.ksx";
    EXPECT_EQ(exporter->writeFile(file.c_str()), MS::kFailure);
    // The folder failure is logged as information and does not stop the export. The status comes
    // from the write that follows, which logs the error and raises the error box.
    EXPECT_EQ(logged(hl::LogType::Info,
                     "Failed to create output dir: " + (folder / "plain" / "sub").string()),
              1);
    EXPECT_EQ(logged(hl::LogType::Error, "Failed to write: " + file.string()), 1);
    bool boxed = false;
    for (const std::string& c : commandTexts())
        boxed = boxed || c.rfind("korvelErrorBox \"Failed to write: ", 0) == 0;
    EXPECT_TRUE(boxed);
}

TEST_F(OutputFileTest, TheGuiStartsOnTheWrittenFileAndRunsOn) {
    // The script writes record.tmp and renames it, so readWhenWritten cannot pick up half a
    // record. It then waits for the release file for up to 600 rounds of 0.1 seconds, about a
    // minute, and so ends by itself if the test stops early.
    const fs::path program = folder / "korvel_gui";
    // records its arguments and environment, then waits to be released
    std::ofstream(program) << "#!/bin/sh\n"
                              "dir=\"$(dirname \"$0\")\"\n"
                              "{ for a in \"$@\"; do printf 'arg:%s\\n' \"$a\"; done\n"
                              "  env | sed 's/^/env:/'; } > \"$dir/record.tmp\"\n"
                              "mv \"$dir/record.tmp\" \"$dir/record\"\n"
                              "i=0; while [ ! -e \"$dir/release\" ] && [ $i -lt 600 ]; do "
                              "sleep 0.1; i=$((i+1)); done\n"
                              "touch \"$dir/finished\"\n";
    // A file made through ofstream is not executable, and the launch needs the execute bit.
    fs::permissions(program, fs::perms::owner_all);
    ::setenv("KORVEL_DIR", folder.c_str(), 1);
    ::setenv("QT_PLUGIN_TEST", "1", 1);
    // The space in the name shows whether the path reaches the program as a single argument.
    const fs::path file = folder / "my scene.ksx";
    const MStatus status = openInGui(*exporter, file.c_str());
    ::unsetenv("QT_PLUGIN_TEST");
    // Checked after the variable is unset, because a failing ASSERT returns at once and would
    // leave QT_PLUGIN_TEST set for later tests.
    ASSERT_EQ(status, MS::kSuccess);
    const std::string record = readWhenWritten(folder / "record");
    EXPECT_FALSE(fs::exists(folder / "finished"));  // not waited for
    std::ofstream(folder / "release") << "go";
    std::vector<std::string> args;
    bool qt = false;
    std::istringstream lines(record);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("arg:", 0) == 0) args.push_back(line.substr(4));
        if (line.rfind("env:QT_", 0) == 0) qt = true;
    }
    // The path is passed in canonical form, so the expected value is resolved too; the temporary
    // folder may lie behind a symbolic link.
    EXPECT_EQ(args,
              (std::vector<std::string>{"-i:" + fs::canonical(file).string(), "-rw", "-r", "-ns"}));
    // QT_PLUGIN_TEST was set in this process when the program started, so finding no QT_ variable
    // in the record means they were removed from the child's environment.
    EXPECT_FALSE(qt);
    // Lets the script finish before its own file is removed below and the folder is deleted in
    // TearDown.
    readWhenWritten(folder / "finished");

    // KORVEL_DIR still points at the folder, so the lookup goes to the same path and now finds
    // nothing there.
    fs::remove(program);
    lines.clear();
    EXPECT_EQ(openInGui(*exporter, file.c_str()), MS::kFailure);
    EXPECT_EQ(logged(hl::LogType::Error,
                     "Unable to find Korvel application: " + (folder / "korvel_gui").string()),
              1);
}

TEST_F(OutputFileTest, RegionsFollowTheIprScaleAndStayInsideTheImage) {
    Node camera = engineCamera("camShape");
    // Sizes are (right - left + 2) / scale and (top - bottom + 2) / scale, cut to the image. In
    // the first row that is 11 / 0.5 = 22 both ways, at x = 10 / 0.5 = 20. The y offset counts
    // from the top while the input counts from the bottom: 1080 - 20 / 0.5 - 22 = 1018. In the
    // second row 1080 - 1000 - 102 is negative and becomes 0.
    const struct {
        double scale;
        uint64_t left, right, top, bottom;
        bool region;
        Vec2 size, offset;
    } cases[] = {
        {0.5, 10, 19, 29, 20, true, {22, 22}, {20, 1018}},
        {1.0, 0, 3000, 1100, 1000, true, {1920, 102}, {0, 0}},
        {0.0, 1, 1, 1, 1, true, {1920, 1080}, {1920, 0}},  // scale 0 acts as 0.0001
        {1.0, 20, 10, 29, 20, false, {}, {}},              // right below left
        {1.0, 0, 0, 0, 0, false, {}, {}},
    };
    // The rows share one camera and depend on their order: the fourth has to take off the region
    // that the third one set. Having no region is a valid result, so exportRegion returns true
    // there too.
    for (const auto& c : cases) {
        ASSERT_TRUE(
            exporter->exportRegion(scene(), camera, c.scale, c.left, c.right, c.top, c.bottom));
        const Node region = camera["region"].asNode(false);
        ASSERT_EQ(bool(region), c.region) << c.left << " " << c.right;
        if (!region) continue;
        EXPECT_STREQ(region.name().buf(), "camShape_region");
        EXPECT_EQ(region["size"].asVec2(false)[0], c.size[0]) << c.left << " " << c.right;
        EXPECT_EQ(region["size"].asVec2(false)[1], c.size[1]) << c.left << " " << c.right;
        EXPECT_EQ(region["offset"].asVec2(false)[0], c.offset[0]) << c.left << " " << c.right;
        EXPECT_EQ(region["offset"].asVec2(false)[1], c.offset[1]) << c.left << " " << c.right;
    }
    EXPECT_TRUE(scene().findNode("camShape_region"));  // removing a region keeps its node
    // A null camera is the case that returns false.
    EXPECT_FALSE(exporter->exportRegion(scene(), Node(), 1.0, 1, 2, 3, 4));

    // the stored region at the settings' IPR scale
    scene().settings(true)["iprScale"] = 50.0;
    exporter->setCameraName("|camShape");
    exporter->setRegion(10, 19, 29, 20);
    ASSERT_TRUE(exporter->applyRegion());
    EXPECT_EQ(camera["region"].asNode(false)["offset"].asVec2(false)[1], 1018.0);
}

TEST_F(OutputFileTest, TheNamedCameraIsACameraOrATransformsFirstCameraChild) {
    // The name |ns:rig has to find ns_rig: the leading bar is dropped and the colon becomes an
    // underscore.
    Node xform = scene().createNode("xform", "ns_rig");
    // The light is parented before the camera, so the search must pass over children of other
    // types and not simply take the first one.
    scene().createNode("pointLight", "lamp").parentTo(xform);
    Node camera = engineCamera("rigShape");
    camera.parentTo(xform);
    scene().createNode("pointLight", "sun");
    const struct {
        const char* name;
        const Node* expected;
    } cases[] = {{"|ns:rig", &camera},
                 {"rigShape", &camera},
                 {"sun", nullptr},
                 {"", nullptr},
                 {"missing", nullptr}};
    for (const auto& c : cases) {
        exporter->setCameraName(c.name);
        const Node found = exporter->namedCamera();
        EXPECT_EQ(found.impl(), c.expected ? c.expected->impl() : nullptr) << c.name;
        EXPECT_EQ(exporter->setSettingsCamera(), c.expected != nullptr) << c.name;
    }
    // The last three rows failed to find a camera, and the one set earlier is still in the
    // settings: a failed lookup does not clear it.
    EXPECT_EQ(scene().settings()["camera"].asNode(false).impl(), camera.impl());
}

TEST_F(OutputFileTest, AnIprViewBindsTheSceneAppliesTheCameraAndLogsAMissingOne) {
    const MObject cam = dag("camera", "viewShape", dag("transform", "view"));
    exporter->setCameraName("view");
    exporter->setRegion(10, 19, 29, 20);
    Scene render;
    ASSERT_EQ(exporter->applyIprView(render), MS::kSuccess);
    // The exporter now works on the caller's scene itself and not on a copy, so what it exports
    // appears directly in render.
    EXPECT_EQ(exporter->scene.impl(), render.impl());
    const Node engine = exporter->lookupNode(MObjectHandle(cam));
    ASSERT_TRUE(engine);
    EXPECT_EQ(render.settings()["camera"].asNode(false).impl(), engine.impl());
    EXPECT_TRUE(engine["region"].asNode(false));

    // A missing camera is not fatal. The new scene is still bound and filled and the status is
    // kSuccess; the two log lines are how the failure shows.
    exporter->setCameraName("nothing");
    lines.clear();
    Scene other;
    ASSERT_EQ(exporter->applyIprView(other), MS::kSuccess);
    EXPECT_EQ(exporter->scene.impl(), other.impl());
    EXPECT_TRUE(exporter->lookupNode(MObjectHandle(cam)));  // exported anew into the new scene
    EXPECT_EQ(logged(hl::LogType::Error, "Unable to apply rara-specified IPR camera: 'nothing'"),
              1);
    EXPECT_EQ(logged(hl::LogType::Error,
                     "Unable to apply rara-specified IPR region: l=10 r=19 t=29, b=20"),
              1);
}
