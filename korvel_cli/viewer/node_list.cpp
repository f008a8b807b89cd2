/*
 * Draws the node list once per frame from top to bottom: header, then pruning of the filtered
 * nodes, then the rows in view. Rows are kept as nodes, and entryOf looks up the matching entry
 * again whenever its selection flag is needed. A row shows either its name or, while
 * `renamingNode` equals its node, a text field, so `renamingNode` alone decides which. Starting a
 * rename opens an undo group on the scene that stays open across frames, and each way of ending
 * the rename has to close it.
 */
#include "korvel_cli/viewer/node_list.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cstring>

#include "korvel_cli/viewer/node_editor.h"
#include "korvel_cli/viewer/widgets.h"

namespace hl::korvel_gui {

namespace ks = hl::korvel_sdk;

namespace {

const char* const kBackIcon = "\xef\x82\xa8";    // U+F0A8
const char* const kNextIcon = "\xef\x82\xa9";    // U+F0A9
const char* const kPencilIcon = "\xef\x81\x80";  // U+F040
constexpr int kNameCapacity = 1024;
constexpr int kKeyR = 'R';  // the GLFW key code of R

// Copies at most 1024 bytes into a zeroed buffer of 1025, so the last byte stays zero and the text
// is terminated. A name of 1500 bytes is cut to its first 1024.
void copyName(char (&buf)[kNameCapacity + 1], const hl::String& name) {
    std::memset(buf, 0, sizeof(buf));
    std::memcpy(buf, name.buf(), std::min<size_t>(size_t(name.len()), kNameCapacity));
}

// The `false` turns key repeat off, so a held key reports one press.
bool keyPressed(ImGuiKey key) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), false); }

// ImGui raises the completion event when Tab is pressed in the field. The handler leaves the text
// alone and only sets the caller's flag through UserData.
int reportTab(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag == ImGuiInputTextFlags_CallbackCompletion)
        *static_cast<bool*>(data->UserData) = true;
    return 0;
}

}  // namespace

// The count returned must equal the number of pushes, because Panel::drawWindow pops that many
// after the window's content.
int NodeList::pushStyle() {
    const float s = ImGui::GetIO().FontGlobalScale;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(4 * s, 4 * s));
    return 1;
}

// Starts from an empty list, so clearing the text or having no context leaves `filtered` empty. A
// node is added once even if several entries hold it; the check is a linear search over the
// matches so far.
void NodeList::updateFiltered() {
    filtered = ks::NodeVector();
    const hl::String text(filterText);
    if (text.isEmpty() || !ctx) return;
    for (const NodeEntry& entry : ctx->entries) {
        const ks::Node& n = entry.node;
        bool match = n.name().contains(text, true) || n.type().contains(text, true);
        for (const hl::String& base : n.bases()) match = match || base.contains(text, true);
        if (!match) continue;
        bool listed = false;
        for (const ks::Node& f : filtered) listed = listed || f == n;
        if (!listed) filtered.push_back(n);
    }
}

ks::NodeVector NodeList::rowNodes() const {
    if (filterText[0] != 0) return filtered;
    ks::NodeVector nodes;
    if (ctx)
        for (const NodeEntry& entry : ctx->entries) nodes.push_back(entry.node);
    return nodes;
}

// Linear search returning a pointer into the context's entries, or null if the node has no entry.
// The pointer is for use within the current row; it must not be kept, since the entries can move.
NodeEntry* NodeList::entryOf(const ks::Node& node) {
    if (!ctx) return nullptr;
    for (NodeEntry& entry : ctx->entries)
        if (entry.node == node) return &entry;
    return nullptr;
}

