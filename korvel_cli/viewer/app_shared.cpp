#include "korvel_cli/viewer/app_shared.h"

#include <cstdio>

#include "hl/hw.h"
#include "hl/log.h"
#include "hl/os.h"
#include "hl/string_vector.h"
#include "hl/time.h"
#include "korvel_cli/viewer/icon_cache.h"
#include "korvel_cli/viewer/node_editor.h"
#include "korvel_cli/viewer/start_report.h"
#include "korvel_cli/viewer/style.h"
#include "korvel_sdk/vulkan_info.h"

namespace hl::korvel_gui {

namespace ks = hl::korvel_sdk;

void printStartBanner(Window& window) {
    logStartBanner(window.configDir, window.args ? window.args->rawArguments() : hl::String());
    hl::logSeparator();
}

void SampleFileMenu::draw() {
    ImGui::MenuItem("New");
    ImGui::MenuItem("Open", "Ctrl+O");
    if (ImGui::BeginMenu("Open Recent")) {
        ImGui::MenuItem("fish_hat.c");
        ImGui::MenuItem("fish_hat.inl");
        ImGui::MenuItem("fish_hat.h");
        if (ImGui::BeginMenu("More..")) {
            ImGui::MenuItem("Hello");
            ImGui::MenuItem("Sailor");
            if (ImGui::BeginMenu("Recurse..")) {
                draw();
                ImGui::EndMenu();
            }
            ImGui::EndMenu();
        }
        ImGui::EndMenu();
    }
    ImGui::MenuItem("Save", "Ctrl+S");
    ImGui::MenuItem("Save As..");
    ImGui::Separator();
    if (ImGui::BeginMenu("Options")) {
        ImGui::MenuItem("Enabled", "", &enabled);
        ImGui::BeginChild("child", ImVec2(0, 60), true);
        for (int i = 0; i < 10; ++i) ImGui::Text("Scrolling Text %d", i);
        ImGui::EndChild();
        ImGui::SliderFloat("Value", &value, 0.0f, 1.0f, "%.3f");
        ImGui::InputFloat("Input", &value, 0.1f, 0.0f, "%.3f");
        const char* items[] = {"Yes", "No", "Maybe"};
        ImGui::Combo("Combo", &combo, items, IM_ARRAYSIZE(items));
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("Colors")) {
        const float size = ImGui::GetTextLineHeight();
        for (int i = 0; i < ImGuiCol_COUNT; ++i) {
            const ImVec2 p = ImGui::GetCursorScreenPos();
            ImGui::GetWindowDrawList()->AddRectFilled(p, ImVec2(p.x + size, p.y + size),
                                                      ImGui::GetColorU32(ImGuiCol(i)));
            ImGui::Dummy(ImVec2(size, size));
            ImGui::SameLine();
            ImGui::MenuItem(ImGui::GetStyleColorName(ImGuiCol(i)));
        }
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("Options")) {
        ImGui::Checkbox("SomeOption", &someOption);
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("Disabled", false)) ImGui::EndMenu();
    ImGui::MenuItem("Checked", nullptr, true);
    ImGui::MenuItem("Quit", "Alt+F4");
}

void drawEditMenu() {
    ImGui::MenuItem("Undo", "CTRL+Z");
    ImGui::MenuItem("Redo", "CTRL+Y", false, false);
    ImGui::Separator();
    ImGui::MenuItem("Cut", "CTRL+X");
    ImGui::MenuItem("Copy", "CTRL+C");
    ImGui::MenuItem("Paste", "CTRL+V");
}

void drawPanelMenuBar(SampleFileMenu& fileMenu, const std::vector<Panel*>& menuOrder,
                      bool& demoOpen) {
    if (ImGui::BeginMenu("File")) {
        fileMenu.draw();
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("Edit")) {
        drawEditMenu();
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("Panels")) {
        for (Panel* p : menuOrder) ImGui::MenuItem(p->title.buf(), nullptr, &p->open);
        ImGui::MenuItem("Demo", nullptr, &demoOpen);
        ImGui::EndMenu();
    }
}

void readPanelIniLine(const std::vector<Panel*>& panels, const char* line, bool& demoOpen) {
    for (Panel* p : panels) p->readIniLine(line);
    int value = 0;
    if (line && std::sscanf(line, "demoOpen=%i", &value) == 1) demoOpen = value != 0;
}

void writePanelIniLines(const std::vector<Panel*>& panels, ImGuiTextBuffer* buf, bool demoOpen) {
    for (Panel* p : panels) p->writeIniLines(buf);
    buf->appendf("demoOpen=%i\n", int(demoOpen));
}

void drawPanelWindows(const std::vector<Panel*>& panels, bool& demoOpen) {
    for (Panel* p : panels) p->drawWindow();
    if (demoOpen) ImGui::ShowDemoWindow(&demoOpen);
    NodeEditor::closeDragGroupOnRelease();
}

namespace em {

void drawViewportFrame() {
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, themeColors().dockingEmptyBg);
    if (ImGui::BeginChild("viewportFrame", ImVec2(0, 0), false, 0)) {
        if (ImGui::DragFloat("font scale", &ImGui::GetIO().FontGlobalScale, 0.01f, 0.0f, 4.0f,
                             "%.3f"))
            iconCacheDirty = true;
    }
    ImGui::EndChild();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(3);
}

}  // namespace em

namespace sb {

void Viewport::draw() {
    static const ImGuiID frameId = ImGuiID(hl::String("viewportFrame").hash() & 0xFFFFFFFFu);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, themeColors().dockingEmptyBg);
    if (ImGui::BeginChild(frameId, ImVec2(0, 0), false, 0)) {
        ImGui::Button("hello viewport");
        if (ImGui::DragFloat("font scale", &ImGui::GetIO().FontGlobalScale, 0.01f, 0.0f, 4.0f,
                             "%.3f"))
            iconCacheDirty = true;
    }
    ImGui::EndChild();
    ImGui::PopStyleColor();
}

}  // namespace sb

}  // namespace hl::korvel_gui
