/*
 * Small Dear ImGui widgets for the viewer: icon and toggle buttons, icon images, tables, alignment
 * and links. Each call draws at once in the current window and reports the result for this frame,
 * so they belong between the GUI's new frame and its render. The style, font and identifier pushes
 * a widget makes for itself are popped before it returns. Icon textures come through the shared
 * lookups that setIconLookups installs; the other widgets need no setup of that kind.
 */
#include "korvel_cli/viewer/widgets.h"

#include <imgui_internal.h>

#include <algorithm>

#include "korvel_cli/viewer/fonts.h"
#include "korvel_cli/viewer/style.h"

namespace hl::korvel_gui {

namespace {

IconLookups g_lookups;

// The button size of (0, 0) lets ImGui fit the button to the glyph plus padding, so `size` acts
// only through the padding: 32 x 32 gives about 4.3 by 3.7 pixels on each side.
bool iconButtonStyled(const hl::String& label, bool enabled, ImVec2 size) {
    ImGui::PushFont(monoFont());
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 0.6f));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0.134f * size.x, 0.115f * size.y));
    if (!enabled) ImGui::BeginDisabled();
    const bool clicked = ImGui::Button(label.buf(), ImVec2(0, 0));
    if (!enabled) ImGui::EndDisabled();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(2);
    ImGui::PopFont();
    return clicked;
}

}  // namespace

// Replaces both function pointers together, so a lookup left null in `lookups` turns off the
// widgets that use it.
void setIconLookups(const IconLookups& lookups) { g_lookups = lookups; }

// ImGui restarts its hash at "###", so the identifier depends on the number and not on the visible
// text: a label that changes while the id stays 7 remains the same widget. Two labels with one id
// in the same scope collide. An id of 0 still gets the suffix.
hl::String labelWithId(const hl::String& label, int id) {
    return id < 0 ? label : label + "###" + hl::String::format(id);
}

// The caller must match this with ImGui::PopID.
void pushId(const hl::String& text) { ImGui::PushID(text.buf(), text.buf() + text.len()); }

bool iconButton(const hl::String& label, bool enabled, ImVec2 size) {
    return iconButtonStyled(label, enabled, size);
}

bool iconButtonId(const hl::String& label, int id, bool enabled, ImVec2 size) {
    return iconButton(labelWithId(label, id), enabled, size);
}

// A null `value` is allowed: the click is still reported and nothing is inverted.
bool iconToggle(const hl::String& label, bool* value, bool enabled, ImVec2 size) {
    const bool clicked = iconButton(label, enabled, size);
    if (clicked && value) *value = !*value;
    return clicked;
}

bool dimButton(const hl::String& label, bool enabled, ImVec2 size) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 0.6f));
    if (!enabled) ImGui::BeginDisabled();
    const bool clicked = ImGui::Button(label.buf(), size);
    if (!enabled) ImGui::EndDisabled();
    ImGui::PopStyleColor();
    return clicked;
}

bool toggleButton(const hl::String& label, bool* value, ImVec2 size) {
    const ImGuiStyle& style = ImGui::GetStyle();
    // Read before the button is drawn, so a click changes the colour from the next frame on.
    const bool on = value && *value;
    ImGui::PushStyleColor(ImGuiCol_Button,
                          style.Colors[on ? ImGuiCol_ButtonHovered : ImGuiCol_Button]);
    const bool clicked = ImGui::Button(label.buf(), size);
    ImGui::PopStyleColor();
    if (clicked && value) *value = !*value;
    ImGui::SameLine();
    return clicked;
}

