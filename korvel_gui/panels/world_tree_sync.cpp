// Keeping the world tree in step with its scene: full rebuilds that remember expanded and
// selected rows by key, and in-place patches for single edits.

#include <QHeaderView>

#include "korvel_gui/panels/world_tree.h"
#include "korvel_gui/panels/world_tree_model.h"
#include "korvel_gui/windows/icons.h"
#include "korvel_gui/windows/widget_helpers.h"

namespace hl::gui {

using hl::korvel_sdk::Input;
using hl::korvel_sdk::Node;

namespace {

QString toQString(const hl::String& s) { return QString::fromUtf8(s.buf()); }

// remember() stores under this hash and setScene() looks it up, so both must go through here.
uint64_t keyHash(const QString& key) { return hl::String::hash(key.toUtf8().constData()); }

}  // namespace

// Replaces the model instead of updating it. Indexes die with the old model, so selection and
// expansion are carried over by item path. With reset both memories are dropped, and the first row
// and its direct children are opened.
void WorldTree::setScene(hl::korvel_sdk::Scene scene, bool reset) {
    HideWhileBusy hide(this);
    SuspendUpdates suspend(this);
    QStringList saved = selectionModel() && m_model ? collectSelectedPaths() : QStringList();
    if (reset) {
        m_expanded.clear();
        saved.clear();
    }
    TreeModel* previous = m_model;
    // Fetched before setModel(), which installs a new selection model and leaves the old one to
    // the caller. Both old objects are deleted only once the view has let go of them.
    QItemSelectionModel* previousSelection = selectionModel();
    m_model = new TreeModel(scene, m_combineLeaves, m_filter, this);
    setModel(m_model);
    delete previousSelection;
    delete previous;
    ++m_builds;

    // The sections come from the model's columns, so this follows setModel(). Column 0 takes the
    // width left by the fixed columns, 26 + 26 + 26 + 28 = 106 pixels; the last section must not
    // stretch as well.
    QHeaderView* head = header();
    head->hide();
    head->setMinimumSectionSize(20);
    head->setStretchLastSection(false);
    head->setSectionResizeMode(0, QHeaderView::Stretch);
    const int widths[] = {26, 26, 26, 28};
    for (int c = 1; c <= 4; ++c) {
        head->setSectionResizeMode(c, QHeaderView::Fixed);
        head->resizeSection(c, widths[c - 1]);
    }
    setAllColumnsShowFocus(true);

    const QModelIndex first = m_model->index(0, 0);
    if (first.isValid()) {
        QModelIndexList all;
        m_model->collectIndexes(all, first);
        for (const QModelIndex& index : all) {
            // Without a reset, a row opens if its path was last remembered as expanded; a path
            // with no entry stays closed.
            if (reset) {
                if (index.parent() == first) expand(index);
            } else if (const auto* entry = m_expanded.find(keyHash(m_model->itemFor(index)->path()));
                       entry && entry->value) {
                expand(index);
            }
        }
        expand(first);
    }
    if (!saved.isEmpty() && selectionModel()) restoreSelectedPaths(saved);

    // Unsubscribing first keeps the observer registered once when the same scene is set again, as
    // setFilter() and onEndEventGroup() do.
    if (!m_scene.isNull()) m_scene.unsubscribe(&m_observer);
    m_scene = scene;
    if (!m_scene.isNull()) m_scene.subscribe(&m_observer);
}

// The model takes the filter in its constructor, hence the rebuild. Rows missing from the filtered
// tree keep their entry in m_expanded, but their selection is lost, as it is saved from the
// current rows only.
void WorldTree::setFilter(const QString& text) {
    m_filter = text;
    setScene(m_scene, false);
}

// Collapsing stores false and does not erase the entry, so setScene() tests the value as well as
// the pointer.
void WorldTree::remember(const QModelIndex& index, bool expanded) {
    if (m_model && index.isValid()) m_expanded[keyHash(m_model->itemFor(index)->path())] = expanded;
}

QStringList WorldTree::collectSelectedPaths() const {
    QStringList paths;
    if (!m_model || !selectionModel()) return paths;
    QModelIndexList all;
    m_model->collectIndexes(all, m_model->index(0, 0));
    for (const QModelIndex& index : all)
        if (selectionModel()->isRowSelected(index.row(), index.parent()))
            paths.append(m_model->itemFor(index)->path());
    return paths;
}

// Adds to the current selection in one call, so the view gets one change and not one per row.
// Paths with no row in the model are skipped, and Rows widens each match to all columns.
void WorldTree::restoreSelectedPaths(const QStringList& paths) {
    if (!m_model || !selectionModel()) return;
    QModelIndexList all;
    m_model->collectIndexes(all, m_model->index(0, 0));
    QItemSelection selection;
    for (const QModelIndex& index : all)
        if (paths.contains(m_model->itemFor(index)->path())) selection.select(index, index);
    if (!selection.isEmpty())
        selectionModel()->select(selection, QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void WorldTree::onBeginEventGroup() { m_inEventGroup = true; }

// The inner block ends the guards before the group is closed. The flag is still set during the
// rebuild, so single edits reported meanwhile are not patched in as well.
void WorldTree::onEndEventGroup() {
    {
        HideWhileBusy hide(this);
        SuspendUpdates suspend(this);
        m_suppressSelection = true;
        setScene(m_scene, false);
        m_suppressSelection = false;
    }
    m_inEventGroup = false;
}

void WorldTree::onNodeRemoved(Node node) {
    if (!m_inEventGroup) removeNodeRows(node);
}

// One node can have several rows. Persistent indexes follow the removals: with matches at rows 2
// and 5 of one parent, removing row 2 turns the second into row 4. A match inside an already
// removed branch becomes invalid and is skipped.
void WorldTree::removeNodeRows(const Node& node) {
    if (!m_model) return;
    for (const QPersistentModelIndex& index : findIndexes(node)) {
        if (!index.isValid()) continue;
        if (index.column() != 0) {
            // Shown only as a combined leaf: its group stays, without it.
            m_model->itemFor(index)->setNode(nodeOf(index), m_combineLeaves);
            continue;
        }
        m_model->removeRow(index.row(), index.parent());
    }
}

void WorldTree::onObservedInputChanged(Input input) {
    if (!m_inEventGroup && isTreeInput(input)) onInputChanged(input);
}

bool WorldTree::isTreeInput(const Input& input) const {
    if (input.isNull()) return false;
    const hl::String name = input.name();
    if (name == "name" || name == "visibility" || name == "material" || name == "renderFlags")
        return true;
    // An element of the child list is known by its parent input, whatever its own name is.
    const Input parent = input.parent();
    if (!parent.isNull() && parent.name() == "children") return true;
    // A world input counts only on the scene's state node; onInputChanged() answers it with a full
    // rebuild.
    if (name != "world") return false;
    const Node node = input.node();
    return !node.isNull() && node == node.scene(false).state(false);
}

void WorldTree::updateLinkCells(const Node& node, int column, const char* input,
                                const char* none, const char* noneIcon) {
    const Node linked = node.input(input).asNode();
    for (const QPersistentModelIndex& index : findIndexes(node)) {
        // A match outside column 0 lies in another node's row, whose link cells must not take this
        // node's values.
        if (!index.isValid() || index.column() != 0) continue;
        TreeItem* item = m_model->itemFor(index);
        item->setCell(column, Qt::UserRole, linked.isNull() ? QString() : toQString(linked.id()));
        item->setCell(column, Qt::ToolTipRole,
                      linked.isNull() ? QString::fromUtf8(none) : toQString(linked.displayName()));
        item->setCell(column, Qt::DecorationRole,
                      linked.isNull() ? iconForName(noneIcon) : iconForNode(linked));
    }
}

void WorldTree::onInputChanged(const Input& input) {
    if (!m_model) return;
    const hl::String name = input.name();
    // The rebuild replaces all rows, so nothing else is patched. repaint() stands after the block
    // because Qt ignores it while a widget's updates are disabled.
    if (name == "world") {
        {
            SuspendUpdates suspend(this);
            setScene(m_scene, false);
        }
        repaint();
        return;
    }
    HideWhileBusy hide(this);
    SuspendUpdates suspend(this);
    const Node node = input.node();
    // A node shown only as a combined leaf: its group's row is filled again.
    const auto refillLeafRows = [&]() {
        bool any = false;
        for (const QPersistentModelIndex& index : findIndexes(node)) {
            if (!index.isValid() || index.column() == 0) continue;
            m_model->itemFor(index)->setNode(nodeOf(index), m_combineLeaves);
            any = true;
        }
        return any;
    };
    if (name == "name") {
        if (refillLeafRows()) return;
        const QString shown = toQString(node.displayName());
        for (const QPersistentModelIndex& index : findIndexes(node)) {
            TreeItem* item = m_model->itemFor(index);
            if (item->data(0, Qt::DisplayRole).toString() == shown) continue;
            item->setCell(0, Qt::EditRole, shown);
            item->setCell(0, Qt::DisplayRole, shown);
        }
    } else if (name == "visibility" && node.isTypeOf("xform")) {
        const hl::String value = input.asString();
        for (const QPersistentModelIndex& index : findIndexes(node)) {
            if (index.column() != 0) continue;
            TreeItem* item = m_model->itemFor(index);
            item->setCell(4, Qt::ToolTipRole, toQString(value.capitalized(true)));
            item->setCell(4, Qt::DecorationRole, iconForName(value));
        }
    } else if (name == "material" && node.isTypeOf("xform")) {
        updateLinkCells(node, 2, "material", "(no material)", "nullMaterial");
    } else if (name == "renderFlags" && isGroupNode(node)) {
        updateLinkCells(node, 3, "renderFlags", "(no render flags)", "renderFlagsDisabled");
    } else if (!input.parent().isNull() && input.parent().name() == "children") {
        updateChildSlot(input);
    }
}

void WorldTree::updateChildSlot(const Input& element) {
    const Node parentNode = element.node();
    const Node child = element.asNode();
    const int slot = int(element.index());
    const Input children = parentNode.input("children");
    const int limit = m_model->pageLimit();
    const int count = int(findIndexes(parentNode).size());
    for (int k = 0; k < count; ++k) {
        // The matches are looked up again on each pass, because filling a slot can add or remove
        // rows of the same parent. The count taken at the start bounds the loop, and a shrunken
        // list ends it early.
        const QList<QPersistentModelIndex> rows = findIndexes(parentNode);
        if (k >= rows.size()) break;
        const QModelIndex row = QModelIndex(rows[k]).siblingAtColumn(0);
        if (!row.isValid()) continue;
        TreeItem* item = m_model->itemFor(row);
        bool paged = false;
        for (int r = 0; r < item->childCount(); ++r)
            paged = paged || item->child(r)->id() == "show more";

        if (!isGroupNode(child) && m_combineLeaves && children.inputCount() == 1) {
            // A combined row has no child rows.
            if (m_model->rowCount(row) > 0) m_model->removeRows(0, m_model->rowCount(row), row);
            item->setNode(parentNode, m_combineLeaves);
            continue;
        }
        // The paging row keeps its place: slots beyond the page wait for "show more".
        if (paged && slot >= limit) continue;
        // Fills the gap with blank rows so that row number equals slot number. With 2 rows and
        // slot 4, rows 2, 3 and 4 are added. If an insert fails, the loop ends and the validity
        // test below skips this parent row.
        while (m_model->rowCount(row) <= slot) {
            if (paged && m_model->rowCount(row) > limit) break;
            const int at = m_model->rowCount(row);
            if (!m_model->insertRow(at, row)) break;
            m_model->itemFor(m_model->index(at, 0, row))->setNode(Node(), m_combineLeaves);
        }
        const QModelIndex slotRow = m_model->index(slot, 0, row);
        if (!slotRow.isValid()) continue;
        // The slot may have held another group, whose rows would otherwise stay beneath the new
        // child.
        if (m_model->rowCount(slotRow) > 0)
            m_model->removeRows(0, m_model->rowCount(slotRow), slotRow);
        m_model->itemFor(slotRow)->setNode(child, m_combineLeaves);
        if (child.isNull() || !isGroupNode(child)) continue;
        const Input grandChildren = child.input("children");
        const uint64_t n = grandChildren.inputCount();
        if (n == 0 || (m_combineLeaves && n == 1)) continue;
        // With a limit of 100 and 250 children, the first 100 are visited and the paging row is
        // put after them. With a filter set all 250 are visited, so matches past the page are not
        // missed.
        const bool paging = m_filter.isEmpty() && n > uint64_t(limit);
        const uint64_t visited = paging ? uint64_t(limit) : n;
        for (uint64_t i = 0; i < visited; ++i)
            m_model->addNode(grandChildren.input(i).asNode(), slotRow);
        if (paging && m_model->insertRow(m_model->rowCount(slotRow), slotRow))
            m_model->itemFor(m_model->index(m_model->rowCount(slotRow) - 1, 0, slotRow))
                ->setShowMore();
    }
}

}  // namespace hl::gui
