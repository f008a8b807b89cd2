// korvel_cli's three viewer applications as a user runs them, on both back ends under an Xvfb
// server of the test's own, closed the way a window manager closes a window. The screens are
// kept as PNG files next to the test program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../../support/x11_windows.h"
#include "../../support/xvfb_server.h"
#include "../../support/slowdown.h"
#include "../cli_process.h"
#include "korvel_cli/viewer/app_ctx.h"
#include "korvel_cli/viewer/style.h"
#include "korvel_sdk/preview.h"
#include "xvfb_screen.h"

namespace kg = hl::korvel_gui;

namespace {

// Runs the real korvel_cli under a private Xvfb server and checks its windows by pixels, exit
// code, output and saved settings. startServer provides the display; runApp repeats runAppOnce
// when the display was not reached; runAppOnce spawns the program, waits for its window, reads the
// screen and closes it. After the exit, windowRects parses the settings file, checkLayout compares
// the panel sizes, and the title bars and node icons are looked up on the kept screen at the saved
// positions. Saved rectangles are relative to the window, so pixel checks add the window's origin.
struct App {
    const char* option;
    const char* title;
    const char* ini;
    bool dev;
    const char* name;
};

// Param::app is an index into this table, so its order must match the parameters of the suite. The
// title is used both to find the window and to name the output files, and dev marks the
// application that is started with KORVEL_DEV=1.
const App kApps[] = {
    {"-tw", "Korvel Toolwright", "toolwright.ini", false, "Toolwright"},
    {"-sb", "Korvel Shadebay", "shadebay.ini", false, "Shadebay"},
    {"-em", "Korvel-EM", "korvel-em.ini", true, "KorvelEM"},
};

// In the coordinates of the settings file, with the application window's top left corner as
// origin. A panel that was never saved stays all zero.
struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};

// The [Window][title] rectangles of a GUI settings file.
std::map<std::string, Rect> windowRects(const std::string& ini) {
    std::map<std::string, Rect> rects;
    std::istringstream in(ini);
    std::string line, title;
    while (std::getline(in, line)) {
        if (line.rfind("[Window][", 0) == 0) {
            // Takes what stands between the nine characters of the prefix and the closing bracket:
            // "[Window][Node List]" has 19 characters, and 19 - 10 = 9 gives "Node List".
            title = line.substr(9, line.size() - 10);
        } else if (line.rfind("[", 0) == 0) {
            // A section of another kind ends the current window, so its lines are not taken for
            // that window's position or size.
            title.clear();
        } else if (!title.empty()) {
            int a = 0, b = 0;
            // A result of 2 means that both numbers were read; other lines of the section leave
            // the rectangle as it is.
            if (std::sscanf(line.c_str(), "Pos=%d,%d", &a, &b) == 2)
                rects[title].x = a, rects[title].y = b;
            if (std::sscanf(line.c_str(), "Size=%d,%d", &a, &b) == 2)
                rects[title].w = a, rects[title].h = b;
        }
    }
    return rects;
}

struct Colors {
    uint32_t menuBar = 0, titleBg = 0, titleActive = 0, emptyBg = 0;
};

// The style belongs to the current ImGui context, so one is made just for this reading. The
// colours are copied before it is destroyed, as the style reference points into it.
Colors themeColors() {
    ImGuiContext* ctx = ImGui::CreateContext();
    kg::applyStyle();
    const ImGuiStyle& s = ImGui::GetStyle();
    Colors c{packed(s.Colors[ImGuiCol_MenuBarBg]), packed(s.Colors[ImGuiCol_TitleBg]),
             packed(s.Colors[ImGuiCol_TitleBgActive]), packed(kg::themeColors().dockingEmptyBg)};
    ImGui::DestroyContext(ctx);
    return c;
}

