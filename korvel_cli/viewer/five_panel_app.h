#pragma once

#include <vector>

#include "korvel_cli/viewer/app_shared.h"
#include "korvel_cli/viewer/console.h"
#include "korvel_cli/viewer/node_editor.h"
#include "korvel_cli/viewer/node_list.h"
#include "korvel_cli/viewer/widgets.h"
#include "korvel_cli/viewer/window.h"

namespace hl::korvel_gui {

/// What KorvelEM and Shadebay share: the console, the node list "Nodes", the node editor, a
/// viewport and a histogram, their menus, tool bar, status bar, settings and default layout.
template <class ViewportPanel, class HistogramPanel>
class FivePanelApp : public Window {
public:
    explicit FivePanelApp(hl::Args* a)
        : Window(a),
          console("console", "Console", &ctx),
          nodeList("nodeList", "Nodes", &ctx),
          nodeEditor("nodeEditor", "Node Editor", &ctx),
          viewport("viewport", "Viewport", &ctx),
          histogram("histogram", "Histogram", &ctx),
          panels{&console, &nodeList, &nodeEditor, &histogram, &viewport} {}

    void readIniLine(const char* line) override { readPanelIniLine(panels, line, demoOpen); }
    void writeIniLines(ImGuiTextBuffer* buf) override { writePanelIniLines(panels, buf, demoOpen); }
    void onStart() override {
        for (Panel* p : panels) p->start();
    }
    void drawMenuBar() override { drawPanelMenuBar(fileMenu, menuOrder(), demoOpen); }
    void drawToolbar() override {
        for (Panel* p : menuOrder()) toggleButton(p->title, &p->open, ImVec2(0, 0));
        toggleButton("Demo", &demoOpen, ImVec2(0, 0));
    }
    void drawStatusBar() override { ImGui::Text("%s", ctx.status.buf()); }
    void buildDockLayout(DockLayout& layout) override {
        using Dir = DockLayout::Dir;
        DockLayout::PartId rest = -1, centre = -1, middle = -1;
        const DockLayout::PartId left = layout.split(layout.root(), Dir::Left, 0.2f, &rest);
        const DockLayout::PartId right = layout.split(rest, Dir::Right, 0.25f, &centre);
        const DockLayout::PartId bottom = layout.split(centre, Dir::Down, 0.2f, &middle);
        layout.dockWindow("Node Editor", right);
        layout.dockWindow("Nodes", left);
        layout.dockWindow("Console", bottom);
        layout.dockWindow("Viewport", middle);
        layout.dockWindow("Histogram", middle);
    }
    void drawPanels() override { drawPanelWindows(panels, demoOpen); }

    bool demoOpen = false;
    Console console;
    NodeList nodeList;
    NodeEditor nodeEditor;
    ViewportPanel viewport;
    HistogramPanel histogram;
    /// Start, draw and save order.
    std::vector<Panel*> panels;

private:
    std::vector<Panel*> menuOrder() {
        return {&nodeList, &nodeEditor, &console, &viewport, &histogram};
    }
    SampleFileMenu fileMenu;
};

}  // namespace hl::korvel_gui
