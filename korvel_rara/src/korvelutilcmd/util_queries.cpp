/*
 * Answers attribute queries with lists of strings: enum values and labels, accepted node types and
 * the texture paths of a PBR set. An argument of the form node.attribute is split by parseNodeAttr
 * and looked up in the node type's record. Enum queries the record cannot answer go on to
 * providerValues, which finds a list-filling function by its symbol name. When the split fails,
 * enum and accepted-type queries try fixed tables keyed by the attribute.
 */
#include "korvelutilcmd/util_queries.h"

#include "hl/os.h"
#include "korvel_sdk/pbr_texture_set.h"
#include "node_info.h"
#include "tables/name_tables.h"
#include "util/graph_lookups.h"
#include "util/scene_queries.h"

namespace hl::korvel_rara {

namespace {

using Provider = void (*)(hl::StringVector*);

// Empty pieces are dropped, so "a..b" and ".a.b." both give a and b.
hl::StringVector dottedParts(const hl::String& text) {
    hl::StringVector parts;
    for (const hl::String& p : text.split('.'))
        if (!p.isEmpty()) parts.push_back(p);
    return parts;
}

/// A provider of that exact name; names without the query's suffix are no providers, so a
/// script cannot have any exported function called as a list filler.
Provider findProvider(const hl::String& name, const char* suffix) {
    if (!name.endsWith(hl::String("_") + suffix)) return nullptr;
    return reinterpret_cast<Provider>(hl::os::dlSym(name, nullptr));
}

bool tableList(const NameListTable& table, const hl::String& key, hl::StringVector& out) {
    const auto* e = table.find(key);
    if (!e) return false;
    out = e->value;
    return true;
}

// An empty list counts as no answer, unlike in tableList, so enumQuery goes on to a provider.
bool recordList(const nodes::StringTable& table, const hl::String& key, hl::StringVector& out) {
    const auto* e = table.find(key);
    if (!e || e->value.empty()) return false;
    out = e->value;
    return true;
}

const nodes::NodeInfo* recordOf(const hl::String& raraType) {
    nodes::NodeInfoRegistry::Entry* e =
        nodes::findNodeInfo(nodes::nodeInfos(), MString(raraType.buf()));
    return e ? &e->record : nullptr;
}

bool enumQuery(const MString& argument, bool labels, hl::StringVector& result) {
    const char* suffix = labels ? "enumLabels" : "enumValues";
    hl::String type, attribute;
    if (parseNodeAttr(argument, type, attribute)) {
        const nodes::NodeInfo* info = recordOf(type);
        if (info && recordList(labels ? info->enumLabels : info->enumValues, attribute, result))
            return true;
        return providerValues(argument.asUTF8(), suffix, result);
    }
    // Type and attribute are still filled here when only the node's record is missing; the
    // transform case below depends on that.
    if (tableList(labels ? EnumLabelTable : EnumValueTable, attribute, result)) return true;
    if (!labels && type == "transform" && attribute == "ext") {
        result = {".ksa", ".ksx", ".ksz", ".usd", ".usda", ".usdc", ".usdz",
                  ".abc", ".obj", ".fbx", ".3ds", ".dae",  ".stl",  ".blend"};
        return true;
    }
    return providerValues(argument.asUTF8(), suffix, result);
}

}  // namespace

// For node.layers[2].color[0] the attribute is color: the last part without its index, with the
// parts between ignored. When false is due to a missing record, both outputs stay set.
bool parseNodeAttr(const MString& argument, hl::String& raraType, hl::String& attribute) {
    raraType = hl::String();
    attribute = hl::String();
    const hl::String text = argument.asUTF8();
    if (text.isEmpty() || !text.contains('.')) return false;
    const hl::StringVector parts = dottedParts(text);
    if (parts.size() < 2) return false;
    raraType = raraTypeName(parts[0]);
    if (raraType.isEmpty()) return false;
    attribute = parts[parts.size() - 1];
    if (attribute.endsWith("]")) {
        const int open = attribute.rfind('[');
        if (open >= 0) attribute = attribute.left(uint64_t(open));
    }
    return recordOf(raraType) != nullptr;
}

bool providerValues(const hl::String& argument, const char* suffix, hl::StringVector& values) {
    if (argument.isEmpty()) return false;
    hl::String name = argument;
    // The argument may itself be a full provider name; only when it is not are names built from
    // its dotted parts.
    Provider provider = findProvider(argument, suffix);
    if (!provider && argument.contains('.')) {
        const hl::StringVector parts = dottedParts(argument);
        hl::StringVector engineTypes;
        if (!parts.empty()) engineTypesOf(raraTypeName(parts[0]), engineTypes, true);
        for (const hl::String& engineType : engineTypes) {
            // For an engine type camera, cam1.lens.shape with the suffix enumValues gives
            // camera_lens_shape_enumValues. Parts are joined as written, so an index in brackets
            // stays in the name. The first engine type with a provider wins.
            hl::String candidate = engineType;
            for (size_t i = 1; i < parts.size(); ++i) candidate += hl::String("_") + parts[i];
            candidate += hl::String("_") + suffix;
            provider = findProvider(candidate, suffix);
            if (provider) {
                name = candidate;
                break;
            }
        }
    }
    if (!provider) return false;
    hl::StringVector filled;
    provider(&filled);
    values = hl::StringVector();
    // Added in front whichever suffix was asked for, so the value list and the label list both
    // shift by one entry.
    if ((name.contains("settings") || name.contains("renderPass")) && name.contains("colorSpace"))
        values.push_back("Rara Display Transform");
    for (const hl::String& v : filled) values.push_back(v);
    return true;
}

bool enumValuesQuery(const MString& argument, hl::StringVector& result) {
    return enumQuery(argument, false, result);
}

bool enumLabelsQuery(const MString& argument, hl::StringVector& result) {
    return enumQuery(argument, true, result);
}

bool acceptedTypesQuery(const MString& argument, hl::StringVector& result) {
    hl::String type, attribute;
    if (!parseNodeAttr(argument, type, attribute))
        return tableList(AcceptedTypeTable, attribute, result);
    // Checked before the record, so this list wins over whatever the record holds for normal.
    if (attribute == "normal") {
        result = {"korvelBumpMap", "korvelNormalMap"};
        return true;
    }
    const nodes::NodeInfo* info = recordOf(type);
    return info && recordList(info->acceptedTypes, attribute, result);
}

bool pbrPathsQuery(const MString& argument, hl::StringVector& result) {
    hl::korvel_sdk::PbrTextureSet set;
    // Cleared before resolving because doIt hands this vector to the script even when the query
    // fails.
    result = hl::StringVector();
    if (set.resolve(argument.asUTF8()) == 0) return false;
    // The script gets the paths by position, with opacity at 0, normal at 9 and ao at 13, so
    // reordering or inserting entries changes the command's result.
    result = {set.opacity(),    set.color(),      set.metallic(),     set.roughness(),
              set.specular(),   set.glossiness(), set.aniso(),        set.anisoRotation(),
              set.bump(),       set.normal(),     set.displacement(), set.emission(),
              set.scattering(), set.ao()};
    return true;
}

}  // namespace hl::korvel_rara
