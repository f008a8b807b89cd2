// The program's entry as a user meets it: the print-only options and the mode checks, run as
// the real program in a child process, and the fatal-error handler in a child of this suite.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "korvel_gui/windows/app_main.h"
#include "korvel_sdk/engine.h"
#include "tests/korvel_gui/support/child_process.h"
#include "tests/korvel_sdk/test_files.h"

namespace {

// The code of -1 stands for every run without a normal exit: the pipe didn't open, or the program
// was ended by a signal. A test expecting 0 or 1 therefore fails in both cases.
struct ProgramRun {
    std::string out;
    int code = -1;
};

// The command's standard output (and, with `withErrors`, its standard error) and exit code.
ProgramRun run(const std::string& command, bool withErrors = false) {
    ProgramRun result;
    // The shell reads the leading assignment as an environment variable for this one command, so a
    // command may itself begin with another assignment, as the last test's does. Dropping standard
    // error keeps exact comparisons of the output free of log lines.
    const std::string line =
        "QT_QPA_PLATFORM=offscreen " + command + (withErrors ? " 2>&1" : " 2>/dev/null");
    FILE* pipe = popen(line.c_str(), "r");
    if (!pipe) return result;
    // The pipe is read to its end before pclose, which waits for the child: a child blocked on a
    // full pipe would never exit. Appending n bytes keeps output that holds zero bytes intact.
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
    const int status = pclose(pipe);
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The options pass through the shell, which splits them at spaces: "-rw -ne" reaches the program
// as two arguments.
std::string program(const std::string& options) { return std::string(KORVEL_GUI_EXE) + " " + options; }

// The first line of a shell command's output.
std::string firstLine(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return std::string();
    // At most 4095 characters are kept, and a complete line keeps its newline. A command that
    // prints nothing gives an empty string, which callers take as "not found".
    char buffer[4096] = {0};
    std::string line = fgets(buffer, sizeof buffer, pipe) ? buffer : "";
    pclose(pipe);
    return line;
}

TEST(OnScreenGuiEntry, MinimizedOptionStartsIconic) {
    const char* display = std::getenv("DISPLAY");
    if (QGuiApplication::platformName() != QStringLiteral("xcb") || !display)
        GTEST_SKIP() << "needs a real X display";
    ASSERT_FALSE(firstLine("command -v xprop").empty()) << "xprop (x11-utils) is missing";
    korvel_test::TempDir home("gui_minimized");
    // Hides the helper of the same name on purpose of use: execl takes the bare path and separate
    // arguments. Without a shell in between, the pid from fork is the program's own, which the
    // window search below relies on.
    const std::string program = std::string(KORVEL_GUI_EXE);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Set after the fork, so only the child sees these values and the suite's own environment
        // stays as it was.
        setenv("USERPROFILE", home.path.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        execl(program.c_str(), program.c_str(), "-mn", "-nosplash", static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit skips the exit handlers and stdio buffers that the
        // child copied from the suite, which a plain exit would run and flush a second time.
        _exit(127);
    }
    // The main window of the child, once it has opened its scene.
    const std::string find = "xwininfo -root -tree | grep '\\[untitled\\]' | awk '{print $1}' | "
                             "while read id; do xprop -id $id _NET_WM_PID | grep -q ' " +
                             std::to_string(child) + "$' && echo $id; done";
    std::string id;
    // Up to 300 tries with a pause of 100 ms after each failure, so the program has at least 30
    // seconds to open its window.
    for (int k = 0; k < 300 && id.empty(); ++k) {
        id = firstLine(find);
        if (id.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::string hints;
    if (!id.empty()) {
        // Drops the newline that firstLine keeps. Left in, it would break the next command in two
        // after the window id.
        id.pop_back();
        hints = firstLine("xprop -id " + id + " WM_HINTS | grep 'Initial state'");
    }
    // The child is stopped and reaped before the first assertion on the results, because a failing
    // ASSERT returns from the test at once and would leave the program running.
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_FALSE(id.empty()) << "no window of the program";
    EXPECT_NE(hints.find("Iconic State"), std::string::npos) << hints;
}

TEST(GuiEntry, VersionPrintsOnlyTheVersionWhateverFollows) {
    const std::string version = hl::korvel_sdk::Engine::version().toString(true).buf();
    for (const char* options : {"-v", "-v -rw -zz"}) {
        const ProgramRun r = run(program(options));
        EXPECT_EQ(r.code, 0) << options;
        EXPECT_EQ(r.out, version) << options;
    }
    // Pins the number itself. The loop compares the program with Engine::version() and would pass
    // for whatever version both report.
    EXPECT_EQ(version, "26.4.0.0");
}

TEST(GuiEntry, ModeConflictsAndConsoleModeExitWithOne) {
    struct Row {
        const char* options;
        const char* out;
    };
    // The comparison is exact, so the missing newline in the first two messages counts. The
    // wording doesn't follow the order of the options: for "-ne -ng" the later -ng is reported as
    // already set, and -ne is the one refused.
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

    // Both streams are merged here, so the checks hold whichever of them the program writes the
    // report to.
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
    // This body runs in two processes. The parent skips the branch and starts the suite again with
    // the variable and filter below; the child enters it and must not get past it, or it would
    // start a child of its own.
    if (korvel_gui_test::isChildRun("GuiEntry.FatalErrorOnAWorkerThreadWritesTheTextAndExitsWithOne")) {
        // The handler has to end the whole process from a thread that isn't the main one. If it
        // merely returned, join would finish, the next line would exit with 0 and the parent's
        // check for 1 would fail.
        std::thread([] { hl::gui::onFatalError(); }).join();
        std::exit(0);  // never reached
    }
    // The path names this suite's own binary by the parent's pid. "/proc/self/exe" wouldn't do,
    // since it would be resolved in the shell that popen starts.
    const ProgramRun r = run("KORVEL_GUI_TEST_CHILD=GuiEntry.FatalErrorOnAWorkerThreadWritesTheTextAndExitsWithOne "
                      "/proc/" + std::to_string(getpid()) + "/exe "
                      "--gtest_filter=GuiEntry.FatalErrorOnAWorkerThreadWritesTheTextAndExitsWithOne",
                      true);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("An unexpected fatal error has occurred."), std::string::npos);
}

}  // namespace
