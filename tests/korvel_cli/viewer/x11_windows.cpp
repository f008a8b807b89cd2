/*
 * Finds X11 windows by title and acts on them from a test. The two waiting functions poll every
 * 100 ms until a steady-clock deadline, while the close request is tried once. Each attempt opens
 * its own connection to the display and closes it again, so nothing is kept between calls and a
 * server that is still starting just costs another try.
 */
#include "../../support/x11_windows.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <thread>

namespace korvel_test {

namespace {

// The first window below `root` (depth first) whose name is `title`, or 0.
::Window findByTitle(Display* d, ::Window root, const std::string& title) {
    char* name = nullptr;
    if (XFetchName(d, root, &name) && name) {
        const bool match = title == name;
        XFree(name);
        if (match) return root;
    }
    ::Window rootOut = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, root, &rootOut, &parent, &children, &count)) return 0;
    ::Window found = 0;
    // The search stops at the first match. The child list is freed afterwards, and it is null when
    // a window has no children.
    for (unsigned i = 0; i < count && !found; ++i) found = findByTitle(d, children[i], title);
    if (children) XFree(children);
    return found;
}

}  // namespace

bool waitForWindow(const std::string& display, const std::string& title, double seconds,
                   WindowRect* rect) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (Display* d = XOpenDisplay(display.c_str())) {
            const ::Window root = DefaultRootWindow(d);
            const ::Window w = findByTitle(d, root, title);
            XWindowAttributes a{};
            ::Window child = 0;
            int x = 0, y = 0;
            // A window can exist before it is shown, so it must be viewable too. Its own x and y
            // are relative to its parent, hence the translation of its corner to the root.
            const bool ok = w && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable &&
                            XTranslateCoordinates(d, w, root, 0, 0, &x, &y, &child);
            XCloseDisplay(d);
            if (ok) {
                if (rect) *rect = {x, y, a.width, a.height};
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

bool waitForDisplay(const std::string& display, int width, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (Display* d = XOpenDisplay(display.c_str())) {
            // Another server may already answer on this display; the width tells the expected
            // screen apart.
            const bool ours = DisplayWidth(d, DefaultScreen(d)) == width;
            XCloseDisplay(d);
            if (ours) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

bool sendCloseRequest(const std::string& display, const std::string& title) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return false;
    const ::Window w = findByTitle(d, DefaultRootWindow(d), title);
    if (w) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, w, False, NoEventMask, &e);
        XFlush(d);
    }
    XCloseDisplay(d);
    // True means that a window was found and the request sent, not that the window has closed.
    return w != 0;
}

}  // namespace korvel_test
