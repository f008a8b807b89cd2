// The node list's context menu: on a node, delete, clone, export and convert it; elsewhere,
// import a scene file and create a node of the list's types.
#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QWidgetAction>

#include "korvel_gui/panels/node_export.h"
#include "korvel_gui/panels/node_list.h"
#include "korvel_gui/windows/app_ctx.h"
#include "korvel_gui/windows/icons.h"
#include "korvel_gui/windows/node_menus.h"

namespace hl::gui {

using hl::korvel_sdk::Node;
using hl::korvel_sdk::Scene;
using util::NodeTypeGrouping;

namespace {

// The categories a node under the mouse is tested for, in menu order.
const hl::StringVector& nodeCategories() {
    static const hl::StringVector categories{"environment", "camera",  "lens",
                                             "sensor",      "light",   "geometry",
                                             "material",    "texture", "renderPass"};
    return categories;
}

// Adds up the innermost vectors, so a kind whose definitions were all filtered out counts as
// nothing: kinds holding 2, 0 and 3 definitions give 5.
uint64_t definitionCount(const NodeTypeGrouping& grouping) {
    uint64_t n = 0;
    for (const auto& category : grouping)
        for (const auto& kind : category.value) n += kind.value.size();
    return n;
}

// The definitions of the given types by category and kind; none for no types.
NodeTypeGrouping groupTypes(Scene scene, const hl::StringVector& types) {
    return types.empty() ? NodeTypeGrouping() : util::groupNodeTypes(scene, types);
}

}  // namespace

// Works out first what the menu can offer, then builds it. With a node under the mouse only
// conversionCount can be above zero, without one only creationCount, so the two fills below
// exclude each other. A click that yields neither a node nor a type to create opens no menu.
void NodeList::contextMenuEvent(QContextMenuEvent* event) {
    Scene scene = m_scene;
    QListWidgetItem* clicked = itemAt(event->pos());
    const Node node = clicked ? scene.findNode(nodeNameOf(clicked)) : Node();

    hl::StringVector categories;
    NodeTypeGrouping conversion;
    NodeTypeGrouping creation;
    uint64_t conversionCount = 0;
    uint64_t creationCount = 0;
    if (!node.isNull()) {
        for (const hl::String& category : nodeCategories())
            if (node.isTypeOf(category)) categories.push_back(category);
        conversion = groupTypes(scene, categories);
        // The node's own type is taken out before counting: 4 definitions including its own leave
        // 3 to convert to, while a lone one leaves 0 and the menu gets no "Convert to" section.
        const hl::String own = node.type();
        for (auto& category : conversion) {
            for (auto& kind : category.value) {
                hl::korvel_sdk::NodeVector kept;
                for (const Node& def : kind.value)
                    if (def.type() != own) kept.push_back(def);
                kind.value = kept;
            }
        }
        conversionCount = definitionCount(conversion);
    } else {
        // On empty space, a list with no types or with just "node" names no particular type to
        // create, so no menu appears. A click on a row goes on from here even when no node was
        // found for it.
        if (!clicked && (m_types.empty() || (m_types.size() == 1 && m_types[0] == "node"))) return;
        categories = m_types.dup();
        creation = groupTypes(scene, categories);
        creationCount = definitionCount(creation);
    }

    QMenu menu;
    NodeList* list = this;
    if (!node.isNull()) {
        QAction* remove = menu.addAction(iconForName("x-menu"), tr("Delete"));
        // Removes the clicked node alone, whatever else is selected.
        connect(remove, &QAction::triggered, remove,
                [scene, node]() mutable { scene.removeNode(node); });

        QMenu* clone = menu.addMenu(iconForName("clone"), tr("Clone"));
        const bool one = m_ctx->selectedNodes().size() == 1;
        QAction* cloneOne =
            clone->addAction(iconForName("cloneOne"), one ? tr("This Node") : tr("These Nodes"));
        QAction* cloneAll = clone->addAction(iconForName("cloneAll"), tr("With Dependencies"));
        const auto cloneNodes = [list, node](bool withDependencies) {
            // The selection is read when the action runs. A clicked node outside it joins at the
            // front: clicking c while a and b are selected clones c, a and b.
            hl::StringVector names = list->appCtx()->selectedNodes();
            if (!names.contains(node.id())) names.insert(0, node.id());
            if (!names.empty()) list->scene().cloneNodes(names, withDependencies, true);
        };
        connect(cloneOne, &QAction::triggered, cloneOne, [cloneNodes] { cloneNodes(false); });
        connect(cloneAll, &QAction::triggered, cloneAll, [cloneNodes] { cloneNodes(true); });

        QAction* exporting = menu.addAction(iconForName("export"), tr("Export"));
        connect(exporting, &QAction::triggered, exporting,
                [list, node] { exportNodes(list, node); });
    }

    int firstFilled = -1;
    if (conversionCount >= 1) {
        util::addMenuSection(&menu, tr("Convert to"), QIcon());
        // Index of the first action the fill will add. It must be taken after the section heading
        // and before the fill, because the duplicate heading is looked for at exactly this place.
        firstFilled = int(menu.actions().size());
        // The init-capture makes a non-const copy. node is const, and a plain copy capture would
        // stay const even in a mutable lambda.
        util::fillCreateMenu(&menu, scene.defCategories(), conversion, categories,
                             [target = node](Node def) mutable { target.convertTo(def.type()); });
    } else if (creationCount > 0) {
        QAction* importing = menu.addAction(iconForName("import"), tr("Import"));
        connect(importing, &QAction::triggered, importing, [list] { importFile(list); });
        util::addMenuSection(&menu, tr("Create"), QIcon());
        firstFilled = int(menu.actions().size());
        util::fillCreateMenu(
            &menu, scene.defCategories(), creation, categories, [list, scene](Node def) mutable {
                // A failed creation leaves the selection as it was; otherwise the new node is
                // reported and then made the application's selection.
                const Node created = scene.createNode(def.type(), "", "");
                if (created.isNull()) return;
                emit list->nodesSelected(hl::StringVector{created.id()}, hl::String("nodeeditor"));
                list->appCtx()->selectNode(created.id(), hl::String());
            });
    } else if (node.isNull()) {
        return;
    }

    // The material types come first in the fill; their own heading repeats the section's.
    const QList<QAction*> actions = menu.actions();
    if (firstFilled >= 0 && actions.size() > firstFilled && categories.contains("material") &&
        qobject_cast<QWidgetAction*>(actions[firstFilled]))
        menu.removeAction(actions[firstFilled]);

    // findChild gives one submenu or null, hence the test. With a node clicked it is Clone, the
    // first submenu added.
    for (QMenu* m : {&menu, menu.findChild<QMenu*>()})
        if (m)
            for (QAction* action : m->actions()) action->setShortcut(QKeySequence());
    menu.move(event->globalPos());
    // exec returns only when the menu has closed, so the menu and its actions can live on the
    // stack.
    menu.exec(event->globalPos());
}

}  // namespace hl::gui
