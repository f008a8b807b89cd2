/*
 * Shows a scene's nodes as a tree and turns mouse, keyboard and drop input into scene edits. Rows
 * carry node ids, not nodes: nodeOf looks the node up in the scene whenever one is needed. Edits
 * to links and visibility start from a pressed cell, and targetRows widens them to the whole
 * selection when that cell is part of it. Selections leave through nodesSelected with a context
 * string, and instance ids for the renderer are hashes of row paths. In combine mode one row can
 * stand for an xform and its leaf, with the leaf in column 1.
 */
#include "korvel_gui/panels/world_tree.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <algorithm>
#include <cmath>

#include "korvel_gui/panels/world_tree_model.h"
#include "korvel_gui/windows/app_ctx.h"
#include "korvel_gui/windows/icons.h"
#include "korvel_gui/windows/node_menus.h"
#include "korvel_gui/windows/widget_helpers.h"
#include "korvel_sdk/camera_navigation.h"

namespace hl::gui {

using hl::korvel_sdk::Input;
using hl::korvel_sdk::Node;

namespace {

// Goes through UTF-8, the encoding findIndexes uses to turn node ids back into QString.
hl::String toString(const QString& s) { return hl::String(s.toUtf8().constData()); }

// Text of a material drag is this prefix followed by a node id: "KorvelMaterial|steel" names the
// node "steel". dragEnterEvent and dropEvent both test for it.
const QString kMaterialPrefix = QStringLiteral("KorvelMaterial|");

/// The first element's transform matrix of an xform, null when it has no steps.
Input stepMatrix(const Node& node) {
    const Input steps = node.input("steps");
    if (steps.isNull() || steps.inputCount() == 0) return {};
    // The cast selects access by index; a bare 0 could also convert to a null pointer meant as a
    // name.
    return steps.input(uint64_t(0)).input("xform");
}

}  // namespace

WorldTree::WorldTree(AppCtx* ctx, QWidget* parent) : QTreeView(parent), m_ctx(ctx) {
    // Without tracking, Qt sends move events only while a button is held.
    setMouseTracking(true);
    setAlternatingRowColors(true);
    connect(&m_observer, &SceneObserver::beginEventGroup, this, &WorldTree::onBeginEventGroup);
    connect(&m_observer, &SceneObserver::endEventGroup, this, &WorldTree::onEndEventGroup);
    connect(&m_observer, &SceneObserver::nodeRemoved, this, &WorldTree::onNodeRemoved);
    connect(&m_observer, &SceneObserver::inputChanged, this, &WorldTree::onObservedInputChanged);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::InternalMove);
    setDefaultDropAction(Qt::CopyAction);
    setDropIndicatorShown(true);
    // Lets the view take one row's height for all of them, so every row must be equally high.
    setUniformRowHeights(true);
    // Expansion is recorded through these signals whether the user or code opened the row.
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex& i) { remember(i, true); });
    connect(this, &QTreeView::collapsed, this,
            [this](const QModelIndex& i) { remember(i, false); });
}

// The observer is a member, so the scene must drop it before it is destroyed. The selection model
// is fetched before setModel, which replaces it without deleting it, and the tree model goes last,
// once the view no longer uses it.
WorldTree::~WorldTree() {
    if (!m_scene.isNull()) m_scene.unsubscribe(&m_observer);
    m_scene = hl::korvel_sdk::Scene();
    QItemSelectionModel* selection = selectionModel();
    setModel(nullptr);
    delete selection;
    delete m_model;
    m_model = nullptr;
}

// Answers a null node without a model, a scene or a valid index. The local copy provides a
// non-const scene handle inside this const method.
Node WorldTree::nodeOf(const QModelIndex& index) const {
    if (!m_model || m_scene.isNull() || !index.isValid()) return {};
    hl::korvel_sdk::Scene scene = m_scene;
    return scene.findNode(toString(m_model->itemFor(index)->id()));
}

// A combined row stands for two nodes, so the leaf's id from column 1 is added to the path:
// "world|car" with leaf "body" hashes "world|car|body". Other rows hash their path alone.
// TreeEditor::selectPicked compares hashes of paths joined in the same way.
uint64_t WorldTree::instanceId(const TreeItem* item) const {
    QString key = item->path();
    if (item->combined) key += "|" + item->data(1, Qt::UserRole).toString();
    return hl::String::hash(key.toUtf8().constData());
}

