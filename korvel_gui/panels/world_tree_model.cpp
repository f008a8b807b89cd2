/*
 * Turns a scene's node hierarchy into rows of stored role values that a Qt item view can read.
 * Construction walks down from the world through addNode, which asks the filter about a node,
 * inserts a blank row, has TreeItem::setNode copy names, links and icons out of the scene, and
 * recurses into groups. Model indexes carry raw TreeItem pointers, so an index is good only while
 * its item lives, and insertRows and removeRows announce such changes to views. Reading cells
 * touches the items alone, while a rename finds its node again by the id kept in column 0 under
 * UserRole. A hidden root item holds the header texts and stands for the invalid index.
 */
#include "korvel_gui/panels/world_tree_model.h"

#include <QIcon>
#include <algorithm>

#include "korvel_gui/panels/node_text_filter.h"
#include "korvel_gui/windows/icons.h"
#include "korvel_sdk/input.h"

namespace hl::gui {

using hl::korvel_sdk::Node;

namespace {

QString toQString(const hl::String& s) { return QString::fromUtf8(s.buf()); }

const char* const kMaterialTip = "Left-click: select material | Right-click: assign material";
const char* const kRenderFlagsTip =
    "Left-click: select render flags | Right-click: assign render flags";

/// The single non-group child that a group shares its row with, when leaves are combined.
Node combinedLeafOf(const Node& node, bool combineLeaves) {
    // A null result means "not combined" to the callers: setNode then leaves the G column blank
    // and addNode goes on to list the children. That also happens when the one child input yields
    // a null node.
    if (!combineLeaves || !isGroupNode(node)) return {};
    const hl::korvel_sdk::Input children = node.input("children");
    if (children.inputCount() != 1) return {};
    Node leaf = children.input(uint64_t(0)).asNode();
    // A reference passes as a leaf here, because isGroupNode is false for it.
    return isGroupNode(leaf) ? Node() : leaf;
}

bool matchesText(const Node& node, const hl::String& text) {
    return nodeMatchesText(node, text, false);
}

}  // namespace

bool isGroupNode(const Node& node) {
    return !node.isNull() && node.isTypeOf("xform") && !node.isTypeOf("reference");
}

bool nodeMatchesFilter(const Node& node, const Node& leaf, const QString& filter) {
    if (filter.isEmpty()) return true;
    const QString t = filter.trimmed();
    // Case and surrounding blanks don't matter, so " :Leaf " selects this mode too.
    if (t.toLower() == ":leaf") {
        // Tests for a plain xform rather than calling isGroupNode, so a reference that is an xform
        // also needs exactly one non-xform child to be kept.
        if (!node.isTypeOf("xform")) return true;
        const hl::korvel_sdk::Input children = node.input("children");
        if (children.inputCount() != 1) return false;
        const Node child = children.input(uint64_t(0)).asNode();
        return !child.isNull() && !child.isTypeOf("xform");
    }
    const hl::String text(t.toUtf8().constData());
    if (matchesText(node, text)) return true;
    if (node.isTypeOf("xform") && matchesText(node.input("material").asNode(), text)) return true;
    // The leaf has no row of its own when combined, so a match on it has to keep the group's row
    // or the leaf could not be found.
    return !leaf.isNull() && matchesText(leaf, text);
}

// ---- TreeItem ----

TreeItem::TreeItem(TreeItem* parent, int columns) : m_columns(columns), m_parent(parent) {}

// Deletes the whole subtree, since each child does the same for its own children. The parent's
// list is not touched; removeChildren takes an item out of it before deleting.
TreeItem::~TreeItem() { qDeleteAll(m_children); }

// Resets the cells first and fills them afterwards, because setData calls this again on a row that
// already holds values. Without the reset, a link that has since gone would leave its old id or
// tip behind. A null node stops after the reset, which is what makes the "(empty)" row.
void TreeItem::setNode(const Node& node, bool combineLeaves) {
    isGroup = false;
    combined = false;
    setCell(0, Qt::UserRole, QStringLiteral("(empty)"));
    setCell(0, Qt::ToolTipRole, QStringLiteral("No node referenced"));
    setCell(0, Qt::EditRole, QStringLiteral("(empty)"));
    setCell(0, Qt::DisplayRole, QStringLiteral("(empty)"));
    setCell(0, Qt::DecorationRole, iconForName("missing"));
    for (int c = 1; c < kColumns; ++c) {
        // Column 4 is left out because nothing in this function gives it an id or a status tip.
        if (c < 4) {
            setCell(c, Qt::UserRole, QString());
            setCell(c, Qt::StatusTipRole, QString());
        }
        setCell(c, Qt::ToolTipRole, QString());
        setCell(c, Qt::DecorationRole, QIcon());
    }
    if (node.isNull()) return;

    isGroup = isGroupNode(node);
    const Node leaf = combinedLeafOf(node, combineLeaves);
    combined = !leaf.isNull();

    const hl::String id = node.id();
    const hl::String shown = node.displayName();
    setCell(0, Qt::UserRole, toQString(id));
    // The tip appears only when the display name hides the real id; otherwise it would repeat the
    // row's text.
    setCell(0, Qt::ToolTipRole,
            id != shown ? toQString(hl::String("Node name: ") + id) : QString());
    setCell(0, Qt::EditRole, toQString(shown));
    setCell(0, Qt::DisplayRole, toQString(shown));
    setCell(0, Qt::DecorationRole, iconForNode(node));

    if (combined) {
        const hl::String leafId = leaf.id();
        const hl::String leafShown = leaf.displayName();
        setCell(1, Qt::UserRole, toQString(leafId));
        // For a leaf with id "mesh1" shown as "Wheel" the tip reads "Wheel [mesh1]"; when both are
        // equal the id stands alone.
        setCell(1, Qt::ToolTipRole,
                toQString(leafId == leafShown
                              ? leafId
                              : hl::String::format("%s [%s]", leafShown.buf(), leafId.buf())));
        setCell(1, Qt::StatusTipRole, QStringLiteral("Select %1").arg(toQString(leafShown)));
        setCell(1, Qt::DecorationRole, iconForNode(leaf));
    }
    const bool xform = node.isTypeOf("xform");
    const auto writeLink = [this, &node](int column, const char* input, const char* none,
                                         const char* noneIcon, const char* tip) {
        const Node linked = node.input(input).asNode();
        setCell(column, Qt::UserRole, linked.isNull() ? QString() : toQString(linked.id()));
        setCell(column, Qt::ToolTipRole,
                linked.isNull() ? QString::fromUtf8(none) : toQString(linked.displayName()));
        // Without a linked node the status tip stays empty from the reset above.
        if (!linked.isNull()) setCell(column, Qt::StatusTipRole, QString::fromUtf8(tip));
        setCell(column, Qt::DecorationRole,
                linked.isNull() ? iconForName(noneIcon) : iconForNode(linked));
    };
    // Materials are shown for references that are xforms as well, while render flags need a true
    // group.
    if (xform) writeLink(2, "material", "(no material)", "nullMaterial", kMaterialTip);
    if (isGroup)
        writeLink(3, "renderFlags", "(no render flags)", "renderFlagsDisabled", kRenderFlagsTip);
    if (xform) {
        const hl::String visibility = node.input("visibility").asString();
        setCell(4, Qt::ToolTipRole, toQString(visibility.capitalized(true)));
        // The raw visibility value doubles as the icon name; only the tip is capitalized.
        setCell(4, Qt::DecorationRole, iconForName(visibility));
    }
}

void TreeItem::setShowMore() {
    setCell(0, Qt::UserRole, QStringLiteral("show more"));
    setCell(0, Qt::ToolTipRole, QStringLiteral("Show more child nodes."));
    setCell(0, Qt::EditRole, QStringLiteral("show more"));
    setCell(0, Qt::DisplayRole, QStringLiteral("show more"));
    setCell(0, Qt::DecorationRole, iconForName("misc"));
}

QVariant TreeItem::data(int column, int role) const {
    if (column < 0 || column >= m_columns.size()) return {};
    // A role that was never written gives an invalid QVariant, which Qt views treat as "nothing to
    // show".
    return m_columns[column].value(role);
}

bool TreeItem::setData(int column, int role, const QVariant& value) {
    if (column != 0 || m_columns.isEmpty()) return false;
    m_columns[0][role] = value;
    return true;
}

void TreeItem::setCell(int column, int role, const QVariant& value) {
    if (column >= 0 && column < m_columns.size()) m_columns[column][role] = value;
}

QString TreeItem::path() const {
    QStringList ids;
    // Stops at the item without a parent, so the root adds no part: a row "b" under a top-level
    // row "a" gives "a|b", and the root itself gives an empty string.
    for (const TreeItem* item = this; item && item->m_parent; item = item->m_parent)
        ids.prepend(item->id());
    return ids.join('|');
}

QString TreeItem::id() const { return data(0, Qt::UserRole).toString(); }

int TreeItem::row() const {
    if (!m_parent) return 0;
    // A linear search, so the cost grows with the number of siblings. The cast is needed only
    // because the list holds non-const pointers.
    return int(m_parent->m_children.indexOf(const_cast<TreeItem*>(this)));
}

TreeItem* TreeItem::child(int row) const {
    return row >= 0 && row < m_children.size() ? m_children[row] : nullptr;
}

bool TreeItem::insertChildren(int position, int count, int columns) {
    if (position < 0 || position > m_children.size()) return false;
    // Inserting at the same position each time pushes the earlier new items down, which is
    // harmless as they are all blank.
    for (int i = 0; i < count; ++i) m_children.insert(position, new TreeItem(this, columns));
    return true;
}

bool TreeItem::removeChildren(int position, int count) {
    if (position < 0 || count < 0 || position + count > m_children.size()) return false;
    // The position stays fixed because the later items move up after each removal.
    for (int i = 0; i < count; ++i) delete m_children.takeAt(position);
    return true;
}

// ---- TreeModel ----

TreeModel::TreeModel(hl::korvel_sdk::Scene scene, bool combineLeaves, const QString& filter,
                     QObject* parent)
    : QAbstractItemModel(parent), m_scene(scene), m_filter(filter),
      m_combineLeaves(combineLeaves), m_root(new TreeItem()) {
    const char* headers[TreeItem::kColumns] = {"X", "G", "M", "R", "V"};
    for (int c = 0; c < TreeItem::kColumns; ++c)
        m_root->setCell(c, Qt::DisplayRole, QString::fromLatin1(headers[c]));
    // A null scene or one without definitions gives a null node, which with an empty filter
    // becomes a single "(empty)" row.
    const Node world = !m_scene.isNull() && m_scene.defCount() > 0 ? m_scene.world(false) : Node();
    addNode(world, QModelIndex());
}

TreeModel::~TreeModel() { delete m_root; }

TreeItem* TreeModel::itemFor(const QModelIndex& index) const {
    if (index.isValid())
        if (auto* item = static_cast<TreeItem*>(index.internalPointer())) return item;
    // Falling back to the root lets callers treat top-level rows like any others.
    return m_root;
}

QModelIndex TreeModel::index(int row, int column, const QModelIndex& parent) const {
    // Children hang under column 0 only, as rowCount also has it; the two must agree or views
    // would ask for rows that don't exist.
    if (parent.isValid() && parent.column() != 0) return {};
    TreeItem* item = itemFor(parent)->child(row);
    return item ? createIndex(row, column, item) : QModelIndex();
}

QModelIndex TreeModel::parent(const QModelIndex& child) const {
    if (!child.isValid()) return {};
    TreeItem* parentItem = itemFor(child)->parent();
    // Top-level rows report no parent, which keeps the root out of the view's sight.
    if (!parentItem || parentItem == m_root) return {};
    return createIndex(parentItem->row(), 0, parentItem);
}

int TreeModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() && parent.column() != 0) return 0;
    return itemFor(parent)->childCount();
}

