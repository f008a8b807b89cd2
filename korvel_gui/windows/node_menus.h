#pragma once

#include <QIcon>
#include <QString>
#include <functional>

#include "hl/hashmap.h"
#include "hl/string.h"
#include "hl/string_vector.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/scene.h"

class QMenu;

namespace hl::gui::util {

/// The node types of one category: "smart" (smart materials), "cat" (of the category's own
/// base type) and "etc" (the related others).
using NodeTypeGroups = hl::ds::HashMap<hl::String, hl::korvel_sdk::NodeVector>;
/// The groups of every category that has definitions to show.
using NodeTypeGrouping = hl::ds::HashMap<hl::String, NodeTypeGroups>;

using NodeCallback = std::function<void(hl::korvel_sdk::Node)>;
/// A node and whether it was created (true) or an existing one connected (false).
using NodeMenuCallback = std::function<void(hl::korvel_sdk::Node, bool)>;

/// Groups the scene's definitions by category; with `accepted`, only those of accepted types.
/// Abstract and internal definitions only show in developer mode.
NodeTypeGrouping groupNodeTypes(hl::korvel_sdk::Scene scene, const hl::StringVector& accepted);

/// A title line in a menu: a label named "MenuSection".
void addMenuSection(QMenu* menu, const QString& text, const QIcon& icon);

/// One action per node, with its icon and label ("&" shown as is) and its help as tips.
void addNodeActions(hl::korvel_sdk::NodeVector nodes, QMenu* menu, bool sort,
                    const NodeCallback& callback);

/// Labels compared without regard to case.
bool lessByLabel(const hl::korvel_sdk::Node& a, const hl::korvel_sdk::Node& b);

/// The definitions of the categories, in order; with no accepted types each category gets a
/// submenu of its own.
void fillCreateMenu(QMenu* menu, const hl::StringVector& categories,
                    const NodeTypeGrouping& grouping, const hl::StringVector& accepted,
                    const NodeCallback& callback);

/// fillCreateMenu over every category of the scene.
void fillCategoryMenus(QMenu* menu, hl::korvel_sdk::Scene scene,
                       const hl::StringVector& accepted, const NodeCallback& callback);

/// The context menu of a node input: create a node of an accepted type, convert the connected
/// node (with `offerConversion`), or connect an existing node that would make no cycle.
void fillNodeMenu(QMenu* menu, hl::korvel_sdk::Scene scene, hl::korvel_sdk::Input input,
                  bool offerConversion, const NodeMenuCallback& callback);

}  // namespace hl::gui::util
