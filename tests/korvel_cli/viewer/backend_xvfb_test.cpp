// Both render back ends on real windows under an Xvfb server of the test's own: Mesa's
// llvmpipe for OpenGL, lavapipe for Vulkan. Each run is a child process, since the back-end
// choice and the Vulkan state are process-wide.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <OpenImageIO/imageio.h>
#include <backends/imgui_impl_opengl3_loader.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "../../korvel_core/gpu/child_process.h"
#include "../../support/xvfb_server.h"
#include "xvfb_screen.h"
#include "hl/fs.h"
#include "hl/icons.h"
#include "hl/path.h"
#include "hl/log.h"
#include "korvel_cli/entry.h"
#include "korvel_cli/options.h"
#include "korvel_cli/viewer/backend.h"
#include "korvel_cli/viewer/icon_cache.h"
#include "korvel_cli/viewer/vulkan_renderer.h"
#include "korvel_cli/viewer/vulkan_window.h"
#include "korvel_cli/viewer/widgets.h"
#include "korvel_sdk/scene.h"
#include "korvel_sdk/vulkan_info.h"

namespace kg = hl::korvel_gui;

namespace {

// The checks in drawPanels run on frames 2, 5 and 8 and the screen check on this one, so it must
// stay above 8. The child compares the final frame count with it, so a window that closes early or
// late fails.
constexpr int kFrames = 30;
// Base size in pixels at font scale 1. At 1.5 it gives exactly 72, so the int casts lose nothing.
constexpr int kIconSize = 48;

// A viewer window whose panel shows a node icon and an icon image button, checks the icon
// cache on its first frames, and looks at the screen before it asks to close.
class IconWindow : public kg::Window {
public:
    // The flag must agree with the back end that later runs the window, because the checks read
    // different counters for each. The icon list must not be empty, as its first name is taken.
    IconWindow(std::string ini, std::string screenFile, std::string png, bool vulkan)
        : Window(nullptr), m_ini(std::move(ini)), m_screenFile(std::move(screenFile)),
          m_png(std::move(png)), m_vulkan(vulkan) {
        node = ctx.engine.scene().createNode("sphere", "ball");
        iconName = hl::icons::svgIconNames()[0];
    }
    hl::String title() override { return "Icon Viewer"; }
    hl::String iniFileName() override { return m_ini.c_str(); }
    void drawStatusBar() override { ImGui::TextUnformatted("status"); }
    // The cache checks come before this frame's icons are asked for. They clear the cache, and an
    // icon already put in the panel's draw list would then refer to a texture that is gone.
    void drawPanels() override {
        ++frames;
        if (frames == 2) checkCache();
        // Only the Vulkan run rescales. The OpenGL run keeps its 48-pixel icons up to the screen
        // check.
        if (m_vulkan && frames == 5) {
            // A new scale: the next frame drops the cache, the panel asks at the new size.
            ImGui::GetIO().FontGlobalScale = 1.5f;
            kg::iconCacheDirty = true;
        }
        if (m_vulkan && frames == 8) checkRescaled();
        // Read after the change above, so frame 5 already asks for 72 pixels while the 48-pixel
        // textures are still cached. Dropping the cache is what leaves 72 as the single size.
        const float s = ImGui::GetIO().FontGlobalScale;
        // Position and size are set on each frame, so saved settings cannot move the panel away
        // from the spots that checkScreen samples.
        ImGui::SetNextWindowPos(ImVec2(100, 150));
        ImGui::SetNextWindowSize(ImVec2(400, 250));
        ImGui::Begin("Icons");
        drawnNode = kg::nodeIcon(node, int(kIconSize * s), false);
        // Dear ImGui reports the rectangle of the last item, so it has to be read before NewLine
        // or the button replaces it.
        nodeMin = ImGui::GetItemRectMin();
        nodeMax = ImGui::GetItemRectMax();
        ImGui::NewLine();
        kg::iconImageButton("button", iconName, int(kIconSize * s));
        buttonMin = ImGui::GetItemRectMin();
        buttonMax = ImGui::GetItemRectMax();
        ImGui::End();
        // This frame is not presented yet, so the screen still shows an earlier one. That works
        // because the layout has not changed for many frames and the rectangles stored above still
        // fit the picture.
        if (frames == kFrames) {
            glfwGetWindowPos(glfwWindow, &windowX, &windowY);
            glfwGetWindowSize(glfwWindow, &windowW, &windowH);
            checkScreen();
            glfwSetWindowShouldClose(glfwWindow, 1);
        }
    }

