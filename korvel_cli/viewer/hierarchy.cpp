/*
 * Draws the panel in two parts, a header table and below it a list box that takes the remaining
 * space. An edit of the filter field recomputes `filtered` at once, so the list changes with the
 * text rather than on each frame. The back and forward buttons act on the context's own history;
 * the panel stores no position of its own.
 */
#include "korvel_cli/viewer/hierarchy.h"

#include <imgui_internal.h>

#include "korvel_cli/viewer/widgets.h"

namespace hl::korvel_gui {

namespace {

const char* const kBackIcon = "\xef\x82\xa8";     // U+F0A8
const char* const kForwardIcon = "\xef\x82\xa9";  // U+F0A9

}  // namespace

int Hierarchy::pushStyle() {
    const float s = ImGui::GetIO().FontGlobalScale;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(4 * s, 4 * s));
    return 1;
}

// An empty filter or a null context leaves the list empty, not full.
void Hierarchy::updateFiltered() {
    filtered.clear();
    const hl::String text(filterText);
    if (text.isEmpty() || !ctx) return;
    for (const NodeEntry& entry : ctx->entries) {
        if (entry.node.name().contains(text, true) || entry.node.type().contains(text, true)) {
            filtered.push_back(entry);
            // Skips the base types, which would otherwise add the same entry again.
            continue;
        }
        for (const hl::String& base : entry.node.bases())
            if (base.contains(text, true)) filtered.push_back(entry);
    }
}

void Hierarchy::drawToolbar() {
    const float s = ImGui::GetIO().FontGlobalScale;
    ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 2 * s);
    ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 26 * s);
    ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 26 * s);
    ImGui::TableNextColumn();
    ImGui::SetNextItemWidth(-FLT_MIN);
    if (ImGui::InputTextWithHint("", "filter", filterText, kFilterCapacity)) updateFiltered();

    const ImVec2 size(26 * s, 26 * s);
    // Called twice in a row to step over the 2-pixel spacer column.
    ImGui::TableNextColumn();
    ImGui::TableNextColumn();
    if (iconButton(kBackIcon, ctx && ctx->canGoBack(), size)) ctx->goBack();
    ImGui::TableNextColumn();
    if (iconButton(kForwardIcon, ctx && ctx->canGoForward(), size)) ctx->goForward();
}

void Hierarchy::draw() {
    headedTable("heirarchytable", 4, [&] { drawToolbar(); });
    const ImVec4 grab = ImGui::GetStyle().Colors[ImGuiCol_SliderGrab];
    ImGui::PushStyleColor(ImGuiCol_Header, grab);
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, grab);
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, grab);
    // The small negative sizes stretch the box to the right and bottom edges of the window.
    if (ImGui::BeginListBox("##Hierarchy", ImVec2(-0.1f, -0.1f))) ImGui::EndListBox();
    ImGui::PopStyleColor(3);
}

}  // namespace hl::korvel_gui
