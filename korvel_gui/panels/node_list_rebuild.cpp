// The node list's full rebuild (which nodes, which sections, in which order, with which
// headings) and the selection made from outside by name.
#include <QLabel>
#include <vector>

#include "hl/path.h"
#include "korvel_gui/panels/node_list.h"
#include "korvel_gui/panels/node_text_filter.h"
#include "korvel_gui/windows/observers.h"
#include "korvel_gui/windows/widget_helpers.h"

namespace hl::gui {

using hl::korvel_sdk::Node;
using hl::korvel_sdk::NodeVector;
using hl::korvel_sdk::Scene;

namespace {

QString toQString(const hl::String& s) { return QString::fromUtf8(s.buf()); }

// Developers run the program from its source folder: there the scene's state and global nodes
// are listed too. Looked at once per process.
bool listsStateNodes() {
    static const bool inSourceFolder = hl::Path::isFile(hl::String("korvel_gui.cpp"), true);
    return inSourceFolder;
}

}  // namespace

void NodeList::appendHeading(const QString& title) {
    auto* item = new QListWidgetItem;
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemNeverHasChildren);
    addItem(item);
    auto* label = new QLabel(title);
    label->setObjectName(QStringLiteral("ListSection"));
    const QString tip = title + QStringLiteral(" nodes");
    label->setToolTip(tip);
    label->setStatusTip(tip);
    setItemWidget(item, label);
}

void NodeList::setScene(Scene scene) {
    HideWhileBusy hide(this);
    SuspendUpdates suspend(this);
    clear();

    if (!m_scene.isNull()) m_scene.unsubscribe(m_observer.get());
    m_scene = scene;
    if (!m_scene.isNull()) m_scene.subscribe(m_observer.get());

    // Which nodes are listed, in the scene's order.
    const NodeTextFilter filter = parseNodeTextFilter(m_filter);
    const NodeVector candidates = m_hideUnreferenced ? m_scene.stateDependencies(m_types, false)
                                                     : m_scene.nodes(m_types, false);
    const bool withState = listsStateNodes();
    const hl::StringVector stateTypes{"state", "global"};
    std::vector<Node> listed;
    listed.reserve(candidates.size());
    hl::ds::HashMap<hl::String, bool> stateType;  // nodes of one type share the answer
    for (const Node& node : candidates) {
        if (!withState) {
            const hl::String type = node.type();
            const auto* known = stateType.find(type);
            if (known ? known->value : stateType.set(type, node.isTypeOf(stateTypes))) continue;
        }
        if (nodeMatchesText(node, filter.text, filter.anywhere)) listed.push_back(node);
    }
    if (listed.empty()) return;

    // The definition tables.
    m_sectionNames = m_scene.defCategories();
    m_allTypes = hl::StringVector();
    m_nodesBySection.clear();
    m_typesByCategory.clear();
    m_categoryByType.clear();
    m_labelByType.clear();
    m_typeByLabel.clear();
    for (const hl::String& category : m_sectionNames) {
        for (const Node& def : m_scene.defs(category)) {
            const hl::String type = def.type();
            const hl::String label = def.label("auto");
            m_typesByCategory[category].push_back(type);
            m_categoryByType.set(type, category);
            m_allTypes.push_back(type);
            m_typeByLabel.set(label, type);
            m_labelByType.set(type, label);
        }
    }
    m_allTypes.sort(true, false);

    // Each node goes to the first category, in category order, whose types it is of. Nodes of
    // one type share the answer, so it is found once per type. The walk runs from the last
    // node to the first, as every section is sorted afterwards.
    std::vector<NodeVector> sections;
    for (const hl::String& category : m_sectionNames) {
        (void)m_typesByCategory[category];
        sections.push_back(m_nodesBySection[category]);
    }
    NodeVector misc = m_nodesBySection[hl::String("misc.")];
    if (!m_sectionNames.contains("misc.")) sections.push_back(misc);
    hl::ds::HashMap<hl::String, int64_t> sectionOfType;
    for (auto it = listed.rbegin(); it != listed.rend(); ++it) {
        const hl::String type = it->type();
        int64_t* section = nullptr;
        if (auto* known = sectionOfType.find(type)) {
            section = &known->value;
        } else {
            int64_t found = -1;
            for (uint64_t c = 0; c < m_sectionNames.size() && found < 0; ++c)
                if (it->isTypeOf(m_typesByCategory[m_sectionNames[c]])) found = int64_t(c);
            section = &sectionOfType.set(type, found);
        }
        if (*section >= 0) sections[size_t(*section)].push_back(*it);
    }
    for (const Node& node : listed)
        if (sectionOfType.find(node.type())->value < 0) misc.push_back(node);

    // Every section vector exists now; each iteration sorts one of them and touches nothing
    // else.
    // A team pays off only for large lists: 20,000 nodes sort in a few milliseconds, less than
    // waking the threads costs on a busy machine.
    const int64_t sectionCount = int64_t(sections.size());
    [[maybe_unused]] const bool inParallel = listed.size() >= 100000;
#ifdef _OPENMP
#pragma omp parallel for schedule(static) if (inParallel)
#endif
    for (int64_t i = 0; i < sectionCount; ++i) sortNodesByLabel(sections[size_t(i)]);

    const ListKind kind = listKind();
    if (kind != ListKind::General) {
        hl::ds::HashMap<hl::String, NodeVector> byType;
        for (const hl::String& category : m_sectionNames) {
            const auto* section = m_nodesBySection.find(category);
            if (!section) continue;
            for (const Node& node : section->value) byType[node.type()].push_back(node);
        }
        m_nodesBySection.swap(byType);
    }

    const bool headings = showsHeadings();
    for (const hl::String& key : groupNames()) {
        const auto* section = m_nodesBySection.find(key);
        if (!section) continue;
        if (headings && !section->value.empty()) {
            const auto* label = m_labelByType.find(key);
            appendHeading(toQString(kind == ListKind::General ? key.titleCased(true)
                                    : label                   ? label->value
                                                              : key));
        }
        for (const Node& node : section->value) addItem(createItem(node));
    }
}

void NodeList::selectNodes(hl::StringVector names, hl::String) {
    setUpdatesEnabled(false);
    hl::ds::HashMap<hl::String, QListWidgetItem*> toSelect;
    hl::ds::HashMap<hl::String, QListWidgetItem*> toDeselect;
    for (int row = 0; row < count(); ++row) {
        QListWidgetItem* it = item(row);
        const hl::String name = nodeNameOf(it);
        const bool wanted = names.contains(name);
        if (wanted && !it->isSelected())
            toSelect.set(name, it);
        else if (!wanted && it->isSelected())
            toDeselect.set(name, it);
    }
    for (const auto& entry : toDeselect) entry.value->setSelected(false);
    for (const hl::String& name : names)
        if (const auto* entry = toSelect.find(name)) entry->value->setSelected(true);
    setUpdatesEnabled(true);

    if (toSelect.size() == 1)
        scrollToItem(toSelect.begin()->value, QAbstractItemView::EnsureVisible);
    update();
    onItemSelectionChanged();
}

}  // namespace hl::gui
