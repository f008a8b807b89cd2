#pragma once

#include <imgui.h>

#include <string>
#include <vector>

#include "korvel_cli/viewer/window.h"

// A viewer window with the split layout of the applications and plain panel windows.
class TestWindow : public hl::korvel_gui::Window {
public:
    explicit TestWindow(std::string iniName) : Window(nullptr), ini(std::move(iniName)) {}

    hl::String title() override { return "Test Viewer"; }
    hl::String iniFileName() override { return ini.c_str(); }
    void readIniLine(const char* line) override { unknownLines.push_back(line); }
    void writeIniLines(ImGuiTextBuffer* buf) override {
        for (const std::string& line : extraLines) buf->appendf("%s\n", line.c_str());
    }
    void onMove(int x, int y) override { moves.push_back({x, y}); }
    void onResize(int w, int h) override { resizes.push_back({w, h}); }
    void drawStatusBar() override { ImGui::TextUnformatted("status"); }
    void drawToolbar() override { ImGui::Button("tool"); }
    // Nodes on the left (0.2), Node Editor on the right (0.25 of the rest), Console at the
    // bottom (0.2 of the centre), Viewport and then Histogram in the centre.
    void buildDockLayout(hl::korvel_gui::DockLayout& layout) override {
        using Dir = hl::korvel_gui::DockLayout::Dir;
        ++layoutsBuilt;
        int rest = 0, centre = 0, middle = 0;
        const int left = layout.split(layout.root(), Dir::Left, 0.2f, &rest);
        const int right = layout.split(rest, Dir::Right, 0.25f, &centre);
        const int bottom = layout.split(centre, Dir::Down, 0.2f, &middle);
        layout.dockWindow("Node Editor", right);
        layout.dockWindow("Nodes", left);
        layout.dockWindow("Console", bottom);
        layout.dockWindow("Viewport", middle);
        layout.dockWindow("Histogram", middle);
    }
    void drawPanels() override {
        for (const char* t : {"Console", "Nodes", "Node Editor", "Histogram", "Viewport"}) {
            ImGui::Begin(t);
            ImGui::TextUnformatted(t);
            ImGui::End();
        }
    }

    std::string ini;
    std::vector<std::string> unknownLines;
    std::vector<std::string> extraLines;
    std::vector<std::pair<int, int>> moves, resizes;
    int layoutsBuilt = 0;
};
