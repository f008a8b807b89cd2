/*
 * Builds the menus that create a node, convert one, or assign an existing one to an input. Node
 * definitions are first sorted into a "smart", "cat" or "etc" group per category; the menu
 * builders then turn those groups into headed runs of actions. Each action carries its node and a
 * callback by value, so a click works long after the building call has returned. The input menu
 * wraps the caller's callback, so that it hears of the new or assigned node once that is
 * connected.
 */
#include "korvel_gui/windows/node_menus.h"

#include <QAction>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QWidgetAction>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "korvel_gui/windows/dev_switches.h"
#include "korvel_gui/windows/icons.h"
#include "korvel_gui/windows/text_order.h"

namespace hl::gui::util {

using hl::korvel_sdk::AttrType;
using hl::korvel_sdk::Input;
using hl::korvel_sdk::Node;
using hl::korvel_sdk::NodeVector;
using hl::korvel_sdk::Scene;

namespace {

QString text(const hl::String& s) { return QString::fromUtf8(s.buf()); }

const char* const kGroups[] = {"smart", "cat", "etc"};

// Category names differ from icon names in places, hence the table: "path" uses "dir" and "pass"
// uses "renderPass". A category not listed gets the "node" icon.
QIcon categoryIcon(const hl::String& category) {
    static const std::map<std::string, const char*> icons = {
        {"environment", "environment"}, {"camera", "camera"}, {"light", "light"},
        {"geometry", "geometry"},       {"material", "orenNayar"}, {"texture", "texture"},
        {"maths", "maths"},             {"path", "dir"},      {"pass", "renderPass"},
        {"misc.", "misc"}};
    const auto found = icons.find(category.buf());
    return hl::gui::iconForName(hl::String(found != icons.end() ? found->second : "node"));
}

// Returns the group key, or null for a definition that is to be left out. Sheets are dropped where
// a layer is accepted, but the material category does so only if "layer" is the sole accepted type
// and the type is exactly "sheet". With {"layer", "material"} a sheet of that category therefore
// stays.
const char* groupOf(const hl::String& category, const Node& def, const hl::StringVector& accepted) {
    if (category == "camera") {
        return def.isTypeOf(hl::StringVector{"camera", "sensor", "lens"}) ? "cat" : "etc";
    }
    if (category == "material") {
        if (accepted.size() == 1 && accepted[0] == "layer" && def.type() == "sheet") return nullptr;
        if (def.isTypeOf("smart")) return "smart";
        return def.isTypeOf("material") ? "cat" : "etc";
    }
    if (accepted.contains("layer") && def.isTypeOf("sheet")) return nullptr;
    return def.isTypeOf(category) ? "cat" : "etc";
}

const NodeVector& group(const NodeTypeGroups& groups, const char* key) {
    // Static, so that the reference returned for a missing key stays valid.
    static const NodeVector empty;
    const auto* e = groups.find(hl::String(key));
    return e ? e->value : empty;
}

// Smart materials: pbr and quickMaterial first, then uber and principled, then the rest.
NodeVector smartOrder(const NodeVector& smart) {
    std::vector<Node> first, rest;
    for (const Node& d : smart) {
        if (d.isTypeOf("uber") || d.isTypeOf("principled")) first.push_back(d);
        else if (d.isTypeOf("pbr") || d.isTypeOf("quickMaterial")) first.insert(first.begin(), d);
        else rest.push_back(d);
    }
    NodeVector out;
    for (const Node& d : first) out.push_back(d);
    for (const Node& d : rest) out.push_back(d);
    return out;
}

// Connects `node` to the input, as a new element when the input is an array.
void connect(Input input, const Node& node) {
    if (input.isArray()) input.appendElement().setNode(node);
    else input.setNode(node);
}

}  // namespace

// An empty `accepted` lets all types through. Abstract and internal definitions appear in
// developer mode only.
NodeTypeGrouping groupNodeTypes(Scene scene, const hl::StringVector& accepted) {
    const bool dev = isDevMode();
    NodeTypeGrouping grouping;
    for (const hl::String& category : scene.defCategories()) {
        NodeVector defs = scene.defs(category);
        NodeVector shown;
        for (const Node& d : defs)
            if (dev || (!d.isAbstract() && !d.isInternal())) shown.push_back(d);
        // A category with nothing to show gets no entry. One whose definitions are all turned down
        // by `accepted` still gets one, with three empty groups.
        if (shown.size() == 0) continue;
        NodeTypeGroups& groups = grouping[category];
        for (const char* key : kGroups) groups[hl::String(key)] = NodeVector();
        for (const Node& d : shown) {
            if (!accepted.empty() && !d.isTypeOf(accepted)) continue;
            if (const char* key = groupOf(category, d, accepted))
                groups[hl::String(key)].push_back(d);
        }
    }
    return grouping;
}

void addMenuSection(QMenu* menu, const QString& title, const QIcon& icon) {
    auto* label = new QLabel(title);
    label->setObjectName(QStringLiteral("MenuSection"));
    // The menu owns the action, and the action takes over the label, so both go when the menu
    // does.
    auto* action = new QWidgetAction(menu);
    action->setDefaultWidget(label);
    action->setIcon(icon);
    menu->addAction(action);
}

bool lessByLabel(const Node& a, const Node& b) {
    return a.label("auto").compareNoCase(b.label("auto")) < 0;
}

void addNodeActions(NodeVector nodes, QMenu* menu, bool sort, const NodeCallback& callback) {
    std::vector<Node> ordered(nodes.begin(), nodes.end());
    // Stable, so nodes with equal labels keep the order they came in.
    if (sort) std::stable_sort(ordered.begin(), ordered.end(), lessByLabel);
    for (const Node& node : ordered) {
        QString label = text(node.label("auto"));
        // Qt reads a single & in a menu text as the mark of a shortcut letter; doubled, it shows
        // as a plain &.
        label.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction* action = menu->addAction(hl::gui::iconForNode(node), label);
        action->setShortcut(QKeySequence());
        // With the menu as context, the connection ends when the menu is destroyed.
        QObject::connect(action, &QAction::triggered, menu, [callback, node] { callback(node); });
        const QString help = text(node.help("auto"));
        action->setStatusTip(help);
        action->setToolTip(help);
    }
}

// With no accepted types each category gets a submenu; otherwise all of them are added straight to
// `menu`. Categories missing from the grouping are passed over.
void fillCreateMenu(QMenu* menu, const hl::StringVector& categories,
                    const NodeTypeGrouping& grouping, const hl::StringVector& accepted,
                    const NodeCallback& callback) {
    for (const hl::String& category : categories) {
        const auto* entry = grouping.find(category);
        if (!entry) continue;
        const NodeTypeGroups& groups = entry->value;
        const NodeVector& smart = group(groups, "smart");
        const NodeVector& cat = group(groups, "cat");
        const NodeVector& etc = group(groups, "etc");
        const QIcon icon = categoryIcon(category);
        const QString title = text(category.titleCased(true));
        QMenu* target = accepted.empty() ? menu->addMenu(icon, title) : menu;
        // Headings appear only from two leading entries on. Two smart, three cat and one etc give
        // a title, the smart ones, a separator, the sorted cat ones, "Related" and the last one.
        // One smart and one cat get the title but no separator.
        const uint64_t leading = cat.size() + smart.size();
        if (leading > 1) addMenuSection(target, title, QIcon());
        // Not sorted by label, which would destroy the order smartOrder has just made.
        if (smart.size() > 0) addNodeActions(smartOrder(smart), target, false, callback);
        if (cat.size() > 0) {
            if (smart.size() > 1) target->addSeparator();
            addNodeActions(cat, target, true, callback);
        }
        if (etc.size() > 0) {
            if (leading > 1) addMenuSection(target, QObject::tr("Related"), QIcon());
            addNodeActions(etc, target, true, callback);
        }
    }
}

void fillCategoryMenus(QMenu* menu, Scene scene, const hl::StringVector& accepted,
                       const NodeCallback& callback) {
    fillCreateMenu(menu, scene.defCategories(), groupNodeTypes(scene, accepted), accepted,
                   callback);
}

// Fills the menu in the order Create, Convert to, Assign. Conversion is offered only if the input
// holds a node now; without assignable nodes the last section is left out.
void fillNodeMenu(QMenu* menu, Scene scene, Input input, bool offerConversion,
                  const NodeMenuCallback& callback) {
    const bool ctrl = QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier);

