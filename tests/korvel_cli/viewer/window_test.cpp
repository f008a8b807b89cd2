/*
 * Tests how a viewer window keeps its settings, geometry and dock layout, using TestWindow with no
 * native window behind it: events are delivered by calling the handle methods directly. Settings
 * travel through ImGui's ini mechanism, so installCallbacks() must come before anything is read or
 * written. In a full run init() loads the file, start() applies the font scale, frame() draws and
 * saveState() writes. The flag defaultLayoutPending is static and shared by the windows of the
 * process, so the layout test sets it before relying on it.
 */
#include "korvel_cli/viewer/window.h"

#include <gtest/gtest.h>

#include <string>

#include "hl/fs.h"
#include "hl/path.h"
#include "headless_gui.h"
#include "test_window.h"

namespace kg = hl::korvel_gui;

namespace {

// Reads one "WindowData" section into a fresh window.
void readSection(const std::string& body) {
    // The second bracket holds the title that TestWindow returns. ImGui passes the lines to the
    // handler registered for "WindowData", so installCallbacks() must have run.
    const std::string text = "[WindowData][Test Viewer]\n" + body;
    ImGui::LoadIniSettingsFromMemory(text.c_str(), text.size());
}

std::string section(const char* text) {
    // ImGui saves the sections of its handlers as one text. This cuts off what comes before the
    // window's section but nothing after it, so an exact comparison needs that section to be last.
    // An absent section gives an empty string.
    const std::string all = text;
    const size_t at = all.find("[WindowData]");
    return at == std::string::npos ? std::string() : all.substr(at);
}

void removeIni(TestWindow& w) {
    hl::String path;
    // Without a configuration folder there is no path and nothing to delete. The outcome of the
    // delete is ignored, so a missing file is fine.
    if (w.iniPath(path, false)) hl::fs::Fremove(path);
}

}  // namespace

TEST(ViewerWindow, SettingsLinesAreReadInTurn) {
    struct Case {
        const char* line;
        bool havePrefs, maximized;
        kg::Short2 pos, size;
        float fontScale;
        // Null when the window takes the line itself, otherwise the exact text that readIniLine()
        // must receive.
        const char* unknown;
    };
    // Values a line does not name stay at the defaults. havePrefs is set by the presence of its
    // line, even with 0. Coordinates keep their low 16 bits: 70000 - 65536 = 4464 and 65537 -
    // 65536 = 1. Font scales of 0.1 and 10 are ignored, while 0.25 and 9.5 are accepted. A
    // position with one number does not match and is passed on like an unknown key.
    const Case cases[] = {
        {"havePrefs=7", true, true, {200, 200}, {1024, 720}, 1.0f, nullptr},
        {"havePrefs=0", true, true, {200, 200}, {1024, 720}, 1.0f, nullptr},
        {"maximized=0", false, false, {200, 200}, {1024, 720}, 1.0f, nullptr},
        {"windowPos=70000 5", false, true, {4464, 5}, {1024, 720}, 1.0f, nullptr},
        {"windowPos=-20 -30", false, true, {-20, -30}, {1024, 720}, 1.0f, nullptr},
        {"windowSize=800 65537", false, true, {200, 200}, {800, 1}, 1.0f, nullptr},
        {"fontScaleMain=0.1", false, true, {200, 200}, {1024, 720}, 1.0f, nullptr},
        {"fontScaleMain=10", false, true, {200, 200}, {1024, 720}, 1.0f, nullptr},
        {"fontScaleMain=9.5", false, true, {200, 200}, {1024, 720}, 9.5f, nullptr},
        {"fontScaleMain=0.25", false, true, {200, 200}, {1024, 720}, 0.25f, nullptr},
        {"windowPos=12", false, true, {200, 200}, {1024, 720}, 1.0f, "windowPos=12"},
        {"consoleOpen=0", false, true, {200, 200}, {1024, 720}, 1.0f, "consoleOpen=0"},
    };
    for (const Case& c : cases) {
        // A new context and window for each row, so no row inherits what an earlier one changed.
        HeadlessGui gui;
        TestWindow w("read-lines.ini");
        w.installCallbacks(nullptr, nullptr);
        readSection(std::string(c.line) + "\n");
        EXPECT_EQ(w.havePrefs, c.havePrefs) << c.line;
        EXPECT_EQ(w.maximized, c.maximized) << c.line;
        EXPECT_EQ(w.pos, c.pos) << c.line;
        EXPECT_EQ(w.size, c.size) << c.line;
        EXPECT_FLOAT_EQ(w.fontScaleMain, c.fontScale) << c.line;
        if (c.unknown) {
            ASSERT_EQ(w.unknownLines.size(), 1u) << c.line;
            EXPECT_EQ(w.unknownLines[0], c.unknown);
        } else {
            EXPECT_TRUE(w.unknownLines.empty()) << c.line;
        }
    }
}