struct AppRun {
    Screen screen;
    korvel_test::WindowRect rect;
    // Stays -1 when the program could not be spawned, was killed after the time limit or ended by
    // a signal, so a comparison with 0 fails in those cases.
    int code = -1;
    std::string out, err;
    bool sawWindow = false, closed = false;
    // What the look callback found wrong, one line for each finding; empty means that the screen
    // passed.
    std::string failures;
};

// Pads to six digits, so 0x1A2B prints as 001A2B and messages stay easy to compare.
std::string hex(uint32_t c) {
    char text[16];
    std::snprintf(text, sizeof(text), "%06X", c);
    return text;
}

// Starts korvel_cli with `args` and `env` on the server, waits for the window titled `title`
// and for its status bar, lets `look` check the screen, then sends the close request and waits
// for the exit.
template <class Look>
AppRun runAppOnce(korvel_test::XvfbServer& server, const std::vector<std::string>& args,
                  const std::vector<std::string>& env, const std::string& dir, const char* title,
                  Look look) {
    AppRun run;
    const std::string out = dir + "/" + title + ".out", err = dir + "/" + title + ".err";
    // argStore and envStore own the text that argv and envp point into. Both have to be complete
    // before the first pointer is taken, because a later push_back could move the strings.
    std::vector<std::string> argStore = {KORVEL_CLI};
    argStore.insert(argStore.end(), args.begin(), args.end());
    // The environment is built from nothing, so settings of the machine running the test, such as
    // another DISPLAY, do not reach the program.
    std::vector<std::string> envStore = {"DISPLAY=" + server.display(), "LIBGL_ALWAYS_SOFTWARE=1",
                                         "PATH=/usr/bin:/bin"};
    // The sanitizer build's options reach the program too, but not its leak check: the GPU
    // drivers' own allocations outlive the program (the in-process tests check the
    // applications' memory).
    const char* asan = getenv("ASAN_OPTIONS");
    // The leak option comes last, since a later sanitizer option overrides an earlier one of the
    // same name.
    envStore.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0");
    if (const char* ubsan = getenv("UBSAN_OPTIONS"))
        envStore.push_back(std::string("UBSAN_OPTIONS=") + ubsan);
    if (const char* tsan = getenv("TSAN_OPTIONS"))
        envStore.push_back(std::string("TSAN_OPTIONS=") + tsan);
    envStore.insert(envStore.end(), env.begin(), env.end());
    std::vector<char*> argv, envp;
    for (std::string& a : argStore) argv.push_back(a.data());
    // posix_spawn finds the end of both arrays by a null pointer.
    argv.push_back(nullptr);
    for (std::string& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    // Output goes to files and not to pipes, so the program cannot block on a full pipe while the
    // test waits. Truncation keeps the text of an earlier attempt out of this one.
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&files);
    // No child exists to wait for; the caller sees no window and code -1.
    if (spawned != 0) return run;

    korvel_test::WindowRect rect;
    int status = 0;
    bool ended = false;
    // Until the window shows or the program ends without one.
    for (int i = 0; i < 120 * korvel_test::kSlowdown && !run.sawWindow && !ended; ++i) {
        run.sawWindow = korvel_test::waitForWindow(server.display(), title, 0.5, &rect);
        // Checks without blocking whether the program has ended. A child can be reaped once, so
        // ended has to be remembered: the wait further down must not ask for it again.
        ended = !run.sawWindow && waitpid(pid, &status, WNOHANG) == pid;
    }
    if (run.sawWindow) {
        // The first frames: wait until the status bar shows along the bottom edge.
        const uint32_t menuBar = themeColors().menuBar;
        // About 20 seconds of tries. Running out of them is not an error here: the screen is taken
        // anyway, and look decides about it.
        for (int i = 0; i < 200 * korvel_test::kSlowdown; ++i) {
            Screen screen;
            if (readScreen(server.screenFile(), screen) &&
                channelDistance(screen.at(rect.x + rect.width / 2, rect.y + rect.height - 4),
                                menuBar) <= 3)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // The status bar can appear before the panels have settled, so more frames get time before
        // the kept screen is read.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        Screen& screen = run.screen;
        run.rect = rect;
        if (readScreen(server.screenFile(), screen))
            run.failures += look(screen, rect);
        else
            run.failures += "the screen file does not read\n";
        // Sent after the screen was read, as the window is gone once the program obeys.
        run.closed = korvel_test::sendCloseRequest(server.display(), title);
    }
    // Up to about a minute for a normal exit, and no wait at all when the program already ended
    // without a window.
    for (int i = 0; i < 600 * korvel_test::kSlowdown && !ended; ++i) {
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!ended) {
        // The blocking wait after the kill reaps the child, so no process outlives the test. ended
        // stays false, which turns the code into -1 below.
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    run.code = ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Read after the exit, so that the files hold the complete output.
    run.out = korvel_cli_test::slurp(out);
    run.err = korvel_cli_test::slurp(err);
    return run;
}

// A server that clients reach: servers that start at the same time may both report one
// display number, and the one that lost cannot be reached. Each test's server has a width of
// its own, so that the test knows it reached its own; a lost one is started again.
std::unique_ptr<korvel_test::XvfbServer> startServer(const std::string& dir) {
    // Between 1600 and 1855, depending on the process: with pid 1000, 1000 % 256 = 232 gives a
    // width of 1832.
    const int width = 1600 + int(getpid() % 256);
    const std::string screen = std::to_string(width) + "x1200x24";
    std::unique_ptr<korvel_test::XvfbServer> server;
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Ends the old server before the next one starts; make_unique alone would build the new
        // one while the old still runs.
        server.reset();
        server = std::make_unique<korvel_test::XvfbServer>(screen, dir);
        // An empty display means that no server came up, which another try is not expected to
        // cure; callers skip the test then. Otherwise the loop ends as soon as a server of the
        // right width answers.
        if (server->display().empty() || korvel_test::waitForDisplay(server->display(), width, 5))
            break;
    }
    return server;
}

// `runAppOnce`, again when the program could not reach the server: on a loaded machine a
// connection to a server that is up is now and then refused.
template <class Look>
AppRun runApp(korvel_test::XvfbServer& server, const std::vector<std::string>& args,
              const std::vector<std::string>& env, const std::string& dir, const char* title,
              Look look) {
    AppRun run;
    // At most three runs. The last result is returned even when it failed too, so the caller's
    // checks report it.
    for (int attempt = 0; attempt < 3; ++attempt) {
        run = runAppOnce(server, args, env, dir, title, look);
        // Both streams are searched, so it does not matter which of them carries the message.
        const std::string text = run.out + run.err;
        if (text.find("Failed to open display") == std::string::npos &&
            text.find("Failed to initialize Glfw.") == std::string::npos)
            break;
        std::fprintf(stderr, "korvel_cli did not reach %s; running it again\n",
                     server.display().c_str());
    }
    return run;
}

// A fresh user folder: the run is a first start.
std::string freshHome(const std::string& name) {
    const std::string home = korvel_cli_test::freshDir(name);
    std::filesystem::create_directories(home + "/korvel");
    return home;
}

// Shared by the runs of a test: the user folder under both of its variable names, and a CPU Vulkan
// driver that is allowed to be used, so the Vulkan runs need no GPU.
std::vector<std::string> backendEnv(const std::string& home) {
    return {"HOME=" + home, "USERPROFILE=" + home,
            "VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json",
            "KORVEL_VULKAN_ALLOW_CPU=1"};
}

// Checks a rectangle relation of the first-start layout; text on failure.
std::string expectNear(const char* what, int actual, double expected) {
    if (std::abs(double(actual) - expected) <= 1.0) return "";
    return std::string(what) + ": " + std::to_string(actual) + " instead of " +
           std::to_string(expected) + "\n";
}

// The map is taken by value because operator[] adds missing titles. A panel that was not saved
// then counts as a zero rectangle and shows up as mismatches.
std::string checkLayout(const App& app, std::map<std::string, Rect> r) {
    std::string f;
    if (std::string(app.option) == "-tw") {
        const Rect &left = r["Hierarchy"], &list = r["Node List"], &editor = r["Node Editor"],
                   &console = r["Console"], &view = r["Viewport"];
        // The three columns side by side give the full width. For 1280 pixels the left column
        // takes 256, the right one a quarter of the remaining 1024, also 256, and the viewport
        // keeps 768.
        const int width = left.w + view.w + editor.w;
        f += expectNear("Hierarchy x", left.x, 0);
        f += expectNear("Hierarchy width", left.w, std::floor(0.2 * width));
        f += expectNear("right column width", editor.w, std::floor(0.25 * (width - left.w)));
        f += expectNear("Node List x", list.x, left.w + view.w);
        f += expectNear("Node List y", list.y, left.y);
        f += expectNear("Node Editor height", editor.h, std::floor(0.65 * left.h));
        // The remainder and not a rounded 35 percent, so the two panels fill the column without a
        // gap: a height of 700 splits into 455 and 245.
        f += expectNear("Node List height", list.h, left.h - std::floor(0.65 * left.h));
        f += expectNear("Node Editor y", editor.y, list.y + list.h);
        f += expectNear("Console height", console.h, std::floor(0.2 * left.h));
        f += expectNear("Console y", console.y + console.h, left.y + left.h);
        f += expectNear("Viewport x", view.x, left.w);
        f += expectNear("Viewport height", view.h, left.h - console.h);
    } else {
        // Here the right column is the node editor alone at full height, and the histogram is held
        // to the viewport's horizontal range.
        const Rect &left = r["Nodes"], &editor = r["Node Editor"], &console = r["Console"],
                   &view = r["Viewport"], &histogram = r["Histogram"];
        const int width = left.w + view.w + editor.w;
        f += expectNear("Nodes x", left.x, 0);
        f += expectNear("Nodes width", left.w, std::floor(0.2 * width));
        f += expectNear("Node Editor width", editor.w, std::floor(0.25 * (width - left.w)));
        f += expectNear("Node Editor x", editor.x, left.w + view.w);
        f += expectNear("Node Editor height", editor.h, left.h);
        f += expectNear("Console x", console.x, left.w);
        f += expectNear("Console height", console.h, std::floor(0.2 * left.h));
        f += expectNear("Console y", console.y + console.h, left.y + left.h);
        f += expectNear("Viewport y", view.y, left.y);
        f += expectNear("Viewport height", view.h, left.h - console.h);
        f += expectNear("Histogram x", histogram.x, view.x);
        f += expectNear("Histogram width", histogram.w, view.w);
    }
    return f;
}

// Rows of ink in a node list's icon column: runs of lines where some pixel differs from the
// column's most common colour.
std::vector<int> iconRows(const Screen& s, int x0, int x1, int y0, int y1) {
    std::map<uint32_t, int> counts;
    // The background is taken from the pixels themselves, so the search does not depend on a theme
    // colour.
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) ++counts[s.at(x, y)];
    uint32_t background = 0;
    int best = 0;
    for (const auto& [c, n] : counts)
        if (n > best) best = n, background = c;
    std::vector<int> starts;
    int run = 0;
    // Goes one line past the area. Line y1 is never read and counts as empty, which closes a run
    // that reaches the bottom edge.
    for (int y = y0; y <= y1; ++y) {
        bool ink = false;
        for (int x = x0; x < x1 && y < y1; ++x)
            ink = ink || channelDistance(s.at(x, y), background) > 40;
        if (ink) {
            ++run;
        } else {
            if (run >= 8) starts.push_back(y - run);
            run = 0;
        }
    }
    return starts;
}

