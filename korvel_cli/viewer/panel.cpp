#include "korvel_cli/viewer/panel.h"

#include <imgui_internal.h>

#include <cstdio>
#include <cstring>

namespace hl::korvel_gui {

Panel::Panel(hl::String i, hl::String t, AppCtx* c) : ctx(c), id(i), title(t) {}

int Panel::pushStyle() {
    const float s = ImGui::GetIO().FontGlobalScale;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(5 * s, 5 * s));
    return 2;
}

void Panel::drawWindow() {
    if (!open) return;
    const bool colored = hasBackgroundColor();
    if (colored) ImGui::PushStyleColor(ImGuiCol_ChildBg, backgroundColor());
    const int pushed = pushStyle();
    if (ImGui::Begin(title.buf(), &open, flags)) {
        draw();
        dragToScroll();
    }
    if (pushed > 0) ImGui::PopStyleVar(pushed);
    if (colored) ImGui::PopStyleColor();
    ImGui::End();
}

// Dragging the empty background scrolls the window. The held state of the previous frame
// lives in the window's state storage, so the first frame of a drag does not scroll.
void Panel::dragToScroll() {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const float dy = g.IO.MouseDelta.y;
    ImGuiStorage* storage = &window->StateStorage;
    const ImGuiID lastHeldId = window->GetID("##lastheldstate");
    const ImGuiID overlayId = window->GetID("##scrolldraggingoverlay");
    const bool lastHeld = storage->GetBool(lastHeldId, false);
    bool held = false;
    // The overlay's own drag keeps it active; any other active item (a slider) wins.
    if (g.ActiveId == 0 || g.ActiveId == overlayId) {
        // Below the title bar, so that the title bar still moves the window.
        const ImRect rect(ImVec2(window->Pos.x, window->Pos.y + window->TitleBarHeight()),
                          ImVec2(window->Pos.x + window->Size.x, window->Pos.y + window->Size.y));
        bool hovered = false;
        ImGui::ButtonBehavior(rect, overlayId, &hovered, &held, 0);
    }
    if (lastHeld && held && dy != 0) ImGui::SetScrollY(window, window->Scroll.y - dy);
    storage->SetBool(lastHeldId, held);
}

void Panel::readIniLine(const char* line) {
    // The key is matched as text: an identifier is never read as a format.
    const hl::String key = id + "Open=";
    int value = 0;
    if (line && std::strncmp(line, key.buf(), size_t(key.len())) == 0 &&
        std::sscanf(line + key.len(), "%i", &value) == 1)
        open = value != 0;
}

void Panel::writeIniLines(ImGuiTextBuffer* buf) {
    buf->appendf("%sOpen=%i\n", id.buf(), int(open));
}

}  // namespace hl::korvel_gui
