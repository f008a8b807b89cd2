#pragma once

#include <QItemSelection>
#include <QPersistentModelIndex>
#include <QString>
#include <QStringList>
#include <QTreeView>

#include "hl/hashmap.h"
#include "hl/math.h"
#include "hl/string.h"
#include "hl/string_vector.h"
#include "hl/typed_vectors.h"
#include "korvel_gui/windows/observers.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/scene.h"

namespace hl::gui {

class AppCtx;
class TreeItem;
class TreeModel;

/// The scene's hierarchy: clicks on its columns edit the child slot, material, render flags and
/// visibility; long child lists page; dropped materials are assigned; Delete unparents; E frames
/// the camera on the selection. Follows the scene through its observer, rebuilding once per
/// event group and remembering expanded and selected rows by their keys.
class WorldTree : public QTreeView {
    Q_OBJECT

public:
    WorldTree(AppCtx* ctx, QWidget* parent);
    ~WorldTree() override;

    /// Builds a new model from the scene; `reset` forgets the expanded rows and the selection.
    void setScene(hl::korvel_sdk::Scene scene, bool reset);
    /// Rebuilds with the filter text.
    void setFilter(const QString& text);
    bool combineLeaves() const { return m_combineLeaves; }
    void setCombineLeaves(bool on) { m_combineLeaves = on; }
    hl::korvel_sdk::Scene scene() const { return m_scene; }
    TreeModel* treeModel() const { return m_model; }
    /// How many full rebuilds ran so far.
    int buildCount() const { return m_builds; }

    /// The rows that show the node (as a combined leaf too, when leaves are combined).
    QList<QPersistentModelIndex> findIndexes(const hl::korvel_sdk::Node& node) const;
    /// The render instance ids of the selected rows.
    void selectedInstanceIds(hl::ds::UInt64Vector& ids) const;
    /// The instance ids of the rows below the item.
    void collectInstanceIds(hl::ds::UInt64Vector& ids, const TreeItem* item) const;
    /// The mean translation of the selected combined rows' nodes; zero without any.
    hl::math::VecT<3, float> selectionCenter() const;
    /// Moves the selected combined rows' nodes to the position.
    void moveSelection(hl::math::VecT<3, float> position);
    /// The node menus' callbacks: connect the node to the target rows' xforms.
    void assignMaterial(hl::korvel_sdk::Node node, bool created);
    void assignRenderFlags(hl::korvel_sdk::Node node, bool created);

    void removeNodeRows(const hl::korvel_sdk::Node& node);
    bool isTreeInput(const hl::korvel_sdk::Input& input) const;
    void onInputChanged(const hl::korvel_sdk::Input& input);
    QStringList collectSelectedPaths() const;
    void restoreSelectedPaths(const QStringList& paths);

signals:
    void nodesSelected(hl::StringVector nodeNames, hl::String context);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

protected slots:
    void selectionChanged(const QItemSelection& selected,
                          const QItemSelection& deselected) override;

private:
    void onBeginEventGroup();
    void onEndEventGroup();
    void onNodeRemoved(hl::korvel_sdk::Node node);
    void onObservedInputChanged(hl::korvel_sdk::Input input);
    void remember(const QModelIndex& index, bool expanded);
    void updateChildSlot(const hl::korvel_sdk::Input& element);
    void updateLinkCells(const hl::korvel_sdk::Node& node, int column, const char* input,
                         const char* none, const char* noneIcon);
    void rightMenu(const QModelIndex& index, QPoint at);
    void cycleVisibility(const QModelIndex& index);
    void showMore(const QModelIndex& index);
    bool inIndentation(const QModelIndex& index, int x) const;
    /// The selected rows when they include `pressed`, else `pressed` alone.
    QModelIndexList targetRows(const QModelIndex& pressed) const;
    /// Selected column-0 indexes below some row, in selection order.
    QModelIndexList selectedRows() const;
    void assignLink(const hl::korvel_sdk::Node& node, const char* input);
    hl::korvel_sdk::Node nodeOf(const QModelIndex& index) const;
    uint64_t instanceId(const TreeItem* item) const;

    AppCtx* m_ctx = nullptr;
    QString m_filter;
    bool m_combineLeaves = false;
    hl::korvel_sdk::Scene m_scene;
    TreeModel* m_model = nullptr;
    SceneObserver m_observer;
    bool m_inEventGroup = false;
    bool m_suppressSelection = false;
    hl::ds::HashMap<uint64_t, bool> m_expanded;
    QPersistentModelIndex m_pressed;  // the row a menu or a visibility click acts for
    int m_builds = 0;
};

}  // namespace hl::gui