    // Failures are gathered instead of asserted, because the window lives in a child process.
    // runBackend prints the text and turns a non-empty string into an exit code, so one run can
    // report several faults.
    void fail(const std::string& what) { failures += what + "\n"; }

    // Asks for 20, 20 and 24 pixels and expects the first two to share a texture and the third to
    // differ. It leaves the cache empty, so the panel rasterises its icons again in the same
    // frame.
    void checkCache() {
        // From an empty cache; nothing renders during this call.
        kg::clearIconCache();
        // Taken after the clear, so the baseline holds what lives without any icon and can be
        // compared again at the end.
        allocationsAtStart = kg::liveDeviceAllocations();
        kg::Texture *a = nullptr, *b = nullptr, *c = nullptr, *missing = nullptr;
        if (!kg::nodeIconTexture(node, 20, &a) || !kg::nodeIconTexture(node, 20, &b) || a != b)
            fail("the same type at the same size is not one texture");
        if (!kg::nodeIconTexture(node, 24, &c) || c == a || !c || !c->ok)
            fail("two sizes do not give two textures");
        // The cache is looked up by size first and by type name second. The null test on find(20)
        // must come before the dereference.
        if (!kg::nodeIconTexture(hl::korvel_sdk::Node(), 20, &missing) ||
            !kg::iconCache().find(20) || !kg::iconCache().find(20)->find("missing"))
            fail("an empty type is not cached as \"missing\"");
        const uint64_t count = kg::iconCache().count();
        // Starts from a non-null pointer on purpose: a failed parse has to reset it, and a null
        // start would hide a function that leaves it alone.
        kg::Texture* none = a;
        if (kg::rasterizeSvg("<svg this is not", 20, &none) || none ||
            kg::iconCache().count() != count)
            fail("an SVG that does not parse gives a texture");

        // Everything made here goes again with the cache.
        auto isTexture = m_vulkan ? nullptr
                                  : reinterpret_cast<unsigned char (*)(unsigned)>(
                                        imgl3wGetProcAddress("glIsTexture"));
        // The name is copied out now, because `a` points at an entry that the next call drops.
        const uint32_t glName = a ? a->glId : 0;
        kg::clearIconCache();
        if (kg::iconCache().count() != 0) fail("the cache is not empty after clearing");
        if (m_vulkan && kg::liveDeviceAllocations() != allocationsAtStart)
            fail("device allocations outlive the cache: " +
                 std::to_string(kg::liveDeviceAllocations() - allocationsAtStart));
        // A zero name counts as a failure. glIsTexture(0) is false, so a texture that was never
        // created would otherwise look like one that was deleted.
        if (!m_vulkan && (!isTexture || glName == 0 || isTexture(glName)))
            fail("the OpenGL texture name survives the cache");
    }

    // Runs three frames after the scale change. Both icons use the same size, so one entry of
    // int(48 * 1.5) = 72 is expected; a second entry would mean that the 48-pixel set is still
    // there.
    void checkRescaled() {
        const hl::ds::Vector<int32_t> sizes = kg::iconCache().sizes();
        if (sizes.size() != 1 || sizes[0] != int(kIconSize * 1.5f))
            fail("the icons are not rasterised again at the new scale");
    }

