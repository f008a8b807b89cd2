/*
 * Finds nodes through the connections of the scene graph and looks up what the plug-in's registry
 * knows about them. Lookups by attribute first resolve a plug, then read its sources, and answer
 * with a null handle when a step finds nothing. The typed variants also ask the registry, so they
 * see plug-in nodes only. The transfer functions at the end carry values and connections from old
 * attributes to new ones; they find the target plug first and give up if it is missing.
 */
#include "util/graph_lookups.h"

#include <cmath>

#include "node/status_check.h"
#include "rara/MDataBlock.h"
#include "rara/MFnData.h"
#include "rara/MItDependencyGraph.h"

namespace hl::korvel_rara {

using nodes::NodeInfo;

namespace {

MString toM(const hl::String& text) { return MString(text.buf()); }

// The record of a plug-in node's type, or null.
const NodeInfo* infoOf(const MObject& node) {
    // The result points into the registry entry and is not a copy; null covers both a null node
    // and a type that is not registered.
    if (node.isNull()) return nullptr;
    const MString type = MFnDependencyNode(node).typeName();
    nodes::NodeInfoRegistry::Entry* e = nodes::findNodeInfo(nodes::nodeInfos(), type);
    return e ? &e->record : nullptr;
}

// The flags ask for the plugs that feed this one, not for those it feeds. A null plug gives an
// empty array, so callers need no check of their own.
MPlugArray sourcesOf(const MPlug& plug) {
    MPlugArray sources;
    if (!plug.isNull()) plug.connectedTo(sources, true, false);
    return sources;
}

bool contains(const PlugVector& plugs, const MPlug& plug) {
    for (const MPlug& p : plugs)
        if (p == plug) return true;
    return false;
}

}  // namespace

MObjectHandle nodeByName(const hl::String& name) {
    MSelectionList list;
    MObject node;
    if (!list.add(toM(name)) || list.length() == 0 || !list.getDependNode(0, node)) {
        return MObjectHandle();
    }
    return MObjectHandle(node);
}

MObjectHandle settingsNode() {
    // Each settings node overwrites the last hit, and the exact name ends the search. With
    // korvelSettings1 and korvelSettings2 the second one met is returned; if korvelSettings is
    // met, it wins whatever came before.
    MObjectHandle found;
    for (MItDependencyNodes it; !it.isDone(); it.next()) {
        const MObject node = it.thisNode();
        const NodeInfo* info = infoOf(node);
        if (!info || info->typeName != "korvelSettings") continue;
        found = MObjectHandle(node);
        if (MFnDependencyNode(node).name() == "korvelSettings") break;
    }
    return found;
}

MObjectHandle beautyPassNode() {
    const MObjectHandle settings = settingsNode();
    if (!settings.isValid()) return MObjectHandle();
    MFnDependencyNode fn(settings.object());
    return getConnectedNode(fn, "beautyPass");
}

// A missing attribute and an unconnected one both give a null handle, so the caller cannot tell
// them apart.
MObjectHandle getConnectedNode(MFnDependencyNode& node, const MString& attribute) {
    MStatus status;
    const MPlug plug = node.findPlug(attribute, true, &status);
    if (!status) return MObjectHandle();
    return getConnectedNodeOfPlug(plug);
}

MObjectHandle getConnectedNode(MObjectHandle node, const MString& attribute, const MString& type) {
    if (!node.isValid()) return MObjectHandle();
    MStatus status;
    const MPlug plug = MFnDependencyNode(node.object()).findPlug(attribute, true, &status);
    if (!status) return MObjectHandle();
    return getConnectedNodeOfPlug(plug, type);
}

MObjectHandle getConnectedNodeOfPlug(MPlug plug) {
    const MPlugArray sources = sourcesOf(plug);
    return sources.length() ? MObjectHandle(sources[0].node()) : MObjectHandle();
}

// Sources are tried in order. A node whose type is not registered has no record and is passed
// over, even if its type name equals the one asked for.
MObjectHandle getConnectedNodeOfPlug(MPlug plug, const MString& type) {
    const MPlugArray sources = sourcesOf(plug);
    for (unsigned i = 0; i < sources.length(); ++i) {
        const MObject node = sources[i].node();
        const NodeInfo* info = infoOf(node);
        if (info && info->isA(type)) return MObjectHandle(node);
    }
    return MObjectHandle();
}

// The spot light test comes first, so the attribute is not even looked up on other lights.
MObjectHandle getIesLightNode(MObjectHandle light) {
    if (!isSpotLight(light)) return MObjectHandle();
    return getConnectedNode(light, "korvelIesLight", "korvelIesLight");
}

void collectConnectedNodes(MPlug plug, PlugVector& plugs) {
    const MPlugArray sources = sourcesOf(plug);
    for (unsigned i = 0; i < sources.length(); ++i) {
        // The plug is recorded before its own sources are visited; this order is what stops a
        // cycle. With A feeding the plug and B feeding A, the list becomes A, B, so a list that
        // started empty has a direct source at index 0.
        if (contains(plugs, sources[i])) continue;
        plugs.push_back(sources[i]);
        if (sources[i].isConnected()) collectConnectedNodes(sources[i], plugs);
    }
}

// The search ends at the first attribute that exists, even if it feeds nothing; later names are
// then not tried.
MPlugArray destinationsOfFirstAttr(MFnDependencyNode& node, const hl::ds::Vector<MString>& names) {
    MPlugArray out;
    if (node.object().isNull()) return out;
    for (const MString& name : names) {
        if (!node.hasAttribute(name)) continue;
        node.findPlug(name, true).connectedTo(out, false, true);
        break;
    }
    return out;
}

int downstreamMeshes(MObjectHandle node, HandleVector& meshes) {
    // Cleared before the validity check, so an invalid node leaves an empty list and not the
    // caller's old one.
    meshes.clear();
    if (!node.isValid()) return 0;
    for (MItDependencyGraph it(node.object(), MFn::kMesh, MItDependencyGraph::kDownstream,
                               MItDependencyGraph::kBreadthFirst, MItDependencyGraph::kNodeLevel);
         !it.isDone(); it.next()) {
        meshes.push_back(MObjectHandle(it.currentItem()));
    }
    return static_cast<int>(meshes.size());
}

// The table's row order decides before distance in the graph: a polyPlane anywhere upstream is
// found before a nearer polySphere, because the whole graph is walked once for each row. On
// failure the creator is left in its default state.
bool findPrimitiveCreator(MObjectHandle mesh, PrimitiveCreator& creator) {
    creator = PrimitiveCreator();
    if (!mesh.isValid()) return false;
    const RowTable<PrimitiveCreator> table = raraPrimitiveType();
    for (int r = 0; r < table.count; ++r) {
        const PrimitiveCreator& row = table.rows[r];
        // The row's filter narrows the walk by API type; the type name compared inside the loop
        // makes the final decision.
        for (MItDependencyGraph it(mesh.object(), static_cast<MFn::Type>(row.filter),
                                   MItDependencyGraph::kUpstream, MItDependencyGraph::kBreadthFirst,
                                   MItDependencyGraph::kNodeLevel);
             !it.isDone(); it.next()) {
            const MObject node = it.currentItem();
            if (nodeTypeName(node) != row.raraType) continue;
            // The row is copied first because the handle in the table is empty; the node found is
            // then set in the copy, and the shared table stays unchanged.
            creator = row;
            creator.node = MObjectHandle(node);
            return true;
        }
    }
    return false;
}

bool getNodeInfo(MObjectHandle node, NodeInfo& info) {
    info = NodeInfo();
    // Makes sure that the type is registered before its record is copied.
    if (!isKorvelNode(node)) return false;
    info = nodes::nodeInfo(nodes::nodeInfos(), toM(nodeTypeName(node)));
    return true;
}

bool engineTypeName(const hl::String& raraType, hl::String& engineType) {
    engineType = hl::String();
    // 6 is the length of "korvel"; the bare prefix is refused because no name would be left.
    // korvelNdFilter gives "NdFilter", then "ndFilter".
    if (!raraType.startsWith("korvel", false) || raraType.len() <= 6) return false;
    engineType = raraType.substring(6, UINT64_MAX).uncapitalized();
    return true;
}

// The type itself must have the prefix, or the call fails with an empty list; a base without it is
// just skipped. A registered type that yields no names also gives false.
bool engineTypesOf(const hl::String& raraType, hl::StringVector& types, bool includeSelf) {
    types.clear();
    nodes::NodeInfoRegistry::Entry* e = nodes::findNodeInfo(nodes::nodeInfos(), toM(raraType));
    if (!e) return false;
    hl::String name;
    if (includeSelf) {
        if (!engineTypeName(raraType, name)) return false;
        types.push_back(name);
    }
    for (const MString& base : e->record.baseTypes) {
        if (engineTypeName(hl::String(base.asUTF8()), name)) types.push_back(name);
    }
    return !types.empty();
}

bool transferFloat(MPlug oldPlug, const MString&, MFnDependencyNode& node, const MString& newName,
                   double defaultValue) {
    MPlug target = node.findPlug(newName, true);
    if (target.isNull()) return false;
    float value = 0;
    const MStatus read = oldPlug.getValue(value);
    if (!read) {
        KORVEL_RARA_REPORT(read);
        return false;
    }
    // The default is narrowed to float first, so both sides have the same rounding. With a default
    // of 0.5, an old 0.500001 counts as unchanged and the new attribute keeps its own value.
    if (std::fabs(static_cast<float>(defaultValue) - value) < 1e-5f) return true;
    return target.setValue(value) == MS::kSuccess;
}

// An old value that cannot be read is not a failure: the target stays as it is and the result is
// true.
bool transferColor(MPlug oldPlug, const MString&, MFnDependencyNode& node, const MString& newName,
                   double r, double g, double b) {
    MPlug target = node.findPlug(newName, true);
    if (target.isNull()) return false;
    MObject data;
    float c[3] = {0, 0, 0};
    if (!oldPlug.getValue(data) || !MFnNumericData(data).getData(c[0], c[1], c[2])) return true;
    const float d[3] = {static_cast<float>(r), static_cast<float>(g), static_cast<float>(b)};
    bool differs = false;
    // One differing component is enough to write all three. Default 1, 1, 1 against an old 1, 0.5,
    // 1 writes the whole old colour.
    for (int i = 0; i < 3; ++i) differs |= std::fabs(c[i] - d[i]) >= 1e-5f;
    if (differs) {
        MDataHandle handle = target.asMDataHandle();
        handle.set3Float(c[0], c[1], c[2]);
        target.setMDataHandle(handle);
    }
    return true;
}

bool transferVec2(MPlug oldPlug, const MString&, MFnDependencyNode& node, const MString& newName,
                  double x, double y) {
    MPlug target = node.findPlug(newName, true);
    if (target.isNull()) return false;
    // Starts from the default, so a component that the read does not supply compares as equal.
    hl::math::Vec2d value{x, y};
    if (!getPlugVector(oldPlug, value)) return true;
    if (std::fabs(value.x - x) >= 1e-12 || std::fabs(value.y - y) >= 1e-12) {
        MDataHandle handle = target.asMDataHandle();
        handle.set2Float(static_cast<float>(value.x), static_cast<float>(value.y));
        target.setMDataHandle(handle);
    }
    return true;
}

bool transferString(MPlug oldPlug, const MString&, MFnDependencyNode& node, const MString& newName,
                    const MString& defaultValue) {
    MPlug target = node.findPlug(newName, true);
    if (target.isNull()) return false;
    hl::String text;
    // Unlike the colour and vector transfers, an unreadable old text gives false.
    if (!plugString(oldPlug, text)) return false;
    if (MString(text.buf()) == defaultValue) return true;
    return target.setValue(MString(text.buf())) == MS::kSuccess;
}

bool transferConnection(MPlug oldPlug, const MString&, MFnDependencyNode& node,
                        const MString& newName) {
    MPlug target = node.findPlug(newName, true);
    if (target.isNull()) return false;
    PlugVector sources;
    if (!oldPlug.isNull() && oldPlug.isConnected()) collectConnectedNodes(oldPlug, sources);
    // Without an upstream plug there is nothing to connect, and the new attribute is not touched.
    if (sources.empty()) return false;
    MDGModifier modifier;
    // Only the first plug collected, a direct source of the old one, is connected. The modifier
    // just queues the connection; doIt carries it out, and runs only if queuing succeeded.
    const MStatus queued = modifier.connect(sources[0], target);
    KORVEL_RARA_REPORT(queued);
    if (queued) KORVEL_RARA_REPORT(modifier.doIt());
    return true;
}

}  // namespace hl::korvel_rara
