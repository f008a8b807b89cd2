#pragma once

#include <QList>
#include <QListWidget>
#include <QStringList>
#include <memory>

#include "hl/hashmap.h"
#include "hl/string.h"
#include "hl/string_vector.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/scene.h"

class QMimeData;

namespace hl::gui {

class AppCtx;
class SceneObserver;

/// The scene's nodes as a list: one row per node (its icon and display name), grouped into
/// sections by definition category, or by type in the material, texture and camera lists, with
/// heading rows once a section holds two nodes. It follows the scene through the observer
/// bridge, reports the user's selection as `nodesSelected`(names, "nodelist"), renames a node's
/// display name when its row is edited, deletes the selected nodes on Delete and gives
/// materials a drag payload for the render view. GUI thread only.
class NodeList : public QListWidget {
    Q_OBJECT

public:
    /// What the first of the list's types makes it.
    enum class ListKind { Material = 0, Texture = 1, Camera = 2, General = 3 };

    /// Where one section's rows are: [first, last], -1 while unknown (see groupRows).
    struct GroupRows {
        hl::String group;
        int first = -1;
        int last = -1;
    };

    /// `types` restricts the list to nodes of those types (empty: every node); it never changes.
    /// The list shows nothing until `setScene`.
    NodeList(AppCtx* ctx, hl::StringVector types, QWidget* parent);
    ~NodeList() override;

    /// Rebuilds every row for the scene (which becomes the observed one): the nodes of the
    /// list's types (only those the scene's state depends on while hideUnreferenced is set),
    /// without the state and global nodes unless the developer switch is on, kept by the filter,
    /// sectioned and sorted by label. With nothing kept the list stays empty.
    void setScene(hl::korvel_sdk::Scene scene);
    /// Makes the rows of exactly these names the selection, with painting off, scrolls to the
    /// one row newly selected (when there is exactly one) and emits at most one nodesSelected.
    /// Unknown names are ignored.
    void selectNodes(hl::StringVector names, hl::String ctx);

    hl::korvel_sdk::Scene scene() const { return m_scene; }
    AppCtx* appCtx() const { return m_ctx; }
    hl::StringVector types() const { return m_types.dup(); }
    /// The filter field's text; read by the next rebuild.
    hl::String filter() const { return m_filter; }
    void setFilter(const hl::String& text) { m_filter = text; }
    /// Whether only nodes the scene's state depends on are listed; read by the next rebuild.
    bool hideUnreferenced() const { return m_hideUnreferenced; }
    void setHideUnreferenced(bool on) { m_hideUnreferenced = on; }
    /// The names last reported as selected.
    hl::StringVector selection() const { return m_selection.dup(); }

    ListKind listKind() const;
    /// The node's section: the category of its type in the general list (empty when it has
    /// none), else its type.
    hl::String groupOf(const hl::korvel_sdk::Node& node) const;
    /// The rows that a section's nodes take, counted as the last rebuild laid them out.
    GroupRows groupRows(const hl::String& group) const;
    /// Whether some section of the list's kind holds more than one node.
    bool showsHeadings() const;

    /// Fills the row: text, tool tip, stored name, flags and icon of the node.
    void updateItem(QListWidgetItem* item, const hl::korvel_sdk::Node& node);
    /// A new row for the node, not yet in the list.
    QListWidgetItem* createItem(const hl::korvel_sdk::Node& node);
    /// The first row that names the node, or null.
    QListWidgetItem* itemForNode(const hl::korvel_sdk::Node& node) const;
    /// The rows whose names are in `names`, in row order.
    QList<QListWidgetItem*> itemsForNames(const hl::StringVector& names) const;
    /// The node name a row stores (empty for a heading or null row).
    static hl::String nodeNameOf(const QListWidgetItem* item);
    /// A row's text (empty for a null row).
    static hl::String itemTextOf(const QListWidgetItem* item);

    /// Inserts a row for the node in its section, in natural order, by binary search.
    void addNode(const hl::korvel_sdk::Node& node);
    /// Deletes the node's row (not while the list deletes nodes itself).
    void removeNode(const hl::korvel_sdk::Node& node);
    /// Removes the selected nodes from the scene in one undo step, and their rows.
    void deleteSelected();
    /// Natural order of the display names without spaces, parentheses and brackets.
    static void sortNodesByLabel(hl::korvel_sdk::NodeVector& nodes);

    /// The section tables of the last rebuild that listed a node.
    const hl::StringVector& sectionNames() const { return m_sectionNames; }
    const hl::StringVector& allTypes() const { return m_allTypes; }
    const hl::ds::HashMap<hl::String, hl::korvel_sdk::NodeVector>& nodesBySection() const {
        return m_nodesBySection;
    }
    const hl::ds::HashMap<hl::String, hl::StringVector>& typesByCategory() const {
        return m_typesByCategory;
    }
    const hl::ds::HashMap<hl::String, hl::String>& categoryByType() const {
        return m_categoryByType;
    }
    const hl::ds::HashMap<hl::String, hl::String>& labelByType() const { return m_labelByType; }
    const hl::ds::HashMap<hl::String, hl::String>& typeByLabel() const { return m_typeByLabel; }

    /// Delete on the list runs deleteSelected.
    bool eventFilter(QObject* object, QEvent* event) override;

signals:
    void nodesSelected(hl::StringVector nodeNames, hl::String ctx);

public slots:
    void onItemSelectionChanged();
    void onItemPressed(QListWidgetItem* item);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QList<QListWidgetItem*>& items) const override;

private:
    void reportSelection();
    void onItemChanged(QListWidgetItem* item);
    void onInputChanged(hl::korvel_sdk::Input input);
    bool listsType(const hl::korvel_sdk::Node& node) const;
    /// The section names in the order of the list's kind.
    const hl::StringVector& groupNames() const;
    uint64_t sectionSize(const hl::String& group) const;
    void appendHeading(const QString& title);

    hl::korvel_sdk::Scene m_scene{nullptr};
    hl::StringVector m_types;
    hl::String m_filter;
    bool m_hideUnreferenced = false;
    hl::StringVector m_selection;
    std::unique_ptr<SceneObserver> m_observer;
    bool m_busy = false;
    AppCtx* m_ctx = nullptr;
    bool m_inEventGroup = false;
    hl::StringVector m_sectionNames;
    hl::StringVector m_allTypes;
    hl::ds::HashMap<hl::String, hl::korvel_sdk::NodeVector> m_nodesBySection;
    hl::ds::HashMap<hl::String, hl::StringVector> m_typesByCategory;
    hl::ds::HashMap<hl::String, hl::String> m_categoryByType;
    hl::ds::HashMap<hl::String, hl::String> m_labelByType;
    hl::ds::HashMap<hl::String, hl::String> m_typeByLabel;
};

}  // namespace hl::gui