    // Without pixels nothing else can be checked, so a failed read ends the method, while later
    // failures add up. The PNG is written before the pixel checks, so the picture is there to look
    // at when they fail.
    void checkScreen() {
        Screen screen;
        if (!readScreen(m_screenFile, screen)) return fail("the screen file does not read");
        if (!writePng(screen, m_png)) fail("the PNG artefact is not written");
        if (!drawnNode) fail("the node icon has no texture");
        // The status bar's strip along the window's bottom edge.
        const uint32_t menuBar = packed(ImGui::GetStyle().Colors[ImGuiCol_MenuBarBg]);
        // Turns window coordinates into screen coordinates. A window of 1000 by 700 at (10, 20) is
        // sampled at x = 10 + 500 = 510 and y = 20 + 700 - 4 = 716, half way along the bar and
        // away from the text at its left.
        const uint32_t strip = screen.at(windowX + windowW / 2, windowY + windowH - 4);
        // Distances up to 3 pass, so a small rounding difference between the style colour and the
        // screen is no failure.
        if (channelDistance(strip, menuBar) > 3) {
            char text[96];
            std::snprintf(text, sizeof(text), "the status bar is %06X, not MenuBarBg %06X",
                          strip, menuBar);
            fail(text);
        }
        // The icons differ from the panel's background in a good share of their pixels.
        const uint32_t background = screen.at(windowX + int(nodeMax.x) + 40,
                                              windowY + int(nodeMin.y) + 4);
        // The background sample above lies 40 pixels right of the node icon, so the panel must be
        // wide enough to hold it. Each rectangle is walked with its upper edges left out, and all
        // pixels are compared with that one colour.
        for (const auto& [lo, hi] : {std::pair(nodeMin, nodeMax), std::pair(buttonMin, buttonMax)}) {
            int inked = 0, total = 0;
            for (int y = int(lo.y); y < int(hi.y); ++y)
                for (int x = int(lo.x); x < int(hi.x); ++x, ++total)
                    if (channelDistance(screen.at(windowX + x, windowY + y), background) > 40)
                        ++inked;
            // At least one pixel in twenty must stand out. A 72 by 72 icon has 5184 pixels, so 260
            // pass (5200) and 259 fail (5180). A total of 0 catches a rectangle that was never
            // filled in.
            if (total == 0 || inked * 20 < total)
                fail("an icon shows no pixels: " + std::to_string(inked) + " of " +
                     std::to_string(total));
        }
    }

    hl::korvel_sdk::Node node;
    hl::String iconName;
    int frames = 0;
    // Result of the latest frame, so checkScreen judges the frame whose rectangles it uses.
    bool drawnNode = false;
    // Window coordinates of the latest frame; the window position must be added before they index
    // the screen.
    ImVec2 nodeMin, nodeMax, buttonMin, buttonMax;
    int windowX = 0, windowY = 0, windowW = 0, windowH = 0;
    int64_t allocationsAtStart = 0;
    std::string failures;

private:
    std::string m_ini, m_screenFile, m_png;
    bool m_vulkan;
};

// Input of one child run. The server is borrowed and must stay alive until the child has ended.
struct BackendRun {
    korvel_test::XvfbServer* server;
    bool vulkan;
    std::string ini;
    std::string png;
};

// The exit code names the step that failed: 2 for no settings path, 10 and up for an error of the
// back end, 20 for a wrong frame count, 21 for settings that were not saved and 30 for failures of
// the window's own checks.
int runBackend(const BackendRun& run) {
    return korvel_test::runInChild([&run] {
        run.server->exportDisplay();
        // Both variables are set in the child before a back end starts, because Mesa and the
        // Vulkan loader read them while starting. The first forces software OpenGL, the second
        // limits the loader to the lavapipe driver.
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 1);
        IconWindow window(run.ini, run.server->screenFile(), run.png, run.vulkan);
        hl::String path;
        if (!window.iniPath(path, false)) return 2;
        // A file left by an earlier run would satisfy the isFile check below, so it has to go
        // first.
        hl::fs::Fremove(path);
        const int code = run.vulkan ? kg::runVulkan(window) : kg::runOpenGL(window);
        // Printed before the codes are decided, so the texts are seen even when another code wins.
        std::fprintf(stderr, "%s", window.failures.c_str());
        if (code != 0) return 10 + code;
        if (window.frames != kFrames) return 20;
        if (!hl::Path::isFile(path, true)) return 21;
        return window.failures.empty() ? 0 : 30;
    });
}

}  // namespace