TEST(ViewerWindow, WritesItsSectionExactly) {
    HeadlessGui gui;
    TestWindow w("write.ini");
    w.installCallbacks(nullptr, nullptr);
    w.extraLines = {"consoleOpen=0", "demoOpen=1"};
    w.maximized = false;
    w.pos = {5, 6};  // the current position is not what is stored
    w.restorePos = {300, -2};
    w.restoreSize = {640, 480};
    // The stored scale comes from ImGui's io and not from fontScaleMain, which is still 1 here.
    gui.io().FontGlobalScale = 1.5f;
    // havePrefs is written as 1 although this window never had it set, so the next start knows
    // that preferences exist. The lines from writeIniLines() follow in their own order.
    EXPECT_EQ(section(ImGui::SaveIniSettingsToMemory()),
              "[WindowData][Test Viewer]\n"
              "havePrefs=1\n"
              "maximized=0\n"
              "windowPos=300 -2\n"
              "windowSize=640 480\n"
              "fontScaleMain=1.500000\n"
              "consoleOpen=0\n"
              "demoOpen=1\n");
}

TEST(ViewerWindow, RestoreGeometryFollowsOnlyNormalWindows) {
    TestWindow w("geometry.ini");
    // A first run: maximised, with the default restore geometry.
    EXPECT_TRUE(w.maximized);
    EXPECT_EQ(w.restorePos, (kg::Short2{200, 200}));
    EXPECT_EQ(w.restoreSize, (kg::Short2{1024, 720}));

    // Position and size are taken into the restore geometry only once the window is no longer
    // maximised.
    w.handleMaximize(0);
    EXPECT_FALSE(w.maximized);
    // pos follows each event, but restorePos ignores one in which either coordinate is 0, as this
    // call and the next show.
    w.handlePosition(0, 50);
    EXPECT_EQ(w.pos, (kg::Short2{0, 50}));
    EXPECT_EQ(w.restorePos, (kg::Short2{200, 200}));
    w.handlePosition(40, 0);
    EXPECT_EQ(w.restorePos, (kg::Short2{200, 200}));
    w.handlePosition(300, 310);
    EXPECT_EQ(w.restorePos, (kg::Short2{300, 310}));
    w.handleSize(800, 600);
    EXPECT_EQ(w.restoreSize, (kg::Short2{800, 600}));
    // A zero width reaches size but not restoreSize, otherwise the window could come back with no
    // area.
    w.handleSize(0, 600);
    EXPECT_EQ(w.size, (kg::Short2{0, 600}));
    EXPECT_EQ(w.restoreSize, (kg::Short2{800, 600}));

    // While maximised, the current geometry changes and the restore geometry stays as the state to
    // return to.
    w.handleMaximize(1);
    w.handleSize(1920, 1080);
    w.handlePosition(10, 10);
    EXPECT_EQ(w.size, (kg::Short2{1920, 1080}));
    EXPECT_EQ(w.restoreSize, (kg::Short2{800, 600}));
    EXPECT_EQ(w.restorePos, (kg::Short2{300, 310}));
    w.handleMaximize(0);
    // An iconified window is no normal window either, so the 100 x 100 must not be remembered.
    w.handleIconify(1);
    w.handleSize(100, 100);
    EXPECT_EQ(w.restoreSize, (kg::Short2{800, 600}));
    w.handleIconify(0);
    // Stored in 16 bits, as when read from the settings: 70000 becomes 4464.
    w.handleSize(70000, 500);
    EXPECT_EQ(w.restoreSize, (kg::Short2{4464, 500}));
    // The hooks come after the state, with the event's own numbers.
    ASSERT_EQ(w.moves.size(), 4u);
    // The hook also ran for moves that restorePos ignored: this one had x = 0 and the fourth came
    // while maximised.
    EXPECT_EQ(w.moves[0], (std::pair<int, int>{0, 50}));
    EXPECT_EQ(w.resizes.back(), (std::pair<int, int>{70000, 500}));
}