// In the tree column a cell's rectangle starts after its indentation, where the expand arrow is
// drawn. With a cell starting at 40, a press at 25 is in the indentation and one at 45 is not.
bool WorldTree::inIndentation(const QModelIndex& index, int x) const {
    return x < visualRect(index).x() - visualRect(rootIndex()).x();
}

// Keeps one index per row by taking column 0 alone, and leaves out top-level rows, which have no
// parent.
QModelIndexList WorldTree::selectedRows() const {
    QModelIndexList rows;
    for (const QModelIndex& index : selectedIndexes())
        if (index.column() == 0 && index.parent().isValid()) rows.append(index);
    return rows;
}

// A press inside the selection acts on all of it, a press outside on that cell alone. The list can
// hold several cells of one row, so callers that collect nodes skip those they already have.
QModelIndexList WorldTree::targetRows(const QModelIndex& pressed) const {
    const QModelIndexList selected = selectedIndexes();
    for (const QModelIndex& index : selected)
        if (index.row() == pressed.row() && index.column() == pressed.column() &&
            index.parent() == pressed.parent())
            return selected;
    return {pressed};
}

QList<QPersistentModelIndex> WorldTree::findIndexes(const Node& node) const {
    QList<QPersistentModelIndex> found;
    if (!m_model || node.isNull() || m_model->rowCount() == 0) return found;
    const QString id = QString::fromUtf8(node.id().buf());
    const auto flags = Qt::MatchRecursive | Qt::MatchExactly;
    // The search starts at the first row, goes down the whole tree and, with -1, has no limit on
    // hits.
    QModelIndexList hits = m_model->match(m_model->index(0, 0), Qt::UserRole, id, -1, flags);
    // In combine mode a merged leaf has no row of its own. A leaf "body" merged into "car" is
    // found through column 1 of the row for "car".
    if (hits.isEmpty() && m_combineLeaves)
        hits = m_model->match(m_model->index(0, 1), Qt::UserRole, id, -1, flags);
    for (const QModelIndex& hit : hits) found.append(QPersistentModelIndex(hit));
    return found;
}

// Appends ids for everything below the item, descending through groups that are not combined. A
// combined child adds a single id and ends the descent. A null item adds nothing.
void WorldTree::collectInstanceIds(hl::ds::UInt64Vector& ids, const TreeItem* item) const {
    for (int r = 0; item && r < item->childCount(); ++r) {
        const TreeItem* child = item->child(r);
        if (child->isGroup && !child->combined)
            collectInstanceIds(ids, child);
        else if (child->combined)
            ids.push_back(instanceId(child));
        else
            ids.push_back(hl::String::hash(child->path().toUtf8().constData()));
    }
}

void WorldTree::selectedInstanceIds(hl::ds::UInt64Vector& ids) const {
    ids.clear();
    if (!m_model) return;
    const QModelIndexList rows = selectedRows();
    ids.reserve(rows.size());
    for (const QModelIndex& index : rows) {
        const TreeItem* item = m_model->itemFor(index);
        // A selected leaf counts as its parent, so the ids of all rows under that parent are
        // collected. Two selected leaves of one parent therefore add the same ids twice.
        if (!item->isGroup)
            collectInstanceIds(ids, m_model->itemFor(index.parent()));
        else if (!item->combined)
            collectInstanceIds(ids, item);
        else
            ids.push_back(instanceId(item));
    }
}

// Averages the translations of selected combined rows whose xform has a step matrix: x values 2
// and 6 give 4. The result is zero when no row qualifies.
hl::math::VecT<3, float> WorldTree::selectionCenter() const {
    hl::math::VecT<3, float> sum;
    int count = 0;
    for (const QModelIndex& index : selectedRows()) {
        if (!m_model->itemFor(index)->combined) continue;
        const Input matrix = stepMatrix(nodeOf(index));
        if (matrix.isNull()) continue;
        const hl::korvel_sdk::Mat4 m = matrix.asMat4();
        // Elements 12, 13 and 14 hold the translation, which moveSelection writes back to the same
        // places.
        sum.x += float(m[12]);
        sum.y += float(m[13]);
        sum.z += float(m[14]);
        ++count;
    }
    if (count == 0) return {};
    return {sum.x / count, sum.y / count, sum.z / count};
}

void WorldTree::moveSelection(hl::math::VecT<3, float> position) {
    for (const QModelIndex& index : selectedRows()) {
        if (!m_model->itemFor(index)->combined) continue;
        Input matrix = stepMatrix(nodeOf(index));
        if (matrix.isNull()) continue;
        hl::korvel_sdk::Mat4 m = matrix.asMat4();
        // The position is absolute, so all qualifying rows receive the same translation. The other
        // elements, with rotation and scale, keep their values.
        m[12] = position.x;
        m[13] = position.y;
        m[14] = position.z;
        matrix.setMat4(m);
    }
}

