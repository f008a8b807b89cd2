// The three viewer applications in-process, without a window. Each case runs in a child: the
// Vulkan loader and the log are process-wide.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../../korvel_core/gpu/child_process.h"
#include "headless_gui.h"
#include "hl/args.h"
#include "hl/log.h"
#include "korvel_cli/viewer/app_shared.h"
#include "korvel_cli/viewer/korvel_em.h"
#include "korvel_cli/viewer/shadebay.h"
#include "korvel_cli/viewer/toolwright.h"
#include "korvel_sdk/vulkan_info.h"

namespace kg = hl::korvel_gui;
namespace ks = hl::korvel_sdk;

namespace {

// Builds each viewer application inside a child process and checks what it logs, draws and stores
// without opening a window. A child sets its environment, calls startLog and constructs an
// application, whose log lines land in the shared g_log, where indexOf and lineOf look them up.
// The environment has to be set first, because the constructors already log the GPU line. Checks
// that need widgets run whole frames through a HeadlessGui and press buttons with clickItem. A
// child reports by its return value, which the parent compares with 0. The sample menu case is the
// exception and runs in the test process itself.
constexpr const char* kLavapipe = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";
// A path that does not exist, so Vulkan fails to load in the same way on a machine with a GPU and
// on one without.
constexpr const char* kMissingLoader = "/nonexistent/libvulkan.so.1";

// The sanitizer build's leak check, run in a child before it ends (a forked child ends with
// _exit, which skips the check at exit); 0 without the sanitizer.
extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));
int leaksFound() {
    return __lsan_do_recoverable_leak_check ? __lsan_do_recoverable_leak_check() : 0;
}

// Filled by collect in the order the lines arrive, so an index in it also says which of two lines
// was logged first.
std::vector<std::string> g_log;
void collect(void*, hl::LogType, const char* text) { g_log.push_back(text); }

// Has to run before an application is constructed: the subscription is what fills g_log, and the
// lines under test are logged by the constructors.
void startLog() {
    hl::impl::logReset();
    hl::subscribeLog(&g_log, collect);
    hl::flushStartupMessages();
}

// The first line that starts with the prefix, or npos. A match counts at position 0 alone: rfind
// with position 0 never looks further into the line.
size_t indexOf(const std::string& prefix) {
    for (size_t i = 0; i < g_log.size(); ++i)
        if (g_log[i].rfind(prefix, 0) == 0) return i;
    return std::string::npos;
}

// A missing line comes back as an empty string, so a caller's find or comparison simply fails and
// no index past the end of g_log is used.
std::string lineOf(const std::string& prefix) {
    const size_t i = indexOf(prefix);
    return i == std::string::npos ? std::string() : g_log[i];
}

// Sweeps the mouse along the row of a window's items until the item `label` is hovered,
// then clicks it; false when no such item is found.
template <class Draw>
bool clickItem(HeadlessGui& gui, const char* windowName, const char* label, Draw draw) {
    // Position and size are set on each frame, so the window always covers the strip that the
    // sweep below walks through.
    auto frame = [&] {
        gui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1200, 120));
            ImGui::Begin(windowName);
            draw();
            ImGui::End();
        });
    };
    // One frame has to be drawn first: before it the window does not exist, and neither its ID nor
    // its content position could be read.
    frame();
    ImGuiWindow* w = ImGui::FindWindowByName(windowName);
    // Hashes the label with the window's own ID as seed, as ImGui does for an item outside any
    // pushed ID. An item under PushID or in a child window has another ID and is not found.
    const ImGuiID id = ImHashStr(label, 0, w->ID);
    // Steps of 3 pixels from 2 to 1199 make 400 positions, so an item at least 3 pixels wide
    // cannot slip between two of them.
    for (float x = 2; x < 1200; x += 3) {
        // Eight pixels below the start of the content lies within the first row of items; later
        // rows are not searched.
        gui.mouseAt(x, w->DC.CursorStartPos.y + 8);
        frame();
        if (ImGui::GetCurrentContext()->HoveredId == id) {
            // Press and release need a frame each, as an ImGui button reports its click when the
            // mouse is released over the item that was pressed.
            gui.mouseDown(true);
            frame();
            gui.mouseDown(false);
            frame();
            // Past the double-click time, so that the next click is a click of its own.
            for (int i = 0; i < 30; ++i) frame();
            return true;
        }
    }
    return false;
}

}  // namespace

