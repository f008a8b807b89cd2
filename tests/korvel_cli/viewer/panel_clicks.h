#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include "headless_gui.h"

// Clicks and looks inside a panel window that headless frames draw.
class PanelClicks {
public:
    explicit PanelClicks(HeadlessGui& gui) : m_gui(gui) {}
    virtual ~PanelClicks() = default;

    /// One frame of the panel at (50, 50), 600 x 400.
    virtual void drawPanel() = 0;
    void frame() {
        m_gui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(50, 50));
            ImGui::SetNextWindowSize(ImVec2(600, 400));
            drawPanel();
        });
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    /// The middle of a cell of the table `tableId` in the window `windowName`.
    ImVec2 cell(const char* windowName, const char* tableId, int column) {
        ImGuiWindow* w = ImGui::FindWindowByName(windowName);
        if (!w) return ImVec2(-1, -1);
        ImGuiTable* t = ImGui::TableFindByID(ImHashStr(tableId, 0, w->ID));
        if (!t) return ImVec2(-1, -1);
        const ImGuiTableColumn& c = t->Columns[column];
        return ImVec2((c.MinX + c.MaxX) / 2, (t->OuterRect.Min.y + t->OuterRect.Max.y) / 2);
    }
    /// Hover, press and release at p.
    void click(ImVec2 p) {
        m_gui.mouseAt(p.x, p.y);
        frame();
        m_gui.mouseDown(true);
        frame();
        m_gui.mouseDown(false);
        frame();
    }
    /// Presses and releases a key of the GLFW key map.
    void key(int glfwKey) {
        m_gui.io().KeysDown[glfwKey] = true;
        frame();
        m_gui.io().KeysDown[glfwKey] = false;
        frame();
    }
    void type(const char* text) {
        m_gui.io().AddInputCharactersUTF8(text);
        frame();
    }

private:
    HeadlessGui& m_gui;
};
