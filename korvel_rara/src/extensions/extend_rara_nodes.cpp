/*
 * Adds the renderer's attributes to Rara's node classes from tables of rows. extendRaraNodes hands
 * its list of groups to runExtensionGroups, which calls one extend function after another. Each of
 * those passes its table to extendClass, for a group of one class, or to extendClassList, where a
 * bit mask picks the classes of a row. Both end in createRow, which turns one row into one
 * attribute. Enum rows take their values and labels from the name tables, through the same lookups
 * that are offered to other code.
 */
#include "extensions/extend_rara_nodes.h"

#include "extensions/extension_rows.h"
#include "hl/log.h"
#include "node/attribute_factory.h"
#include "node_info.h"
#include "rara/MNodeClass.h"
#include "tables/name_tables.h"

namespace hl::korvel_rara {

namespace {

hl::StringVector tableEntry(const NameListTable& table, const hl::String& attribute) {
    const NameListTable::Entry* e = table.find(attribute);
    return e ? e->value : hl::StringVector();
}

// The kind decides which fields of the row are read: value for Bool, Float and Int, the four
// limits for Float and Int, text for Enum. Message and String rows use only the names.
void createRow(const ExtensionRow& row, MNodeClass& nodeClass) {
    using namespace nodes;
    NodeInfo scratch;  // no type name: nothing is recorded in a node type's record
    const MString name(row.longName), nice(row.niceName);
    switch (row.kind) {
        case ExtensionKind::Bool:
            createBoolAttr(scratch, name, nice, MObject(), true, false, &nodeClass, row.value != 0);
            break;
        case ExtensionKind::Float:
            createFloatAttr(scratch, name, nice, MObject(), true, false, &nodeClass, row.value,
                            row.min, row.max, row.softMin, row.softMax);
            break;
        case ExtensionKind::Int:
            // The row holds doubles, and the casts drop any fraction toward zero: 2.9 becomes 2
            // and -2.9 becomes -2. Whole numbers up to 2^53 come through exactly.
            createIntAttr(scratch, name, nice, MObject(), true, false, &nodeClass,
                          int64_t(row.value), int64_t(row.min), int64_t(row.max),
                          int64_t(row.softMin), int64_t(row.softMax));
            break;
        case ExtensionKind::Enum: {
            Labels values, labels;
            for (const hl::String& v : extensionEnumValues(row.longName)) values.push_back(v);
            for (const hl::String& l : extensionEnumLabels(row.longName)) labels.push_back(l);
            createEnumStringAttr(scratch, name, nice, MObject(), true, false, &nodeClass,
                                 row.text, values, labels);
            break;
        }
        case ExtensionKind::Message:
        case ExtensionKind::MessageArray:
            createMessageAttr(scratch, name, nice, MObject(), true,
                              row.kind == ExtensionKind::MessageArray, &nodeClass);
            break;
        case ExtensionKind::String:
            createStringAttr(scratch, name, nice, MObject(), true, false, &nodeClass, MString(""));
            break;
    }
}

// Reads only the first class of the group and ignores the class bits of the rows, so every row is
// created.
MStatus extendClass(const ExtensionRows& group) {
    const char* className = group.classes[0];
    MNodeClass nodeClass{MString(className)};
    // The class counts as found only when it reports back the name it was asked for.
    if (nodeClass.typeName() != MString(className)) {
        hl::logError("Cannot extend class '%s'.", className);
        return MStatus(MS::kFailure);
    }
    if (nodeClass.hasAttribute(MString(group.rows[0].longName))) return MStatus(MS::kSuccess);
    for (int r = 0; r < group.rowCount; ++r) createRow(group.rows[r], nodeClass);
    return MStatus(MS::kSuccess);
}

// Unlike extendClass, an unknown class does not end the work, and the sentinel is tested per
// class: a class that lacks it is filled even when the others have theirs.
MStatus extendClassList(const ExtensionRows& group) {
    for (int c = 0; c < group.classCount; ++c) {
        MNodeClass nodeClass{MString(group.classes[c])};
        if (nodeClass.typeName() != MString(group.classes[c])) {
            hl::logError("Cannot extend class '%s'", group.classes[c]);
            continue;
        }
        if (nodeClass.hasAttribute(MString(group.rows[0].longName))) continue;
        for (int r = 0; r < group.rowCount; ++r) {
            // Bit c stands for the class at index c: with classes 5, binary 101, the row is made
            // on classes 0 and 2 but not on 1.
            if (group.rows[r].classes & (1u << c)) createRow(group.rows[r], nodeClass);
        }
    }
    return MStatus(MS::kSuccess);
}

}  // namespace

MStatus extendCamera() { return extendClass(kCameraExtensions); }
MStatus extendTransform() { return extendClass(kTransformExtensions); }
MStatus extendMesh() { return extendClass(kMeshExtensions); }
MStatus extendPrimitives() { return extendClassList(kPrimitiveExtensions); }
MStatus extendLights() { return extendClassList(kLightExtensions); }

MStatus runExtensionGroups(const ExtensionGroup* groups, int count) {
    MStatus result(MS::kSuccess);
    for (int i = 0; i < count; ++i) {
        const MStatus status = groups[i].extend();
        if (status == MS::kSuccess) continue;
        hl::logError("%s", groups[i].failure);
        status.pAPIerror(__FILE__, __LINE__);
        // A later failure replaces an earlier one: if groups 1 and 3 fail, the caller gets the
        // status of group 3, and both are in the log.
        result = status;
    }
    return result;
}

MStatus extendRaraNodes() {
    static const ExtensionGroup groups[] = {
        {extendCamera, "Failed to extend Rara camera with Korvel attributes."},
        {extendTransform, "Failed to extend Rara transform with Korvel attributes."},
        {extendMesh, "Failed to extend Rara mesh with Korvel attributes."},
        {extendPrimitives, "Failed to extend Rara primitives with Korvel attributes."},
        {extendLights, "Failed to extend Rara lights with Korvel attributes."},
    };
    // The count must equal the number of entries above: a smaller one leaves out the last groups,
    // a larger one reads past the array.
    return runExtensionGroups(groups, 5);
}

hl::StringVector extensionEnumValues(const hl::String& attribute) {
    return tableEntry(EnumValueTable, attribute);
}
hl::StringVector extensionEnumLabels(const hl::String& attribute) {
    return tableEntry(EnumLabelTable, attribute);
}
hl::StringVector extensionAttrAccepts(const hl::String& attribute) {
    return tableEntry(AcceptedTypeTable, attribute);
}

}  // namespace hl::korvel_rara