// The missing loader makes the GPU line predictable. Each check sets a bit of its own, so the
// number gtest prints names the failed ones: 5 would mean the label order (1) and the command line
// (4). All bits together make 127, which still fits an exit status.
TEST(ViewerApps, KorvelEmLogsTheBannerAndTheCheckerNamesOnly) {
    // The constant is a text. A non-empty one is the reason why children cannot be used here, and
    // it becomes the skip message.
    if (*korvel_test::kNoThreadsInForkedChild) GTEST_SKIP() << korvel_test::kNoThreadsInForkedChild;
    EXPECT_EQ(korvel_test::runInChild([] {
                  setenv("KORVEL_VULKAN_LOADER", kMissingLoader, 1);
                  startLog();
                  hl::Args args(hl::StringVector{"korvel_cli", "-em", "extra arg"});
                  kg::em::KorvelEM app(&args);
                  int failed = 0;
                  const char* order[] = {" Machine:  ", " Locale:   ", " Session:  ", " Config:   ",
                                         " OS Info:  ", " CPU Info: ", " GPU Info: "};
                  size_t last = 0;
                  // Each label has to be present and must not come before the one ahead of it;
                  // other lines may stand in between.
                  for (const char* label : order) {
                      const size_t i = indexOf(label);
                      if (i == std::string::npos || i < last) failed |= 1;
                      last = i;
                  }
                  const size_t commandLine = indexOf("=");
                  // The first line that starts with an equals sign has to be the headline that
                  // carries the program's name.
                  if (indexOf("=") == std::string::npos ||
                      lineOf("=").find(" KORVEL ") == std::string::npos)
                      failed |= 2;
                  bool banner = false, raw = false;
                  for (const std::string& line : g_log) {
                      banner = banner || line.find("COMMAND-LINE") != std::string::npos;
                      // The raw arguments must fill a line of their own after a single space; a
                      // line that merely contains them does not count.
                      raw = raw || line == " " + std::string(args.rawArguments().buf());
                  }
                  if (!banner || !raw || commandLine == std::string::npos) failed |= 4;
                  const size_t checker = indexOf("kemChecker");
                  // Returns at once, since the copy below takes four lines. With the checker at
                  // index 10 and 13 lines in the log, 14 > 13 and the range would run past the
                  // end.
                  if (checker == std::string::npos || checker + 4 > g_log.size()) return failed | 8;
                  const std::vector<std::string> names(g_log.begin() + long(checker),
                                                       g_log.begin() + long(checker) + 4);
                  if (names != std::vector<std::string>{"kemChecker", "kemChecker3d", "koptChecker",
                                                        "koptChecker3d"})
                      failed |= 16;
                  // The checkers' names are listed without their inputs, so no line may start like
                  // an input description.
                  if (indexOf("  input:") != std::string::npos) failed |= 32;
                  // The path in the message shows that the loader named by the environment
                  // variable was the one tried.
                  if (lineOf(" GPU Info: ").find("Failed to load " + std::string(kMissingLoader)) ==
                      std::string::npos)
                      failed |= 64;
                  return failed;
              }),
              0);
}

