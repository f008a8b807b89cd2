#pragma once

#include "korvel_sdk/input.h"
#include "korvel_sdk/layout.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/scene.h"

class QGridLayout;
class QLabel;
class QLineEdit;
class QWidget;

namespace hl::gui {

class AppCtx;
class AttrUI;
class SeparatorUI;
class ISelectionObserver;
class SelectionHistory;

/// An editor that shows one node at a time, as the panel builder and the attribute rows see it.
/// Editors are QWidgets and are destroyed as such, never through this interface.
class INodeEditor {
public:
    /// Fills the header (icon, type label, name edit) from node().
    virtual void updateHeader() = 0;
    /// Drops the shown node: stops observing it and leaves an empty, hidden attribute panel.
    virtual void clear() = 0;
    /// Shows the current node again (refreshEditor).
    virtual void refresh() = 0;
    virtual QLabel* iconLabel() = 0;
    virtual QLabel* typeLabel() = 0;
    virtual QLineEdit* nameEdit() = 0;
    /// The attribute panel's grid; every group of the panel inserts itself there.
    virtual QGridLayout* attrsLayout() = 0;
    /// The shown node; empty when none.
    virtual hl::korvel_sdk::Node node() = 0;
    virtual hl::korvel_sdk::Scene scene() = 0;
    /// Not owned.
    virtual AppCtx* appCtx() = 0;
    /// The editor's own history; lives as long as the editor.
    virtual SelectionHistory* selectionHistory() = 0;
    /// Stops repainting while a caller rebuilds the editor; resumeUpdates undoes it.
    virtual void suspendUpdates() = 0;
    virtual void resumeUpdates() = 0;

    // The panel builder, shared by every editor: it reaches the editor only through the
    // operations above. A null parent builds rows that no group receives.

    /// The row for one input by its attribute type, added to the parent group; null for types
    /// that have no row.
    AttrUI* createAttrWidget(hl::korvel_sdk::Input input, QWidget* parent);
    /// Rows for one input and its elements or members, without a layout.
    void addInputWidgets(hl::korvel_sdk::Input input, QWidget* parent);
    /// Rows for one layout item and its children.
    void addLayoutWidgets(hl::korvel_sdk::Input input, hl::korvel_sdk::Node node,
                          hl::korvel_sdk::Layout item, QWidget* parent);
    SeparatorUI* addSeparator(QWidget* parent);
    /// Fills the editor's grid with the panel of the editor's node; the editor clears the
    /// previous panel first.
    void buildNodePanel();
    /// Shows the rows of the chosen solver's targets ("beautyPass").
    void showSolverInputs();
    /// Hides the false-colour row while the display shows the render ("settings").
    void showDisplayInputs();
    /// The header of the editor's node (icon, type label, name edit); what updateHeader shows.
    void fillHeader();
    /// The "Assign PBR textures" link of a principled or uber material, in row 0 of the grid.
    void addPbrLink(hl::korvel_sdk::Node material, QWidget* parent, QGridLayout* grid);
    /// Asks for one map file of a texture set and connects the set's file textures to the
    /// material as one undo step; a file of no set changes nothing and says so.
    static void assignPbrTextures(QWidget* parent, hl::korvel_sdk::Node material);

    // Rows of the shown panel that the builder records for the editor; not owned, null until
    // a panel holding them is built.
    AttrUI* targetLevelRow = nullptr;
    AttrUI* targetNoiseRow = nullptr;
    AttrUI* resumeRow = nullptr;
    AttrUI* saveKsiRow = nullptr;
    AttrUI* falseColorRow = nullptr;

protected:
    ~INodeEditor() = default;

private:
    void addSunHint(hl::korvel_sdk::Node sun, QWidget* group);
    /// A layout item of kind Input: arrays (capped node arrays), objects and plain inputs.
    void addLayoutInput(hl::korvel_sdk::Input input, hl::korvel_sdk::Node node,
                        hl::korvel_sdk::Layout item, QWidget* parent);
};

/// Shows the editor's node again: its id (or nothing when no node is shown) goes to the
/// observer's onSelectionChanged as a "refresh". The history records nothing.
void refreshEditor(INodeEditor& editor, ISelectionObserver& observer);

}  // namespace hl::gui
