/*
 * Exercises the korvel command from its flag syntax up to a run through the host. The first tests
 * call the syntax, the parser and the scene naming directly. The later ones register the command
 * on a plugin object, run it by name and check its status, log and files. The last one points
 * KORVEL_DIR at a temporary folder holding a small script named korvel_gui and waits for the trace
 * that script leaves.
 */
#include "korvelcmd/korvel_command.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "exporter/exporter_fixture.h"
#include "host_fixture.h"
#include "korvelcmd/korvel_command_flags.h"
#include "rara/MFnPlugin.h"

namespace {

using hl::korvel_rara::KorvelCommandFlags;

class KorvelCommandTest : public HostTest {
protected:
    // Starts from newly built flags on each call and returns them even when parsing failed, so
    // callers must look at status first.
    static KorvelCommandFlags parse(const std::vector<std::string>& words, MStatus& status) {
        KorvelCommandFlags flags;
        status = hl::korvel_rara::parseKorvelFlags(hl::korvel_rara::korvelCommandSyntax(),
                                                   MArgList(words), flags);
        return flags;
    }
};

TEST_F(KorvelCommandTest, SyntaxHoldsTheTwentyTwoFlagsInOrder) {
    const MSyntax syntax = hl::korvel_rara::korvelCommandSyntax();
    // Fatal, because the checks below index the list up to position 17.
    ASSERT_EQ(syntax.flags().size(), 22u);
    EXPECT_EQ(syntax.flags().front().longName, "-renderInGui");
    EXPECT_EQ(syntax.flags()[12].longName, "-camera");
    EXPECT_EQ(syntax.flags()[12].type, MSyntax::kString);
    EXPECT_EQ(syntax.flags()[15].type, MSyntax::kLong);
    EXPECT_EQ(syntax.flags()[17].type, MSyntax::kDouble);
    EXPECT_EQ(syntax.flags().back().longName, "-htmlHelp");

    // One flag that cannot be added empties the whole syntax, so no partly filled one is handed
    // out.
    rara_host::failNext("MSyntax::addFlag", 1);
    EXPECT_TRUE(hl::korvel_rara::korvelCommandSyntax().flags().empty());
    EXPECT_EQ(calls("MStatus::pAPIerror").size(), 1u);
}

TEST_F(KorvelCommandTest, EveryParseStartsFromTheDefaults) {
    MStatus status;
    KorvelCommandFlags flags = parse(
        {"-r", "-c", "persp", "-w", "320", "-lft", "10.6", "-rgt", "-4", "-srv", "all"}, status);
    ASSERT_EQ(status, MS::kSuccess);
    EXPECT_TRUE(flags.render);
    EXPECT_EQ(flags.camera, MString("persp"));
    EXPECT_EQ(flags.saveToRenderView, MString("all"));
    EXPECT_EQ(flags.width, 320u);
    EXPECT_EQ(flags.height, 0u);
    EXPECT_EQ(flags.left, 11u);  // edges are doubles, rounded
    EXPECT_EQ(flags.right, 0u);  // and never negative

    // None of the earlier words are repeated, so camera, width and left must be back at their
    // empty or zero defaults.
    flags = parse({"-is"}, status);
    EXPECT_TRUE(flags.iprStart);
    EXPECT_FALSE(flags.render);
    EXPECT_EQ(flags.camera.length(), 0u);
    EXPECT_EQ(flags.width, 0u);
    EXPECT_EQ(flags.left, 0u);

    parse({"-w", "wide"}, status);
    EXPECT_EQ(status, MS::kInvalidParameter);
}

// In batch mode the name is cut at its last underscore and underscores left at the end go too:
// "shot_010_v2" gives "shot_010", and "a__b" gives "a" rather than "a_". A name without an
// underscore stays whole.
TEST_F(KorvelCommandTest, BatchSceneNamesDropTheVersionSuffix) {
    const struct {
        const char* shortName;
        bool batch;
        const char* name;
    } cases[] = {{"shot_010_v2.ma", true, "shot_010"},
                 {"shot_010_v2.ma", false, "shot_010_v2"},
                 {"shot.ma", true, "shot"},
                 {"", true, "untitled"},
                 {"a__b.ma", true, "a"}};
    for (const auto& c : cases) {
        rara_host::answer("file -q -sn -shn", rara_host::CommandAnswer::ofString(c.shortName));
        EXPECT_EQ(std::string(hl::korvel_rara::renderSceneName(c.batch).buf()), c.name)
            << c.shortName << " " << c.batch;
    }
}

TEST_F(KorvelCommandTest, RenderingIsRefusedWithoutTheRenderer) {
    MFnPlugin plugin(rara_host::pluginObject("/plugins"));
    ASSERT_EQ(hl::korvel_rara::KorvelCommand::registerCommand(plugin), MS::kSuccess);
    EXPECT_EQ(rara_host::runCommand("korvel", {"-render", "-camera", "persp"}).status,
              MS::kFailure);
    // Without any flag there is nothing to refuse, so the same command succeeds; an unknown flag
    // is a parse failure instead.
    EXPECT_EQ(rara_host::runCommand("korvel", {}).status, MS::kSuccess);
    EXPECT_EQ(rara_host::runCommand("korvel", {"-nosuch"}).status, MS::kInvalidParameter);
    EXPECT_EQ(hl::korvel_rara::KorvelCommand::deregisterCommand(plugin), MS::kSuccess);
    // The command is already gone, so removing it a second time has to fail.
    EXPECT_NE(hl::korvel_rara::KorvelCommand::deregisterCommand(plugin), MS::kSuccess);
    EXPECT_EQ(calls("MStatus::perror").size(), 1u);
}

class KorvelGuiTest : public exporter_test::ExporterFixture {};

TEST_F(KorvelGuiTest, RenderInGuiWinsAndOpensTheSceneWrittenBesideTheHostScene) {
    namespace fs = std::filesystem;
    // The process id keeps test processes that run side by side out of each other's folder.
    const fs::path folder =
        fs::temp_directory_path() / ("korvel_gui_cmd_" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::ofstream(folder / "shot.ma") << "//";
    const fs::path program = folder / "korvel_gui";
    // The script writes its first argument to started.tmp and then renames it. "started" thus
    // appears with its content complete, and the wait loop cannot read it half written.
    std::ofstream(program)
        << "#!/bin/sh\nprintf '%s\\n' \"$1\" > \"$(dirname \"$0\")/started.tmp\"\n"
           "mv \"$(dirname \"$0\")/started.tmp\" \"$(dirname \"$0\")/started\"\n";
    fs::permissions(program, fs::perms::owner_all);
    ::setenv("KORVEL_DIR", folder.c_str(), 1);
    rara_host::setStrictCommands(false);
    rara_host::answer("file -q -sn",
                      rara_host::CommandAnswer::ofString((folder / "shot.ma").string()));
    MFnPlugin plugin(rara_host::pluginObject("/plugins"));
    ASSERT_EQ(hl::korvel_rara::KorvelCommand::registerCommand(plugin), MS::kSuccess);

    const rara_host::CommandRun run =
        rara_host::runCommand("korvel", {"-render", "-renderInGui", "-exportKsa", "-c", "persp"});
    EXPECT_EQ(run.status, MS::kSuccess);
    EXPECT_TRUE(fs::exists(folder / "shot.ksa"));
    // This error would show that -render had been followed despite -renderInGui.
    EXPECT_EQ(logged(hl::LogType::Error, "Rendering from Rara is not available"), 0);
    // korvel_gui is not waited for: wait here, generously, for it to have started
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Ends on the file or after 60 seconds. After a timeout the argument stays empty and the
    // comparison below fails, so the test cannot hang.
    while (!fs::exists(folder / "started") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::string argument;
    std::getline(std::ifstream(folder / "started"), argument);
    // canonical resolves symbolic links, which matters where the temporary folder is reached
    // through one, and it needs the file to exist.
    EXPECT_EQ(argument, "-i:" + fs::canonical(folder / "shot.ksa").string());
    ::unsetenv("KORVEL_DIR");
    fs::remove_all(folder);
}

}  // namespace
