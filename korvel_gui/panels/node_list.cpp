/*
 * Shows a scene's nodes as an editable list sorted by label, in groups that may have heading rows.
 * Each row stores its node's id in Qt::UserRole, and lookups, selection and deletion go by that
 * id, not by the visible text. Scene signals arrive through the observer and change single rows,
 * except during an event group, whose end calls setScene once instead. m_busy silences the list's
 * own handlers while it deletes nodes itself.
 */
#include "korvel_gui/panels/node_list.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "korvel_gui/windows/icons.h"
#include "korvel_gui/windows/observers.h"
#include "korvel_gui/windows/text_order.h"
#include "korvel_gui/windows/widget_helpers.h"

namespace hl::gui {

using hl::korvel_sdk::Input;
using hl::korvel_sdk::Node;
using hl::korvel_sdk::NodeVector;
using hl::korvel_sdk::Scene;

namespace {

QString toQString(const hl::String& s) { return QString::fromUtf8(s.buf()); }

hl::String toString(const QString& s) { return hl::String(s.toUtf8().constData()); }

// Selectable, editable, drag-enabled, enabled, never has children (167).
constexpr Qt::ItemFlags kNodeItemFlags = Qt::ItemIsSelectable | Qt::ItemIsEditable |
                                         Qt::ItemIsDragEnabled | Qt::ItemIsEnabled |
                                         Qt::ItemNeverHasChildren;

// Where a name goes among sorted neighbours: a binary search that compares `name` with
// `textAt`(probe) in natural order and answers the insertion index, limited to [0, limit].
template <class TextAt>
int insertionIndex(const hl::String& name, int lo, int hi, int limit, TextAt textAt) {
    // With rows a, c, e and the name d, the probe goes to c, then to e, where d is smaller, so the
    // answer is 2. An equal name goes after the one it met. The answer depends on the last probe
    // and its result, which is why both live outside the loop.
    int probe = lo;
    int result = 0;
    while (lo <= hi) {
        probe = lo + (hi - lo) / 2;
        result = name.compareNatural(textAt(probe));
        if (result == -1)
            hi = probe - 1;
        else
            lo = probe + 1;
    }
    return std::clamp(result >= 0 ? probe + 1 : probe, 0, limit);
}

}  // namespace

// The observer is created without a Qt parent because the unique_ptr owns it; a parent would be a
// second owner. The signals are connected here, independent of which scene is shown.
NodeList::NodeList(AppCtx* ctx, hl::StringVector types, QWidget* parent)
    : QListWidget(parent),
      m_types(types.dup()),
      m_observer(std::make_unique<SceneObserver>(nullptr)),
      m_ctx(ctx) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Rows are placed by insertionIndex. Qt's own sorting would move them across groups and away
    // from the positions groupRows computes.
    setSortingEnabled(false);
    setUniformItemSizes(true);
    setLayoutMode(QListView::SinglePass);

    connect(this, &QListWidget::itemSelectionChanged, this, &NodeList::onItemSelectionChanged);
    connect(this, &QListWidget::itemPressed, this, &NodeList::onItemPressed);
    connect(this, &QListWidget::itemChanged, this, &NodeList::onItemChanged);

    SceneObserver* observer = m_observer.get();
    // Within a group the single add, remove and input signals are skipped, so a bulk change does
    // not cost one list search per node.
    connect(observer, &SceneObserver::beginEventGroup, this, [this] { m_inEventGroup = true; });
    connect(observer, &SceneObserver::endEventGroup, this, [this] {
        // The flag is cleared only after setScene, so signals that arrive while it runs are still
        // skipped.
        setScene(m_scene);
        m_inEventGroup = false;
    });
    connect(observer, &SceneObserver::nodeAdded, this, [this](Node node) {
        if (listsType(node) && !m_inEventGroup) addNode(node);
    });
    connect(observer, &SceneObserver::nodeRemoved, this, [this](Node node) {
        if (listsType(node) && !m_inEventGroup) removeNode(node);
    });
    connect(observer, &SceneObserver::inputChanged, this, &NodeList::onInputChanged);
    installEventFilter(this);
}

NodeList::~NodeList() {
    // Unsubscribed here because m_observer is destroyed only after this body, so the scene does
    // not keep a pointer to a dead observer.
    if (!m_scene.isNull()) m_scene.unsubscribe(m_observer.get());
    m_scene = Scene(nullptr);
}

// An empty type list means that the list takes nodes of every type.
bool NodeList::listsType(const Node& node) const {
    return m_types.empty() || node.isTypeOf(m_types);
}