// One run of the suite: an index into kApps and the back end to use.
struct Param {
    int app;
    bool vulkan;
};

class ViewerAppsX11 : public testing::TestWithParam<Param> {};

}  // namespace

// Covers a start with an empty user folder from the first frame to the saved settings, for one
// application on one back end. The window must appear, obey the close request and exit with 0
// before the file and the screen are compared.
TEST_P(ViewerAppsX11, FirstStartShowsTheDefaultLayoutAndTheCloseRequestEndsTheRun) {
    const App& app = kApps[GetParam().app];
    const bool vulkan = GetParam().vulkan;
    // Gives each case its own folders and PNG name, so that cases running side by side do not
    // overwrite each other.
    const std::string tag = std::string(app.name) + (vulkan ? "_vulkan" : "_opengl");
    const std::string dir = korvel_cli_test::freshDir("apps_" + tag);
    const std::unique_ptr<korvel_test::XvfbServer> started = startServer(dir);
    korvel_test::XvfbServer& server = *started;
    if (server.display().empty()) GTEST_SKIP() << "Xvfb is not available";
    const std::string home = freshHome("home_" + tag);
    std::vector<std::string> env = backendEnv(home);
    if (app.dev) env.push_back("KORVEL_DEV=1");
    std::vector<std::string> args = {app.option};
    // Without the option the program starts on Vulkan, so just the OpenGL runs need an argument.
    if (!vulkan) args.push_back("-gl");

    const Colors colors = themeColors();
    const std::string iniPath = home + "/korvel/config/" + app.ini;
    size_t nodeCount = 0;
    {
        kg::AppCtx ctx;
        // Loads the preview scene in this process as well, to know how many rows the node lists
        // should have.
        ctx.loadScene(hl::korvel_sdk::previewPath());
        nodeCount = ctx.entries.size();
    }
    std::map<std::string, Rect> layout;
    // The callback runs while the window is still open; its text comes back in run.failures and is
    // checked after the exit.
    AppRun run = runApp(server, args, env, dir, app.title,
                        [&](const Screen& screen, const korvel_test::WindowRect& w) {
                            std::string f;
                            if (!writePng(screen, dir + "/" + tag + "_screen.png"))
                                f += "the PNG artefact is not written\n";
                            const uint32_t strip = screen.at(w.x + w.width / 2, w.y + w.height - 4);
                            if (channelDistance(strip, colors.menuBar) > 3)
                                f += "the status bar is " + hex(strip) + ", not MenuBarBg " +
                                     hex(colors.menuBar) + "\n";
                            return f;
                        });
    EXPECT_TRUE(run.sawWindow) << run.out << run.err;
    EXPECT_TRUE(run.closed);
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_EQ(run.failures, "");
    // A Vulkan run that quietly switched to OpenGL would draw the same screen, so the output must
    // not mention a fallback.
    EXPECT_EQ(run.out.find("falling back"), std::string::npos) << run.out;
    const std::string ini = korvel_cli_test::slurp(iniPath);
    // Nothing below can be checked without the saved rectangles, so the case ends here when the
    // file is empty.
    ASSERT_FALSE(ini.empty()) << iniPath;
    layout = windowRects(ini);
    EXPECT_EQ(checkLayout(app, layout), "") << ini;

    // The screen of this first start against the saved rectangles: each panel's title bar
    // along the top of its rectangle.
    const Screen& screen = run.screen;
    // The window's place on the screen, which is added to each saved rectangle to get screen
    // pixels.
    const int ox = run.rect.x, oy = run.rect.y;
    const bool toolwright = std::string(app.option) == "-tw";
    const std::vector<std::string> titles =
        toolwright ? std::vector<std::string>{"Hierarchy", "Node List", "Node Editor", "Console",
                                              "Viewport"}
                   : std::vector<std::string>{"Nodes", "Node Editor", "Console", "Histogram"};
    for (const std::string& title : titles) {
        const Rect r = layout[title];
        // Two points on each bar, 8 pixels from the left edge and at a fifth of the width; a panel
        // 250 wide is read at 8 and 50.
        for (const int x : {r.x + 8, r.x + r.w / 5}) {
            const uint32_t c = screen.at(ox + x, oy + r.y + 4);
            // Either title colour passes, as the focused panel uses the active one and the check
            // does not depend on which panel that is.
            EXPECT_TRUE(channelDistance(c, colors.titleBg) <= 3 ||
                        channelDistance(c, colors.titleActive) <= 3)
                << title << " title bar at " << x << " is " << hex(c);
        }
    }
    if (toolwright) {
        const Rect v = layout["Viewport"];
        const uint32_t c = screen.at(ox + v.x + v.w / 2, oy + v.y + v.h / 2);
        EXPECT_LE(channelDistance(c, colors.emptyBg), 3) << "the viewport is " << hex(c);
    }
    if (std::string(app.option) != "-em") {
        // A node icon in each row of the node list that the panel shows.
        const Rect r = layout[toolwright ? "Node List" : "Nodes"];
        // Leaves out the top 60 pixels of the panel and its last 6, so the search covers the rows
        // and not the title bar or the frame.
        const int y0 = oy + r.y + 60, y1 = oy + r.y + r.h - 6;
        const std::vector<int> rows = iconRows(screen, ox + r.x + 9, ox + r.x + 28, y0, y1);
        std::string starts;
        for (int y : rows) starts += std::to_string(y - y0) + " ";
        // Three rows are enough for a larger scene. This is an assertion because the step below
        // reads the first two rows.
        ASSERT_GE(rows.size(), std::min<size_t>(nodeCount, 3)) << starts;
        const int step = rows[1] - rows[0];
        // Evenly spaced starts, to within a pixel, show that the marks found are list rows and not
        // stray ink.
        for (size_t i = 1; i < rows.size(); ++i)
            EXPECT_NEAR(rows[i] - rows[i - 1], step, 1) << starts;
        // Either all nodes have a row, or the list fills the panel. With a step of 20 and a bottom
        // edge at 700, the last row has to start below 660.
        EXPECT_TRUE(rows.size() == nodeCount || rows.back() + 2 * step > y1)
            << starts << " of " << nodeCount << " nodes";
    }

    // The screen of this first start against the saved rectangles.
    if (std::string(app.option) == "-em") {
        // Cuts out the application's own lines, from the first setting up to the next section or
        // the end of the file. With a blank line before that section, the cut falls on the second
        // newline, so the text keeps the one after demoOpen=0.
        const size_t at = ini.find("consoleOpen=");
        ASSERT_NE(at, std::string::npos) << ini;
        EXPECT_EQ(
            ini.substr(at, ini.find("\n[", at) == std::string::npos ? std::string::npos
                                                                    : ini.find("\n[", at) - at),
            "consoleOpen=1\nnodeListOpen=1\nnodeEditorOpen=1\nhistogramOpen=1\n"
            "viewportOpen=1\ndemoOpen=0\n")
            << ini;
    }
}