TEST(ViewerWindow, DropsArriveAsOnePathList) {
    struct DropWindow : TestWindow {
        DropWindow() : TestWindow("drop.ini") {}
        // Assigns instead of appending, so one call per path would leave a single entry and fail
        // the size check.
        void onDrop(hl::StringVector paths) override { dropped = paths; }
        hl::StringVector dropped;
    } w;
    // The second name contains a two-byte UTF-8 letter, which must arrive byte for byte.
    const char* paths[] = {"/a/one.ksx", "/b/tw\xc3\xb6.obj"};
    w.handleDrop(2, paths);
    ASSERT_EQ(w.dropped.size(), 2u);
    EXPECT_EQ(w.dropped[0], "/a/one.ksx");
    EXPECT_EQ(w.dropped[1], "/b/tw\xc3\xb6.obj");
}

TEST(ViewerWindow, TheStatusBarLiesAlongTheBottom) {
    for (float s : {1.0f, 2.0f}) {
        HeadlessGui gui(1000, 800);
        TestWindow w("status.ini");
        // With preferences present no default layout is built, so this test does not use up the
        // shared pending flag.
        w.havePrefs = true;
        gui.io().FontGlobalScale = s;
        gui.frame([&] { w.frame(); });
        gui.frame([&] { w.frame(); });
        ImGuiWindow* bar = ImGui::FindWindowByName("STATUSBAR");
        ASSERT_NE(bar, nullptr);
        // The sizes grow with the font scale. At 2 the bar is 56 high and starts at 800 - 56 =
        // 744, and the host ends at 746.
        EXPECT_FLOAT_EQ(w.statusBarHeight, 28 * s);
        EXPECT_FLOAT_EQ(bar->Pos.x, 0);
        EXPECT_FLOAT_EQ(bar->Pos.y, 800 - 28 * s) << "s = " << s;
        EXPECT_FLOAT_EQ(bar->Size.x, 1000);
        EXPECT_FLOAT_EQ(bar->Size.y, 28 * s);
        EXPECT_GT(w.topBarHeight, 10 * s);
        // The host reaches s below the top of the status bar.
        ImGuiWindow* host = ImGui::FindWindowByName("MainDockSpace");
        ASSERT_NE(host, nullptr);
        EXPECT_FLOAT_EQ(host->Pos.y + host->Size.y, 800 - 28 * s + s);
    }
}

TEST(ViewerWindow, TheDefaultLayoutSplitsTheContentOnceOnTheFirstFrame) {
    // An earlier test that drew a frame may have cleared the flag already.
    kg::Window::defaultLayoutPending = true;
    {
        HeadlessGui gui(1000, 800);
        TestWindow w("layout.ini");
        w.installCallbacks(nullptr, nullptr);
        gui.frame([&] { w.frame(); });
        EXPECT_EQ(w.layoutsBuilt, 1);
        ImGuiWindow* host = ImGui::FindWindowByName("MainDockSpace");
        ASSERT_NE(host, nullptr);
        // The area that is split starts below the host's menu bar and ends at the status bar.
        const float top = host->Pos.y + host->MenuBarHeight();
        const float height = 800 - w.statusBarHeight - top;
        const float bottom = std::floor(height * 0.2f);
        // Nodes takes 0.2 of 1000, which is 200. Node Editor takes 0.25 of the remaining 800,
        // again 200, and so starts at 800. That leaves 600 for the centre, where Console gets the
        // lowest fifth and the other two share one rectangle.
        struct Expect {
            const char* title;
            float x, y, w, h;
        } expected[] = {
            {"Nodes", 0, top, 200, height},
            {"Node Editor", 800, top, 200, height},
            {"Console", 200, top + height - bottom, 600, bottom},
            {"Viewport", 200, top, 600, height - bottom},
            {"Histogram", 200, top, 600, height - bottom},
        };
        for (const Expect& e : expected) {
            ImGuiWindow* win = ImGui::FindWindowByName(e.title);
            ASSERT_NE(win, nullptr) << e.title;
            EXPECT_FLOAT_EQ(win->Pos.x, e.x) << e.title;
            EXPECT_FLOAT_EQ(win->Pos.y, std::floor(e.y)) << e.title;
            EXPECT_FLOAT_EQ(win->Size.x, e.w) << e.title;
            EXPECT_FLOAT_EQ(win->Size.y, std::floor(e.h)) << e.title;
        }
        // Docked last, in front.
        ImGuiContext& g = *ImGui::GetCurrentContext();
        // ImGui keeps its windows ordered from back to front, so the higher index is the one drawn
        // on top.
        EXPECT_GT(g.Windows.index_from_ptr(g.Windows.find(ImGui::FindWindowByName("Histogram"))),
                  g.Windows.index_from_ptr(g.Windows.find(ImGui::FindWindowByName("Viewport"))));
        gui.frame([&] { w.frame(); });
        EXPECT_EQ(w.layoutsBuilt, 1);
    }
    {
        // Another window of the same process: already built.
        HeadlessGui gui(1000, 800);
        TestWindow w("layout.ini");
        gui.frame([&] { w.frame(); });
        EXPECT_EQ(w.layoutsBuilt, 0);
    }
    // The first block used the flag up, so it is set again to show that saved preferences alone
    // hold the layout back.
    kg::Window::defaultLayoutPending = true;
    {
        // Saved preferences keep the user's arrangement, and the layout stays pending.
        HeadlessGui gui(1000, 800);
        TestWindow w("layout.ini");
        w.installCallbacks(nullptr, nullptr);
        readSection("havePrefs=1\n");
        gui.frame([&] { w.frame(); });
        EXPECT_EQ(w.layoutsBuilt, 0);
        EXPECT_TRUE(kg::Window::defaultLayoutPending.load());
    }
}