// Only the first type decides, and no types at all means General. groupOf and groupNames both
// branch on this answer and must keep agreeing, or a node's group would not be found among the
// names.
NodeList::ListKind NodeList::listKind() const {
    if (m_types.empty()) return ListKind::General;
    const hl::String first = m_types[0].trim();
    if (first.compare("material", true) == 0) return ListKind::Material;
    if (first.compare("texture", true) == 0) return ListKind::Texture;
    if (first.compare("camera", true) == 0) return ListKind::Camera;
    return ListKind::General;
}

hl::String NodeList::groupOf(const Node& node) const {
    if (listKind() != ListKind::General) return node.type();
    // In a general list a node type without a category yields an empty group name.
    const auto* entry = m_categoryByType.find(node.type());
    return entry ? entry->value : hl::String();
}

const hl::StringVector& NodeList::groupNames() const {
    return listKind() == ListKind::General ? m_sectionNames : m_allTypes;
}

// Uses find, so asking about an unknown group does not create an entry for it; the size is then 0.
uint64_t NodeList::sectionSize(const hl::String& group) const {
    const auto* entry = m_nodesBySection.find(group);
    return entry ? entry->value.size() : 0;
}

// One group with two nodes is enough to turn headings on for the list. Groups of 1, 1 and 1 show
// none; groups of 1 and 2 do.
bool NodeList::showsHeadings() const {
    for (const hl::String& group : groupNames())
        if (sectionSize(group) > 1) return true;
    return false;
}

// Rows are not stored per group but counted up from the section sizes, in the order of groupNames,
// with one extra row per non-empty group when headings show. With groups of 2 and 3 nodes and
// headings on, the first spans rows 1 to 2, its heading being row 0, and the second starts at 2 +
// 1 + 1 = 4 and ends at 6. Without headings the spans are 0 to 1 and 2 to 4.
NodeList::GroupRows NodeList::groupRows(const hl::String& group) const {
    GroupRows rows{group};
    const int heading = showsHeadings() ? 1 : 0;
    bool anyRows = false;
    for (const hl::String& name : groupNames()) {
        const int count = int(sectionSize(name));
        // An empty group takes no rows and no heading, so it must not move the running position.
        if (count > 0) {
            rows.first = anyRows ? rows.last + 1 + heading : heading;
            rows.last = rows.first + count - 1;
            anyRows = true;
        }
        if (name.compare(group, true) == 0) {
            rows.first = std::max(rows.first, 0);
            rows.last = std::max(rows.last, 0);
            if (count == 0) rows.first = rows.last;
            return rows;
        }
    }
    return rows;
}

// Fills new items and refreshes listed ones. For a listed item setText makes Qt emit itemChanged,
// which lands in onItemChanged; it writes nothing back, since the text then equals the display
// name.
void NodeList::updateItem(QListWidgetItem* item, const Node& node) {
    if (!item) return;
    if (item->listWidget()) item->listWidget()->setItemWidget(item, nullptr);
    const hl::String name = node.id();
    const hl::String shown = node.displayName();
    item->setText(toQString(shown));
    // The tooltip gives the id only when the label hides it, and is cleared otherwise so that a
    // renamed node keeps no old hint.
    item->setToolTip(name != shown ? QStringLiteral("Node name: ") + toQString(name) : QString());
    // The id is kept apart from the text because the user can edit the text.
    item->setData(Qt::UserRole, toQString(name));
    item->setFlags(kNodeItemFlags);
    item->setHidden(false);
    item->setIcon(node.isNull() ? QIcon() : iconForNode(node));
}

QListWidgetItem* NodeList::createItem(const Node& node) {
    auto* item = new QListWidgetItem;
    updateItem(item, node);
    return item;
}

hl::String NodeList::nodeNameOf(const QListWidgetItem* item) {
    return item ? toString(item->data(Qt::UserRole).toString()) : hl::String();
}

hl::String NodeList::itemTextOf(const QListWidgetItem* item) {
    return item ? toString(item->text()) : hl::String();
}

// A linear search over the rows, comparing ids; the cost grows with the list for each call.
QListWidgetItem* NodeList::itemForNode(const Node& node) const {
    if (node.isNull()) return nullptr;  // a heading stores no name either
    const hl::String name = node.id();
    for (int row = 0; row < count(); ++row)
        if (nodeNameOf(item(row)) == name) return item(row);
    return nullptr;
}

