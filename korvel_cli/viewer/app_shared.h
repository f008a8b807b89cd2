#pragma once

#include <imgui.h>

#include <vector>

#include "hl/string.h"
#include "korvel_cli/viewer/panel.h"
#include "korvel_cli/viewer/window.h"

namespace hl::korvel_gui {

/// The start banner of the viewer applications: version, machine lines (GPU included), the
/// command line and a separator.
void printStartBanner(Window& window);

/// The sample File menu with its own sample values; "Recurse.." draws it inside itself.
class SampleFileMenu {
public:
    void draw();

private:
    bool enabled = true;
    float value = 0.5f;
    int combo = 0;
    bool someOption = true;
};

/// The Edit menu: shortcut texts only, no actions.
void drawEditMenu();

/// The panel applications' menu bar: File, Edit, and Panels with an item for each panel in
/// `menuOrder`, then "Demo".
void drawPanelMenuBar(SampleFileMenu& fileMenu, const std::vector<Panel*>& menuOrder,
                      bool& demoOpen);

/// Every panel's settings line, then "demoOpen".
void readPanelIniLine(const std::vector<Panel*>& panels, const char* line, bool& demoOpen);
void writePanelIniLines(const std::vector<Panel*>& panels, ImGuiTextBuffer* buf, bool demoOpen);

/// Each panel's window, then the demonstration window while `demoOpen` is set; then the drag's
/// undo group is checked once for the frame.
void drawPanelWindows(const std::vector<Panel*>& panels, bool& demoOpen);

namespace em {

/// A child region in the theme's empty-dock colour with the "font scale" drag.
void drawViewportFrame();

/// The KorvelEM viewport panel.
class Viewport : public Panel {
public:
    Viewport(hl::String id, hl::String title, AppCtx* ctx) : Panel(id, title, ctx) {}
    void draw() override { drawViewportFrame(); }
};

/// The KorvelEM histogram panel: one button.
class Histogram : public Panel {
public:
    Histogram(hl::String id, hl::String title, AppCtx* ctx) : Panel(id, title, ctx) {}
    void draw() override { ImGui::Button("hello histogram"); }
};

}  // namespace em

namespace sb {

/// The Shadebay viewport: a button above the "font scale" drag inside the panel's margins.
class Viewport : public Panel {
public:
    Viewport(hl::String id, hl::String title, AppCtx* ctx) : Panel(id, title, ctx) {}
    void draw() override;
};

using Histogram = em::Histogram;

}  // namespace sb

namespace tw {

/// The Toolwright viewport: drawn as KorvelEM's.
class Viewport : public Panel {
public:
    Viewport(hl::String id, hl::String title, AppCtx* ctx) : Panel(id, title, ctx) {}
    void draw() override { em::drawViewportFrame(); }
};

}  // namespace tw

}  // namespace hl::korvel_gui
