// The frame layout of a viewer window: top bar, status bar, host window, default layout,
// panels. Every size is given at scale 1 and multiplied by the font scale s.
#include <memory>

#include "korvel_cli/viewer/fonts.h"
#include "korvel_cli/viewer/window.h"

namespace hl::korvel_gui {

namespace {

constexpr ImGuiWindowFlags kStatusBarFlags = ImGuiWindowFlags_NoTitleBar |
                                             ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                             ImGuiWindowFlags_NoScrollbar |
                                             ImGuiWindowFlags_NoSavedSettings;
constexpr ImGuiWindowFlags kHostFlags =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_MenuBar |
    ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNavFocus;

}  // namespace

void Window::drawTopBar(float s) {
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 8 * s));
    if (ImGui::BeginMainMenuBar()) {
        topBarHeight = 10 * s + ImGui::GetCurrentWindow()->MenuBarHeight();

        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(10 * s, 6 * s));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8 * s, 8 * s));
        ImGui::PushStyleVar(ImGuiStyleVar_PopupBorderSize, 1.5f * s);
        ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 1.5f * s);
        ImGui::PushStyleVar(ImGuiStyleVar_PopupRounding, 2.5f * s);
        ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 2.5f * s);
        ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(1, 1, 1, 0.075f));
        drawMenuBar();
        ImGui::PopStyleColor();
        ImGui::PopStyleVar(6);

        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2 * s, 0));
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(6 * s, 7 * s));
        if (ImGui::BeginTable("toolbarTable", 2, ImGuiTableFlags_SizingFixedFit)) {
            ImGui::PushFont(toolbarFont());
            // The stretching first column pushes the tool bar to the bar's right end.
            ImGui::TableSetupColumn("toolbarStretch", ImGuiTableColumnFlags_WidthStretch);
            ImGui::TableSetupColumn("toolbarContent", ImGuiTableColumnFlags_WidthFixed);
            ImGui::TableNextColumn();
            ImGui::TableNextColumn();
            drawToolbar();
            ImGui::EndTable();
            ImGui::PopFont();
        }
        ImGui::EndMainMenuBar();
        ImGui::PopStyleVar(2);
    }
    ImGui::PopStyleVar(2);
}

void Window::drawStatusBarWindow(float s) {
    statusBarHeight = 28 * s;
    const ImGuiViewport* v = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(v->Pos.x, v->Pos.y + v->Size.y - statusBarHeight));
    ImGui::SetNextWindowSize(ImVec2(v->Size.x, statusBarHeight));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(10 * s, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(8 * s, 0));
    // This library raises every window to its minimum size (32), more than the bar at s = 1.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(0, 0));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImGui::GetStyle().Colors[ImGuiCol_MenuBarBg]);
    if (ImGui::Begin("STATUSBAR", nullptr, kStatusBarFlags)) {
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() +
                             0.5f * (statusBarHeight - ImGui::CalcTextSize("dummy").y));
        if (ImGui::BeginTable("STATUSBARTABLE", 1)) {
            ImGui::TableNextColumn();
            drawStatusBar();
            ImGui::EndTable();
        }
    }
    ImGui::End();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(6);
}

void Window::frame() {
    const float s = ImGui::GetIO().FontGlobalScale;
    drawTopBar(s);
    drawStatusBarWindow(s);

    // The host lies behind every panel; its empty menu strip sits under the top bar.
    const ImGuiViewport* v = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(v->Pos.x, v->Pos.y + topBarHeight - statusBarHeight));
    ImGui::SetNextWindowSize(ImVec2(v->Size.x, v->Size.y - topBarHeight + s));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin("MainDockSpace", nullptr, kHostFlags);
    ImGui::PopStyleVar(3);

    // The default layout of free panel windows, once per process and only without saved
    // preferences: the content rectangle below the host's menu strip and above the status bar.
    std::unique_ptr<DockLayout> layout;
    if (!havePrefs && defaultLayoutPending.exchange(false)) {
        const ImVec2 top = ImGui::GetCursorScreenPos();
        const float bottom = v->Pos.y + v->Size.y - statusBarHeight;
        layout = std::make_unique<DockLayout>(ImVec2(v->Pos.x, top.y),
                                              ImVec2(v->Size.x, bottom - top.y));
        buildDockLayout(*layout);
        layout->place();
    }
    ImGui::End();

    drawPanels();
    if (layout) layout->raise();
}

}  // namespace hl::korvel_gui