void NodeList::drawHeader() {
    const float s = ImGui::GetIO().FontGlobalScale;
    ImGui::TableSetupColumn("filter", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("spacer", ImGuiTableColumnFlags_WidthFixed, 2 * s);
    ImGui::TableSetupColumn("back", ImGuiTableColumnFlags_WidthFixed, 26 * s);
    ImGui::TableSetupColumn("next", ImGuiTableColumnFlags_WidthFixed, 26 * s);
    ImGui::TableNextColumn();
    ImGui::SetNextItemWidth(-FLT_MIN);
    // InputTextWithHint returns true only on a frame in which the text changed, so the filter is
    // not run again every frame.
    if (ImGui::InputTextWithHint("##filter", "filter", filterText, kFilterCapacity))
        updateFiltered();
    // Enters the spacer column and leaves it empty; the next call moves on to the back button.
    ImGui::TableNextColumn();
    const ImVec2 size(26 * s, 26 * s);
    ImGui::TableNextColumn();
    if (iconButton(kBackIcon, ctx && ctx->canGoBack(), size)) ctx->goBack();
    ImGui::TableNextColumn();
    if (iconButton(kNextIcon, ctx && ctx->canGoForward(), size)) ctx->goForward();
}

void NodeList::draw() {
    const float s = ImGui::GetIO().FontGlobalScale;
    headedTable("nodeeditoroutertable", 4, [&] { drawHeader(); });
    ImGui::PushStyleColor(ImGuiCol_Header, ImVec4(0.11f, 0.25f, 0.42f, 0.70f));
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, ImVec4(0.11f, 0.25f, 0.42f, 0.75f));
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, ImVec4(0.11f, 0.25f, 0.42f, 0.80f));
    // A filtered node that left the scene is no longer listed.
    if (filterText[0] != 0) {
        // Pruning only removes. A new node that matches the text enters `filtered` when
        // updateFiltered runs again. As `kept` is a subset in the same order, comparing the sizes
        // is enough to see a change.
        ks::NodeVector kept;
        for (const ks::Node& n : filtered)
            if (entryOf(n)) kept.push_back(n);
        if (kept.size() != filtered.size()) filtered = kept;
    }
    // Must come before the reset below: the second press of a double click is also a click, so
    // resetting first would lose the flag. The block therefore holds for just the frame of that
    // double click.
    blockDoubleClick = clickEndedRename && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) clickEndedRename = false;
    if (ImGui::BeginListBox("##Nodes", ImVec2(-0.1f, -0.1f))) {
        // One snapshot serves the whole frame, so the clipper's count, the row numbers and a Shift
        // range all refer to the same list.
        const ks::NodeVector rows = rowNodes();
        bool changed = false;
        ImGuiListClipper clipper;
        clipper.Begin(int(rows.size()));
        ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(0, 1 * s));
        if (ImGui::BeginTable("nodelistoutertable", 3, ImGuiTableFlags_BordersInnerV)) {
            ImGui::TableSetupColumn("icon", ImGuiTableColumnFlags_WidthFixed, 26 * s);
            ImGui::TableSetupColumn("edit", ImGuiTableColumnFlags_WidthFixed, 26 * s - 3 * s);
            ImGui::TableSetupColumn("name", ImGuiTableColumnFlags_WidthStretch);
            // The clipper yields only the rows in view. In the loop drawRow stands to the left of
            // `||`, so a row is still drawn after an earlier one has reported a change.
            while (clipper.Step())
                for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i)
                    changed = drawRow(i, rows) || changed;
            ImGui::EndTable();
        }
        clipper.End();
        // Recorded once after all rows, so a Shift+click that selects many rows makes a single
        // call.
        if (changed && ctx) ctx->recordSelection();
        ImGui::PopStyleVar();
        ImGui::EndListBox();
    }
    ImGui::PopStyleColor(3);
}

// Returns true only if the name was clicked; a row being renamed never reports a selection change.
// A node without an entry still takes up its table row, which keeps the later row numbers in step
// with `rows`.
bool NodeList::drawRow(int row, const ks::NodeVector& rows) {
    const float s = ImGui::GetIO().FontGlobalScale;
    const ks::Node node = rows[uint64_t(row)];
    NodeEntry* entry = entryOf(node);
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    if (!entry) return false;
    nodeIcon(node, int(22 * s), true);
    ImGui::TableNextColumn();
    drawPopupEditor(row, node);
    ImGui::TableNextColumn();
    shiftWindowX(4 * s);
    if (renamingNode == node) {
        drawRenameField(row, rows, *entry);
        return false;
    }
    return drawName(row, rows, *entry);
}

