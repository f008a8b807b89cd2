#pragma once

#include "hl/string.h"
#include "hl/string_vector.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/output.h"

namespace hl::korvel_rara {

/// The engine input a Rara attribute name stands for ("lineColor" is a grid's "color",
/// "korvelShape" is "shape").
hl::String engineInputName(const hl::String& attribute);
/// The engine input a Rara plug name ("node.attr", "node.steps_xform", "node.arr[2]") names
/// on the node; empty when none matches.
hl::korvel_sdk::Input findInputForPlug(const hl::korvel_sdk::Node& node, const hl::String& plug);
/// The child of the input that the remaining name parts name; empty when none matches.
hl::korvel_sdk::Input findChildInputForPlug(const hl::korvel_sdk::Input& input,
                                            hl::StringVector parts);
/// The engine output the plug name's first attribute names on the node; empty when none.
hl::korvel_sdk::Output findOutputForPlug(const hl::korvel_sdk::Node& node, const hl::String& plug);

}  // namespace hl::korvel_rara
