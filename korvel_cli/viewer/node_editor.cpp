/*
 * Draws the editor for one node per frame and writes edits straight to the scene through the SDK
 * handles. The node is the last one of the lock history, or else the first selected one; the
 * header and then the input rows receive it by reference and may replace it, and `draw` records
 * the replacement in the history at the end. Number edits made during a mouse press are gathered
 * in one undo group. That group's state is shared by all editors, so any of them, or the window,
 * can close it on release.
 */
#include "korvel_cli/viewer/node_editor.h"

#include <imgui_internal.h>

#include <cfloat>
#include <cmath>
#include <cstring>

#include "hl/log.h"
#include "korvel_cli/viewer/fonts.h"
#include "korvel_cli/viewer/widgets.h"
#include "korvel_sdk/input.h"

namespace hl::korvel_gui {

namespace ks = hl::korvel_sdk;
using ks::AttrType;

namespace {

const char* const kBackIcon = "\xef\x82\xa8";      // U+F0A8
const char* const kNextIcon = "\xef\x82\xa9";      // U+F0A9
const char* const kLockedIcon = "\xef\x80\xa3";    // U+F023
const char* const kUnlockedIcon = "\xef\x82\x9c";  // U+F09C

constexpr int kNameCapacity = 1024;

// The context whose scene holds the open drag group.
AppCtx* g_dragGroupCtx = nullptr;

// A node link of a row: locked, the editor moves to it; otherwise the context selects it.
void followLink(AppCtx* ctx, ks::Node& node, const ks::Node& target, bool locked) {
    // Assigning to `node` changes the variable in `draw`, which then adds the target to the lock
    // history. Unlocked and without a context, a click does nothing.
    if (locked)
        node = target;
    else if (ctx)
        ctx->select(target);
}

// Remembers the context because the close may come from another editor or from the window, neither
// of which passes one. A null context opens no group and leaves the flag clear.
void openDragGroup(AppCtx* ctx) {
    if (!ctx) return;
    ctx->engine.scene().pushUndoGroup();
    g_dragGroupCtx = ctx;
    NodeEditor::dragGroupOpen = true;
    hl::logInfo("mouse pressed");
}

// Pops the group from the scene that opened it, then clears the flag, so that further calls in the
// same frame find nothing to close.
void closeDragGroup() {
    if (g_dragGroupCtx) g_dragGroupCtx->engine.scene().popUndoGroup("", "");
    g_dragGroupCtx = nullptr;
    NodeEditor::dragGroupOpen = false;
    hl::logInfo("mouse released");
}

// A name field filling its cell: every edit renames the node; the id shows as a tooltip
// when it differs from the display name.
void nameField(ks::Node& node) {
    // Zero-filled and one byte longer than the most that is copied, so the text is always
    // terminated.
    char buf[kNameCapacity + 1] = {};
    const hl::String name = node.displayName();
    std::memcpy(buf, name.buf(), std::min<size_t>(size_t(name.len()), kNameCapacity));
    ImGui::SetNextItemWidth(-FLT_MIN);
    if (ImGui::InputText("##name", buf, sizeof(buf))) node.setDisplayName(buf);
    const hl::String id = node.id();
    // Reads the display name again, since the field may have renamed the node just above.
    if (ImGui::IsItemHovered() && id != node.displayName()) ImGui::SetTooltip("%s", id.buf());
}

// Runs on every frame for each unconnected row, but draws its menus only while that row's popup is
// open. Each candidate node is a submenu and each fitting output an item in it.
void connectPopup(AppCtx* ctx, const ks::Node& node, ks::Input& input) {
    const float s = ImGui::GetIO().FontGlobalScale;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(10 * s, 6 * s));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8 * s, 8 * s));
    ImGui::PushStyleVar(ImGuiStyleVar_PopupBorderSize, 1.5f * s);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 1.5f * s);
    ImGui::PushStyleVar(ImGuiStyleVar_PopupRounding, 2.5f * s);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 2.5f * s);
    ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(1, 1, 1, 0.075f));
    // Has to be the same text, at the same level of the ID stack, as the one `drawInputs` gives to
    // `OpenPopup`; otherwise the popup never shows.
    const hl::String popupId = input.path() + "popup";
    if (ImGui::BeginPopup(popupId.buf())) {
        for (const ConnectCandidate& c : connectCandidates(ctx, node, input)) {
            nodeIcon(c.node, 22, true);
            // Two nodes may share a display name, so the menu's identity comes from the node id.
            pushId(c.node.id());
            if (ImGui::BeginMenu(c.node.displayName().buf())) {
                for (const ks::Output& out : c.outputs) {
                    pushId(out.path());
                    if (ImGui::MenuItem(out.label("auto").buf())) input |= out;
                    ImGui::PopID();
                }
                ImGui::EndMenu();
            }
            ImGui::PopID();
        }
        ImGui::EndPopup();
    }
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(6);
}