void NodeList::drawPopupEditor(int row, const ks::Node& node) {
    const float s = ImGui::GetIO().FontGlobalScale;
    // BeginPopup and OpenPopup below must get this same string in the same ID scope, or the button
    // would open nothing.
    const hl::String popupId = labelWithId(node.id(), row);
    const ImVec4 windowBg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(10 * s, 6 * s));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8 * s, 8 * s));
    ImGui::PushStyleVar(ImGuiStyleVar_PopupBorderSize, 1.5f * s);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 1.5f * s);
    ImGui::PushStyleVar(ImGuiStyleVar_PopupRounding, 2.5f * s);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 2.5f * s);
    ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(1, 1, 1, 0.075f));
    ImGui::PushStyleColor(ImGuiCol_PopupBg, windowBg);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, windowBg);
    // Equal minimum and maximum widths fix the popup at 340 scaled pixels while its height follows
    // the content.
    ImGui::SetNextWindowSizeConstraints(ImVec2(340 * s, 0), ImVec2(340 * s, FLT_MAX));
    if (ImGui::BeginPopup(popupId.buf())) {
        ks::Node shown = popupHistory.empty() ? node : popupHistory.back();
        const hl::String tableId = shown.id() + "table";
        // The input rows below take the same table id: the header keeps its own scope.
        ImGui::PushID("header");
        if (ImGui::BeginTable(tableId.buf(), 4)) {
            ImGui::TableSetupColumn("icon", ImGuiTableColumnFlags_WidthFixed, 26 * s);
            ImGui::TableSetupColumn("name", ImGuiTableColumnFlags_WidthStretch);
            ImGui::TableSetupColumn("spacer", ImGuiTableColumnFlags_WidthFixed, 2 * s);
            ImGui::TableSetupColumn("back", ImGuiTableColumnFlags_WidthFixed, 26 * s);
            ImGui::TableNextColumn();
            nodeIcon(shown, int(26 * s - 2), true);
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", shown.label("auto").buf());
            ImGui::TableNextColumn();
            char buf[kNameCapacity + 1];
            copyName(buf, shown.displayName());
            ImGui::SetNextItemWidth(-FLT_MIN);
            // The buffer is refilled from the node every frame, and each edit is written back at
            // once, without waiting for Enter.
            if (ImGui::InputText("##name", buf, sizeof(buf))) shown.setDisplayName(buf);
            if (ImGui::IsItemHovered() && shown.id() != shown.displayName())
                ImGui::SetTooltip("%s", shown.id().buf());
            ImGui::TableNextColumn();
            ImGui::TableNextColumn();
            // The last element is the node on show, so going back needs at least two. After the
            // pop one remains, which keeps back() valid.
            if (iconButton(kBackIcon, popupHistory.size() > 1, ImVec2(26 * s, 26 * s))) {
                popupHistory.pop_back();
                shown = popupHistory.back();
            }
            if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
                ImGui::SetTooltip("Back.");
            ImGui::EndTable();
        }
        ImGui::PopID();
        NodeEditor::drawInputs(ctx, shown, true);
        // After the back button `shown` equals the last element, so a difference here comes from
        // drawInputs. With a history of A and `shown` now B, the history becomes A, B, and the
        // next frame shows B with Back enabled.
        if (!popupHistory.empty() && !(popupHistory.back() == shown)) popupHistory.push_back(shown);
        ImGui::EndPopup();
    }
    // Three colours and six style variables were pushed above, whether or not the popup is open,
    // so they are popped outside the `if`.
    ImGui::PopStyleColor(3);
    ImGui::PopStyleVar(6);

    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(1 * s, 1 * s));
    shiftWindowX(1 * s);
    ImGui::PushItemFlag(ImGuiItemFlags_NoNav, true);
    if (iconButtonId(kPencilIcon, row, true, ImVec2(20 * s, 20 * s))) {
        // One history serves all rows, so it is restarted with this row's node. BeginPopup has
        // already run for this row, so the popup appears on the next frame.
        popupHistory = ks::NodeVector{node};
        ImGui::OpenPopup(popupId.buf());
    }
    ImGui::PopItemFlag();
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Show popup editor.");
    ImGui::PopStyleVar();
}

