#pragma once

// Engine inputs that hold records of nested inputs become compound attributes; a per-compound
// builder adds the children.

#include "hl/string.h"
#include "node/attribute_table.h"
#include "node_info.h"
#include "rara/MFnAttribute.h"
#include "rara/MObject.h"
#include "rara/MString.h"

namespace hl::korvel_rara::nodes {

/// Adds a compound's children to the compound the function set is attached to.
using ChildrenBuilder = void (*)(MFnCompoundAttribute& compound);

/// The name Rara shows for an input: its label without one trailing period, else its name in
/// words ("blendMode" gives "Blend Mode"). Also turns enum values into labels.
MString niceNameOf(const hl::String& label, const hl::String& name);

/// Creates the compound, lets the builder add its children, flags it, adds it to its parent
/// (null: the node type being initialised) and stores it in the table under its long name. A
/// compound that cannot be created gets no children and is not added (its children would land
/// on the node instead).
MObject createCompoundInput(NodeInfo& info, AttributeTable& table, MString longName,
                            MString niceName, bool isArray, ChildrenBuilder builder,
                            MObject parent = MObject());

}  // namespace hl::korvel_rara::nodes