// On a press, the first row drawn opens the undo group; later rows find the flag set and only
// check for the release.
void numberRow(AppCtx* ctx, ks::Input& input, float windowWidth) {
    double min = 0, max = 0, softMin = 0, softMax = 0;
    // A missing limit becomes 0. With neither limit both are 0, and `DragFloat` applies no bounds
    // when the minimum is not below the maximum.
    if (!input->minValue(min)) min = 0;
    if (!input->maxValue(max)) max = 0;
    if (!input->softMinValue(softMin)) softMin = 0;
    if (!input->softMaxValue(softMax)) softMax = 0;
    // The field works in single precision, so the value is written back only after an edit; merely
    // showing a row does not round the stored number.
    float value = float(input.asReal(true, nullptr));
    const hl::String format = dragFormat(int(input.precision()), input.units());
    pushId(input.path() + "##1");
    if (ImGui::DragFloat("", &value, dragSpeed(softMin, softMax, input.step(), windowWidth),
                         float(min), float(max), format.buf()))
        input.setReal(double(value));
    ImGui::PopID();
    // The mouse, not the field: one group per press anywhere while a number row is shown.
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && ImGui::IsMouseDown(ImGuiMouseButton_Left) &&
        !NodeEditor::dragGroupOpen)
        openDragGroup(ctx);
    else
        NodeEditor::closeDragGroupOnRelease();
}

}  // namespace

hl::String NodeEditor::lastReportedName;
bool NodeEditor::dragGroupOpen = false;

bool outputFeedsInput(AttrType output, AttrType input) {
    return hl::korvel_sdk::connectionTypesMatch(output, input);
}

// The result is itself a printf format, hence the doubled percent signs. Precision 2 with units
// "%" gives "%.2f %%", which shows 5 as "5.00 %".
hl::String dragFormat(int precision, const hl::String& units) {
    const hl::String literal = units.replace(hl::String("%"), hl::String("%%"));
    return hl::String::format("%%.%df %s", precision, literal.buf());
}

// For a soft range of 0 to 10, step 0.1 and width 400, the speed starts at 1 and is halved to
// 0.015625, where a drag across the window covers 6.25; one halving less would cover 12.5, more
// than the range.
float dragSpeed(double softMin, double softMax, double step, float width) {
    const double d = std::fabs(softMax - softMin);
    double speed = std::max(0.1 * d, step);
    // Without a usable range or start the doubling below would never end.
    if (!std::isfinite(d) || d == 0 || !std::isfinite(speed) || speed <= 0)
        return step > 0 && std::isfinite(step) ? float(step) : 1.0f;
    // With no positive width the product could never reach the range, so the starting speed is
    // returned as it is.
    if (width > 0) {
        while (double(width) * speed < d) speed *= 2;
        while (double(width) * speed >= d) speed /= 2;
    }
    return float(speed);
}

// Compares each node with the whole list so far, so the cost grows with the square of the number
// of nodes that fit.
std::vector<ConnectCandidate> connectCandidates(AppCtx* ctx, const ks::Node& editing,
                                                const ks::Input& input) {
    std::vector<ConnectCandidate> list;
    if (!ctx) return list;
    const AttrType type = input.type();
    for (const ks::Node& n : ctx->nodes()) {
        // Keeps the node from being offered as its own source.
        if (n == editing) continue;
        bool listed = false;
        for (const ConnectCandidate& c : list) listed = listed || c.node == n;
        if (listed) continue;
        ConnectCandidate c{n, {}};
        for (const ks::Output& out : n.outputs())
            if (outputFeedsInput(out.type(), type)) c.outputs.push_back(out);
        if (!c.outputs.empty()) list.push_back(std::move(c));
    }
    return list;
}

NodeEditor::NodeEditor(hl::String i, hl::String t, AppCtx* c) : Panel(i, t, c) {}

