/*
 * Builds and shows the menu that connects an input, either to an output of an existing node or to
 * a new node. fillOutputMenu filters the scene's nodes with offered and its definitions with
 * creatableBy, then lays out the entries by how many there are. An "Assign" entry connects by
 * itself; a "Create" entry calls the callback, which openOutputMenu points at createAndConnect,
 * and that asks outputToConnect which output to use. Ctrl is read once when the menu opens and
 * loosens the filters for both sections.
 */
#include "korvel_gui/autoui/output_menu.h"

#include <QGuiApplication>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "hl/hashmap.h"
#include "korvel_gui/autoui/attr_ui.h"
#include "korvel_gui/autoui/to_qstring.h"
#include "korvel_gui/panels/selection_contexts.h"
#include "korvel_gui/windows/app_ctx.h"
#include "korvel_gui/windows/icons.h"
#include "korvel_gui/windows/selection_history.h"
#include "korvel_gui/windows/text_order.h"

namespace hl::gui {

using hl::korvel_sdk::AttrType;
using hl::korvel_sdk::Input;
using hl::korvel_sdk::Node;
using hl::korvel_sdk::NodeVector;
using hl::korvel_sdk::Output;
using hl::korvel_sdk::Scene;

namespace {

// Nodes of these types stay out of both "Create" and "Assign", with Ctrl as well.
const hl::StringVector& excludedTypes() {
    static const hl::StringVector types{"xform",  "geometry", "material",    "modifier",
                                        "camera", "lens",     "sensor",      "environment"};
    return types;
}

bool excludedOutputName(const hl::String& name) {
    return name == "outMin" || name == "outMax" || name == "outRes";
}

// Relies on the order of AttrType: whatever is declared from Int through Rgba counts as numeric,
// including an enumerator added between them later.
bool isNumeric(AttrType type) { return type >= AttrType::Int && type <= AttrType::Rgba; }

bool compatible(AttrType out, AttrType in) {
    return hl::korvel_sdk::connectionTypesMatch(out, in);
}

// Whether an output of another node is listed for the input.
bool offered(const Input& input, const Output& output, bool ctrl) {
    // Holds with Ctrl too: an output that already feeds the input, or that the input refuses, is
    // not listed.
    if (output.connectedTo(input) || !input.canConnect(output)) return false;
    const AttrType in = input.type(), out = output.type();
    if (ctrl) return compatible(out, in);
    // A Real output is listed for a numeric input before its name is looked at. Real into Rgba is
    // thus offered without Ctrl, while Vec3 into Rgba fails the equal-type test below.
    if (out == AttrType::Real && isNumeric(in)) return true;
    return !excludedOutputName(output.name()) && out == in;
}

// Whether a definition's output makes its type creatable for the input.
bool creatableBy(const Input& input, const Output& output, bool ctrl) {
    // Stricter than offered, as there is no exception for Real: without Ctrl, a type whose outputs
    // are all Real can be assigned to an Rgba input but not created for it.
    if (output.connectedTo(input) || !input.canConnect(output)) return false;
    if (ctrl) return compatible(output.type(), input.type());
    return !excludedOutputName(output.name()) && output.type() == input.type();
}

// Qt reads a single ampersand in a menu text as the mark of a shortcut letter. "a&b" becomes
// "a&&b", which is shown as "a&b".
QString menuText(const hl::String& text) {
    QString shown = toQString(text);
    shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return shown;
}

// A scene node with those of its outputs that passed offered. fillOutputMenu keeps only candidates
// with at least one output.
struct Candidate {
    Node node;
    std::vector<Output> outputs;
};

// Groups the candidates by type, sorts the types and then the nodes within each, and adds one
// entry per output. The groups hold pointers into `candidates`, so that vector must not change
// while this runs.
void addAssignEntries(QMenu* menu, const Input& input, const std::vector<Candidate>& candidates,
                      bool ctrl) {
    // Type name -> its candidates; types in case-blind order.
    std::vector<std::pair<hl::String, std::vector<const Candidate*>>> byType;
    for (const Candidate& c : candidates) {
        const hl::String type = c.node.type();
        auto it = std::find_if(byType.begin(), byType.end(),
                               [&](const auto& entry) { return entry.first == type; });
        if (it == byType.end()) {
            byType.push_back({type, {}});
            // push_back may move the elements, so the iterator is taken anew.
            it = byType.end() - 1;
        }
        it->second.push_back(&c);
    }
    std::sort(byType.begin(), byType.end(), [](const auto& a, const auto& b) {
        return a.first.compareNoCase(b.first) < 0;
    });

    util::addMenuSection(menu, QObject::tr("Assign"), QIcon());
    const QString inputPath = toQString(input.path());
    // Counts nodes, not outputs. Up to 20 make one flat list; from 21 on, each type with two or
    // more nodes gets a submenu, while a type with one node stays at the top level.
    const bool many = candidates.size() > 20;
    // The sort key is worked out once per node, so the comparisons only compare finished strings.
    struct Titled {
        hl::String title;
        std::string key;  // the title's order, case ignored
        const Candidate* candidate;
    };
    for (auto& [type, nodes] : byType) {
        std::vector<Titled> titled;
        titled.reserve(nodes.size());
        for (const Candidate* c : nodes) {
            const hl::String title = ctrl ? c->node.id() : c->node.displayName();
            titled.push_back({title, util::orderKey({title.buf(), title.len()}, true), c});
        }
        // Stable, so nodes with equal keys, such as the same display name, keep their scene order.
        std::stable_sort(titled.begin(), titled.end(),
                         [](const Titled& a, const Titled& b) { return a.key < b.key; });
        QMenu* typeMenu = menu;
        if (many && titled.size() > 1)
            typeMenu = menu->addMenu(iconForName(type), menuText(type.titleCased(true)));
        for (const Titled& entry : titled) {
            const hl::String& title = entry.title;
            const Candidate* c = entry.candidate;
            const QIcon icon = iconForNode(c->node);
            // A node with one matching output is itself the entry; with several it becomes a
            // submenu that lists the outputs by label.
            const bool single = c->outputs.size() == 1;
            QMenu* nodeMenu = single ? typeMenu : typeMenu->addMenu(icon, menuText(title));
            for (const Output& output : c->outputs) {
                QAction* action =
                    single ? nodeMenu->addAction(icon, menuText(title))
                           : nodeMenu->addAction(QIcon(), menuText(output.label("auto")));
                action->setShortcut(QKeySequence());
                // The lambda holds its own copies of input and output. The candidates are gone
                // when fillOutputMenu returns, which is before the menu is shown.
                QObject::connect(
                    action, &QAction::triggered, action,
                    [target = Input(input), output]() mutable { target |= output; },
                    Qt::DirectConnection);
                action->setStatusTip(QStringLiteral("Connect '%1' to '%2'.")
                                         .arg(inputPath, toQString(output.path())));
            }
        }
    }
}

}  // namespace

int attrTypeSize(AttrType type) {
    switch (type) {
        case AttrType::Bool:
            return 1;
        case AttrType::Vec2:
        case AttrType::Pos2:
            return 16;
        case AttrType::Vec3:
        case AttrType::Pos3:
            return 24;
        case AttrType::Vec4:
        case AttrType::Quat:
        case AttrType::Rgba:
            return 32;
        case AttrType::Mat3:
            return 72;
        case AttrType::Mat4:
            return 128;
        default:
            // Depends on the order of AttrType: a type declared after Object yields 0, so in
            // outputToConnect it loses to any sized type.
            return type <= AttrType::Object ? 8 : 0;
    }
}

void fillOutputMenu(QMenu* menu, Scene scene, Input input, bool ctrl,
                    const util::NodeCallback& create) {
    const hl::StringVector accepted = input.accepted();
    // Ctrl or an empty list of accepted types lifts this restriction from nodes and definitions
    // alike.
    const bool restricted = !ctrl && !accepted.empty();
    const Node own = input.node();

    // Existing nodes with an output to offer, in scene order.
    // Whether nodes of a type are left out; nodes of one type share the answer.
    hl::ds::HashMap<hl::String, bool> leftOut;
    const auto leftOutType = [&](const Node& node) {
        const hl::String type = node.type();
        if (const auto* known = leftOut.find(type)) return known->value;
        return leftOut.set(type, node.isTypeOf(excludedTypes()) ||
                                     (restricted && !node.isTypeOf(accepted)));
    };
    std::vector<Candidate> candidates;
    for (const Node& node : scene.nodes("", false)) {
        // The input's own node is skipped, so its outputs are not offered to it. The type test
        // comes last, after the cheaper ones.
        if (node == own || node.outputCount() == 0 || leftOutType(node)) continue;
        Candidate candidate{node, {}};
        for (const Output& output : node.outputs())
            if (offered(input, output, ctrl)) candidate.outputs.push_back(output);
        if (!candidate.outputs.empty()) candidates.push_back(std::move(candidate));
    }

    // Types of which a new node could feed the input, once per matching output.
    hl::StringVector creatable;
    for (const Node& def : scene.defs("")) {
        if (def.isInternal() || def.isAbstract() || def.isTypeOf(excludedTypes())) continue;
        if (restricted && !def.isTypeOf(accepted)) continue;
        for (uint64_t i = 0; i < def.outputCount(); ++i)
            if (creatableBy(input, def.output(i), ctrl)) creatable.push_back(def.type());
    }

    // c counts matching outputs, so one type with six of them is already above 5. With c = 3 and n
    // = 2 the types stand right under a "Create" heading. With c = 8 and n = 2, or c = 3 and n =
    // 6, they move into a "Type" submenu below it. With c = 8 and n = 0 the category menus fill
    // the menu without a heading.
    const size_t c = creatable.size(), n = candidates.size();
    const bool typeMenu = (c > 5 && n > 0) || n > 5;
    const bool header = typeMenu || c <= 5;
    if (c > 0) {
        if (header) util::addMenuSection(menu, QObject::tr("Create"), QIcon());
        QMenu* target = typeMenu ? menu->addMenu(QObject::tr("Type")) : menu;
        util::fillCategoryMenus(target, scene, creatable, create);
    }
    if (n > 0) addAssignEntries(menu, input, candidates, ctrl);
}

Output outputToConnect(const Input& input, const Node& created) {
    struct Rule {
        const char* inputName;  // or null: by type
        AttrType inputType;     // Null with a name; Int stands for Int through Rgba
        const char* output;
        AttrType outputType;
    };
    // The order decides, as the first rule that applies and finds its output wins. An Rgba input
    // takes "outColor" if the node has it; otherwise the Int rules apply to it too, and a Real
    // "outValue" comes before an Rgba output of another name. An input named "opacity" on a node
    // without "outAlpha" goes on to the rules by type.
    static const Rule rules[] = {
        {"opacity", AttrType::Null, "outAlpha", AttrType::Real},
        {"normal", AttrType::Null, "outNormal", AttrType::Vec3},
        {"displacement", AttrType::Null, "outDisplacement", AttrType::Vec3},
        {"thickness", AttrType::Null, "outThickness", AttrType::Real},
        {nullptr, AttrType::Vec3, "outVector", AttrType::Vec3},
        {nullptr, AttrType::Rgba, "outColor", AttrType::Rgba},
        {"uvCoord", AttrType::Null, "outUV", AttrType::Vec2},
        {nullptr, AttrType::Int, "outValue", AttrType::Real},
        {nullptr, AttrType::Int, "outAverage", AttrType::Real},
        {nullptr, AttrType::String, "outPath", AttrType::String},
    };
    const hl::String name = input.name();
    const AttrType type = input.type();
    for (const Rule& rule : rules) {
        const bool applies =
            rule.inputName ? name == rule.inputName
                           : (rule.inputType == AttrType::Int ? isNumeric(type)
                                                              : type == rule.inputType);
        if (applies && created.hasOutput(rule.output, rule.outputType))
            return created.output(rule.output);
    }

    // Otherwise the first output of the input's own type, else the largest compatible one.
    Output best;
    for (const Output& output : created.outputs()) {
        if (!input.canConnect(output)) continue;
        if (output.type() == type) return output;
        // Strictly greater, so the first of equally large outputs stays. For a Real input that can
        // take a Vec3 (24) and an Rgba (32) output, the Rgba one is chosen.
        if (!best || attrTypeSize(output.type()) > attrTypeSize(best.type())) best = output;
    }
    return best;
}

// A node without a suitable output stays in the scene unconnected; it is returned but not pushed
// into the history.
Node createAndConnect(Scene scene, Input input, SelectionHistory* history, const Node& definition) {
    scene.pushUndoGroup();
    Node created = scene.createNode(definition.type(), "", "");
    if (created) {
        if (const Output output = outputToConnect(input, created)) {
            input |= output;
            if (history) history->push(created.id(), selection_ctx::AddElemUi);
        }
    }
    // The label and name exist only once the node is made, so the group gets its texts when it
    // closes. It is closed after a refused creation too, which keeps push and pop paired.
    const hl::String label = created.label("auto");
    const hl::String shown = created.displayName();
    scene.popUndoGroup(hl::String::format("Restore %s '%s'", label.buf(), shown.buf()),
                       hl::String::format("Remove %s '%s'", label.buf(), shown.buf()));
    return created;
}

void AttrUI::openOutputMenu() {
    // Without an application context there is no scene to list, so no menu opens.
    if (!m_ctx) return;
    const Scene scene = m_ctx->scene();
    const bool ctrl = QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier);
    const Input input = m_input;
    SelectionHistory* history = m_history;
    QMenu menu;
    // Scene, input and history are captured by value, so the callback does not refer to this row.
    fillOutputMenu(&menu, scene, input, ctrl, [scene, input, history](Node definition) {
        createAndConnect(scene, input, history, definition);
    });

    QObject* from = sender();
    if (from == m_browseButton) {
        // The menu is a local object: showMenu blocks until it closes, and the button is detached
        // from it before it is destroyed.
        m_browseButton->setMenu(&menu);
        m_browseButton->showMenu();
        m_browseButton->setMenu(nullptr);
    } else if (from == m_linkLabel) {
        menu.exec(mapToGlobal(m_linkLabel->pos() + QPoint(40, 15)));
    }
}

}  // namespace hl::gui
