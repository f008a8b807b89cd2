// The program's entry as a user meets it: the print-only options and the mode checks, run as
// the real program in a child process, and the fatal-error handler in a child of this suite.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <thread>

#include "korvel_gui/windows/app_main.h"
#include "korvel_sdk/engine.h"
#include "tests/korvel_gui/support/child_process.h"

namespace {

struct ProgramRun {
    std::string out;
    int code = -1;
};

// The command's standard output (and, with `withErrors`, its standard error) and exit code.
ProgramRun run(const std::string& command, bool withErrors = false) {
    ProgramRun result;
    const std::string line =
        "QT_QPA_PLATFORM=offscreen " + command + (withErrors ? " 2>&1" : " 2>/dev/null");
    FILE* pipe = popen(line.c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
    const int status = pclose(pipe);
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string program(const std::string& options) { return std::string(KORVEL_GUI_EXE) + " " + options; }

TEST(GuiEntry, VersionPrintsOnlyTheVersionWhateverFollows) {
    const std::string version = hl::korvel_sdk::Engine::version().toString(true).buf();
    for (const char* options : {"-v", "-v -rw -zz"}) {
        const ProgramRun r = run(program(options));
        EXPECT_EQ(r.code, 0) << options;
        EXPECT_EQ(r.out, version) << options;
    }
    EXPECT_EQ(version, "26.4.0.0");
}

TEST(GuiEntry, ModeConflictsAndConsoleModeExitWithOne) {
    struct Row {
        const char* options;
        const char* out;
    };
    const Row rows[] = {
        {"-rw -ne", "ERROR: cannot set app to Node Editor, it is already set to Render Window."},
        {"-ne -ng", "ERROR: cannot set app to Node Editor, it is already set to Console."},
        {"-ng", "Application started in console mode, but we don't actually support this yet.\n"},
    };
    for (const Row& row : rows) {
        const ProgramRun r = run(program(row.options));
        EXPECT_EQ(r.code, 1) << row.options;
        EXPECT_EQ(r.out, row.out) << row.options;
    }
}

TEST(GuiEntry, PrintOnlyOptionsAnswerWithoutAWindow) {
    const ProgramRun notices = run(program("-zz -tp -se"));
    EXPECT_EQ(notices.code, 0);
    EXPECT_NE(notices.out.find("OpenImageIO"), std::string::npos);
    EXPECT_NE(notices.out.find("libqt6widgets6"), std::string::npos) << "Qt's notice is missing";

    const ProgramRun machine = run(program("-mi"), true);
    EXPECT_EQ(machine.code, 0);
    for (const char* line : {" Machine:  ", " Locale:   ", " Session:  ", " OS Info:  ",
                             " HW Info:  ", "Korvel 26.4.0.0"})
        EXPECT_NE(machine.out.find(line), std::string::npos) << line;

    const ProgramRun help = run(program("-h"));
    EXPECT_EQ(help.code, 0);
    for (const char* text : {"Korvel", "Start rendering immediately in IPR mode.",
                             "Print third-party licenses used by Korvel and exit."})
        EXPECT_NE(help.out.find(text), std::string::npos) << text;
}

TEST(GuiEntry, FatalErrorOnAWorkerThreadWritesTheTextAndExitsWithOne) {
    if (korvel_gui_test::isChildRun("GuiEntry.FatalErrorOnAWorkerThreadWritesTheTextAndExitsWithOne")) {
        std::thread([] { hl::gui::onFatalError(); }).join();
        std::exit(0);  // never reached
    }
    const ProgramRun r = run("KORVEL_GUI_TEST_CHILD=GuiEntry.FatalErrorOnAWorkerThreadWritesTheTextAndExitsWithOne "
                      "/proc/" + std::to_string(getpid()) + "/exe "
                      "--gtest_filter=GuiEntry.FatalErrorOnAWorkerThreadWritesTheTextAndExitsWithOne",
                      true);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("An unexpected fatal error has occurred."), std::string::npos);
}

}  // namespace
