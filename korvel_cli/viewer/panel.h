#pragma once

#include <imgui.h>

#include "hl/string.h"
#include "korvel_cli/viewer/app_ctx.h"

namespace hl::korvel_gui {

/// The base of the viewers' panels: a GUI window with a close button whose background can be
/// dragged to scroll, and whose open state lives in the window's settings section.
class Panel {
public:
    Panel(hl::String id, hl::String title, AppCtx* ctx);
    virtual ~Panel() = default;

    /// Pushes the panel's style variables around its window; returns how many it pushed.
    virtual int pushStyle();
    virtual void onStart() {}
    /// The panel's content, inside its window.
    virtual void draw() {}
    virtual bool hasBackgroundColor() { return false; }
    virtual ImVec4 backgroundColor() { return ImVec4(0, 0, 0, 0); }

    /// `onStart`, once, from the window's start.
    void start() { onStart(); }
    /// The panel's window, every frame; nothing while the panel is closed.
    void drawWindow();
    /// "<id>Open=<n>": any non-zero number opens the panel, 0 closes it.
    void readIniLine(const char* line);
    void writeIniLines(ImGuiTextBuffer* buf);

    ImGuiWindowFlags flags =
        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoCollapse;
    AppCtx* ctx = nullptr;
    hl::String id;
    hl::String title;
    bool open = true;

private:
    void dragToScroll();
};

}  // namespace hl::korvel_gui
