// The window framework on a real GLFW window (no client API) under an Xvfb server of its own.
#include <GLFW/glfw3.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../../support/xvfb_server.h"
#include "hl/fs.h"
#include "headless_gui.h"
#include "test_window.h"

// GLFW's native access and the few Xlib types it needs, declared here: GLFW's header wants
// the XRandR headers, and Xlib's macros clash with GoogleTest's names.
struct _XDisplay;
using XAtom = unsigned long;
using XWindowId = unsigned long;
extern "C" _XDisplay* glfwGetX11Display(void);
extern "C" XWindowId glfwGetX11Window(GLFWwindow* window);

namespace {

// The icon sizes in the window's _NET_WM_ICON property: width, height, then the pixels, per icon.
std::vector<int> iconSizes(GLFWwindow* window) {
    using InternAtom = XAtom (*)(_XDisplay*, const char*, int);
    using GetProperty = int (*)(_XDisplay*, XWindowId, XAtom, long, long, int, XAtom, XAtom*,
                                int*, unsigned long*, unsigned long*, unsigned char**);
    using Free = int (*)(void*);
    // libX11 is loaded with GLFW; the test looks its functions up rather than linking them.
    auto internAtom = reinterpret_cast<InternAtom>(dlsym(RTLD_DEFAULT, "XInternAtom"));
    auto getProperty = reinterpret_cast<GetProperty>(dlsym(RTLD_DEFAULT, "XGetWindowProperty"));
    auto xfree = reinterpret_cast<Free>(dlsym(RTLD_DEFAULT, "XFree"));
    std::vector<int> sizes;
    if (!internAtom || !getProperty || !xfree) return sizes;
    _XDisplay* display = glfwGetX11Display();
    XAtom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const XAtom anyType = 0;
    if (getProperty(display, glfwGetX11Window(window), internAtom(display, "_NET_WM_ICON", 0), 0,
                    1L << 20, 0, anyType, &type, &format, &count, &after, &data) != 0 ||
        !data)
        return sizes;
    const long* values = reinterpret_cast<const long*>(data);
    for (unsigned long i = 0; i + 1 < count;) {
        sizes.push_back(int(values[i]));
        sizes.push_back(int(values[i + 1]));
        i += 2 + static_cast<unsigned long>(values[i] * values[i + 1]);
    }
    xfree(data);
    return sizes;
}

void settle() {
    for (int i = 0; i < 20; ++i) glfwWaitEventsTimeout(0.01);
}

}  // namespace

TEST(ViewerWindowX11, InitAppliesTheSettingsAndRealEventsFollowTheRestoreRules) {
    korvel_test::XvfbServer server;
    if (server.display().empty()) GTEST_SKIP() << "Xvfb is not available";
    server.exportDisplay();
    ASSERT_TRUE(glfwInit());
    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    GLFWwindow* glfw = glfwCreateWindow(320, 240, "x", nullptr, nullptr);
    ASSERT_NE(glfw, nullptr);
    {
        HeadlessGui gui;
        TestWindow w("x11.ini");
        hl::String path;
        ASSERT_TRUE(w.iniPath(path, false));
        // A saved, not maximised window at (150, 160), 640 x 480.
        const std::string text =
            "[WindowData][Test Viewer]\nhavePrefs=1\nmaximized=0\nwindowPos=150 160\n"
            "windowSize=640 480\nfontScaleMain=1.000000\n";
        FILE* f = hl::fs::Fopen(path, "wb");
        ASSERT_NE(f, nullptr);
        hl::fs::Fwrite(text.data(), 1, text.size(), f);
        hl::fs::Fclose(f);

        w.installCallbacks(glfw, nullptr);
        w.init();
        settle();
        EXPECT_FALSE(w.maximized);
        EXPECT_EQ(glfwGetWindowAttrib(glfw, GLFW_MAXIMIZED), GLFW_FALSE);
        int x = 0, y = 0, width = 0, height = 0;
        glfwGetWindowPos(glfw, &x, &y);
        glfwGetWindowSize(glfw, &width, &height);
        EXPECT_EQ(x, 150);
        EXPECT_EQ(y, 160);
        EXPECT_EQ(width, 640);
        EXPECT_EQ(height, 480);
        EXPECT_EQ(iconSizes(glfw), (std::vector<int>{16, 16, 24, 24, 32, 32, 48, 48, 64, 64}));

        // Real events: a move to x = 0 keeps the restore position, a normal one sets it.
        glfwSetWindowPos(glfw, 0, 90);
        settle();
        EXPECT_EQ(w.pos, (hl::korvel_gui::Short2{0, 90}));
        EXPECT_EQ(w.restorePos, (hl::korvel_gui::Short2{150, 160}));
        glfwSetWindowPos(glfw, 210, 220);
        settle();
        EXPECT_EQ(w.restorePos, (hl::korvel_gui::Short2{210, 220}));
        glfwSetWindowSize(glfw, 500, 400);
        settle();
        EXPECT_EQ(w.size, (hl::korvel_gui::Short2{500, 400}));
        EXPECT_EQ(w.restoreSize, (hl::korvel_gui::Short2{500, 400}));
        // Maximised (as the window manager reports it), a resize leaves the restore size.
        w.handleMaximize(1);
        glfwSetWindowSize(glfw, 700, 500);
        settle();
        EXPECT_EQ(w.size, (hl::korvel_gui::Short2{700, 500}));
        EXPECT_EQ(w.restoreSize, (hl::korvel_gui::Short2{500, 400}));
        EXPECT_FALSE(w.moves.empty());
        hl::fs::Fremove(path);
    }
    glfwDestroyWindow(glfw);
    glfwTerminate();
}