// Links the node into the pressed row and the other target xforms. m_pressed must have been set by
// the press that opened the menu. The selection signal is sent even when there is no valid pressed
// row, but not for a null node.
void WorldTree::assignLink(const Node& node, const char* input) {
    if (!node.isNull() && m_pressed.isValid()) {
        std::vector<Node> owners{nodeOf(m_pressed)};
        for (const QModelIndex& index : targetRows(m_pressed)) {
            const Node owner = nodeOf(index);
            if (owner.isTypeOf("xform") && std::find(owners.begin(), owners.end(), owner) == owners.end())
                owners.push_back(owner);
        }
        // Declared inside the block so that the undo scope closes before nodesSelected is emitted
        // below.
        hl::korvel_sdk::Scene::UndoScope undo(m_scene, hl::String(), hl::String());
        for (const Node& owner : owners)
            if (!owner.isNull()) owner.input(input).setNode(node);
    }
    if (!node.isNull()) emit nodesSelected(hl::StringVector{node.id()}, hl::String("nodelist"));
}

void WorldTree::assignMaterial(Node node, bool) { assignLink(node, "material"); }

void WorldTree::assignRenderFlags(Node node, bool) { assignLink(node, "renderFlags"); }

void WorldTree::rightMenu(const QModelIndex& index, QPoint at) {
    const Node node = nodeOf(index);
    QMenu menu(this);
    // The menu's callbacks reach assignLink, which reads m_pressed, so it is set before the menu
    // runs. A persistent index follows its row if the model changes meanwhile.
    m_pressed = QPersistentModelIndex(index);
    const int column = index.column();
    if (column <= 1) {
        if (node.isNull() || node == m_scene.world(false)) return;
        Input slot;
        // Column 1 of a combined row shows the xform's own child, so the slot is that child's link
        // rather than the link that holds the row. An xform without children offers its whole
        // children input, and a first child that is itself a group gets no menu.
        if (m_combineLeaves && column == 1 && isGroupNode(node)) {
            const Input children = node.input("children");
            if (children.inputCount() == 0) {
                slot = children;
            } else {
                slot = children.input(uint64_t(0));
                if (isGroupNode(slot.asNode())) return;
            }
        } else {
            const Node parent = nodeOf(index.parent());
            if (parent.isNull()) return;
            // Relies on a row's number being its position in the parent's children input: the
            // third row edits input 2.
            slot = parent.input("children").input(uint64_t(m_model->itemFor(index)->row()));
        }
        if (slot.isNull()) return;
        if (slot.isNode() && !slot.asNode().isNull()) {
            QAction* clear = menu.addAction(iconForName("x-menu"), tr("Clear"));
            // The slot is captured by value because the local variable belongs to this branch,
            // which ends before the menu runs.
            connect(clear, &QAction::triggered, this, [slot]() mutable { slot.setNode(Node()); });
        }
        util::fillNodeMenu(&menu, m_scene, slot, true, [this](Node made, bool) {
            if (!made.isNull())
                emit nodesSelected(hl::StringVector{made.id()}, hl::String("worldtree"));
        });
    } else if (column <= 3) {
        if (!node.isTypeOf("xform")) return;
        const char* name = column == 2 ? "material" : "renderFlags";
        // Clear is offered when the pressed xform has a link, and then applies to every distinct
        // target xform, including those whose link is already empty.
        if (!node.input(name).asNode().isNull()) {
            std::vector<Input> inputs;
            std::vector<Node> owners;
            for (const QModelIndex& target : targetRows(index)) {
                const Node owner = nodeOf(target);
                if (!owner.isTypeOf("xform") ||
                    std::find(owners.begin(), owners.end(), owner) != owners.end())
                    continue;
                owners.push_back(owner);
                inputs.push_back(owner.input(name));
            }
            QAction* clear = menu.addAction(iconForName("x-menu"), tr("Clear"));
            connect(clear, &QAction::triggered, this, [this, inputs]() mutable {
                hl::korvel_sdk::Scene::UndoScope undo(m_scene, hl::String(), hl::String());
                for (Input& input : inputs) input.setNode(Node());
            });
        }
        // The chosen node also goes through assignLink, which gives it to the other target xforms
        // and not just to the pressed one.
        util::fillNodeMenu(&menu, m_scene, node.input(name), true,
                           [this, column](Node made, bool created) {
                               if (column == 2)
                                   assignMaterial(made, created);
                               else
                                   assignRenderFlags(made, created);
                           });
    } else {
        return;
    }
    // exec without a point opens the menu at its current position, so the move has to come first.
    // exec returns once the menu closes, which keeps the local menu alive for its actions.
    menu.move(viewport()->mapToGlobal(at));
    menu.exec();
}