// Collects the items first, in row order, so that a caller can delete them without row numbers
// shifting under the search.
QList<QListWidgetItem*> NodeList::itemsForNames(const hl::StringVector& names) const {
    QList<QListWidgetItem*> found;
    for (int row = 0; row < count(); ++row)
        if (names.contains(nodeNameOf(item(row)))) found.append(item(row));
    return found;
}

void NodeList::sortNodesByLabel(NodeVector& nodes) {
    // String::compareNatural on keys split once per node, not twice per comparison. The label
    // is the display name without spaces, parentheses and brackets, trimmed of blanks; a
    // numbered one splits into its base and the number it ends in.
    struct Labelled {
        std::string folded;  // the label's key, case ignored
        std::string exact;   // the label's key, case kept
        // Measured on the cleaned text but used to cut both keys, so a key has to keep the text's
        // byte positions.
        size_t baseLength = 0;
        uint64_t number = 0;
        bool numbered = false;
        Node node;
    };
    using View = std::string_view;
    // Orders "Light 2" before "Light 10", as the bases match and 2 is less than 10. A label
    // without a number comes before the same base with one, so "Light" precedes "Light2".
    const auto before = [](const Labelled& a, const Labelled& b) {
        const View la(a.folded), lb(b.folded);
        if (la == lb) return false;
        if (a.numbered && b.numbered) {
            if (View(a.exact).substr(0, a.baseLength) == View(b.exact).substr(0, b.baseLength))
                return a.number < b.number;
        } else if (a.numbered) {
            if (la.substr(0, a.baseLength) == lb) return false;
        } else if (b.numbered) {
            if (la == lb.substr(0, b.baseLength)) return true;
        }
        return la < lb;
    };
    const auto isBlank = [](char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; };
    std::vector<Labelled> labelled(nodes.size());
    std::string label;
    for (uint64_t i = 0; i < nodes.size(); ++i) {
        Labelled& l = labelled[i];
        l.node = nodes[i];
        const hl::String shown = l.node.displayName();
        // One buffer serves all nodes to save allocations. The view called text points into it and
        // is good only until the next round, so the keys are stored as strings of their own.
        label.clear();
        const char* text0 = shown.buf();
        for (const char* p = text0; p != text0 + shown.len(); ++p)
            if (*p != ' ' && *p != '(' && *p != ')' && *p != '[' && *p != ']') label.push_back(*p);
        size_t b = 0, e = label.size();
        while (b < e && isBlank(label[b])) ++b;
        while (e > b && isBlank(label[e - 1])) --e;
        const View text = View(label).substr(b, e - b);
        // The number it ends in; a digit run beyond 64 bits leaves it unnumbered.
        size_t k = text.size();
        while (k > 0 && text[k - 1] >= '0' && text[k - 1] <= '9') --k;
        // "Mat (3)" has become "Mat3" by now, giving base length 3 and number 3. A label of digits
        // alone has base length 0.
        l.baseLength = k;
        l.numbered = k < text.size();
        for (size_t j = k; j < text.size() && l.numbered; ++j) {
            const uint64_t d = uint64_t(text[j] - '0');
            // Tests before multiplying whether the next digit still fits. 18446744073709551615
            // passes; with a final 6 the limit is 1844674407370955160, one less than the number so
            // far, so the label counts as unnumbered and is ordered by its key.
            if (l.number > (UINT64_MAX - d) / 10) l.numbered = false;
            l.number = l.number * 10 + d;
        }
        l.folded = util::orderKey(text, true);
        l.exact = util::orderKey(text, false);
    }
    // Sorting pointers avoids moving the strings about. The labelled vector must not grow from
    // here on, or the pointers would dangle.
    std::vector<const Labelled*> order(labelled.size());
    for (uint64_t i = 0; i < labelled.size(); ++i) order[i] = &labelled[i];
    std::sort(order.begin(), order.end(),
              [&before](const Labelled* a, const Labelled* b) { return before(*a, *b); });
    // Overwriting in place loses no node, because each was copied into labelled first.
    for (uint64_t i = 0; i < order.size(); ++i) nodes.data()[i] = order[i]->node;
}

void NodeList::onItemSelectionChanged() {
    // Changes made by code while updates are off are not reported as they happen.
    if (m_busy || !updatesEnabled()) return;
    reportSelection();
}

// A press reads the selection again even when updates are off, so it picks up a change the other
// handler skipped. When both run for one click, the second finds no difference and emits nothing.
void NodeList::onItemPressed(QListWidgetItem*) {
    if (m_busy) return;
    reportSelection();
}

