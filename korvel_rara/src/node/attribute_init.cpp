#include "node/attribute_init.h"

#include "node/attribute_factory.h"
#include "rara/MPxNode.h"

namespace hl::korvel_rara::nodes {
namespace {

Labels labelsOf(const AttributeRow& row, const EnumPools& pools) {
    Labels labels;
    for (int i = 0; i < row.enumCount; ++i) labels.push_back(pools.texts[row.enumLabels + i]);
    return labels;
}

MObject createRow(const AttributeRow& row, const EnumPools& pools, NodeInfo& (*info)(),
                  AttributeTable& table, bool xformParts) {
    const MString name(row.name);
    const MString nice(row.niceName);
    const MObject top;
    const bool in = row.isInput;
    const double* v = row.value;
    const double* l = row.limits;
    const int64_t* il = row.intLimits;
    switch (row.kind) {
        case AttrKind::Float:
            return createFloatAttr(info(), name, nice, top, in, row.isArray, nullptr, v[0], l[0],
                                   l[1], l[2], l[3]);
        case AttrKind::Int:
            return createIntAttr(info(), name, nice, top, in, row.isArray, nullptr,
                                 static_cast<int64_t>(v[0]), il[0], il[1], il[2], il[3]);
        case AttrKind::Bool:
            return createBoolAttr(info(), name, nice, top, in, row.isArray, nullptr, v[0] != 0);
        case AttrKind::String:
            if (row.valuesFunction)
                return createStringAttr(info(), name, nice, top, in, row.isArray, nullptr,
                                        MString(row.valuesFunction), MString(row.text));
            return createStringAttr(info(), name, nice, top, in, row.isArray, nullptr,
                                    MString(row.text));
        case AttrKind::EnumString: {
            hl::ds::Vector<hl::String> values;
            for (int i = 0; i < row.enumCount; ++i)
                values.push_back(pools.texts[row.enumValues + i]);
            return createEnumStringAttr(info(), name, nice, top, in, row.isArray, nullptr, row.text,
                                        values, labelsOf(row, pools));
        }
        case AttrKind::EnumInt: {
            hl::ds::Vector<int16_t> values;
            for (int i = 0; i < row.enumCount; ++i)
                values.push_back(static_cast<int16_t>(pools.numbers[row.enumValues + i]));
            return createEnumIntAttr(info(), name, nice, top, in, row.isArray, nullptr,
                                     static_cast<int16_t>(v[0]), values, labelsOf(row, pools));
        }
        case AttrKind::EnumFloat: {
            hl::ds::Vector<double> values;
            for (int i = 0; i < row.enumCount; ++i)
                values.push_back(pools.numbers[row.enumValues + i]);
            return createEnumFloatAttr(info(), name, nice, top, in, row.isArray, nullptr, v[0],
                                       values, labelsOf(row, pools));
        }
        case AttrKind::Color:
            return createColorAttr(info(), name, nice, top, in, row.isArray, nullptr, v[0], v[1],
                                   v[2]);
        case AttrKind::Vec2:
            return createVec2Attr(info(), name, nice, top, in, row.isArray, nullptr, v[0], v[1]);
        case AttrKind::Vec3:
            return createVec3Attr(info(), name, nice, top, in, row.isArray, nullptr, v[0], v[1],
                                  v[2]);
        case AttrKind::Vec4:
            return createVec4Attr(info(), name, nice, top, in, row.isArray, nullptr, v[0], v[1],
                                  v[2], v[3]);
        case AttrKind::Message:
            return createMessageAttr(info(), name, nice, top, in, row.isArray, nullptr);
        case AttrKind::Compound:
            return createCompoundInput(info(), table, name, nice, row.isArray, row.builder);
        case AttrKind::Xform: {
            if (!xformParts)
                return createXformAttr(info(), name, nice, top, in, row.isArray, nullptr);
            // The same three inputs, each stored under its own name too; the row's own entry
            // stays the scale.
            const hl::String base(row.name);
            table[base + "Position"] = createVec3Attr(info(), name + "Position", nice + " Position",
                                                      top, in, row.isArray, nullptr, 0.0, 0.0, 0.0);
            table[base + "Rotation"] = createVec3Attr(info(), name + "Rotation", nice + " Rotation",
                                                      top, in, row.isArray, nullptr, 0.0, 0.0, 0.0);
            const MObject scale = createVec3Attr(info(), name + "Scale", nice + " Scale", top, in,
                                                 row.isArray, nullptr, 1.0, 1.0, 1.0);
            table[base + "Scale"] = scale;
            return scale;
        }
        case AttrKind::RotationScale:
            return createRotationScaleAttr(info(), name, nice, top, in, row.isArray, nullptr);
    }
    return MObject();
}

MObject stored(AttributeTable& table, const char* name) { return table[hl::String(name)]; }

}  // namespace

MStatus initializeAttributes(const TypeRows& type, const EnumPools& pools, NodeInfo& (*info)(),
                             AttributeTable& table, SurfaceShaderAttrs* surface) {
    // The table holds what this registration makes: an attribute of an earlier registration
    // that is not made again (a failed compound's children) must not stand in for it.
    table.clear();
    for (int i = 0; i <= type.count; ++i) {
        if (surface && i == type.surfaceShaderAt) {
            const MStatus status = addSurfaceShaderAttrs(*surface, stored(table, type.surfaceOutput));
            if (status.error()) status.pAPIerror(type.file, type.line);
        }
        if (i == type.count) break;
        const AttributeRow& row = type.rows[i];
        // The factory reports its own failures; whatever it made is stored all the same.
        MObject made = createRow(row, pools, info, table, type.xformParts);
        table[hl::String(row.name)] = made;
    }
    for (int i = 0; i < type.pairCount; ++i) {
        const AffectsPair& pair = type.pairs[i];
        const MStatus status =
            MPxNode::attributeAffects(stored(table, pair.from), stored(table, pair.to));
        if (status.error()) status.pAPIerror(type.file, pair.line);
    }
    return MStatus();
}

}  // namespace hl::korvel_rara::nodes