// Steps hidden, inherit, visible and back to hidden, reading the present state from the cell's
// tooltip. The pressed row decides for all targets: if it is visible and another is already
// hidden, both end up hidden. Any other tooltip text changes nothing.
void WorldTree::cycleVisibility(const QModelIndex& index) {
    const QString current = m_model->data(index, Qt::ToolTipRole).toString().toLower();
    const char* next = current == "hidden"    ? "inherit"
                       : current == "inherit" ? "visible"
                       : current == "visible" ? "hidden"
                                              : nullptr;
    if (!next) return;
    std::vector<Node> nodes;
    for (const QModelIndex& target : targetRows(index)) {
        const Node node = nodeOf(target);
        if (node.isTypeOf("xform") && std::find(nodes.begin(), nodes.end(), node) == nodes.end())
            nodes.push_back(node);
    }
    hl::korvel_sdk::Scene::UndoScope undo(m_scene, hl::String(), hl::String());
    for (const Node& node : nodes) node.input("visibility") = hl::String(next);
}

void WorldTree::showMore(const QModelIndex& index) {
    SuspendUpdates suspend(this);
    // Adding rows can shift positions, so both places are held as persistent indexes.
    const QPersistentModelIndex more(index.siblingAtColumn(0));
    const QPersistentModelIndex parent(index.parent());
    if (!parent.isValid()) return;
    const Node node = nodeOf(parent);
    if (!node.isTypeOf("xform")) return;
    const Input children = node.input("children");
    const uint64_t n = children.inputCount();
    // The children before the page limit already have rows. With a limit of 100 and 250 children,
    // this adds children 100 to 249.
    for (uint64_t i = uint64_t(m_model->pageLimit()); i < n; ++i)
        m_model->addNode(children.input(i).asNode(), parent);
    if (more.isValid()) m_model->removeRow(more.row(), more.parent());
}

void WorldTree::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    if (!index.isValid() || !m_model) {
        event->ignore();
        return;
    }
    // Presses on the expand arrow belong to the base class and must not select a node or open a
    // menu.
    if (inIndentation(index, at.x())) {
        QTreeView::mousePressEvent(event);
        return;
    }
    // The base class is not called, so the selection stays as it was and targetRows can still
    // apply the menu to all of it.
    if (event->button() == Qt::RightButton) {
        rightMenu(index, at);
        return;
    }
    // The visibility column also bypasses the base class, which lets one press change every
    // selected xform without losing the selection.
    if (index.column() == 4) {
        m_pressed = QPersistentModelIndex(index);
        if (nodeOf(index).isTypeOf("xform")) cycleVisibility(index);
        return;
    }
    const QString text = m_model->data(index, Qt::UserRole).toString();
    if (text == "show more") {
        showMore(index);
        return;
    }
    const Node named = text.isEmpty() || m_scene.isNull() ? Node() : m_scene.findNode(toString(text));
    if (!named.isNull()) {
        // The base press changes the selection, and selectionChanged would then report the rows'
        // own nodes. The flag holds that back so that only the node named by the pressed cell is
        // reported, for example a material rather than its xform.
        m_suppressSelection = true;
        QTreeView::mousePressEvent(event);
        m_suppressSelection = false;
        emit nodesSelected(hl::StringVector{named.id()}, hl::String("nodelist"));
    } else if (index.column() == 0) {
        QTreeView::mousePressEvent(event);
    }
}

// Moves over other columns are dropped, so the base class can start a drag or extend a selection
// only from column 0.
void WorldTree::mouseMoveEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && index.column() == 0) QTreeView::mouseMoveEvent(event);
}

