#pragma once

#include "hl/string.h"
#include "korvel_cli/viewer/panel.h"
#include "korvel_sdk/handle_vectors.h"
#include "korvel_sdk/node.h"

namespace hl::korvel_gui {

/// The panel that lists every node of the context: selection by click, Ctrl+click and
/// Shift+click, renaming in place, a filter over name, type and base types, the selection
/// history and a small pop-up editor per node.
class NodeList : public Panel {
public:
    static constexpr int kFilterCapacity = 1024;

    NodeList(hl::String id, hl::String title, AppCtx* ctx) : Panel(id, title, ctx) {}
    ~NodeList() override = default;

    int pushStyle() override;
    void draw() override;

    /// Rebuilds `filtered` from the filter text and the context's entries.
    void updateFiltered();
    /// The nodes of the rows shown: the filtered ones while a filter is set, else every entry's.
    hl::korvel_sdk::NodeVector rowNodes() const;

    char filterText[kFilterCapacity] = {};
    /// The nodes that matched the filter when its text last changed. Nodes, not entries: the
    /// context's entries move when the scene grows.
    hl::korvel_sdk::NodeVector filtered;
    /// The row of the last plain or Ctrl click, where a Shift+click range starts; -1 for none.
    int32_t anchorRow = -1;
    /// The nodes the pop-up editor has shown, the shown one last.
    hl::korvel_sdk::NodeVector popupHistory;
    /// The node whose name is being edited in place, if any.
    hl::korvel_sdk::Node renamingNode;

private:
    void drawHeader();
    bool drawRow(int row, const hl::korvel_sdk::NodeVector& rows);
    void drawPopupEditor(int row, const hl::korvel_sdk::Node& node);
    bool drawName(int row, const hl::korvel_sdk::NodeVector& rows, NodeEntry& entry);
    void drawRenameField(int row, const hl::korvel_sdk::NodeVector& rows, NodeEntry& entry);
    void endRename();
    NodeEntry* entryOf(const hl::korvel_sdk::Node& node);

    /// A click ended the last rename: the double click it begins starts nothing.
    bool clickEndedRename = false;
    bool blockDoubleClick = false;
};

}  // namespace hl::korvel_gui
