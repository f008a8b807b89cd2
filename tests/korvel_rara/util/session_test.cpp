/*
 * Checks the helpers that act on the user's session: the progress bar, error boxes, the automatic
 * output path, colour management preferences, the output file dialog and starting the GUI.
 * Commands to Rara are answered by scripts and then compared as a list, so their order counts as
 * much as their text. Each test works in a temporary folder of its own. The dialog and the GUI are
 * replaced there by small shell programs that write down what they received.
 */
#include "util/session.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "hl/fs.h"
#include "rara/MGlobal.h"
#include "shell_fixture.h"

using namespace hl::korvel_rara;
using rara_host::CommandAnswer;
namespace fs = std::filesystem;

namespace {

const char* kCancelQuery = "progressBar -q -isCancelled $gMainProgressBar";

class SessionHelpersTest : public shell_test::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // The process id and the test name together keep concurrent runs and neighbouring tests
        // out of each other's files. Whatever is already there is deleted first.
        folder = fs::temp_directory_path() /
                 ("rara_shell_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    // Environment variables belong to the whole process and would reach the next test. Clearing
    // them here also covers tests that stop early at a failed assertion.
    void TearDown() override {
        ::unsetenv("KORVEL_DIR");
        ::unsetenv("KORVEL_USER_DIR");
        fs::remove_all(folder);
        ShellTest::TearDown();
    }
    /// Every progress-bar command succeeds; the cancel query answers the sequence.
    static void scriptProgressBar(std::vector<CommandAnswer> cancels = {CommandAnswer::ofInt(0)}) {
        // The prefix covers only the editing commands. The cancel query begins with "progressBar
        // -q" and needs its own replies, the last of which is repeated: one test asks three times
        // with a single reply scripted.
        rara_host::answerMatching(
            [](const std::string& c) { return c.rfind("progressBar -e ", 0) == 0; },
            CommandAnswer::ok());
        rara_host::answerSequence(kCancelQuery, cancels);
    }
    fs::path folder;
};

TEST_F(SessionHelpersTest, BatchModeRunsNoScriptAndReportsNoCancel) {
    // The state is switched before the progress object is used, so the whole begin, update and end
    // cycle runs without a bar.
    rara_host::setRaraState(MGlobal::kBatch);
    RaraProgress progress;
    EXPECT_TRUE(progress.begin("Exporting", true));
    EXPECT_TRUE(progressUpdate(40, "half"));
    EXPECT_FALSE(progress.cancelled());
    EXPECT_TRUE(progressEnd());
    showErrorBox("went wrong");
    // No command was sent by any of the calls, the error box included; its text still reaches the
    // log.
    EXPECT_TRUE(commandTexts().empty());
    EXPECT_EQ(logged(hl::LogType::Error, "went wrong"), 1);
}

TEST_F(SessionHelpersTest, ProgressCommandsRoundAndQuote) {
    scriptProgressBar();
    // Drops whatever was recorded so far, so that the comparison below starts with this test's
    // first command.
    rara_host::clearCommands();
    EXPECT_TRUE(progressBegin("", false));
    // Progress is rounded to the nearest whole number: 49.5 is sent as 50 and 49.4 as 49.
    EXPECT_TRUE(progressUpdate(49.5, ""));
    EXPECT_TRUE(progressUpdate(49.4, "Rendering \"a\\b\"\nnext"));
    EXPECT_TRUE(progressEnd());
    // Beginning sends the start, a reset to 0 and one cancel query. Each update asks about
    // cancelling before it moves the bar. An empty status leaves out the -status flag, and quotes,
    // backslashes and line breaks are escaped so the text remains one script string.
    const std::vector<std::string> expected{
        "progressBar -e -beginProgress -isInterruptable false -max 100 $gMainProgressBar",
        "progressBar -e -progress 0 $gMainProgressBar",
        kCancelQuery,
        kCancelQuery,
        "progressBar -e -progress 50 $gMainProgressBar",
        kCancelQuery,
        "progressBar -e -progress 49 -status \"Rendering \\\"a\\\\b\\\"\\nnext\" $gMainProgressBar",
        "progressBar -e -endProgress $gMainProgressBar",
    };
    EXPECT_EQ(commandTexts(), expected);
    // Progress commands must neither be echoed to the user nor land in the undo queue.
    for (const auto& c : rara_host::commands()) EXPECT_FALSE(c.display || c.undo) << c.text;
}

TEST_F(SessionHelpersTest, AStaleCancelEndsAndBeginsAgain) {
    // The first reply reports a cancel before any work was done, as if left over from an earlier
    // bar. The second is used up by the query after the restart.
    scriptProgressBar({CommandAnswer::ofInt(1), CommandAnswer::ofInt(0)});
    rara_host::clearCommands();
    EXPECT_TRUE(progressBegin("Exporting", true));
    const std::string begin =
        "progressBar -e -beginProgress -isInterruptable true -status \"Exporting\" -max 100 "
        "$gMainProgressBar";
    // The restart repeats the same begin command and the reset to 0, but does not ask about a
    // cancel a second time.
    const std::vector<std::string> expected{
        begin,        "progressBar -e -progress 0 $gMainProgressBar",
        kCancelQuery, "progressBar -e -endProgress $gMainProgressBar",
        begin,        "progressBar -e -progress 0 $gMainProgressBar"};
    EXPECT_EQ(commandTexts(), expected);
    EXPECT_FALSE(progressCancelled());

    // a cancel found by an update leaves the bar alone; a failed query is a failure
    rara_host::answer(kCancelQuery, CommandAnswer::ofInt(1));
    rara_host::clearCommands();
    // The update returns true because the query itself worked. Callers have to ask
    // progressCancelled to learn of the cancel, since the return value does not carry it.
    EXPECT_TRUE(progressUpdate(10, ""));
    EXPECT_TRUE(progressCancelled());
    EXPECT_EQ(commandTexts(), (std::vector<std::string>{kCancelQuery, kCancelQuery}));
    rara_host::answer(kCancelQuery, CommandAnswer::failure());
    // With the query failing, the update reports failure, but that is not mistaken for a cancel.
    EXPECT_FALSE(progressUpdate(10, ""));
    EXPECT_FALSE(progressCancelled());
}

TEST_F(SessionHelpersTest, ErrorBoxMessagesAreEscaped) {
    // This is the message as it has to appear inside a quoted script string: each quote and
    // backslash gains a backslash, and the line break becomes a backslash and an n. The command
    // itself ends with a semicolon and a real line break.
    const std::string command = "korvelErrorBox \"say \\\"hi\\\" to C:\\\\dir\\nnow\";\n";
    rara_host::answer(command, CommandAnswer::ok());
    showErrorBox("say \"hi\" to C:\\dir\nnow");
    EXPECT_EQ(commandTexts(), (std::vector<std::string>{command}));
    // The log gets the message as the caller wrote it, without the escaping.
    EXPECT_EQ(logged(hl::LogType::Error, "say \"hi\" to C:\\dir\nnow"), 1);
}

TEST_F(SessionHelpersTest, AutomaticOutputPathFollowsTheSceneFile) {
    ::setenv("KORVEL_USER_DIR", folder.c_str(), 1);
    // No reply for the scene name is scripted yet, so the scene counts as unsaved and the path
    // falls back to the user folder, with a warning.
    const hl::Path unsaved = autoOutputPath();
    EXPECT_EQ(fs::path(unsaved.input().buf()), folder / "output" / "untitled.ksx");
    EXPECT_EQ(logged(hl::LogType::Warning,
                     "'auto' output path requested, but Rara returns an empty "
                     "string as the current file path, so we are writing to "
                     "the user dir."),
              1);
    EXPECT_TRUE(sceneFilePath().isEmpty());

    fs::create_directories(folder / "p");
    std::ofstream(folder / "p" / "shot.mb") << "scene";
    rara_host::answer("file -q -sn", CommandAnswer::ofString((folder / "p" / "shot.mb").string()));
    // A saved scene keeps its folder and base name and only changes its extension: p/shot.mb
    // becomes p/shot.ksx.
    EXPECT_EQ(fs::path(autoOutputPath().input().buf()), folder / "p" / "shot.ksx");
    // A failed query looks the same to callers as an unsaved scene.
    rara_host::answer("file -q -sn", CommandAnswer::failure());
    EXPECT_TRUE(sceneFilePath().isEmpty());
}

TEST_F(SessionHelpersTest, ColourManagementPreferencesAreQueriedInOrder) {
    rara_host::answer("colorManagementPrefs -query -cmEnabled", CommandAnswer::ofInt(1));
    // When the reply is a list, the first entry is used. Blanks and tabs around it are trimmed,
    // while those inside the name are kept.
    rara_host::answer("colorManagementPrefs -query -viewName",
                      CommandAnswer::ofStrings({"  ACES 1.0 SDR-video \t", "other"}));
    // A preference that cannot be read comes out as false, and the queries after it are still
    // sent.
    rara_host::answer("colorManagementPrefs -query -outputTransformEnabled",
                      CommandAnswer::failure());
    rara_host::clearCommands();
    const ColorManagementPrefs prefs = colorManagementPrefs();
    EXPECT_TRUE(prefs.cmEnabled);
    EXPECT_FALSE(prefs.outputTransformEnabled);
    EXPECT_STREQ(prefs.viewName.buf(), "ACES 1.0 SDR-video");
    EXPECT_TRUE(prefs.displayName.isEmpty());
    const std::vector<std::string> expected{"colorManagementPrefs -query -cmEnabled",
                                            "colorManagementPrefs -query -configFilePath",
                                            "colorManagementPrefs -query -cmConfigFileEnabled",
                                            "colorManagementPrefs -query -outputTransformEnabled",
                                            "colorManagementPrefs -query -renderingSpaceName",
                                            "colorManagementPrefs -query -displayName",
                                            "colorManagementPrefs -query -viewName"};
    EXPECT_EQ(commandTexts(), expected);
}

TEST_F(SessionHelpersTest, ChosenOutputFileGetsItsFolder) {
    // A stand-in dialog program on PATH records what it was asked and answers a new folder.
    const fs::path bin = folder / "bin";
    fs::create_directories(bin);
    // Neither "new" nor "deeper" exists yet, so the check on the parent folder proves that the
    // helper created both.
    const fs::path chosen = folder / "new" / "deeper" / "out.ksa";
    std::ofstream(bin / "zenity")
        << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \""
        << (folder / "asked").string() << "\"\necho '" << chosen.string() << "'\n";
    fs::permissions(bin / "zenity", fs::perms::owner_all);
    // The value is copied because later calls that change the environment may invalidate the
    // pointer getenv returns.
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    const char* oldDisplay = std::getenv("DISPLAY");
    const std::string display = oldDisplay ? oldDisplay : "";
    ::setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);
    ::setenv("DISPLAY", ":99", 1);
    // The script's folder comes first on the search path, so it is found before a real dialog
    // program that may be installed.
    const hl::Path answer = chooseOutputFile((folder / "proposed.ksx").string().c_str());
    ::setenv("PATH", oldPath.c_str(), 1);
    // A variable that was not set before is removed again, since leaving it set but empty would be
    // a different state.
    if (oldDisplay)
        ::setenv("DISPLAY", display.c_str(), 1);
    else
        ::unsetenv("DISPLAY");
    EXPECT_EQ(fs::path(answer.input().buf()), chosen);
    EXPECT_TRUE(fs::is_directory(chosen.parent_path()));
    // The script wrote one argument per line, which shows that the title, the proposed name and
    // the ksz extension were passed to the dialog.
    std::ifstream asked(folder / "asked");
    std::stringstream text;
    text << asked.rdbuf();
    EXPECT_NE(text.str().find("Choose Output File"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("proposed.ksx"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("ksz"), std::string::npos) << text.str();
}

// ---- korvel_gui launch ----

std::string readWhenWritten(const fs::path& file) {
    // The launched program runs on its own, so its file may appear some time after the launch
    // returns. Polling stops after 60 seconds; the text is then empty and the caller's comparisons
    // fail instead of hanging. A steady clock is not upset by changes to the system time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(file) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(SessionHelpersTest, LaunchStartsTheGuiOnTheSceneWithoutQtVariables) {
    const fs::path program = folder / "korvel_gui";
    // The script writes to a temporary name and renames it at the end, so the waiting side never
    // reads a half-written record.
    std::ofstream(program) << "#!/bin/sh\n"
                              "out=\"$(dirname \"$0\")/record\"\n"
                              "{ for a in \"$@\"; do printf 'arg:%s\\n' \"$a\"; done\n"
                              "  env | sed 's/^/env:/'; printf 'pwd:%s\\n' \"$(pwd)\"; } "
                              "> \"$out.tmp\"\n"
                              "mv \"$out.tmp\" \"$out\"\n";
    fs::permissions(program, fs::perms::owner_all);
    const fs::path scene = folder / "my scene.ksx";
    std::ofstream(scene) << "x";
    ::setenv("KORVEL_DIR", folder.c_str(), 1);
    ::setenv("QT_PLUGIN_TEST", "1", 1);
    // The path is given with a "." in it and a blank in the file name, to check that it is made
    // canonical and stays one argument.
    const bool launched = launchGui((folder / "." / "my scene.ksx").string().c_str());
    ::unsetenv("QT_PLUGIN_TEST");
    // Asserted only after the Qt variable has been removed, so a failed launch does not leave it
    // behind for other tests.
    ASSERT_TRUE(launched);
    const std::string record = readWhenWritten(folder / "record");
    const std::string canonical = fs::canonical(scene).string();
    std::vector<std::string> args;
    std::string cwd;
    bool qt = false;
    std::istringstream lines(record);
    // Sorts the record by its line prefixes into arguments, environment and working directory; a
    // single variable starting with QT_ is enough to set the flag.
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("arg:", 0) == 0) args.push_back(line.substr(4));
        if (line.rfind("env:QT_", 0) == 0) qt = true;
        if (line.rfind("pwd:", 0) == 0) cwd = line.substr(4);
    }
    // The program receives the path without quotes. The quotes in the logged command line below
    // are there for the reader only.
    EXPECT_EQ(args, (std::vector<std::string>{"-i:" + canonical, "-rw", "-r", "-ns"}));
    EXPECT_FALSE(qt);
    EXPECT_EQ(fs::path(cwd), fs::current_path());
    EXPECT_EQ(logged(hl::LogType::Info,
                     "Opening in Korvel using cmdline: " + fs::canonical(program).string() +
                         " -i:\"" + canonical + "\" -rw -r -ns"),
              1);
}