void WorldTree::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete && m_model && !m_scene.isNull()) {
        // The links are gathered first because unparenting can change the rows, and the plain
        // indexes of the selection would not survive that.
        std::vector<std::pair<Node, Node>> links;
        for (const QModelIndex& index : selectedIndexes()) {
            if (!index.parent().isValid()) continue;
            const Node parent = nodeOf(index.parent());
            const Node child = nodeOf(index);
            if (parent.isTypeOf("xform") && !child.isNull()) links.emplace_back(child, parent);
        }
        hl::korvel_sdk::Scene::EventScope group(m_scene);
        for (auto& [child, parent] : links) child.unparentFrom(parent);
        event->accept();
    } else if (event->key() == Qt::Key_E && m_ctx) {
        hl::korvel_sdk::Engine engine = m_ctx->engine();
        if (!engine.isNull()) {
            hl::ds::UInt64Vector ids;
            selectedInstanceIds(ids);
            hl::math::VecT<3, float> lo, hi;
            engine.instancesBoundingBoxes(lo, hi, ids);
            // Widening to double before subtracting keeps corners near the float limits from
            // overflowing.
            const double dx = double(hi.x) - lo.x, dy = double(hi.y) - lo.y,
                         dz = double(hi.z) - lo.z;
            // Half the box's diagonal: sides of 2, 3 and 6 give a diagonal of 7 and a radius of
            // 3.5. A box shrunk to a point has radius 0 and is not framed.
            const double radius = 0.5 * std::sqrt(dx * dx + dy * dy + dz * dz);
            // Unknown keys answer an inverted box; framing on it would ruin the camera.
            const bool usable = dx >= 0 && dy >= 0 && dz >= 0 && std::isfinite(radius) &&
                                radius > 0;
            if (usable) {
                const hl::korvel_sdk::Vec3 centre{0.5 * (double(lo.x) + hi.x),
                                                  0.5 * (double(lo.y) + hi.y),
                                                  0.5 * (double(lo.z) + hi.z)};
                hl::korvel_sdk::zoomExtents(engine.scene().cameraPath(), centre, radius);
            }
        }
        event->accept();
    }
    QTreeView::keyPressEvent(event);
}

void WorldTree::dragEnterEvent(QDragEnterEvent* event) {
    const QMimeData* data = event->mimeData();
    // In InternalMove mode the base handler returns early for drags from other widgets, so this
    // acceptance stands.
    if (data && data->hasText() && data->text().startsWith(kMaterialPrefix))
        event->acceptProposedAction();
    QAbstractItemView::dragEnterEvent(event);
}

void WorldTree::dropEvent(QDropEvent* event) {
    const QMimeData* data = event->mimeData();
    const QString text = data && data->hasText() ? data->text() : QString();
    const Node material = text.startsWith(kMaterialPrefix) && !m_scene.isNull()
                              ? m_scene.findNode(toString(text.mid(kMaterialPrefix.size())))
                              : Node();
    const QPoint at = event->position().toPoint();  // rounds halves away from zero
    const QModelIndex index = m_model ? indexAt(at) : QModelIndex();
    const Node target = nodeOf(index);
    // The index is tested before inIndentation, which needs a real cell to measure.
    if (material.isNull() || !material.isTypeOf("material") || !index.isValid() ||
        inIndentation(index, at.x()) || !target.isTypeOf("xform")) {
        event->ignore();
        return;
    }
    std::vector<Node> groups;
    bool targetSelected = false;
    for (const QModelIndex& row : selectedRows()) {
        if (!m_model->itemFor(row)->isGroup) continue;
        const Node node = nodeOf(row);
        if (node.isNull()) continue;
        groups.push_back(node);
        targetSelected = targetSelected || node == target;
    }
    // Dropping on a selected group gives the material to all selected groups; dropping elsewhere
    // affects the target alone. With A and B selected, a drop on B sets both and a drop on C sets
    // only C.
    if (!targetSelected) groups = {target};
    for (const Node& node : groups) node.input("material") = material;
    // Reports a copy, so that a drag source does not treat the drop as a move and remove its own
    // data.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

// Reports the whole selection, not the change. A selected row contributes several cells with the
// same id, so repeated ids are skipped, as are empty ones and the "show more" row. Clearing the
// selection emits nothing.
void WorldTree::selectionChanged(const QItemSelection& selected,
                                 const QItemSelection& deselected) {
    if (m_suppressSelection) return;
    hl::StringVector names;
    QStringList seen;
    for (const QModelIndex& index : selectedIndexes()) {
        const QString id = m_model ? m_model->itemFor(index)->id() : QString();
        if (id.isEmpty() || id == "show more" || seen.contains(id)) continue;
        seen.append(id);
        names.push_back(toString(id));
    }
    if (!names.empty()) emit nodesSelected(names, hl::String("worldtree"));
    QTreeView::selectionChanged(selected, deselected);
}

}  // namespace hl::gui