bool iconImageButton(const hl::String& guiId, const hl::String& iconName, int size) {
    IconImage icon;
    // The tests run left to right, so a missing lookup is never called, and a lookup that succeeds
    // without a texture still counts as nothing found.
    if (!g_lookups.named || !g_lookups.named(iconName, size, icon) || !icon.texture) return false;
    const float s = ImGui::GetIO().FontGlobalScale;
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(1, 1, 1, 0));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(1, 1, 1, 0.1f));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(1, 1, 1, 0.2f));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(6 * s, 6 * s));
    // This library's image button takes its identifier from the identifier stack.
    pushId(guiId);
    // The icon is drawn at the size the lookup returned, not at the requested `size`. The -1 makes
    // ImGui use the frame padding pushed above, 9 pixels a side at a font scale of 1.5.
    const bool clicked =
        ImGui::ImageButton(icon.texture, ImVec2(float(icon.width), float(icon.height)),
                           ImVec2(0, 0), ImVec2(1, 1), -1, ImVec4(0, 0, 0, 0), ImVec4(1, 1, 1, 1));
    ImGui::PopID();
    ImGui::SameLine();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(3);
    return clicked;
}

bool nodeIcon(const hl::korvel_sdk::Node& node, int size, bool sameLine) {
    IconImage icon;
    if (!g_lookups.node || !g_lookups.node(node, size, icon) || !icon.texture) return false;
    ImGui::Image(icon.texture, ImVec2(float(icon.width), float(icon.height)), ImVec2(0, 0),
                 ImVec2(1, 1));
    // Reached only after an image was drawn; without an icon the cursor stays where it was.
    if (sameLine) ImGui::SameLine();
    return true;
}

void headedTable(const hl::String& id, int columns, const std::function<void()>& body) {
    const float s = ImGui::GetIO().FontGlobalScale;
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(0, 1));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4 * s, 2 * s));
    // ImGui requires at least one column, and EndTable may be called only when BeginTable returned
    // true. The style pops stay outside this block because the pushes happen in either case.
    if (columns > 0 && ImGui::BeginTable(id.buf(), columns, 0, ImVec2(0, 0))) {
        if (body) body();
        ImGui::EndTable();
    }
    ImGui::PopStyleVar(2);
}

float alignRight(const hl::String& text, float margin) {
    const float width = ImGui::CalcTextSize(text.buf(), text.buf() + text.len(), false).x;
    // With the cursor at 100, 300 available, a text width of 80 and a margin of 10, x becomes 310
    // and the text ends at 390, 10 before the edge at 400. With only 50 available the difference
    // is negative, and the cursor stays at 100.
    const float x = ImGui::GetCursorPosX() +
                    std::max(0.0f, ImGui::GetContentRegionAvail().x - width - margin);
    ImGui::SetCursorPosX(x);
    return x;
}

// Relative to the present position, so calling it in every frame keeps the window moving.
void shiftWindowX(float dx) {
    const ImVec2 pos = ImGui::GetWindowPos();
    ImGui::SetWindowPos(ImVec2(pos.x + dx, pos.y));
}

bool anyMouseDown() {
    return ImGui::IsMouseDown(ImGuiMouseButton_Left) || ImGui::IsMouseDown(ImGuiMouseButton_Right) ||
           ImGui::IsMouseDown(ImGuiMouseButton_Middle);
}

bool mouseInCell() {
    ImGuiTable* table = ImGui::GetCurrentTable();
    // The column is negative between the start of a row and its first cell, where there is no cell
    // to test.
    if (!table || table->CurrentColumn < 0) return false;
    const ImRect cell = ImGui::TableGetCellBgRect(table, table->CurrentColumn);
    const ImVec2 m = ImGui::GetIO().MousePos;
    // The right and bottom edges are excluded, so a pointer on a shared border counts for one cell
    // only.
    return m.x >= cell.Min.x && m.x < cell.Max.x && m.y >= cell.Min.y && m.y < cell.Max.y;
}

bool textLink(const hl::String& text) {
    ImGui::PushStyleColor(ImGuiCol_Text, themeColors().textLink);
    ImGui::TextUnformatted(text.buf(), text.buf() + text.len());
    ImGui::PopStyleColor();
    // Refers to the text just drawn, so no other item may come between them.
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) {
        const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
        ImGui::GetWindowDrawList()->AddLine(ImVec2(min.x, max.y - 1), ImVec2(max.x, max.y - 1),
                                            ImGui::GetColorU32(themeColors().textLink));
    }
    // True in the frame the button goes down, not on release.
    return hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left);
}

}  // namespace hl::korvel_gui
