#pragma once

#include <QAbstractItemModel>
#include <QMap>
#include <QString>
#include <QVariant>
#include <QVector>

#include "korvel_sdk/node.h"
#include "korvel_sdk/scene.h"

namespace hl::gui {

/// An xform that is not a reference: the only nodes whose children the tree shows.
bool isGroupNode(const hl::korvel_sdk::Node& node);

/// Whether the world tree's filter keeps the node: ":leaf" keeps leaves and the xforms that
/// hold exactly one; other text must begin the node's type, id, display name or a base (ASCII
/// letters in either case), else its material's or its combined leaf's. Empty keeps all.
bool nodeMatchesFilter(const hl::korvel_sdk::Node& node, const hl::korvel_sdk::Node& leaf,
                       const QString& filter);

/// One row of the world tree: five columns of role data, filled once so painting reads no scene.
class TreeItem {
public:
    static constexpr int kColumns = 5;

    explicit TreeItem(TreeItem* parent = nullptr, int columns = kColumns);
    ~TreeItem();
    TreeItem(const TreeItem&) = delete;
    TreeItem& operator=(const TreeItem&) = delete;

    /// Fills the row for the node (a null node makes an "(empty)" row).
    void setNode(const hl::korvel_sdk::Node& node, bool combineLeaves);
    /// Makes the row the one that pages in the remaining children.
    void setShowMore();

    QVariant data(int column, int role) const;
    /// Writes a role of column 0; other columns are refused.
    bool setData(int column, int role, const QVariant& value);
    /// Writes a role of any column (the tree's own in-place updates).
    void setCell(int column, int role, const QVariant& value);

    /// The column-0 ids from the outermost row down to this one, joined by "|".
    QString path() const;
    /// The column-0 id.
    QString id() const;
    /// The position among the parent's children; 0 for the root, -1 when absent.
    int row() const;

    TreeItem* parent() const { return m_parent; }
    TreeItem* child(int row) const;
    int childCount() const { return int(m_children.size()); }
    int columnCount() const { return int(m_columns.size()); }
    bool insertChildren(int position, int count, int columns);
    bool removeChildren(int position, int count);

    bool isGroup = false;
    bool combined = false;

private:
    QVector<QMap<int, QVariant>> m_columns;
    TreeItem* m_parent = nullptr;
    QVector<TreeItem*> m_children;
};

/// The scene's world as a five-column tree ("X" name, "G" combined leaf, "M" material, "R"
/// render flags, "V" visibility), built once from the scene, the CombineLeaves choice and
/// the filter.
class TreeModel : public QAbstractItemModel {
    Q_OBJECT

public:
    TreeModel(hl::korvel_sdk::Scene scene, bool combineLeaves, const QString& filter,
              QObject* parent);
    ~TreeModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    /// Renames the row's node (its display name only); the world and missing nodes are refused.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role) override;
    bool insertRows(int row, int count, const QModelIndex& parent = {}) override;
    bool removeRows(int row, int count, const QModelIndex& parent = {}) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    /// Adds the node's row under `parent` (unless the filter drops it) and its children below.
    void addNode(const hl::korvel_sdk::Node& node, const QModelIndex& parent);
    /// The index, then every column-0 index below it, depth first.
    void collectIndexes(QModelIndexList& list, const QModelIndex& index) const;

    /// The index's row; the root for an invalid index.
    TreeItem* itemFor(const QModelIndex& index) const;
    /// How many children a group shows before its "show more" row.
    int pageLimit() const { return m_combineLeaves ? 30 : 15; }
    bool combineLeaves() const { return m_combineLeaves; }

private:
    hl::korvel_sdk::Scene m_scene;
    QString m_filter;
    bool m_combineLeaves = false;
    TreeItem* m_root = nullptr;
};

}  // namespace hl::gui