// Each setting gets a child of its own, so the environment and the loader state of the first run
// cannot reach the second.
TEST(ViewerApps, TheGpuLineIsTheBestDeviceOnlyWhenACpuDeviceIsAllowed) {
    if (*korvel_test::kNoThreadsInForkedChild) GTEST_SKIP() << korvel_test::kNoThreadsInForkedChild;
    for (const bool allowCpu : {true, false}) {
        EXPECT_EQ(korvel_test::runInChild(
                      [allowCpu] {
                          // Limits the Vulkan loader to lavapipe, a driver that renders on the
                          // CPU, so a real GPU in the machine does not change the result.
                          setenv("VK_ICD_FILENAMES", kLavapipe, 1);
                          // The variable is removed in the other case, and not just left unset,
                          // because the child inherits the environment of the test run.
                          if (allowCpu)
                              setenv("KORVEL_VULKAN_ALLOW_CPU", "1", 1);
                          else
                              unsetenv("KORVEL_VULKAN_ALLOW_CPU");
                          startLog();
                          kg::em::KorvelEM app(nullptr);
                          const std::string gpu = lineOf(" GPU Info: ");
                          if (!allowCpu) return gpu == " GPU Info: No suitable GPU found." ? 0 : 1;
                          const std::string best = ks::VulkanInfo().bestDeviceText().buf();
                          // Makes sure that the reference text names a device. Without this, the
                          // same error text on both sides would pass the comparison below.
                          if (best.find("llvmpipe") == std::string::npos) return 2;
                          return gpu == " GPU Info: " + best ? 0 : 3;
                      },
                      60),
                  0)
            << allowCpu;
    }
}

// Two children: the first checks Shadebay's node entries against its scene and draws it, the
// second sends Toolwright's standard output to a file that the parent reads afterwards.
TEST(ViewerApps, ShadebayListsThePreviewSceneAndToolwrightPrintsBothIconStatuses) {
    if (*korvel_test::kNoThreadsInForkedChild) GTEST_SKIP() << korvel_test::kNoThreadsInForkedChild;
    EXPECT_EQ(korvel_test::runInChild([] {
                  setenv("KORVEL_VULKAN_LOADER", kMissingLoader, 1);
                  startLog();
                  int failed = 0;
                  {
                      // The inner block destroys the application and then the GUI before
                      // leaksFound runs, so what they still hold is not counted as a leak.
                      HeadlessGui gui;
                      kg::sb::Shadebay app(nullptr);
                      const ks::NodeVector nodes =
                          app.ctx.engine.scene().nodes(hl::String(), false);
                      if (app.ctx.entries.empty() || app.ctx.entries.size() != nodes.size())
                          failed |= 1;
                      // Bounded by both sizes, so that a length mismatch, already noted as bit 1,
                      // does not lead to a read past the shorter list.
                      for (uint64_t i = 0; i < nodes.size() && i < app.ctx.entries.size(); ++i)
                          if (!(app.ctx.entries[i].node == nodes[i])) failed |= 2;
                      if (app.title() != "Korvel Shadebay" || app.iniFileName() != "shadebay.ini")
                          failed |= 4;
                      // A few whole frames of every panel, the menus and the bars.
                      for (int i = 0; i < 3; ++i) gui.frame([&] { app.frame(); });
                  }
                  return failed | (leaksFound() ? 8 : 0);
              }),
              0);

    const std::string out = testing::TempDir() + "toolwright_stdout.txt";
    EXPECT_EQ(korvel_test::runInChild([&out] {
                  setenv("KORVEL_VULKAN_LOADER", kMissingLoader, 1);
                  // Redirects the child's stdout alone; the parent keeps its own. The value 90
                  // sets a failed redirect apart from a failed check.
                  if (!std::freopen(out.c_str(), "w", stdout)) return 90;
                  startLog();
                  kg::tw::Toolwright app(nullptr);
                  // The child ends with _exit, which does not flush stdio, so text still in the
                  // buffer would never reach the file.
                  std::fflush(stdout);
                  return app.ctx.entries.empty() ? 1 : 0;
              }),
              0);
    std::ifstream in(out);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    const size_t green = text.find("greenDot: "), sky = text.find("skyDome:  ");
    ASSERT_NE(green, std::string::npos) << text;
    ASSERT_NE(sky, std::string::npos) << text;
    EXPECT_LT(green, sky);
    // No newline may follow the first status. Together with the order above, this puts both
    // statuses on one line that is left open at the end.
    EXPECT_EQ(text.find('\n', green), std::string::npos) << text;
}