TEST(ViewerWindow, SettingsWrittenAndReadBackKeepTheGeometryAndTheScale) {
    {
        HeadlessGui gui;
        TestWindow w("roundtrip.ini");
        ASSERT_TRUE(w.configDirOk);
        // A file left by an interrupted run would make init() find preferences, and the checks for
        // a first run would fail.
        removeIni(w);
        w.installCallbacks(nullptr, nullptr);
        w.init();
        EXPECT_TRUE(w.maximized) << "a first run";
        EXPECT_FALSE(w.havePrefs);
        // Leaves the maximised state first, because the move and resize that follow would
        // otherwise not reach the restore geometry, which is what gets stored.
        w.handleMaximize(0);
        w.handlePosition(321, 123);
        w.handleSize(900, 650);
        w.fontScaleMain = 1.25f;
        // Copies fontScaleMain into ImGui's io, from where the scale is later written to the file.
        w.start();
        EXPECT_FLOAT_EQ(gui.io().FontGlobalScale, 1.25f);
        w.extraLines = {"consoleOpen=0"};
        // Drawing a frame makes the panel windows known to ImGui, so that their sections are saved
        // too; the check for Console below needs this.
        gui.frame([&] { w.frame(); });
        w.saveState();
    }
    // The first context and window are gone, so whatever appears now came from the file.
    HeadlessGui gui;
    TestWindow w("roundtrip.ini");
    w.installCallbacks(nullptr, nullptr);
    hl::String path;
    ASSERT_TRUE(w.iniPath(path, true));
    EXPECT_TRUE(path.endsWith("/roundtrip.ini", false));
    w.init();
    EXPECT_TRUE(w.havePrefs);
    EXPECT_FALSE(w.maximized);
    // The stored restore geometry comes back as the current position and size.
    EXPECT_EQ(w.pos, (kg::Short2{321, 123}));
    EXPECT_EQ(w.size, (kg::Short2{900, 650}));
    EXPECT_FLOAT_EQ(w.fontScaleMain, 1.25f);
    ASSERT_EQ(w.unknownLines.size(), 1u);
    EXPECT_EQ(w.unknownLines[0], "consoleOpen=0");
    // The library's own window sections share the file.
    EXPECT_NE(ImGui::FindWindowSettings(ImHashStr("Console")), nullptr);
    removeIni(w);
}

TEST(ViewerWindow, WithoutAConfigurationFolderNothingIsReadOrWritten) {
    HeadlessGui gui;
    TestWindow w("none.ini");
    w.configDirOk = false;
    hl::String path;
    EXPECT_FALSE(w.iniPath(path, false));
    w.installCallbacks(nullptr, nullptr);
    w.init();
    EXPECT_TRUE(w.maximized);
    // Marked as loaded although nothing was read, so the first frame does not try to load
    // settings. With IniFilename null, ImGui does not write a file by itself either.
    EXPECT_TRUE(ImGui::GetCurrentContext()->SettingsLoaded);
    EXPECT_EQ(gui.io().IniFilename, nullptr);
    w.saveState();
    w.configDirOk = true;
    // The folder is allowed again, yet no file is found, which shows that saveState() wrote
    // nothing.
    EXPECT_FALSE(w.iniPath(path, true));
}