    hl::StringVector accepted = input.accepted();
    const Input parent = input.parent();
    // An element of an array may name no types itself, so those of the array are used.
    if (accepted.empty() && parent && parent.isArray()) {
        for (const hl::String& t : parent.accepted())
            if (t != "node" && !accepted.contains(t)) accepted.push_back(t);
    }
    // "node" would match everything and hide the narrower types beside it, so it goes back in only
    // when nothing else is left. The list is thus never empty from here on, and fillCreateMenu
    // makes no category submenus for it.
    accepted.erase(hl::String("node"));
    if (accepted.empty()) accepted.push_back("node");

    NodeVector existing;
    // For an input that is itself an array its own elements count as taken, for an element of one
    // those of the parent array.
    const Input array = input.isArray(AttrType::Node) ? input
                        : (parent && parent.isArray(AttrType::Node)) ? parent
                                                                      : Input();
    if (array) {
        for (uint64_t i = 0; i < array.inputCount(); ++i)
            if (Node n = array.input(i).asNode()) existing.push_back(n);
    }
    const Node current = input.isNode() ? input.asNode() : Node();
    const Node own = input.node();

    // Type name -> its nodes; ordered without regard to case below.
    struct Assignable {
        QString shown;
        QString displayName;
        QString id;
        Node node;
        bool ascii = true;
        std::string folded;  // an ASCII text's case-blind order key
    };
    std::map<QString, std::vector<Assignable>> assignable;
    int assignableCount = 0;
    for (const Node& n : scene.nodes(accepted, false)) {
        if (n == own || (current && n == current) || existing.contains(n)) continue;
        // A node that depends on this input's owner is left out, as connecting it would close a
        // loop.
        if (n.dependencies(false, false).contains(own)) continue;
        Assignable entry;
        entry.displayName = text(n.displayName());
        entry.id = text(n.id());
        entry.node = n;
        entry.shown = ctrl ? entry.id : entry.displayName;
        std::string bytes;
        bytes.reserve(size_t(entry.shown.size()));
        for (const QChar c : entry.shown) {
            if (c.unicode() >= 0x80) {
                entry.ascii = false;
                break;
            }
            bytes.push_back(char(c.unicode()));
        }
        // The key is made once per entry, not at each comparison. A text with a non-ASCII
        // character gets none and is compared through Qt.
        if (entry.ascii) entry.folded = util::orderKey(bytes, true);
        assignable[text(n.type())].push_back(std::move(entry));
        ++assignableCount;
    }

