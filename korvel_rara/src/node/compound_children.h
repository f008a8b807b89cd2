#pragma once

// The children of compound inputs as rows of a generated table, and the routine that builds a
// compound's children from its rows.

#include "node/attribute_table.h"
#include "node/compound_input.h"
#include "node_info.h"
#include "rara/MFnAttribute.h"

namespace hl::korvel_rara::nodes {

enum class ChildKind { Real, Uint, Bool, String, EnumString, Color, Vec2, Xform, Node, NodeArray };

/// One nested input, with its values from the type's effective definition.
struct ChildRow {
    const char* name;   ///< the nested input's name; the child is "<compound>_<name>"
    const char* label;  ///< its English label, "" when it has none
    ChildKind kind;
    double value[3];    ///< default: one number, x and y, or red, green and blue
    double min, max, softMin, softMax;
    const char* text;   ///< default of a string
    const char* const* enumValues;
    int enumCount;
    const char* const* enumLabels;  ///< null when the labels come from the values
};

/// One compound input of a node type.
struct CompoundRow {
    const char* type;
    const char* compound;
    bool isArray;
    const ChildRow* children;
    int count;
    ChildrenBuilder builder;
    AttributeTable& (*table)();  ///< the type's attribute table
};

/// Creates the rows' children, in order, under the compound and stores each in the table.
void buildChildren(NodeInfo& info, AttributeTable& table, MFnCompoundAttribute& compound,
                   const ChildRow* rows, int count);

}  // namespace hl::korvel_rara::nodes