void NodeList::reportSelection() {
    // The old names are duplicated before the member is cleared, as they are needed for the
    // comparison below.
    const hl::StringVector before = m_selection.dup();
    m_selection.clear();
    for (const QListWidgetItem* selected : selectedItems())
        m_selection.push_back(nodeNameOf(selected));
    if (!before.equalTo(m_selection, true, false))
        emit nodesSelected(m_selection.dup(), hl::String("nodelist"));
}

// Called for any change of an item, not just for the user's edits. Rows whose stored name finds no
// node are ignored, and the comparison stops the list's own refreshes from being written back to
// the scene.
void NodeList::onItemChanged(QListWidgetItem* item) {
    Node node = m_scene.findNode(nodeNameOf(item));
    if (node.isNull()) return;
    const hl::String text = itemTextOf(item);
    if (node.displayName() != text) node.setDisplayName(text);
}

void NodeList::onInputChanged(Input input) {
    const Node node = input.node();
    // Lets through a change of the "name" input on any node, and of any input on a "path" node;
    // other changes cost no search.
    if (input.name() != "name" && !node.isTypeOf("path")) return;
    if (m_inEventGroup) return;
    if (QListWidgetItem* item = itemForNode(node)) updateItem(item, node);
}

bool NodeList::eventFilter(QObject* object, QEvent* event) {
    // The filter is installed on the list itself, so it sees the key before the list's own
    // handling. Returning true ends the event here.
    if (event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        deleteSelected();
        return true;
    }
    return QListWidget::eventFilter(object, event);
}

void NodeList::deleteSelected() {
    // Restores the previous value instead of false, so a nested use does not end the outer one
    // early. While it is set, removeNode and both selection handlers return at once.
    struct BusyScope {
        bool& flag;
        bool old;
        explicit BusyScope(bool& f) : flag(f), old(f) { flag = true; }
        ~BusyScope() { flag = old; }
    } busy(m_busy);

    const hl::StringVector names = m_selection.dup();
    for (int row = 0; row < count(); ++row) item(row)->setSelected(false);
    // Declared after busy and so destroyed first: updates come back while the handlers are still
    // silent.
    SuspendUpdates suspend(this);
    const hl::StringVector removed = m_scene.removeNodes(names);
    // Rows go by the names removeNodes returned, not by those asked for, so a node missing from
    // that answer keeps its row. Deleting a QListWidgetItem also takes it out of the list.
    for (QListWidgetItem* gone : itemsForNames(removed)) delete gone;
}

void NodeList::removeNode(const Node& node) {
    // During deleteSelected the rows are deleted there; deleting one here as well would interfere
    // with that pass.
    if (m_busy) return;
    delete itemForNode(node);
}

void NodeList::addNode(const Node& node) {
    const hl::String group = groupOf(node);
    const hl::String name = node.displayName();
    // Has to be computed before the node enters m_nodesBySection, because the span is counted from
    // the section sizes and must match the rows present now.
    const GroupRows rows = groupRows(group);
    const int row = insertionIndex(name, rows.first, rows.last, rows.last + 1,
                                   [this](int r) { return itemTextOf(item(r)); });
    // The item is filled before it belongs to the list, so setting its text emits no itemChanged.
    insertItem(row, createItem(node));

    // Creates the section when this is its first node. The reference is used by the search below
    // and by the insert that follows it.
    NodeVector& nodes = m_nodesBySection[group];
    if (nodes.empty()) {
        nodes.push_back(node);
        return;
    }
    const int size = int(nodes.size());
    // A second search, since a position within the section is not a row number: headings and
    // earlier groups shift the rows.
    const int index = insertionIndex(name, 0, size - 1, size,
                                     [&nodes](int i) { return nodes[uint64_t(i)].displayName(); });
    nodes.insert(uint64_t(index), node);
}

QStringList NodeList::mimeTypes() const { return {QStringLiteral("text/uri-list")}; }

// Describes only the first dragged item, even when several are selected. A material gives the text
// "KorvelMaterial|" followed by its id; other nodes give an object without data. Qt takes
// ownership of the result.
QMimeData* NodeList::mimeData(const QList<QListWidgetItem*>& items) const {
    auto* data = new QMimeData;
    if (items.isEmpty()) return data;
    Scene scene = m_scene;
    const Node node = scene.findNode(nodeNameOf(items.front()));
    if (node.isTypeOf("material"))
        data->setText(toQString(hl::String("KorvelMaterial|") + node.id()));
    return data;
}

}  // namespace hl::gui
