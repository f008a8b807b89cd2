#pragma once

// Top-level windows of an X server, found by title, and the close request a window manager
// sends when the user clicks a window's close box (WM_DELETE_WINDOW). Xlib stays inside the
// .cpp: its macros clash with GoogleTest's names.
#include <string>

namespace korvel_test {

struct WindowRect {
    int x = 0, y = 0, width = 0, height = 0;
};

/// Waits up to `seconds` for a window titled `title` on `display`; its rectangle on the
/// screen. False when none appears.
bool waitForWindow(const std::string& display, const std::string& title, double seconds,
                   WindowRect* rect);
/// Waits up to `seconds` until a client can connect to `display` and finds a screen `width`
/// pixels wide there (a server of another test that holds the same number has another width).
bool waitForDisplay(const std::string& display, int width, double seconds);
/// Sends the window titled `title` its close request; false when there is no such window.
bool sendCloseRequest(const std::string& display, const std::string& title);

}  // namespace korvel_test