// Compares contexts, not editors: any editor of the context that opened the group closes it, and
// an editor of another context leaves it alone.
NodeEditor::~NodeEditor() {
    // A group left open would swallow every later edit of the scene.
    if (dragGroupOpen && g_dragGroupCtx == ctx) closeDragGroup();
}

int NodeEditor::pushStyle() {
    const float s = ImGui::GetIO().FontGlobalScale;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(4 * s, 4 * s));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(3 * s, 3 * s));
    return 2;
}

// Static and callable outside a frame's drawing, so it checks for a GUI context before asking for
// the mouse state.
void NodeEditor::closeDragGroupOnRelease() {
    if (dragGroupOpen && ImGui::GetCurrentContext() &&
        ImGui::IsMouseReleased(ImGuiMouseButton_Left))
        closeDragGroup();
}

void NodeEditor::draw() {
    const float s = ImGui::GetIO().FontGlobalScale;
    closeDragGroupOnRelease();
    // Done once per editor, and not for the one whose id is "nodeEditor". At scale 1 with the
    // mouse at (500, 300), the window spans x from 300 to 700 and its top is at 280, so the
    // pointer lies near the middle of its upper edge.
    if (placeAtMouse && id != "nodeEditor") {
        placeAtMouse = false;
        const ImVec2 mouse = ImGui::GetIO().MousePos;
        ImGui::SetWindowSize(ImVec2(400 * s, 600 * s));
        ImGui::SetWindowPos(ImVec2(mouse.x - 200 * s, mouse.y - 20 * s));
    }

    ks::Node node;
    bool locked = false;
    // A null last entry does not count as locked; the selection is used instead.
    if (!lockHistory.empty()) {
        node = lockHistory.back();
        locked = !node.isNull();
    }
    if (!locked) {
        const ks::NodeVector selected = ctx ? ctx->selectedNodes() : ks::NodeVector();
        if (selected.empty()) return;
        node = selected[0];
        const hl::String name = node.name();
        // Logs a change of selection once instead of on every frame.
        if (name != lastReportedName) {
            lastReportedName = name;
            hl::logInfo("selected %s", name.buf());
        }
    }

    // Comes before the rows so that a step back or a lock toggle already applies to the rows of
    // this frame.
    drawHeader(node, locked);
    if (node.isNull()) return;
    drawInputs(ctx, node, locked);
    // Following a link from A to B turns the history [A] into [A, B]. A step back has already
    // removed B and set `node` to A, so nothing is added again.
    if (!lockHistory.empty() && !(lockHistory.back() == node)) lockHistory.push_back(node);
}