INSTANTIATE_TEST_SUITE_P(Apps, ViewerAppsX11,
                         testing::Values(Param{0, false}, Param{0, true}, Param{1, false},
                                         Param{1, true}, Param{2, false}, Param{2, true}),
                         [](const testing::TestParamInfo<Param>& info) {
                             // Builds names such as ShadebayVulkan from the name column, because
                             // gtest does not accept the spaces and hyphens of the window titles.
                             return std::string(kApps[info.param.app].name) +
                                    (info.param.vulkan ? "Vulkan" : "OpenGL");
                         });

// The refusal needs no display, so it is checked before the server starts and still counts when
// Xvfb is not available.
TEST(ViewerAppsCli, KorvelEmNeedsDeveloperModeAndShadebayFallsBackToOpenGLWithoutALoader) {
    const korvel_cli_test::CliRun refused = korvel_cli_test::runCli({"-em"});
    EXPECT_EQ(refused.code, 1) << refused.out << refused.err;

    const std::string dir = korvel_cli_test::freshDir("apps_fallback");
    const std::unique_ptr<korvel_test::XvfbServer> started = startServer(dir);
    korvel_test::XvfbServer& server = *started;
    if (server.display().empty()) GTEST_SKIP() << "Xvfb is not available";
    const std::string home = freshHome("home_fallback");
    std::vector<std::string> env = backendEnv(home);
    // Leaves Vulkan without a loader while the arguments do not ask for OpenGL, so the switch has
    // to come from the program itself.
    env.push_back("KORVEL_VULKAN_LOADER=/nonexistent/libvulkan.so.1");
    const AppRun run = runApp(server, {"-sb"}, env, dir, "Korvel Shadebay",
                              [](const Screen&, const korvel_test::WindowRect&) { return ""; });
    EXPECT_TRUE(run.sawWindow);
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    // The output has to name the loader that failed as well as the switch, so that a user can see
    // the cause.
    EXPECT_NE(run.out.find("/nonexistent/libvulkan.so.1"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(" (falling back to OpenGL backend)\n"), std::string::npos) << run.out;
}

// Both applications share one user folder. Shadebay starts from a file with a hidden console, and
// each file is then checked for its own section and for the absence of the other's.
TEST(ViewerAppsCli, ShadebayAndKorvelEmKeepTheirOwnSettings) {
    const std::string dir = korvel_cli_test::freshDir("apps_settings");
    const std::unique_ptr<korvel_test::XvfbServer> started = startServer(dir);
    korvel_test::XvfbServer& server = *started;
    if (server.display().empty()) GTEST_SKIP() << "Xvfb is not available";
    const std::string home = freshHome("home_settings");
    const std::string config = home + "/korvel/config/";
    std::vector<std::string> env = backendEnv(home);
    env.push_back("KORVEL_DEV=1");
    auto none = [](const Screen&, const korvel_test::WindowRect&) { return ""; };
    // Shadebay's console is hidden in its own file.
    std::filesystem::create_directories(config);
    // The value differs from the default of 1, so it can be told apart afterwards: Korvel-EM would
    // save 0 if it read this file, and Shadebay would save 1 if it ignored it.
    korvel_cli_test::writeFile(config + "shadebay.ini",
                               "[WindowData][Korvel Shadebay]\nhavePrefs=1\nconsoleOpen=0\n");
    const AppRun em = runApp(server, {"-em", "-gl"}, env, dir, "Korvel-EM", none);
    EXPECT_EQ(em.code, 0) << em.out << em.err;
    const AppRun sb = runApp(server, {"-sb", "-gl"}, env, dir, "Korvel Shadebay", none);
    EXPECT_EQ(sb.code, 0) << sb.out << sb.err;
    // Read after both runs, so that a write by the second application into the first one's file
    // would show as well.
    const std::string emIni = korvel_cli_test::slurp(config + "korvel-em.ini");
    const std::string sbIni = korvel_cli_test::slurp(config + "shadebay.ini");
    EXPECT_NE(emIni.find("[WindowData][Korvel-EM]"), std::string::npos) << emIni;
    EXPECT_NE(emIni.find("consoleOpen=1\n"), std::string::npos) << emIni;
    EXPECT_EQ(emIni.find("Korvel Shadebay"), std::string::npos) << emIni;
    EXPECT_NE(sbIni.find("[WindowData][Korvel Shadebay]"), std::string::npos) << sbIni;
    EXPECT_NE(sbIni.find("consoleOpen=0\n"), std::string::npos) << sbIni;
    EXPECT_EQ(sbIni.find("Korvel-EM"), std::string::npos) << sbIni;
}
