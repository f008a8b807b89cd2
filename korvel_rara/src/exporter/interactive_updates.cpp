#include "exporter/exporter.h"
#include "exporter/plug_inputs.h"
#include "rara/MDagPath.h"
#include "util/scene_queries.h"

namespace hl::korvel_rara {

using hl::korvel_sdk::Input;
using hl::korvel_sdk::Node;
using hl::korvel_sdk::Output;

MStatus Exporter::updateDagNode(const MObjectHandle& node) {
    if (!node.isValid()) return MStatus(MS::kInvalidParameter);
    // An undone deletion brings back the very node it removed.
    if (restoreMappedNode(node)) return MStatus(MS::kSuccess);

    MValueArray<MDagPath> paths;
    MDagPath::getAllPathsTo(node.object(), paths);
    HandleVector done;
    for (unsigned int p = 0; p < paths.length(); ++p) {
        unsigned int shapes = 0;
        paths[p].numberOfShapesDirectlyBelow(shapes);
        for (unsigned int i = 0; i < shapes; ++i) {
            MDagPath shape = paths[p];
            if (!shape.extendToShapeDirectlyBelow(i) || !isGeometryShape(shape)) continue;
            const MObjectHandle handle(shape.node());
            if (done.contains(handle)) continue;
            done.push_back(handle);
            // The shape exporters export the transform chains above the shape themselves.
            if (shape.hasFn(MFn::kMesh))
                exportMesh(handle);
            else if (shape.hasFn(MFn::kSubdiv))
                exportSubdiv(handle);
            else
                exportNurbs(handle);
        }
    }
    return MStatus(MS::kSuccess);
}

MStatus Exporter::updateDagPath(const MDagPath& path) {
    if (!path.isValid()) return MStatus(MS::kInvalidParameter);
    return exportTransform(path);
}

MStatus Exporter::removeNode(const MObjectHandle& node) {
    if (!node.isValid()) return MStatus(MS::kInvalidParameter);
    if (node.object().hasFn(MFn::kInstancer)) return removeInstancerNodes(node);
    return MStatus(removeMappedNode(node) ? MS::kSuccess : MS::kFailure);
}

MStatus Exporter::updateAttribute(const PlugChange& change) {
    if (!change.node.isValid() || change.otherNode.isValid()) return MStatus(MS::kFailure);
    if (change.node.object().hasFn(MFn::kTransform)) return MStatus(MS::kSuccess);
    // A light's inputs are Rara's values scaled to the engine's units, which a plain copy of
    // the plug would lose: the light is built again, as a full export builds it.
    if (isLight(change.node) && lookupNode(change.node)) return exportLight(change.node);
    // A converted Rara texture or material is rebuilt from all its attributes; korvel nodes
    // keep their other inputs and take only the plug that changed.
    if (!isKorvelNode(change.node) && exportRaraShadingNode(change.node))
        return MStatus(MS::kSuccess);
    const Node node = lookupNode(change.node);
    if (!node) return MStatus(MS::kFailure);
    const Input input = findInputForPlug(node, change.plugName);
    if (!input || change.plug.isNull()) return MStatus(MS::kFailure);
    return copyPlugToInput(change.plug, input);
}

MStatus Exporter::updateShader(const PlugChange& change) {
    if (!change.node.isValid() || !change.otherNode.isValid() || change.plugName.isEmpty() ||
        change.otherPlugName.isEmpty())
        return MStatus(MS::kFailure);
    const MObjectHandle spot = iesLinkedSpotLight(change);
    if (spot.isValid()) return exportLight(spot);
    if (change.otherNode.object().hasFn(MFn::kShadingEngine)) return MStatus(MS::kSuccess);

    // Both ends exist in the engine scene before the connection is resolved.
    for (const MObjectHandle* end : {&change.otherNode, &change.node}) {
        if (isKorvelNode(*end))
            exportKorvelNode(*end);
        else
            exportRaraShadingNode(*end);
    }
    const Node a = lookupNode(change.node);
    const Node b = lookupNode(change.otherNode);
    if (!a || !b) return MStatus(MS::kFailure);

    const Input inA = findInputForPlug(a, change.plugName);
    const Input inB = findInputForPlug(b, change.otherPlugName);
    if (!inA && !inB) return MStatus(MS::kSuccess);
    const Output outA = findOutputForPlug(a, change.plugName);
    const Output outB = findOutputForPlug(b, change.otherPlugName);

    // The destination end is written, whichever end reported the connection.
    const auto write = [this](const MPlug& plug, const Input& input) {
        if (input) connectPlug(plug, input);
    };
    if (inA && outB)
        write(change.plug, inA);
    else if (inB && outA)
        write(change.otherPlug, inB);
    else if (change.otherPlugName.endsWith(".message"))
        write(change.plug, inA);
    else if (change.plugName.endsWith(".message"))
        write(change.otherPlug, inB);
    return MStatus(MS::kSuccess);
}

MStatus Exporter::exportShadingGroup(const MObjectHandle& group) {
    if (!group.isValid() || !group.object().hasFn(MFn::kShadingEngine))
        return MStatus(MS::kFailure);
    const MFnDependencyNode fn(group.object());
    const MPlug members = fn.findPlug("dagSetMembers", true);
    // The count is read again after each element: exporting may change the set.
    for (unsigned int i = 0; i < members.numConnectedElements(); ++i) {
        MPlugArray sources;
        members.connectionByPhysicalIndex(i).connectedTo(sources, true, false);
        for (unsigned int s = 0; s < sources.length(); ++s) {
            const MObject member = sources[s].node();
            if (!member.isNull()) allDagPaths(*this, MObjectHandle(member));
        }
    }
    return MStatus(MS::kSuccess);
}

}  // namespace hl::korvel_rara
