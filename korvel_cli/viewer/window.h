#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <atomic>
#include <cstdint>

#include "hl/args.h"
#include "hl/string.h"
#include "hl/string_vector.h"
#include "korvel_cli/viewer/app_ctx.h"
#include "korvel_cli/viewer/dock_layout.h"

struct GLFWwindow;

namespace hl::korvel_gui {

/// A position or a size as the settings file keeps it: 16 bits each.
struct Short2 {
    int16_t x = 0;
    int16_t y = 0;
    bool operator==(const Short2&) const = default;
};

/// The base of the viewer applications: owns their context, keeps the window's geometry and
/// font scale in the GUI library's settings file (section "WindowData"), follows the GLFW
/// window's events and lays out every frame: a main menu bar with a right-aligned tool bar, a
/// status bar along the bottom edge, a full-size host window behind the panels, the panels.
/// Everything runs on the thread that drives the window.
class Window {
public:
    using FrameFn = void (*)(GLFWwindow*);

    explicit Window(hl::Args* args);
    virtual ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    /// The GLFW window's title and the name of the settings section.
    virtual hl::String title() = 0;
    /// The settings file's name inside `configDir`.
    virtual hl::String iniFileName() = 0;
    /// A line of the settings section that the window does not know.
    virtual void readIniLine(const char* line) { (void)line; }
    /// Appends the application's lines after the window's own.
    virtual void writeIniLines(ImGuiTextBuffer* buf) { (void)buf; }
    virtual void onIconify(bool iconified) { (void)iconified; }
    virtual void onMaximize(bool maximized) { (void)maximized; }
    virtual void onMove(int x, int y) { (void)x, (void)y; }
    virtual void onResize(int w, int h) { (void)w, (void)h; }
    virtual void onFramebufferResize(int w, int h) { (void)w, (void)h; }
    virtual void onContentScale(float x, float y) { (void)x, (void)y; }
    virtual void onDrop(hl::StringVector paths) { (void)paths; }
    /// Once, right before the frame loop.
    virtual void onStart() {}
    virtual void drawMenuBar() {}
    virtual void drawToolbar() {}
    virtual void drawStatusBar() {}
    /// Once per process on the first frame without saved preferences: the default layout.
    virtual void buildDockLayout(DockLayout& layout) { (void)layout; }
    virtual void drawPanels() {}

    /// Binds the GLFW window (may be null: no window events, GUI only) and the back end's
    /// frame function, and registers the settings section with the current GUI context.
    void installCallbacks(GLFWwindow* window, FrameFn frame);
    /// Style and fonts, the settings file, the window's title, geometry and icons.
    void init();
    /// The settings file's path; false without a usable configuration folder or, with
    /// `mustExist`, when the file does not exist.
    bool iniPath(hl::String& path, bool mustExist);
    /// Applies the stored font scale, then `onStart`.
    void start();
    /// One frame's layout, between the GUI's new frame and its render.
    void frame();
    /// Writes the settings file (no file is written without a configuration folder).
    void saveState();

    // The GLFW events, also for callers that have no GLFW window.
    void handleIconify(int iconified);
    void handleMaximize(int maximized);
    void handlePosition(int x, int y);
    void handleSize(int w, int h);
    void handleFramebufferSize(int w, int h);
    void handleContentScale(float x, float y);
    void handleDrop(int count, const char** paths);

    // The "WindowData" section.
    static void* settingsReadOpen(ImGuiContext*, ImGuiSettingsHandler* handler, const char* name);
    static void settingsReadLine(ImGuiContext*, ImGuiSettingsHandler* handler, void* entry,
                                 const char* line);
    static void settingsWriteAll(ImGuiContext* ctx, ImGuiSettingsHandler* handler,
                                 ImGuiTextBuffer* buf);

    /// Set until the first frame without saved preferences has built the default layout.
    static std::atomic<bool> defaultLayoutPending;

    float clearColor[4] = {0.01f, 0.01f, 0.01f, 1.0f};
    float topBarHeight = 0;
    float statusBarHeight = 0;
    ImGuiSettingsHandler settingsHandler;
    AppCtx ctx;
    hl::Args* args = nullptr;
    hl::String configDir;
    bool configDirOk = false;
    GLFWwindow* glfwWindow = nullptr;
    FrameFn frameFn = nullptr;
    bool framesDrawn = false;
    bool iconified = false;
    bool maximized = true;
    bool havePrefs = false;
    Short2 pos{200, 200};
    Short2 size{1024, 720};
    float fontScaleMain = 1.0f;
    Short2 restorePos{200, 200};
    Short2 restoreSize{1024, 720};

private:
    void drawTopBar(float s);
    void drawStatusBarWindow(float s);
};

/// Asks for a dark title bar. On Linux the window manager draws the title bar: nothing to do.
void setDarkTitleBar(GLFWwindow* window);

}  // namespace hl::korvel_gui