// The parameter is true for Vulkan and false for OpenGL.
class ViewerBackendX11 : public testing::TestWithParam<bool> {};

TEST_P(ViewerBackendX11, RunsThirtyFramesWithIconsAndSavesTheSettings) {
    // The string is both the condition and the reason shown: when it is not empty, the test is
    // skipped.
    if (*korvel_test::kNoThreadsInForkedChild) GTEST_SKIP() << korvel_test::kNoThreadsInForkedChild;
    const bool vulkan = GetParam();
    // A directory for each back end keeps the two runs' files apart. It must exist before the
    // server is started on it.
    const std::string dir = testing::TempDir() + (vulkan ? "xvfb_vulkan" : "xvfb_opengl");
    std::filesystem::create_directories(dir);
    korvel_test::XvfbServer server("1600x1200x24", dir);
    if (server.display().empty()) GTEST_SKIP() << "Xvfb is not available";
    const std::string png =
        dir + "/" + (vulkan ? "viewer_vulkan" : "viewer_opengl") + "_screen.png";
    EXPECT_EQ(runBackend({&server, vulkan, vulkan ? "vulkan.ini" : "opengl.ini", png}), 0);
}

// Names the cases by back end, where the default would be a bare index.
INSTANTIATE_TEST_SUITE_P(Backends, ViewerBackendX11, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Vulkan" : "OpenGL";
                         });

namespace {

// A bare viewer window that asks to close after a few frames; on request it is iconified on
// its third frame and closed from another thread while it waits.
class ClosingWindow : public kg::Window {
public:
    explicit ClosingWindow(bool iconify) : Window(nullptr), m_iconify(iconify) {}
    // Destroying a joinable std::thread ends the process through std::terminate, so the closer is
    // joined first. Without iconify no thread was started and nothing is joined.
    ~ClosingWindow() override {
        if (m_closer.joinable()) m_closer.join();
    }
    hl::String title() override { return "Closing Viewer"; }
    hl::String iniFileName() override { return "closing.ini"; }
    void drawPanels() override {
        ++frames;
        if (m_iconify && frames == 3) {
            // The handler is called directly, so the test needs no window manager to iconify the
            // window.
            handleIconify(1);
            GLFWwindow* glfw = glfwWindow;
            // The pause gives the main loop time to reach its wait. The flag is set before the
            // event is posted: a loop that woke first could see it unset and sleep again, and the
            // flag alone would not wake it. GLFW allows both calls from any thread.
            m_closer = std::thread([glfw] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                glfwSetWindowShouldClose(glfw, 1);
                glfwPostEmptyEvent();
            });
        }
        if (!m_iconify && frames == 3) glfwSetWindowShouldClose(glfwWindow, 1);
    }
    int frames = 0;

private:
    bool m_iconify;
    std::thread m_closer;
};

// Filled inside the child. The parent's copy stays empty, so loggedWith is useful only in a body
// run by inChild.
std::vector<std::string> g_logged;
// Puts a letter for the type before the text, so a warning "x" is stored as "W x". Types other
// than warning and error become "I ".
void collectLog(void*, hl::LogType type, const char* text) {
    g_logged.push_back((type == hl::LogType::Warning ? "W " : type == hl::LogType::Error ? "E " : "I ") +
                       std::string(text));
}