// Works through real clicks on the toolbar and a raw mouse button, in one child and on one
// application, so each step starts from the state the previous one left.
TEST(ViewerApps, ToolwrightPlusBackButtonAndUndoRedo) {
    if (*korvel_test::kNoThreadsInForkedChild) GTEST_SKIP() << korvel_test::kNoThreadsInForkedChild;
    EXPECT_EQ(
        korvel_test::runInChild(
            [] {
                setenv("KORVEL_VULKAN_LOADER", kMissingLoader, 1);
                startLog();
                HeadlessGui gui;
                kg::tw::Toolwright app(nullptr);
                auto toolbar = [&] { app.drawToolbar(); };
                int failed = 0;
                // Three separate clicks have to give three editors, numbered from 1 in the order
                // of the clicks.
                for (int i = 0; i < 3; ++i)
                    if (!clickItem(gui, "Tools", "\xef\x81\x95", toolbar)) failed |= 1;
                std::vector<std::string> ids;
                for (const auto& e : app.extraEditors) ids.push_back(e->id.buf());
                if (ids != std::vector<std::string>{"nodeEditor1", "nodeEditor2", "nodeEditor3"})
                    failed |= 2;
                // Nothing but the toolbar has been drawn up to here, so the request to place a new
                // editor at the mouse must still be set.
                for (const auto& e : app.extraEditors)
                    if (!e->placeAtMouse) failed |= 2;

                // The back side button on an empty history: logged, nothing changes.
                const kg::NodeEntries before = app.ctx.entries;
                // Drops the earlier lines, so that the count below covers the next three frames
                // alone.
                g_log.clear();
                // A frame with the button up comes first, so that the next one sees a fresh press.
                // Index 3 is the fourth mouse button.
                gui.frame([&] { app.drawPanels(); });
                gui.io().MouseDown[3] = true;
                gui.frame([&] { app.drawPanels(); });
                gui.io().MouseDown[3] = false;
                gui.frame([&] { app.drawPanels(); });
                // Exactly one line is allowed over the press and release frames: the action must
                // answer the press and not repeat.
                size_t backs = 0;
                for (const std::string& line : g_log) backs += line == "back";
                if (backs != 1 || !(app.ctx.entries == before)) failed |= 4;

                // Undo and redo an edit.
                if (app.ctx.entries.empty()) return failed | 8;
                // This copy refers to the same node as the scene: the checks below read the undone
                // and the redone name through it.
                ks::Node node = app.ctx.entries[0].node;
                // Copied into a string before the rename, as the undo check needs the old text
                // afterwards.
                const std::string name = node.displayName().buf();
                node.setDisplayName("renamed");
                if (!clickItem(gui, "Tools", "\xef\x83\xa2", toolbar) ||
                    std::string(node.displayName().buf()) != name)
                    failed |= 16;
                if (!clickItem(gui, "Tools", "\xef\x80\x9e", toolbar) ||
                    std::string(node.displayName().buf()) != "renamed")
                    failed |= 32;
                return failed;
            },
            60),
        0);
}

// Both applications run in the same child, each in a block with its own GUI, and the leak check
// comes after both are gone. The extra editor, the demo window and the selected node widen what
// Toolwright draws.
TEST(ViewerApps, EveryApplicationDrawsWholeFramesAndLeavesNoMemoryBehind) {
    if (*korvel_test::kNoThreadsInForkedChild) GTEST_SKIP() << korvel_test::kNoThreadsInForkedChild;
    EXPECT_EQ(korvel_test::runInChild(
                  [] {
                      setenv("KORVEL_VULKAN_LOADER", kMissingLoader, 1);
                      startLog();
                      {
                          HeadlessGui gui;
                          kg::tw::Toolwright tw(nullptr);
                          tw.addNodeEditor();
                          tw.demoOpen = true;
                          if (!tw.ctx.entries.empty()) tw.ctx.select(tw.ctx.entries[0].node);
                          for (int i = 0; i < 3; ++i) gui.frame([&] { tw.frame(); });
                      }
                      {
                          HeadlessGui gui;
                          kg::em::KorvelEM em(nullptr);
                          for (int i = 0; i < 3; ++i) gui.frame([&] { em.frame(); });
                      }
                      return leaksFound() ? 1 : 0;
                  },
                  60),
              0);
}

