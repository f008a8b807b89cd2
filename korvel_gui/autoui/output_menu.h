#pragma once

#include "korvel_gui/windows/node_menus.h"
#include "korvel_sdk/attr_type.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/output.h"
#include "korvel_sdk/scene.h"

class QMenu;

namespace hl::gui {

class SelectionHistory;

/// Bytes of a value of the type, to prefer the richer of two compatible outputs: Bool 1, the
/// 2-, 3- and 4-component types 16, 24 and 32, Mat3 72, Mat4 128, the others 8.
int attrTypeSize(hl::korvel_sdk::AttrType type);

/// Fills the menu of a row's input: "Create" with the node types whose new node can feed the
/// input (`create` runs with the chosen definition), "Assign" with the outputs of existing
/// nodes it can be connected to (choosing one connects it). With `ctrl` the input's accepted
/// types are ignored, every convertible output type is offered and nodes show by id.
void fillOutputMenu(QMenu* menu, hl::korvel_sdk::Scene scene, hl::korvel_sdk::Input input,
                    bool ctrl, const util::NodeCallback& create);

/// The output of a node just made for the input that the input is to be connected to: a
/// well-known output by the input's name or type, else the first of the input's own type,
/// else the largest compatible one. Null when none can be connected.
hl::korvel_sdk::Output outputToConnect(const hl::korvel_sdk::Input& input,
                                       const hl::korvel_sdk::Node& created);

/// Creates a node of the definition's type and connects the input to outputToConnect, as one
/// undo step; a connected node is pushed into the history (when given) as "addelemui". The new
/// node, null when the scene refused it.
hl::korvel_sdk::Node createAndConnect(hl::korvel_sdk::Scene scene, hl::korvel_sdk::Input input,
                                      SelectionHistory* history,
                                      const hl::korvel_sdk::Node& definition);

}  // namespace hl::gui