// Runs `body` in a child on the server with standard output and error in files.
int inChild(korvel_test::XvfbServer& server, const std::string& out, const std::string& err,
            const std::function<int()>& body) {
    return korvel_test::runInChild([&] {
        server.exportDisplay();
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 1);
        // Mode "w" empties the files, so a later run with the same paths replaces the earlier
        // output. Code 90 is outside the codes that the bodies here return.
        if (!std::freopen(out.c_str(), "w", stdout) || !std::freopen(err.c_str(), "w", stderr))
            return 90;
        // The log is reset and subscribed to before the body runs, so the lines of the run reach
        // g_logged.
        hl::impl::logReset();
        hl::subscribeLog(&g_logged, collectLog);
        hl::flushStartupMessages();
        const int code = body();
        // Output to a file is fully buffered. Flushing here puts it on disk however the child then
        // ends, so the parent can read it.
        std::fflush(stdout);
        std::fflush(stderr);
        return code;
    });
}

// A file that cannot be opened gives an empty string, so a search for expected text in it fails.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// rfind with position 0 can match only at the start of the line, which makes it a prefix test.
bool loggedWith(const std::string& prefix, const std::string& text) {
    for (const std::string& line : g_logged)
        if (line.rfind(prefix, 0) == 0 && line.find(text) != std::string::npos) return true;
    return false;
}

}  // namespace

TEST(ViewerRunViewer, PicksTheBackEndAndFallsBackToOpenGL) {
    if (*korvel_test::kNoThreadsInForkedChild) GTEST_SKIP() << korvel_test::kNoThreadsInForkedChild;
    korvel_test::XvfbServer server;
    if (server.display().empty()) GTEST_SKIP() << "Xvfb is not available";
    const std::string out = testing::TempDir() + "run_viewer.out";
    const std::string err = testing::TempDir() + "run_viewer.err";

    // "opengl": the Vulkan probe is never asked, so the loader stays closed.
    EXPECT_EQ(inChild(server, out, err, [] {
                  hl::Args args(hl::StringVector{"korvel_cli", "--opengl"});
                  hl::korvel_cli::addOptions(args, false);
                  ClosingWindow w(false);
                  if (hl::korvel_cli::runViewer(args, w) != 0) return 1;
                  if (!kg::usingOpenGL || kg::usingVulkan) return 2;
                  // A true result means that something in the run opened the loader, which
                  // --opengl must not do.
                  return hl::korvel_sdk::loadVulkanLoader(false) ? 3 : 0;
              }),
              0);

    // No loader: the fallback line, a warning, and OpenGL.
    EXPECT_EQ(inChild(server, out, err, [] {
                  // Set in the child, so the other tests keep the normal loader.
                  setenv("KORVEL_VULKAN_LOADER", "/nonexistent/libvulkan.so.1", 1);
                  hl::Args args(hl::StringVector{"korvel_cli"});
                  hl::korvel_cli::addOptions(args, false);
                  ClosingWindow w(false);
                  if (hl::korvel_cli::runViewer(args, w) != 0) return 1;
                  if (!kg::usingOpenGL || kg::usingVulkan) return 2;
                  return loggedWith("W ", "(falling back to OpenGL backend)") ? 0 : 3;
              }),
              0);
    // The second child has overwritten the file, so this is the output of the fallback run alone.
    EXPECT_NE(slurp(out).find("/nonexistent/libvulkan.so.1"), std::string::npos);
    EXPECT_NE(slurp(out).find(" (falling back to OpenGL backend)\n"), std::string::npos);
}