// The two lines read in turn one panel off and the demo on; the four panels between them keep
// their default of 1. This shows that reading changes just the named setting and that writing
// keeps a fixed order.
TEST(ViewerApps, SettingsLinesFollowThePanelOrderThenDemoOpen) {
    if (*korvel_test::kNoThreadsInForkedChild) GTEST_SKIP() << korvel_test::kNoThreadsInForkedChild;
    EXPECT_EQ(korvel_test::runInChild([] {
                  setenv("KORVEL_VULKAN_LOADER", kMissingLoader, 1);
                  startLog();
                  kg::em::KorvelEM app(nullptr);
                  app.readIniLine("consoleOpen=0");
                  app.readIniLine("demoOpen=1");
                  ImGuiTextBuffer buf;
                  app.writeIniLines(&buf);
                  const std::string text = buf.c_str();
                  const std::string expected =
                      "consoleOpen=0\nnodeListOpen=1\nnodeEditorOpen=1\nhistogramOpen=1\n"
                      "viewportOpen=1\ndemoOpen=1\n";
                  return text == expected ? 0 : 1;
              }),
              0);
}

// Runs without a child, as it starts no application and subscribes to no log. The menus are walked
// by hovering, and each opened popup is counted.
TEST(ViewerApps, TheSampleFileMenuOpensItselfInsideRecurse) {
    HeadlessGui gui;
    kg::SampleFileMenu menu;
    auto frame = [&] {
        gui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(300, 200));
            ImGui::Begin("Menus", nullptr, ImGuiWindowFlags_MenuBar);
            if (ImGui::BeginMenuBar()) {
                if (ImGui::BeginMenu("File")) {
                    menu.draw();
                    ImGui::EndMenu();
                }
                ImGui::EndMenuBar();
            }
            ImGui::End();
        });
    };
    // Collects the popups active in the current frame, in the context's window order; the walk
    // below takes the last one as the innermost menu.
    auto openMenus = [] {
        std::vector<ImGuiWindow*> list;
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (w->Active && (w->Flags & ImGuiWindowFlags_Popup)) list.push_back(w);
        return list;
    };
    auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) frame();
    };
    frames(2);
    ImGuiWindow* bar = ImGui::FindWindowByName("Menus");
    ASSERT_NE(bar, nullptr);
    // Aims at the File entry, just below the title bar. The pointer rests there for a frame before
    // the press, so that the entry is already hovered.
    gui.mouseAt(bar->Pos.x + 15, bar->Pos.y + bar->TitleBarHeight() + 5);
    frames(1);
    gui.mouseDown(true);
    frames(1);
    gui.mouseDown(false);
    frames(3);
    // Open Recent (third item), then More.. (fourth), then Recurse.. (third), then Open
    // Recent again inside the copy of the File menu.
    const float line = ImGui::GetTextLineHeightWithSpacing();
    // Items count from 0, and the pointer goes to the middle of a line: with 20-pixel lines, item
    // 2 is 2.5 * 20 = 50 pixels below the content start. Hovering for four frames opens the
    // submenu without a click, and the list is read again each round to find the newest one.
    for (const int item : {2, 3, 2, 2}) {
        const std::vector<ImGuiWindow*> open = openMenus();
        ASSERT_FALSE(open.empty());
        ImGuiWindow* last = open.back();
        gui.mouseAt(last->Pos.x + 30, last->DC.CursorStartPos.y + line * (float(item) + 0.5f));
        frames(4);
    }
    // The File popup plus one popup for each of the four hovered items makes five.
    EXPECT_EQ(openMenus().size(), 5u);
}