void NodeEditor::drawHeader(ks::Node& node, bool& locked) {
    const float s = ImGui::GetIO().FontGlobalScale;
    // The lambda changes `locked` while the table is being drawn; the column count and the cells
    // must keep to the state at its start, five columns when locked and six when not.
    const bool wasLocked = locked;
    headedTable(node.id() + "outertable", wasLocked ? 5 : 6, [&] {
        ImGui::TableSetupColumn("icon", ImGuiTableColumnFlags_WidthFixed, 26 * s);
        ImGui::TableSetupColumn("name", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("spacer", ImGuiTableColumnFlags_WidthFixed, 2 * s);
        ImGui::TableSetupColumn("back", ImGuiTableColumnFlags_WidthFixed, 26 * s);
        if (!wasLocked) ImGui::TableSetupColumn("next", ImGuiTableColumnFlags_WidthFixed, 26 * s);
        ImGui::TableSetupColumn("lock", ImGuiTableColumnFlags_WidthFixed, 26 * s);

        ImGui::TableNextColumn();
        nodeIcon(node, int(26 * s - 2), true);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", node.label("auto").buf());
        ImGui::TableNextColumn();
        nameField(node);
        ImGui::TableNextColumn();

        const ImVec2 size(26 * s, 26 * s);
        ImGui::TableNextColumn();
        // Locked, it needs two entries, so that `pop_back` leaves one for `back` to return.
        const bool canBack = wasLocked ? lockHistory.size() > 1 : ctx && ctx->canGoBack();
        if (iconButton(kBackIcon, canBack, size)) {
            if (wasLocked) {
                lockHistory.pop_back();
                node = lockHistory.back();
            } else {
                ctx->goBack();
            }
        }
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("Back.");
        if (!wasLocked) {
            ImGui::TableNextColumn();
            if (iconButton(kNextIcon, ctx && ctx->canGoForward(), size)) ctx->goForward();
            if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
                ImGui::SetTooltip("Next.");
        }
        ImGui::TableNextColumn();
        bool lockOn = wasLocked;
        if (iconToggle(wasLocked ? kLockedIcon : kUnlockedIcon, &lockOn, !node.isNull(), size)) {
            // Locking starts a new history holding just this node; unlocking drops the history,
            // and the editor follows the selection again.
            lockHistory = lockOn ? ks::NodeVector{node} : ks::NodeVector();
            locked = lockOn;
        }
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("Lock the editor to this node.");
    });
}

// Static, so it can draw the rows without an editor instance; a caller that passes `locked` must
// look at `node` afterwards to see whether a link was followed.
void NodeEditor::drawInputs(AppCtx* ctx, ks::Node& node, bool locked) {
    const float s = ImGui::GetIO().FontGlobalScale;
    ImGui::PushFont(toolbarFont());
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(1 * s, 1 * s));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4 * s, 4 * s));
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(0, 1));
    const hl::String tableId = node.id() + "table";
    // A window that sizes itself to its content (the node list's pop-up) cannot measure a
    // scrolling table: there the table is as high as its rows.
    ImVec2 outerSize(0, 0);
    if (ImGui::GetCurrentWindow()->Flags & ImGuiWindowFlags_AlwaysAutoResize) {
        int rows = 0;
        // Counts with the same test that the row loop uses to skip inputs; the two must change
        // together or the height no longer fits the rows.
        for (const ks::Input& input : node.inputs()) rows += input.isReal() || input.isNode();
        // At least one row, because a height of 0 would ask for the remaining space. With an
        // 18-pixel font at scale 1 a row takes 26 + 2 + 1 = 29 pixels, so three rows give 87.
        outerSize.y = float(std::max(rows, 1)) * (ImGui::GetFrameHeight() + 2 + 1 * s);
    }
    if (ImGui::BeginTable(tableId.buf(), 3, ImGuiTableFlags_ScrollY, outerSize)) {
        const float width = ImGui::GetWindowWidth();
        ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed,
                                std::min(width / 2, 130.0f) * s);
        ImGui::TableSetupColumn("value", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("action", ImGuiTableColumnFlags_WidthFixed, 24 * s);
        // The rows read the node of this frame; a followed link shows from the next one.
        const ks::Node shown = node;
        for (ks::Input input : shown.inputs()) {
            if (!input.isReal() && !input.isNode()) continue;
            ImGui::TableNextRow();

            ImGui::TableNextColumn();
            const hl::String label = input.label("auto");
            alignRight(label, 12 * s);
            ImGui::SetNextItemWidth(124 * s);
            ImGui::LabelText("", "%s", label.buf());
            if (ImGui::IsItemHovered() && ctx) ctx->setStatus("%s", input.help("auto").buf());

            ImGui::TableNextColumn();
            ImGui::SetNextItemWidth(-FLT_MIN);
            // Read once, so that the value cell and the action cell of a row agree: a link with a
            // disconnect button, or a field with a connect button.
            const bool connected = input.connected();
            if (connected) {
                const ks::Output out = input.output();
                const ks::Node upstream = out.node();
                if (textLink(upstream.displayName() + " : " + out.label("auto")))
                    followLink(ctx, node, upstream, locked);
            } else if (input.isNode()) {
                const ks::Node target = input.asNode(false, nullptr);
                if (!target.isNull()) {
                    if (textLink(target.displayName())) followLink(ctx, node, target, locked);
                } else if (textLink("Select node") && ctx) {
                    ctx->setStatus("Browse node for %s", input.path().buf());
                }
            } else {
                numberRow(ctx, input, ImGui::GetWindowWidth());
            }

            ImGui::TableNextColumn();
            if (connected) {
                // The input's path tells the rows apart, and the suffix separates this button from
                // the row's other widgets.
                if (iconImageButton(input.path() + "##2", "x", int(14 * s))) input.disconnect();
            } else {
                // Drawn before the button that opens it, so a click shows the popup from the next
                // frame on.
                connectPopup(ctx, shown, input);
                if (iconImageButton(input.path() + "##3", "output-link", int(13 * s))) {
                    const hl::String popupId = input.path() + "popup";
                    ImGui::OpenPopup(popupId.buf());
                }
            }
        }
        ImGui::EndTable();
    }
    // The pops stand outside the table's condition because the pushes happen even when
    // `BeginTable` returns false.
    ImGui::PopStyleVar(3);
    ImGui::PopFont();
}

}  // namespace hl::korvel_gui