TEST(ViewerRunViewer, VulkanWithoutItsLoaderFailsWithAnErrorAndTheProcessGoesOn) {
    if (*korvel_test::kNoThreadsInForkedChild) GTEST_SKIP() << korvel_test::kNoThreadsInForkedChild;
    korvel_test::XvfbServer server;
    if (server.display().empty()) GTEST_SKIP() << "Xvfb is not available";
    const std::string out = testing::TempDir() + "no_loader.out";
    const std::string err = testing::TempDir() + "no_loader.err";
    EXPECT_EQ(inChild(server, out, err, [] {
                  setenv("KORVEL_VULKAN_LOADER", "/nonexistent/libvulkan.so.1", 1);
                  ClosingWindow w(false);
                  // Called directly, runVulkan has no fallback and must return 1 itself.
                  if (kg::runVulkan(w) != 1) return 1;
                  if (!loggedWith("E ", "Failed to load /nonexistent/libvulkan.so.1")) return 2;
                  // The process goes on: an OpenGL run still works.
                  return kg::runOpenGL(w) == 0 ? 0 : 3;
              }),
              0);
    // Position 0 means that the error is the very first text on standard error.
    EXPECT_EQ(slurp(err).rfind("[ERROR] Failed to load /nonexistent/libvulkan.so.1", 0), 0u)
        << slurp(err);
}

TEST(ViewerRunViewer, AnIconifiedWindowDrawsNothingAndClosingItStillSaves) {
    if (*korvel_test::kNoThreadsInForkedChild) GTEST_SKIP() << korvel_test::kNoThreadsInForkedChild;
    korvel_test::XvfbServer server;
    if (server.display().empty()) GTEST_SKIP() << "Xvfb is not available";
    const std::string out = testing::TempDir() + "iconified.out";
    const std::string err = testing::TempDir() + "iconified.err";
    EXPECT_EQ(inChild(server, out, err, [] {
                  ClosingWindow w(true);
                  hl::String path;
                  if (!w.iniPath(path, false)) return 1;
                  hl::fs::Fremove(path);
                  if (kg::runOpenGL(w) != 0) return 2;
                  // The window is iconified on frame 3, so any frame drawn while it waits or
                  // closes would raise the count.
                  if (w.frames != 3) return 3;
                  return hl::Path::isFile(path, true) ? 0 : 4;
              }),
              0);
}

namespace {

// Counts and steers the Vulkan calls of a frame through the process's function table.
struct VulkanSpy {
    // The real functions, saved by install(). They are null until then, so the spies must not be
    // called earlier.
    static inline PFN_vkQueuePresentKHR present = nullptr;
    static inline PFN_vkAcquireNextImageKHR acquire = nullptr;
    static inline PFN_vkCreateSwapchainKHR createSwapchain = nullptr;
    static inline int presents = 0, acquires = 0, swapchains = 0;
    // Armed by the window and used up by the next successful present.
    static inline bool suboptimalOnce = false;
    static inline uint32_t indexAtSuboptimal = 0, indexAtRebuild = 0;