int TreeModel::columnCount(const QModelIndex&) const { return m_root->columnCount(); }

QVariant TreeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    return itemFor(index)->data(index.column(), role);
}

Qt::ItemFlags TreeModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return QAbstractItemModel::flags(index) | Qt::ItemIsEditable;
}

bool TreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || index.column() != 0 || m_scene.isNull()) return false;
    TreeItem* item = itemFor(index);
    if (item == m_root) return false;
    Node node = m_scene.findNode(hl::String(item->id().toUtf8().constData()));
    // The world is refused along with ids the scene doesn't find, so its name can't be edited from
    // the tree.
    if (node.isNull() || node == m_scene.world(false)) return false;
    item->setData(0, Qt::EditRole, value);
    item->setData(0, Qt::DisplayRole, value);
    node.setDisplayName(hl::String(value.toString().toUtf8().constData()));
    // Reads the cells back from the node, so the row ends up showing the name the scene holds and
    // not simply the typed text. Child rows are untouched.
    item->setNode(node, m_combineLeaves);
    emit dataChanged(index, index, {Qt::EditRole});
    return true;
}

QVariant TreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return m_root->data(section, Qt::DisplayRole);
    // Vertical headers and other roles have no value.
    return {};
}

bool TreeModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                              int role) {
    if (orientation != Qt::Horizontal || role != Qt::EditRole || section != 0) return false;
    m_root->setData(0, Qt::EditRole, value);
    emit headerDataChanged(orientation, section, section);
    return true;
}

