/*
 * Turns a generated table of child rows into attributes under one compound. buildChildren takes
 * the parent and the name prefix from the compound the function set is attached to, then for each
 * row lets createChild pick the factory call for the row's kind and stores the result in the
 * type's table. The compound must therefore be created and named before its rows are built, and
 * both the attribute and its table key use the prefixed name.
 */
#include "node/compound_children.h"

#include <cstdint>

#include "node/attribute_factory.h"

namespace hl::korvel_rara::nodes {
namespace {

MObject createChild(NodeInfo& info, const ChildRow& row, const MString& longName,
                    const MObject& parent) {
    const MString nice = niceNameOf(row.label, row.name);
    const double* v = row.value;
    switch (row.kind) {
        case ChildKind::Real:
            return createFloatAttr(info, longName, nice, parent, true, false, nullptr, v[0],
                                   row.min, row.max, row.softMin, row.softMax);
        case ChildKind::Uint:
            // The row keeps its numbers as doubles; the casts drop any fraction, so 3.7 would
            // become 3.
            return createIntAttr(info, longName, nice, parent, true, false, nullptr,
                                 static_cast<uint64_t>(v[0]), static_cast<uint64_t>(row.min),
                                 static_cast<uint64_t>(row.max),
                                 static_cast<uint64_t>(row.softMin),
                                 static_cast<uint64_t>(row.softMax));
        case ChildKind::Bool:
            return createBoolAttr(info, longName, nice, parent, true, false, nullptr, v[0] != 0);
        case ChildKind::String:
            return createStringAttr(info, longName, nice, parent, true, false, nullptr,
                                    MString(row.text));
        case ChildKind::EnumString: {
            hl::ds::Vector<hl::String> values;
            Labels labels;
            // Labels stay index for index with the values. Without a label table each value is
            // worded by niceNameOf, so "softLight" is labelled "Soft Light".
            for (int i = 0; i < row.enumCount; ++i) {
                values.push_back(row.enumValues[i]);
                labels.push_back(row.enumLabels ? hl::String(row.enumLabels[i])
                                                : hl::String(niceNameOf("", row.enumValues[i])
                                                                 .asUTF8()));
            }
            return createEnumStringAttr(info, longName, nice, parent, true, false, nullptr,
                                        row.text, values, labels);
        }
        case ChildKind::Color:
            return createColorAttr(info, longName, nice, parent, true, false, nullptr, v[0], v[1],
                                   v[2]);
        case ChildKind::Vec2:
            return createVec2Attr(info, longName, nice, parent, true, false, nullptr, v[0], v[1]);
        case ChildKind::Xform:
            return createXformAttr(info, longName, nice, parent, true, false, nullptr);
        case ChildKind::Node:
            return createMessageAttr(info, longName, nice, parent, true, false, nullptr);
        // The same message attribute as Node, but with the second flag set, which makes it an
        // array.
        case ChildKind::NodeArray:
            return createMessageAttr(info, longName, nice, parent, true, true, nullptr);
    }
    // Reached for a kind outside the switch; the caller then stores a null attribute.
    return MObject();
}

}  // namespace

void buildChildren(NodeInfo& info, AttributeTable& table, MFnCompoundAttribute& compound,
                   const ChildRow* rows, int count) {
    const MObject parent = compound.object();
    const MString prefix = compound.name() + "_";
    for (int i = 0; i < count; ++i) {
        const MString longName = prefix + rows[i].name;
        table[hl::String(longName.asUTF8())] = createChild(info, rows[i], longName, parent);
    }
}

}  // namespace hl::korvel_rara::nodes
