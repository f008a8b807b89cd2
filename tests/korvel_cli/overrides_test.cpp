/*
 * Calls applyOverrides and replaceNickname in process on small scenes and reads the changed inputs
 * back from the nodes. Most tests build a CliScene, turn option strings into hl::Args with cli(),
 * hand both to applyOverrides, then check the returned status beside the scene's state. Table
 * tests build a new CliScene for each row, because the overrides write into the scene they get and
 * would otherwise carry over. Fragments reach -pf as text or as a file path, and InfoLines listens
 * to the log while large ones are applied.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hl/args.h"
#include "hl/fs.h"
#include "hl/log.h"
#include "hl/path.h"
#include "korvel_cli/options.h"
#include "korvel_cli/overrides.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/path.h"
#include "korvel_sdk/scene.h"

namespace {

using hl::korvel_sdk::Node;
using hl::korvel_sdk::Scene;
using hl::korvel_sdk::Vec2;

// The program name takes the first place, as in a real argv, so callers pass only the options
// themselves.
hl::Args cli(std::initializer_list<std::string> argv) {
    hl::StringVector args;
    args.push_back("korvel_cli");
    for (const std::string& a : argv) args.push_back(a.c_str());
    hl::Args parsed(args);
    hl::korvel_cli::addOptions(parsed, false);
    return parsed;
}

// Only joins the path and creates nothing; a test that needs the folder beforehand calls mkDir
// itself.
std::string tempFolder(const char* name) {
    return (hl::fs::tempDir() + "/" + name).buf();
}

/// A camera below an xform, settings pointing at it, and a beauty pass that names its own output
/// and writes through an explicit path node.
struct CliScene {
    Scene scene;
    // Kept as members so that a test can read these same nodes after applyOverrides has changed
    // the scene. They are declared after scene and so are destroyed before it.
    Node camera, cameraXform, settings, pass, path;

    CliScene() {
        // EXPECT rather than ASSERT throughout the constructor: gtest's ASSERT macros return from
        // the function, which a constructor does not allow.
        EXPECT_TRUE(scene.loadDefs("load-core-nodes-only"));
        Node world = scene.world(true);
        settings = scene.settings(true);
        // Called "camXf", not "camXform", so that replacing "nncamera" inside "nncameraXform"
        // yields a name no node here has, and a wrong replacement order shows.
        cameraXform = scene.createNode("xform", "camXf", "");
        camera = scene.createNode("camera", "cam", "");
        EXPECT_TRUE(cameraXform.parentTo(world) && camera.parentTo(cameraXform));
        EXPECT_TRUE(settings.input("camera").setNode(camera));
        // A rejected -res must leave this value standing, so it differs from the size the
        // resolution test asks for.
        EXPECT_TRUE(camera.input("resolution").setVec2(Vec2{640, 480}));
        pass = scene.createNode("beautyPass", "beauty", "");
        path = scene.createNode("outputImagePath", "beautyPath", "");
        EXPECT_TRUE(settings.input("beautyPass").setNode(pass));
        EXPECT_TRUE(pass.input("overridePath").setNode(path));
        // The pass name, dir and file start non-empty because the overrides leave empty ones
        // alone; with empty ones there would be no replacement to see.
        EXPECT_TRUE(pass.input("outputName").setString("beautyOut"));
        EXPECT_TRUE(path.input("dir").setString("/original/dir"));
        EXPECT_TRUE(path.input("file").setString("original"));
    }

    std::string settingsText(const char* name) { return settings.input(name).asString().buf(); }
};

// Only "1920x1080" gets through. An upper-case X, a missing height, a width of 0, a third number
// and letters each leave the fixture's 640 x 480, which is what tells a refusal from a success
// here.
TEST(CliOverrides, ResolutionAcceptsOnlyWidthTimesHeight) {
    struct Case {
        const char* value;
        double width, height;
    } cases[] = {
        {"1920x1080", 1920, 1080}, {"1920X1080", 640, 480}, {"1920x", 640, 480},
        {"0x1080", 640, 480},      {"1920x1080x2", 640, 480}, {"axb", 640, 480},
    };
    for (const Case& c : cases) {
        CliScene s;
        // A failed resolution is only logged: the status stays 0.
        EXPECT_EQ(hl::korvel_cli::applyOverrides(cli({std::string("-res:") + c.value}), s.scene),
                  0)
            << c.value;
        EXPECT_EQ(s.camera.input("resolution").asVec2(), (Vec2{c.width, c.height})) << c.value;
    }
}

TEST(CliOverrides, OutputPathSetsFolderAndNameUnlessGivenApart) {
    const std::string folder = tempFolder("cli_out");
    // The first case passes this path without a trailing slash, so the folder has to exist already
    // to be taken as a folder and not as a file named cli_out.
    ASSERT_TRUE(hl::fs::mkDir(folder.c_str()));
    const std::string otherFolder = tempFolder("cli_other");

    struct Case {
        // The strings behind each list live as long as cases, since aggregate initialisation
        // extends them like a bound temporary. A Case copied to somewhere longer-lived would hold
        // a dangling list.
        std::initializer_list<std::string> args;
        // dir and name are expected in settings, the other three in the pass and its path node.
        // They part ways when -o names just a folder: the settings name is empty, while the pass
        // keeps "beautyOut" and the path node keeps "original".
        std::string dir, name, passName, pathDir, pathFile;
    } cases[] = {
        // A folder sets only the folder.
        {{"-o:" + folder}, folder, "", "beautyOut", folder, "original"},
        // A file sets the folder (its parent) and the name (its stem).
        {{"-o:" + folder + "/shot.png"}, folder, "shot", "shot", folder, "shot"},
        // -od and -on win over the parts of -o.
        {{"-o:" + folder + "/shot.png", "-od:" + otherFolder}, otherFolder, "shot", "shot",
         otherFolder, "shot"},
        {{"-o:" + folder + "/shot.png", "-on:take2"}, folder, "take2", "take2", folder, "take2"},
    };
    for (const Case& c : cases) {
        CliScene s;
        EXPECT_EQ(hl::korvel_cli::applyOverrides(cli(c.args), s.scene), 0);
        EXPECT_EQ(s.settingsText("outputDir"), c.dir);
        // Without -i the input stem is empty, so an unset name stays empty.
        EXPECT_EQ(s.settingsText("outputName"), c.name);
        EXPECT_EQ(std::string(s.pass.input("outputName").asString().buf()), c.passName);
        EXPECT_EQ(std::string(s.path.input("dir").asString().buf()), c.pathDir);
        EXPECT_EQ(std::string(s.path.input("file").asString().buf()), c.pathFile);
    }
    EXPECT_TRUE(hl::fs::isDir(otherFolder.c_str()));

    // A trailing slash names a folder even before it exists: it is made, and the name stays.
    const std::string newFolder = tempFolder("cli_slash");
    // A folder left by an earlier run would satisfy the isDir check below without applyOverrides
    // making anything.
    std::filesystem::remove_all(newFolder);
    CliScene s;
    EXPECT_EQ(hl::korvel_cli::applyOverrides(cli({"-o:" + newFolder + "/"}), s.scene), 0);
    EXPECT_TRUE(hl::fs::isDir(newFolder.c_str()));
    EXPECT_EQ(s.settingsText("outputDir"), newFolder);
    EXPECT_EQ(s.settingsText("outputName"), "");
    EXPECT_EQ(std::string(s.pass.input("outputName").asString().buf()), "beautyOut");
}

// Settings are treated differently from the pass and the path node: their unset outputName still
// becomes "n", while empty values on the other two stay empty.
TEST(CliOverrides, EmptyPathPartsAndPassNamesAreLeftAlone) {
    CliScene s;
    ASSERT_TRUE(s.pass.input("outputName").setString(""));
    ASSERT_TRUE(s.path.input("dir").setString(""));
    ASSERT_TRUE(s.path.input("file").setString(""));
    const std::string folder = tempFolder("cli_empty");
    EXPECT_EQ(hl::korvel_cli::applyOverrides(cli({"-od:" + folder, "-on:n"}), s.scene), 0);
    EXPECT_EQ(s.settingsText("outputDir"), folder);
    EXPECT_EQ(s.settingsText("outputName"), "n");
    EXPECT_EQ(std::string(s.pass.input("outputName").asString().buf()), "");
    EXPECT_EQ(std::string(s.path.input("dir").asString().buf()), "");
    EXPECT_EQ(std::string(s.path.input("file").asString().buf()), "");
}

TEST(CliOverrides, UncreatableFolderFailsAndStopsTheOutputSteps) {
    const std::string file = tempFolder("cli_plain_file");
    // The unnamed stream is destroyed, and the file closed, at the end of this statement. A plain
    // file now stands where "/sub" needs a parent folder, so creating the folder must fail.
    std::ofstream(file) << "x";
    CliScene s;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(hl::korvel_cli::applyOverrides(cli({"-od:" + file + "/sub", "-on:never"}), s.scene),
              hl::korvel_cli::kOutputFolderFailed);
    // Ends the stdout capture and drops its text; gtest allows one capture per stream at a time,
    // so each one started has to be ended.
    testing::internal::GetCapturedStdout();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Failed to create explicit -od: "),
              std::string::npos);
    // "-on:never" was given too, so an empty name shows that the step setting it was not reached.
    EXPECT_EQ(s.settingsText("outputName"), "");
}

TEST(CliOverrides, SettingsWithoutNameTakeTheInputStem) {
    CliScene s;
    EXPECT_EQ(hl::korvel_cli::applyOverrides(cli({"-i:/scenes/room.ksx"}), s.scene), 0);
    EXPECT_EQ(s.settingsText("outputName"), "room");
}

// The return value says whether the nickname was replaced, not how often: three occurrences give
// 1. The "nnsun" call has neither a match in the text nor a node, and gives 0.
TEST(CliOverrides, FragmentNicknamesAreReplacedInOrderAndCountedOnce) {
    CliScene s;
    hl::String text = "nncamera nncamera nncamera";
    EXPECT_EQ(hl::korvel_cli::replaceNickname(text, "nncamera", s.camera), 1);
    EXPECT_EQ(text, "cam cam cam");
    EXPECT_EQ(hl::korvel_cli::replaceNickname(text, "nnsun", Node()), 0);

    // "nncameraXform" goes first, so it names the xform rather than "camXform".
    const char* fragment =
        "with nncameraXform:\n  .visibility = \"hidden\";\nwith nnsettings:\n"
        "  .outputName = \"frag\";\n";
    EXPECT_EQ(hl::korvel_cli::applyOverrides(cli({std::string("-pf:") + fragment}), s.scene), 0);
    EXPECT_EQ(s.settingsText("outputName"), "frag");
    EXPECT_EQ(std::string(s.cameraXform.input("visibility").asString().buf()), "hidden");
}

// A ksa file given to -pf changes the scene's nodes as a fragment given as text does, with the
// same nicknames.
TEST(CliOverrides, FragmentFilesChangeTheScenesNodesByNameOrNickname) {
    const std::string folder = tempFolder("cli_pf_file");
    ASSERT_TRUE(hl::fs::mkDir(folder.c_str()));
    struct Case {
        const char* text;
        int status;
        const char* name;
    } cases[] = {
        {"with settings:\n  .outputName = \"byName\";\n", 0, "byName"},
        {"with nnsettings:\n  .outputName = \"byNickname\";\n", 0, "byNickname"},
        {"with nosuchnode:\n  .outputName = \"lost\";\n", 1, ""},
    };
    for (const Case& c : cases) {
        CliScene s;
        ASSERT_TRUE(s.settings.input("outputName").setString(""));
        // The first case addresses the node by this literal name, so another default name would
        // fail it for an unrelated reason.
        ASSERT_EQ(std::string(s.settings.name().buf()), "settings");
        const std::string file = folder + "/fragment.ksa";
        // Opening truncates the file, so each case replaces the fragment of the one before, and
        // the stream is closed before applyOverrides reads it.
        std::ofstream(file) << c.text;
        EXPECT_EQ(hl::korvel_cli::applyOverrides(cli({"-pf:" + file}), s.scene), c.status)
            << c.text;
        EXPECT_EQ(s.settingsText("outputName"), c.name) << c.text;
    }
}

// The log lines of info messages while it lives.
struct InfoLines {
    // The flush comes after subscribing and before clear(), so startup messages it delivers by
    // then are thrown away and do not count as output of the call under test.
    InfoLines() {
        hl::logNewLine();
        hl::subscribeLog(this, &InfoLines::receive);
        hl::flushStartupMessages();
        lines.clear();
    }
    // The log holds this object's address as its key. Unsubscribing in the destructor body cuts
    // that link while lines still exists.
    ~InfoLines() { hl::unsubscribeLog(this); }
    std::vector<std::string> lines;

private:
    // Static, so it has no object of its own and finds the right one by casting key back to what
    // the constructor passed.
    static void receive(void* key, hl::LogType type, const char* text) {
        if (type == hl::LogType::Info) static_cast<InfoLines*>(key)->lines.push_back(text);
    }
};

// A large fragment, given as a file or as text, is echoed by its name and size or by its first
// line, never whole.
TEST(CliOverrides, LargeFragmentsAreEchoedShort) {
    const std::string folder = tempFolder("cli_pf_large");
    ASSERT_TRUE(hl::fs::mkDir(folder.c_str()));
    std::string body = "with nnsettings:\n  .outputName = \"large\";\n";
    while (body.size() < 300000) body += "# a comment line that makes the fragment long\n";
    const std::string file = folder + "/large.ksa";
    std::ofstream(file) << body;
    struct Case {
        std::string value, echoed;
    } const cases[] = {
        {file, file + " (" + std::to_string(body.size()) + " bytes)"},
        // The command line drops the text's last line break.
        {body, "'with nnsettings: ... (" + std::to_string(body.size() - 1) + " bytes)'"},
        {std::string(200, 'x'),
         std::string(120, 'x') + " ... (200 bytes)"},
    };
    for (const Case& c : cases) {
        CliScene s;
        InfoLines info;
        // The status is not looked at: this loop is about the echo, whether or not the fragment
        // applies.
        hl::korvel_cli::applyOverrides(cli({"-pf:" + c.value}), s.scene);
        ASSERT_FALSE(info.lines.empty());
        size_t echoes = 0;
        for (const std::string& line : info.lines) {
            // Holds for every info line, so a 300000-byte body echoed anywhere fails, even if the
            // short form is printed as well.
            EXPECT_LT(line.size(), 400u) << line.substr(0, 400);
            echoes += line.find(c.echoed) != std::string::npos;
        }
        // Cuts each line to 400 characters so that a failure report does not itself print a whole
        // fragment.
        std::string seen;
        for (const std::string& line : info.lines) seen += line.substr(0, 400) + "\n";
        EXPECT_GE(echoes, 1u) << c.echoed << "\n" << seen;
    }
    // The short echo must not affect what is applied: on a new scene the large file still sets the
    // name.
    EXPECT_EQ([&] {
        CliScene s;
        hl::korvel_cli::applyOverrides(cli({"-pf:" + file}), s.scene);
        return s.settingsText("outputName");
    }(), "large");
}

// The first call finds no xform to name, returns 0 and leaves the text as it is. The second then
// matches the front of the same word: "nncamera" becomes "cam" and the rest stays, giving
// "camXform".
TEST(CliOverrides, CameraWithoutParentTurnsXformNicknameIntoCameraName) {
    Scene scene;
    ASSERT_TRUE(scene.loadDefs("load-core-nodes-only"));
    Node settings = scene.settings(true);
    Node camera = scene.createNode("camera", "cam", "");
    ASSERT_TRUE(settings.input("camera").setNode(camera));
    hl::String text = "nncameraXform";
    // No path to the camera, so "nncameraXform" is left for "nncamera".
    EXPECT_EQ(hl::korvel_cli::replaceNickname(text, "nncameraXform",
                                              scene.cameraPath().parent(0)),
              0);
    EXPECT_EQ(hl::korvel_cli::replaceNickname(text, "nncamera", scene.camera()), 1);
    EXPECT_EQ(text, "camXform");
}

// An unreadable fragment makes the status non-zero but does not keep -od from taking effect,
// unlike the folder failure above, which ends the output steps.
TEST(CliOverrides, FailedFragmentKeepsNonZeroStatusAfterGoodOverrides) {
    CliScene s;
    const std::string folder = tempFolder("cli_frag");
    EXPECT_NE(hl::korvel_cli::applyOverrides(
                  cli({"-pf:this is { not ksa", "-od:" + folder}), s.scene),
              0);
    EXPECT_EQ(s.settingsText("outputDir"), folder);
}

}  // namespace