bool NodeList::drawName(int row, const ks::NodeVector& rows, NodeEntry& entry) {
    const ks::Node node = entry.node;
    // The node's id scopes the Selectable, so two rows with the same display name do not share an
    // ImGui ID.
    pushId(node.id());
    const hl::String shownName = node.displayName();
    // Selectable itself flips `entry.selected` when clicked, and SelectOnClick makes it react to
    // the press, not the release. The code below starts from that flipped value, which is all a
    // Ctrl+click needs.
    const bool clicked =
        ImGui::Selectable(shownName.buf(), &entry.selected, ImGuiSelectableFlags_SelectOnClick);
    ImGui::PopID();
    const bool hovered = ImGui::IsItemHovered();
    if (clicked) {
        const ImGuiIO& io = ImGui::GetIO();
        if (io.KeyShift) {
            if (anchorRow >= 0) {
                // Within the rows listed now, whatever the list was when the anchor was set.
                const int last = int(rows.size());
                // `hi` is exclusive. With anchor 1 and a click on row 4, rows 1 to 3 are set here
                // and row 4 was flipped by the Selectable. With anchor 8, a click on row 2 and
                // only 5 rows left, the range is 2 to 5, so rows 2, 3 and 4 are set.
                const int lo = std::clamp(std::min(anchorRow, row), 0, last);
                const int hi = std::clamp(std::max(anchorRow, row), 0, last);
                for (int r = lo; r < hi; ++r)
                    if (NodeEntry* e = entryOf(rows[uint64_t(r)])) e->selected = true;
            }
        } else {
            if (!io.KeyCtrl) {
                // Clearing also drops the clicked entry, and the Selectable may have just switched
                // it off, so it is set again afterwards.
                ctx->clearSelection(false);
                entry.selected = true;
            }
            anchorRow = row;
        }
    }
    if (hovered && node.id() != node.displayName()) ImGui::SetTooltip("ID: %s", node.name().buf());
    const ImGuiIO& io = ImGui::GetIO();
    const bool doubleClick =
        ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left) && !blockDoubleClick;
    // Only one rename runs at a time, and both the double click and Ctrl+R act on the row under
    // the mouse.
    if (renamingNode.isNull() && hovered &&
        (doubleClick || (io.KeyCtrl && ImGui::IsKeyPressed(kKeyR, false)))) {
        renamingNode = node;
        // Matched by the pop in endRename or in the Tab branch of drawRenameField; the name edits
        // of the following frames fall between the two.
        ctx->engine.scene().pushUndoGroup();
        ImGui::SetKeyboardFocusHere();
    }
    return clicked;
}

void NodeList::endRename() {
    renamingNode = ks::Node();
    ctx->engine.scene().popUndoGroup("", "");
}

void NodeList::drawRenameField(int row, const ks::NodeVector& rows, NodeEntry& entry) {
    const float s = ImGui::GetIO().FontGlobalScale;
    ks::Node node = entry.node;
    char buf[kNameCapacity + 1];
    copyName(buf, node.displayName());
    bool tab = false;
    const bool escape = keyPressed(ImGuiKey_Escape);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 1 * s));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0.07f, 0.07f, 0.07f, 1.0f));
    // Takes the field out of ImGui's own Tab order, since Tab is handled here through the
    // callback.
    ImGui::PushItemFlag(ImGuiItemFlags_NoTabStop, true);
    pushId(node.id());
    ImGui::SetNextItemWidth(-FLT_MIN);
    const bool edited =
        ImGui::InputText("", buf, sizeof(buf),
                         ImGuiInputTextFlags_AutoSelectAll | ImGuiInputTextFlags_CallbackCompletion,
                         reportTab, &tab);
    ImGui::PopID();
    ImGui::PopItemFlag();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    // Escape makes the field restore the text it started with; the rename keeps the edits.
    if (edited && !escape) node.setDisplayName(buf);
    const bool hovered = ImGui::IsItemHovered();
    const bool active = ImGui::IsItemActive();
    // Tab closes this node's undo group and opens another for the next row. With 3 rows, Tab on
    // row 1 moves to row 2, and Tab on row 2 ends the rename because 3 is not below 3.
    if (tab) {
        entry.selected = false;
        ctx->engine.scene().popUndoGroup("", "");
        if (row + 1 < int(rows.size())) {
            renamingNode = rows[uint64_t(row + 1)];
            ctx->engine.scene().pushUndoGroup();
        } else {
            renamingNode = ks::Node();
        }
    } else if (keyPressed(ImGuiKey_Enter) || escape) {
        // Edits were already written as they were typed, so Enter has nothing left to store and
        // only closes the rename.
        endRename();
    } else if (anyMouseDown() && !hovered) {
        endRename();
        // draw() has already reset the flag for this press, so the value set here lasts until the
        // next one.
        clickEndedRename = true;
    } else if (!active) {
        // Offset -1 means the item just submitted, so a field that is not active yet, as on its
        // first frame, gets the keyboard focus.
        ImGui::SetKeyboardFocusHere(-1);
    }
}

}  // namespace hl::korvel_gui