    // The real present runs first, so the image is truly shown and only the result is changed. A
    // present that fails keeps its own result and leaves the flag armed. The index is read inside
    // the call, before the caller can advance it.
    static VkResult spyPresent(VkQueue q, const VkPresentInfoKHR* info) {
        ++presents;
        const VkResult r = present(q, info);
        if (!suboptimalOnce || r != VK_SUCCESS) return r;
        suboptimalOnce = false;
        indexAtSuboptimal = kg::vulkanState().mainWindow.semaphoreIndex;
        return VK_SUBOPTIMAL_KHR;
    }
    static VkResult spyAcquire(VkDevice d, VkSwapchainKHR s, uint64_t t, VkSemaphore sem, VkFence f,
                               uint32_t* i) {
        ++acquires;
        return acquire(d, s, t, sem, f, i);
    }
    static VkResult spyCreateSwapchain(VkDevice d, const VkSwapchainCreateInfoKHR* info,
                                       const VkAllocationCallbacks* a, VkSwapchainKHR* s) {
        ++swapchains;
        // Records the index that the renderer has reached when it rebuilds; frame 3 compares it
        // with the one at the suboptimal present.
        indexAtRebuild = kg::vulkanState().mainWindow.semaphoreIndex;
        return createSwapchain(d, info, a, s);
    }
    // Call it once, after the function table is filled. A second call would save the spies as the
    // real functions, and they would then call themselves without end.
    static void install() {
        present = std::exchange(kg::vk.vkQueuePresentKHR, spyPresent);
        acquire = std::exchange(kg::vk.vkAcquireNextImageKHR, spyAcquire);
        createSwapchain = std::exchange(kg::vk.vkCreateSwapchainKHR, spyCreateSwapchain);
    }
};

// Frame 2: the next present reports a suboptimal swap chain. Frame 5: the display has no
// size for this frame.
class SpyWindow : public kg::Window {
public:
    SpyWindow() : Window(nullptr) {}
    hl::String title() override { return "Spy Viewer"; }
    hl::String iniFileName() override { return "spy.ini"; }
    // The panels are drawn before the frame is presented, so what one frame sets up can be checked
    // on a later one. Frame 2 arms the present, and frame 3 sees the rebuild.
    void drawPanels() override {
        ++frames;
        kg::VulkanState& st = kg::vulkanState();
        if (frames == 1) VulkanSpy::install();
        if (frames == 2) {
            swapchainsBefore = VulkanSpy::swapchains;
            VulkanSpy::suboptimalOnce = true;
        }
        if (frames == 3) {
            // Exactly one new swap chain, and the request for it cleared.
            rebuiltOnce = VulkanSpy::swapchains == swapchainsBefore + 1 && !st.swapchainRebuild;
            // The index must move on by one and wrap: with 3 semaphores and index 2 at the
            // present, the rebuild has to see (2 + 1) % 3 = 0.
            advanced = VulkanSpy::indexAtRebuild ==
                       (VulkanSpy::indexAtSuboptimal + 1) % uint32_t(st.mainWindow.semaphores.size());
        }
        if (frames == 5) {
            // The counts are taken before this frame acquires or presents. The empty size then
            // reaches its draw data, and Dear ImGui sets the viewport size anew on the next frame.
            acquiresBefore = VulkanSpy::acquires;
            presentsBefore = VulkanSpy::presents;
            ImGui::GetMainViewport()->Size = ImVec2(0, 0);
        }
        if (frames == 6) {
            idleFrame = VulkanSpy::acquires == acquiresBefore && VulkanSpy::presents == presentsBefore;
        }
        if (frames == 8) {
            // Frames 6 and 7 lie between, so both counts must have grown again.
            drawsAgain = VulkanSpy::acquires > acquiresBefore && VulkanSpy::presents > presentsBefore;
            glfwSetWindowShouldClose(glfwWindow, 1);
        }
    }
    int frames = 0, swapchainsBefore = 0, acquiresBefore = 0, presentsBefore = 0;
    bool rebuiltOnce = false, advanced = false, idleFrame = false, drawsAgain = false;
};

}  // namespace

TEST(ViewerVulkanFrame, SuboptimalPresentAdvancesThenRebuildsAndAnEmptyDisplayDrawsNothing) {
    if (*korvel_test::kNoThreadsInForkedChild) GTEST_SKIP() << korvel_test::kNoThreadsInForkedChild;
    korvel_test::XvfbServer server;
    if (server.display().empty()) GTEST_SKIP() << "Xvfb is not available";
    const std::string out = testing::TempDir() + "spy.out";
    const std::string err = testing::TempDir() + "spy.err";
    EXPECT_EQ(inChild(server, out, err, [] {
                  SpyWindow w;
                  if (kg::runVulkan(w) != 0) return 1;
                  // Each check has its own bit, so one code can name several failures: 12 means
                  // that `advanced` and `idleFrame` are both false. Bit 1 is left to a failed run.
                  return (w.rebuiltOnce ? 0 : 2) | (w.advanced ? 0 : 4) | (w.idleFrame ? 0 : 8) |
                         (w.drawsAgain ? 0 : 16);
              }),
              0);
}
