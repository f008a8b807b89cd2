#pragma once

#include <memory>
#include <vector>

#include "korvel_cli/viewer/app_shared.h"
#include "korvel_cli/viewer/console.h"
#include "korvel_cli/viewer/hierarchy.h"
#include "korvel_cli/viewer/node_editor.h"
#include "korvel_cli/viewer/node_list.h"
#include "korvel_cli/viewer/window.h"

namespace hl::korvel_gui::tw {

/// The tool viewer over the preview scene: console, node list, hierarchy, node editor and
/// viewport, undo, redo and selection history in the tool bar, and any number of further node
/// editors opened from it.
class Toolwright : public Window {
public:
    /// Prints the start banner, loads the preview scene and prints the status of two test
    /// icon renderings on standard output.
    explicit Toolwright(hl::Args* args);

    hl::String title() override { return "Korvel Toolwright"; }
    hl::String iniFileName() override { return "toolwright.ini"; }
    void readIniLine(const char* line) override { readPanelIniLine(panels, line, demoOpen); }
    void writeIniLines(ImGuiTextBuffer* buf) override { writePanelIniLines(panels, buf, demoOpen); }
    void onStart() override;
    void drawMenuBar() override;
    void drawToolbar() override;
    void drawStatusBar() override;
    void buildDockLayout(DockLayout& layout) override;
    void drawPanels() override;

    /// A new numbered node editor, started; it opens under the mouse.
    NodeEditor& addNodeEditor();

    bool demoOpen = false;
    Console console;
    NodeList nodeList;
    Hierarchy hierarchy;
    NodeEditor nodeEditor;
    Viewport viewport;
    /// Start, draw and save order; the extra editors are not saved.
    std::vector<Panel*> panels;
    std::vector<std::unique_ptr<NodeEditor>> extraEditors;

private:
    std::vector<Panel*> menuOrder() {
        return {&nodeList, &hierarchy, &nodeEditor, &console, &viewport};
    }
    SampleFileMenu fileMenu;
};

}  // namespace hl::korvel_gui::tw