bool TreeModel::insertRows(int row, int count, const QModelIndex& parent) {
    if (count < 1) return false;
    TreeItem* item = itemFor(parent);
    if (row < 0 || row > item->childCount()) return false;
    // Qt wants the last row inclusive: two rows at 3 announce 3 to 4. The range is checked
    // beforehand because the announcement must be followed by a real change.
    beginInsertRows(parent, row, row + count - 1);
    const bool done = item->insertChildren(row, count, m_root->columnCount());
    endInsertRows();
    return done;
}

bool TreeModel::removeRows(int row, int count, const QModelIndex& parent) {
    if (count < 1) return false;
    TreeItem* item = itemFor(parent);
    if (row < 0 || row + count > item->childCount()) return false;
    // Must come before the items are deleted, so that views and persistent indexes let go of
    // pointers into them.
    beginRemoveRows(parent, row, row + count - 1);
    const bool done = item->removeChildren(row, count);
    endRemoveRows();
    return done;
}

void TreeModel::addNode(const Node& node, const QModelIndex& parent) {
    const Node leaf = combinedLeafOf(node, m_combineLeaves);
    // When the filter drops a node, its children are added to the nearest kept ancestor instead:
    // if group A is dropped but its child B matches, B appears where A would have been.
    QModelIndex under = parent;
    if (nodeMatchesFilter(node, leaf, m_filter)) {
        const int at = rowCount(parent);
        if (!insertRow(at, parent)) return;
        under = index(at, 0, parent);
        itemFor(under)->setNode(node, m_combineLeaves);
    }
    // A combined row already shows its only child in the G column, so listing it below would show
    // it twice.
    if (!isGroupNode(node) || !leaf.isNull()) return;

    const hl::korvel_sdk::Input children = node.input("children");
    const int n = int(children.inputCount());
    // Paging applies only without a filter, since matches beyond the first page would otherwise go
    // unseen. With 40 children and leaves not combined, 15 rows are added and "show more" becomes
    // row 15; with exactly 15 children there is no such row.
    const int visited = m_filter.isEmpty() ? std::min(n, pageLimit()) : n;
    for (int i = 0; i < visited; ++i) addNode(children.input(uint64_t(i)).asNode(), under);
    if (m_filter.isEmpty() && visited < n) {
        const int at = rowCount(under);
        if (insertRow(at, under)) itemFor(index(at, 0, under))->setShowMore();
    }
}

void TreeModel::collectIndexes(QModelIndexList& list, const QModelIndex& index) const {
    if (!index.isValid()) return;
    list.append(index);
    // The starting index may be in any column, but only column 0 has children.
    const QModelIndex first = index.siblingAtColumn(0);
    for (int r = 0; r < rowCount(first); ++r) collectIndexes(list, this->index(r, 0, first));
}

}  // namespace hl::gui