TEST_F(SessionHelpersTest, LaunchFailuresReachTheErrorBox) {
    rara_host::answerMatching(
        [](const std::string& c) { return c.rfind("korvelErrorBox ", 0) == 0; },
        CommandAnswer::ok());
    ::setenv("KORVEL_DIR", folder.c_str(), 1);
    // The folder does not hold a program yet, so the launch stops at the search and names the path
    // it tried.
    EXPECT_FALSE(launchGui((folder / "scene.ksx").string().c_str()));
    EXPECT_EQ(logged(hl::LogType::Error,
                     "Unable to find Korvel application: " + (folder / "korvel_gui").string()),
              1);
    std::ofstream(folder / "korvel_gui") << "not a program";
    // Now the file is there but may not be executed, which moves the failure from finding the
    // program to starting it.
    fs::permissions(folder / "korvel_gui", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(launchGui((folder / "scene.ksx").string().c_str()));
    EXPECT_EQ(logged(hl::LogType::Error, "Failed to open Korvel application: "), 1);
    const auto sent = commandTexts();
    // The size is asserted because the next lines index both entries. Searching backwards from
    // position 0 matches only at the start, so it works as a prefix test.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].rfind("korvelErrorBox \"Unable to find Korvel application: ", 0), 0u);
    EXPECT_EQ(sent[1].rfind("korvelErrorBox \"Failed to open Korvel application: ", 0), 0u);
    EXPECT_STREQ(guiPath().input().buf(), (fs::canonical(folder) / "korvel_gui").c_str());
}

}  // namespace
