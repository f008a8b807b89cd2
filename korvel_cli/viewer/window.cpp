/*
 * Connects a Window to its GLFW window and to Dear ImGui's settings file. GLFW events reach free
 * functions that find the Window through the user pointer and call its handle methods; these
 * update the stored state and then call the on... hooks of the derived class. Geometry and font
 * scale are read and written by the three static settings callbacks. The order matters:
 * installCallbacks registers the settings section, init then loads the file and applies the
 * geometry, and start applies the font scale that was read.
 */
#include "korvel_cli/viewer/window.h"

#include <GLFW/glfw3.h>

#include <cstdio>

#include "hl/fs.h"
#include "hl/path.h"
#include "korvel_cli/viewer/fonts.h"
#include "korvel_cli/viewer/window_icons.h"

namespace hl::korvel_gui {

std::atomic<bool> Window::defaultLayoutPending{true};

namespace {

constexpr const char* kSettingsType = "WindowData";

// A value from the settings file or from GLFW keeps its low 16 bits.
int16_t low16(int v) { return int16_t(uint16_t(unsigned(v) & 0xFFFFu)); }

// Null once the Window has been destroyed, which is why each callback tests the result before
// using it.
Window* windowOf(GLFWwindow* window) {
    return static_cast<Window*>(glfwGetWindowUserPointer(window));
}

void onGlfwIconify(GLFWwindow* w, int i) {
    if (Window* win = windowOf(w)) win->handleIconify(i);
}
void onGlfwMaximize(GLFWwindow* w, int m) {
    if (Window* win = windowOf(w)) win->handleMaximize(m);
}
void onGlfwPosition(GLFWwindow* w, int x, int y) {
    if (Window* win = windowOf(w)) win->handlePosition(x, y);
}
void onGlfwSize(GLFWwindow* w, int width, int height) {
    if (Window* win = windowOf(w)) win->handleSize(width, height);
}
void onGlfwFramebufferSize(GLFWwindow* w, int width, int height) {
    if (Window* win = windowOf(w)) win->handleFramebufferSize(width, height);
}
void onGlfwContentScale(GLFWwindow* w, float x, float y) {
    if (Window* win = windowOf(w)) win->handleContentScale(x, y);
}
void onGlfwDrop(GLFWwindow* w, int count, const char** paths) {
    if (Window* win = windowOf(w)) win->handleDrop(count, paths);
}

}  // namespace

Window::Window(hl::Args* a) : args(a) {
    settingsHandler.TypeName = kSettingsType;
    // ImGui finds the handler of a section by this hash, so it must be computed from the same
    // string that is written as the section's type.
    settingsHandler.TypeHash = ImHashStr(kSettingsType);
    settingsHandler.ReadOpenFn = &Window::settingsReadOpen;
    settingsHandler.ReadLineFn = &Window::settingsReadLine;
    settingsHandler.WriteAllFn = &Window::settingsWriteAll;
    // The handler holds this address and hands it back in the callbacks, so the object must not
    // move while it is registered.
    settingsHandler.UserData = this;
    configDirOk = hl::fs::getKorvelConfigDir(configDir, true);
}

Window::~Window() {
    // A context that outlives the window must not call back into it.
    if (ImGuiContext* g = ImGui::GetCurrentContext()) {
        // Only the current context is searched, so a context that is still alive and holds the
        // handler must be current here. One match is enough, as installCallbacks adds the handler
        // once per context.
        for (int i = 0; i < g->SettingsHandlers.Size; ++i)
            if (g->SettingsHandlers[i].UserData == this) {
                g->SettingsHandlers.erase(g->SettingsHandlers.Data + i);
                break;
            }
    }
    // The GLFW window, if bound, must still exist at this point. The comparison leaves it alone
    // when another Window has taken it over since.
    if (glfwWindow && windowOf(glfwWindow) == this) glfwSetWindowUserPointer(glfwWindow, nullptr);
}

// The GLFW part and the settings part are independent: a null window still registers the section,
// and without a GUI context only the window events are bound.
void Window::installCallbacks(GLFWwindow* window, FrameFn frame) {
    glfwWindow = window;
    frameFn = frame;
    if (window) {
        glfwSetWindowUserPointer(window, this);
        glfwSetWindowIconifyCallback(window, onGlfwIconify);
        glfwSetWindowMaximizeCallback(window, onGlfwMaximize);
        glfwSetWindowPosCallback(window, onGlfwPosition);
        glfwSetWindowSizeCallback(window, onGlfwSize);
        glfwSetFramebufferSizeCallback(window, onGlfwFramebufferSize);
        glfwSetWindowContentScaleCallback(window, onGlfwContentScale);
        glfwSetDropCallback(window, onGlfwDrop);
    }
    ImGuiContext* g = ImGui::GetCurrentContext();
    if (!g) return;
    // Once per context: a second binding must not read and write the section twice.
    for (ImGuiSettingsHandler& h : g->SettingsHandlers)
        if (h.TypeHash == settingsHandler.TypeHash && h.UserData == this) return;
    // The context stores a copy of the handler, so later changes to settingsHandler do not reach
    // it.
    g->SettingsHandlers.push_back(settingsHandler);
}

void Window::init() {
    loadFonts();
    ImGuiIO& io = ImGui::GetIO();
    // Turns off ImGui's own loading and timed saving; the file is loaded just below and written by
    // saveState.
    io.IniFilename = nullptr;
    hl::String path;
    if (iniPath(path, true))
        ImGui::LoadIniSettingsFromDisk(path.buf());
    else
        ImGui::GetCurrentContext()->SettingsLoaded = true;
    if (glfwWindow) {
        glfwSetWindowTitle(glfwWindow, title().buf());
        glfwSetWindowPos(glfwWindow, pos.x, pos.y);
        glfwSetWindowSize(glfwWindow, size.x, size.y);
        // Comes after position and size, so the window has a normal geometry to return to when it
        // is restored.
        if (maximized) glfwMaximizeWindow(glfwWindow);
    }
    setWindowIcons(glfwWindow);
}

// Without a configuration folder `path` is left untouched; with `mustExist` it is filled even when
// the result is false.
bool Window::iniPath(hl::String& path, bool mustExist) {
    if (!configDirOk) return false;
    hl::StringVector parts;
    parts.push_back(configDir);
    parts.push_back(iniFileName());
    path = hl::Path::join(parts);
    return !mustExist || hl::Path::isFile(path, true);
}

// Must follow init, which reads fontScaleMain from the file; otherwise the default of 1.0 is
// applied.
void Window::start() {
    if (ImGui::GetCurrentContext()) ImGui::GetIO().FontGlobalScale = fontScaleMain;
    onStart();
}

void Window::saveState() {
    hl::String path;
    if (!ImGui::GetCurrentContext() || !iniPath(path, false)) return;
    size_t size = 0;
    // Runs settingsWriteAll among the other handlers. The text belongs to ImGui and is valid until
    // its next save, so it is written out right away.
    const char* text = ImGui::SaveIniSettingsToMemory(&size);
    // A failed write keeps the old file.
    hl::fs::replaceFile(path, text, size, nullptr);
}

void Window::handleIconify(int i) {
    iconified = i == 1;
    onIconify(iconified);
}

void Window::handleMaximize(int m) {
    maximized = m == 1;
    onMaximize(maximized);
}

void Window::handlePosition(int x, int y) {
    pos = {low16(x), low16(y)};
    // Remembers only the geometry of a normal window, because this is what settingsWriteAll
    // stores. A position with a coordinate of 0 or less is not remembered, and the test uses the
    // full values, before they are cut to 16 bits.
    if (!iconified && !maximized && x > 0 && y > 0) restorePos = pos;
    // Drawn at once: the loop is blocked while the window manager moves the window.
    if (frameFn && framesDrawn) frameFn(glfwWindow);
    // The hook gets the full integers and runs after the redraw.
    onMove(x, y);
}

void Window::handleSize(int w, int h) {
    size = {low16(w), low16(h)};
    if (!iconified && !maximized && w > 0 && h > 0) restoreSize = size;
    // Redraws for the same reason as handlePosition, and likewise not before framesDrawn is set.
    if (frameFn && framesDrawn) frameFn(glfwWindow);
    onResize(w, h);
}

void Window::handleFramebufferSize(int w, int h) { onFramebufferResize(w, h); }

void Window::handleContentScale(float x, float y) { onContentScale(x, y); }

void Window::handleDrop(int count, const char** paths) {
    hl::StringVector list;
    for (int i = 0; i < count; ++i)
        if (paths && paths[i]) list.push_back(paths[i]);
    // Called even when the list is empty.
    onDrop(list);
}

// The pointer returned here comes back as `entry` for each line of the section. The section's name
// is not compared, so a section saved under another title is read as well.
void* Window::settingsReadOpen(ImGuiContext*, ImGuiSettingsHandler* handler, const char*) {
    return handler->UserData;
}

void Window::settingsReadLine(ImGuiContext*, ImGuiSettingsHandler*, void* entry,
                              const char* line) {
    Window* w = static_cast<Window*>(entry);
    if (!w || !line) return;
    int a = 0, b = 0;
    float f = 0;
    // Each test requires all its numbers to convert, so a line such as "windowPos=5" matches none
    // of them and goes to readIniLine. For havePrefs the presence of the key counts, not its
    // value.
    if (std::sscanf(line, "havePrefs=%i", &a) == 1) {
        w->havePrefs = true;
    } else if (std::sscanf(line, "maximized=%i", &a) == 1) {
        w->maximized = a != 0;
    } else if (std::sscanf(line, "windowPos=%i %i", &a, &b) == 2) {
        w->pos = {low16(a), low16(b)};
    } else if (std::sscanf(line, "windowSize=%i %i", &a, &b) == 2) {
        w->size = {low16(a), low16(b)};
    } else if (std::sscanf(line, "fontScaleMain=%f", &f) == 1) {
        // Keeps scales strictly between 0.1 and 10: 1.5 is taken, while 0, 12 or a NaN become 1.0,
        // so a damaged file cannot make the GUI unreadable.
        w->fontScaleMain = f > 0.1f && f < 10.0f ? f : 1.0f;
    } else {
        w->readIniLine(line);
    }
}

void Window::settingsWriteAll(ImGuiContext* ctx, ImGuiSettingsHandler* handler,
                              ImGuiTextBuffer* buf) {
    Window* w = static_cast<Window*>(handler->UserData);
    if (!w || !buf) return;
    buf->appendf("[%s][%s]\n", kSettingsType, w->title().buf());
    buf->appendf("havePrefs=1\n");
    buf->appendf("maximized=%i\n", int(w->maximized));
    // Uses the remembered normal geometry rather than pos and size, which would hold the maximized
    // values if the window is closed in that state.
    buf->appendf("windowPos=%d %d\n", w->restorePos.x, w->restorePos.y);
    buf->appendf("windowSize=%d %d\n", w->restoreSize.x, w->restoreSize.y);
    // Saves the scale in use at this moment, not fontScaleMain, so a change made while running is
    // kept.
    buf->appendf("fontScaleMain=%f\n", ctx ? double(ctx->IO.FontGlobalScale) : 1.0);
    w->writeIniLines(buf);
}

void setDarkTitleBar(GLFWwindow*) {}

}  // namespace hl::korvel_gui
