/*
 * Puts a filter field and a combine switch above a WorldTree and passes the main window's requests
 * on to that tree. The switch's state is kept in the settings, and a change is stored, given to
 * the tree and followed by setting the same scene again. Filter text goes straight to the tree,
 * and the tree's nodesSelected signal is repeated as the panel's own. Picks from the render are
 * matched to rows by hashing paths.
 */
#include "korvel_gui/panels/tree_editor.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>

#include "korvel_gui/panels/world_tree.h"
#include "korvel_gui/panels/world_tree_model.h"
#include "korvel_gui/windows/settings.h"

namespace hl::gui {

namespace {

const char* const kCombineKey = "combineWorldTreeLeaves";

}  // namespace

TreeEditor::TreeEditor(AppCtx* ctx, QWidget* parent) : QWidget(parent), m_ctx(ctx) {
    setMinimumWidth(30);
    m_tree = new WorldTree(ctx, this);
    m_grid = new QGridLayout(this);
    m_grid->setSpacing(0);
    m_grid->setContentsMargins(0, 0, 0, 0);

    m_toolBar = new QWidget(this);
    m_toolBar->setObjectName("NodeEditorToolBar");
    m_toolBarLayout = new QHBoxLayout(m_toolBar);
    m_toolBarLayout->setAlignment(Qt::AlignTop);
    m_toolBarLayout->setContentsMargins(0, 0, 0, 0);
    m_toolBarLayout->setSpacing(0);
    m_grid->addWidget(m_toolBar, 0, 0);
    m_grid->addWidget(m_tree, 1, 0);

    const QString filterTip =
        "Filter by node type/name, material type/name, or enter ':leaf' to show only leaf nodes.";
    m_filter = new QLineEdit(m_toolBar);
    m_filter->setObjectName("FilterEdit");
    m_filter->setPlaceholderText(tr("Filter"));
    m_filter->setClearButtonEnabled(true);
    m_filter->setToolTip(filterTip);
    m_filter->setStatusTip(filterTip);
    m_toolBarLayout->addWidget(m_filter, 1);

    const QString combineTip = "Combine non-Xform leaf nodes with their parent Xforms.";
    m_combine = new QPushButton(m_toolBar);
    m_combine->setObjectName("CombineLeaves");
    m_combine->setCheckable(true);
    m_combine->setToolTip(combineTip);
    m_combine->setStatusTip(combineTip);
    m_toolBarLayout->addWidget(m_combine, 0, Qt::AlignRight);

    // Read before the toggle is connected, so that reading writes nothing back.
    bool combine = true;
    // The local default of true also stands if the callback is not run.
    util::withSettings([&](QSettings& s) { combine = s.value(kCombineKey, true).toBool(); });
    m_combine->setChecked(combine);
    m_tree->setCombineLeaves(combine);
    // The combine mode has to be set before this call, which hands the tree its current scene
    // again under that mode.
    m_tree->setScene(m_tree->scene(), false);

    connect(m_combine, &QPushButton::toggled, this, [this](bool on) {
        util::withSettings([on](QSettings& s) { s.setValue(kCombineKey, on); });
        m_tree->setCombineLeaves(on);
        m_tree->setScene(m_tree->scene(), false);
    });
    connect(m_tree, &WorldTree::nodesSelected, this, &TreeEditor::nodesSelected);
    connect(m_filter, &QLineEdit::textChanged, m_tree, &WorldTree::setFilter);
}

void TreeEditor::setScene(hl::korvel_sdk::Scene scene) {
    // True marks a newly given scene, whose old expansion and selection are dropped; the calls
    // that set the current scene again pass false.
    if (m_tree) m_tree->setScene(scene, true);
}

void TreeEditor::revealNode(const hl::korvel_sdk::Node& node) {
    if (!m_tree) return;
    // A node can have several rows, one for each place it is shown. Persistent indexes follow
    // their rows if expanding changes the model.
    for (const QPersistentModelIndex& index : m_tree->findIndexes(node)) m_tree->expand(index);
}

void TreeEditor::selectNode(const hl::korvel_sdk::Node& node) {
    if (!m_tree) return;
    const QList<QPersistentModelIndex> found = m_tree->findIndexes(node);
    if (!found.isEmpty()) m_tree->setCurrentIndex(found.first());
}

bool TreeEditor::selectPicked(const hl::korvel_sdk::Node& node, const hl::String& path,
                              uint64_t id, bool add) {
    if (!m_tree || !m_tree->treeModel()) return false;
    // Picks name the engine's own copy of a node; the tree shows the scene's node of that name.
    hl::korvel_sdk::Scene scene = m_tree->scene();
    // The picked node stays as the fallback when the scene is null or has no node of that id.
    hl::korvel_sdk::Node shown = node;
    if (!node.isNull() && !scene.isNull()) {
        const hl::korvel_sdk::Node own = scene.findNode(node.id());
        if (!own.isNull()) shown = own;
    }
    for (const QPersistentModelIndex& index : m_tree->findIndexes(shown)) {
        const TreeItem* item = index.isValid() ? m_tree->treeModel()->itemFor(index) : nullptr;
        // A row's path can stop above the picked object, so the path is appended unless the key
        // already ends in it. With path "body", a row "world|car" gives "world|car|body", while a
        // row "world|car|body" stays unchanged.
        hl::String key = item ? hl::String(item->path().toUtf8().constData()) : path;
        if (key != path && !key.endsWith(hl::String("|") + path)) key = key + "|" + path;
        // The node alone is ambiguous when it has several rows; the hash tells which of them was
        // picked. Either the full key or its toLast form may match.
        if (key.hash() != id && key.toLast('|').hash() != id) continue;
        // Adding keeps the rows already selected and leaves the current index alone.
        if (add)
            m_tree->selectionModel()->select(
                index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        else
            m_tree->setCurrentIndex(index);
        return true;
    }
    return false;
}

void TreeEditor::selectInstances(hl::ds::UInt64Vector& ids) {
    if (m_tree) m_tree->selectedInstanceIds(ids);
}

hl::math::VecT<3, float> TreeEditor::selectionCenter() {
    return m_tree ? m_tree->selectionCenter() : hl::math::VecT<3, float>{};
}

void TreeEditor::moveSelection(hl::math::VecT<3, float> position) {
    if (m_tree) m_tree->moveSelection(position);
}

}  // namespace hl::gui