    NodeTypeGrouping grouping = groupNodeTypes(scene, accepted);
    uint64_t defCount = 0, nonEmpty = 0;
    for (const auto& category : grouping) {
        for (const auto& g : category.value) {
            defCount += g.value.size();
            if (g.value.size() > 0) ++nonEmpty;
        }
    }

    // Creating, connecting and the caller's callback share one undo group, so one undo reverts
    // them together. The group is named when it closes, because label and id exist only after the
    // node was made. The lambda is mutable since it changes its copies of the scene and the input.
    const NodeCallback create = [scene, input, callback](Node def) mutable {
        Scene::EventScope events(scene);
        scene.pushUndoGroup();
        Node node = scene.createNode(def.type(), "", "");
        connect(input, node);
        if (callback) callback(node, true);
        const hl::String label = node.label("auto");
        const hl::String id = node.id();
        scene.popUndoGroup(hl::String("Restore ") + label + " '" + id + "'",
                           hl::String("Remove ") + label + " '" + id + "'");
    };

    QMenu* place = menu;
    if (offerConversion && current) {
        // With 8 definitions and 2 assignable nodes Create becomes a submenu, to keep the assign
        // entries in reach. With 8 and none the definitions go straight into the menu under their
        // category titles. With 3 and 2 they are listed under a "Create" heading.
        place = menu->addMenu(QObject::tr("Create"));
    } else if ((defCount > 5 && assignableCount > 0) || assignableCount > 5) {
        addMenuSection(menu, QObject::tr("Create"), QIcon());
        place = menu->addMenu(QObject::tr("Create"));
    } else if (nonEmpty > 0 && defCount >= 6) {
        place = menu;
    } else {
        addMenuSection(menu, QObject::tr("Create"), QIcon());
    }
    const hl::StringVector categories = scene.defCategories();
    fillCreateMenu(place, categories, grouping, accepted, create);

    if (offerConversion && current) {
        const hl::String currentType = current.type();
        // Converting to the type the node already has would do nothing, so that type is removed.
        // This edits the shared grouping in place and must come after the Create menu was filled,
        // which still offers it.
        for (auto& category : grouping) {
            for (auto& g : category.value) {
                NodeVector kept;
                for (const Node& d : g.value)
                    if (d.type() != currentType) kept.push_back(d);
                g.value = kept;
            }
        }
        Node target = current;
        fillCreateMenu(menu->addMenu(QObject::tr("Convert to")), categories, grouping, accepted,
                       [target](Node def) mutable { target.convertTo(def.type()); });
    }

    if (assignableCount == 0) return;
    addMenuSection(menu, QObject::tr("Assign"), QIcon());
    std::vector<QString> types;
    // The map orders its keys with regard to case, so the names are copied out and sorted again
    // without it.
    for (const auto& entry : assignable) types.push_back(entry.first);
    const auto lessNoCase = [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    };
    std::stable_sort(types.begin(), types.end(), lessNoCase);
    for (const QString& type : types) {
        auto& nodes = assignable[type];
        std::stable_sort(nodes.begin(), nodes.end(), [&](const Assignable& a, const Assignable& b) {
            return a.ascii && b.ascii ? a.folded < b.folded : lessNoCase(a.shown, b.shown);
        });
        QMenu* target = menu;
        // From 21 nodes on, types with two or more get a submenu. Of 20 lights and one camera, the
        // lights are gathered in one while the camera stays a direct entry.
        if (assignableCount >= 21 && nodes.size() >= 2) {
            const hl::String name(type.toUtf8().constData());
            target = menu->addMenu(hl::gui::iconForName(name), text(name.titleCased(true)));
        }
        for (const Assignable& entry : nodes) {
            QAction* action = target->addAction(QIcon(), entry.shown);
            action->setShortcut(QKeySequence());
            action->setStatusTip(QObject::tr("Assign %1 (%2)").arg(entry.displayName, entry.id));
            const Node node = entry.node;
            QObject::connect(action, &QAction::triggered, menu, [input, node, callback] {
                connect(input, node);
                if (callback) callback(node, false);
            });
        }
    }
}

}  // namespace hl::gui::util
