/*
 * Binds the exporter to an engine scene and keeps the link between Rara objects and their engine
 * nodes. Binding another scene goes through loadNodeDefinitions, which clears the recorded
 * handles, paths and geometry, makes sure node definitions are present and writes the unit scale
 * and axis change to the world node. The remaining methods look up, restore or create nodes,
 * mostly by passing the scene and the handle map to shared helper functions.
 */
#include "exporter/exporter.h"

#include "hl/log.h"
#include "util/scene_queries.h"

namespace hl::korvel_rara {

using hl::korvel_sdk::Node;
using hl::korvel_sdk::Scene;

// A scale that is not positive selects Rara's linear unit.
Exporter::Exporter() { loadNodeDefinitions(-1.0); }

MStatus Exporter::setScene(Scene target, double scale) {
    // Binding the same scene again keeps the maps, so later updates still find their nodes; the
    // scale passed in is then ignored.
    if (target.impl() == scene.impl()) return MStatus(MS::kSuccess);
    scene = target;
    return loadNodeDefinitions(scale);
}

MStatus Exporter::loadNodeDefinitions(double scale) {
    const double s = scale > 0.0 ? scale : linearUnitScale();
    unitScale = s;
    worldMatrix = hl::math::Mat4d::identity();
    // The fourth diagonal element stays 1: a scale of 0.01 gives the diagonal 0.01, 0.01, 0.01, 1.
    for (int i = 0; i < 3; ++i) worldMatrix(i, i) = s;
    convertEmission = true;
    fullExport = false;
    // Records from an earlier binding would make lookups return nodes of the wrong scene.
    instancerPaths.clear();
    handleNodes.clear();
    removedNodes.clear();
    pathNodes.clear();
    dagRecords.clear();

    // Definitions are loaded just into a scene that has none; this comes before the world node is
    // used below.
    if (scene.defCount() == 0 && !scene.loadDefs("")) {
        hl::logError("Failed to load embedded node definitions.");
        return MStatus(MS::kFailure);
    }

    // Rara is Y-up, the engine Z-up: rows (1,0,0), (0,0,1), (0,-1,0) after the unit scale.
    hl::math::Mat4d yUpToZUp = hl::math::Mat4d::identity();
    yUpToZUp(1, 1) = 0.0;
    yUpToZUp(1, 2) = 1.0;
    yUpToZUp(2, 1) = -1.0;
    yUpToZUp(2, 2) = 0.0;
    hl::math::Mat4d xform;
    // Multiplies the scale by the axis change. With s = 0.01, row 1 becomes (0, 0, 0.01, 0), so
    // Rara's Y axis lands on the engine's Z, and row 2 becomes (0, -0.01, 0, 0).
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k) sum += worldMatrix(r, k) * yUpToZUp(k, c);
            xform(r, c) = sum;
        }

    hl::korvel_sdk::Input steps = scene.world(true).input("steps");
    // The transform is stored in the first step, so an empty list gets one element first; existing
    // steps are reused.
    if (steps && steps.inputCount() == 0) steps.appendElement();
    hl::korvel_sdk::Input first = steps ? steps.input(uint64_t(0)) : hl::korvel_sdk::Input();
    if (!first || !first.input("xform").setMat4(xform)) {
        hl::logError("Failed to set the world transform.");
        return MStatus(MS::kFailure);
    }
    return MStatus(MS::kSuccess);
}

void Exporter::mapHandle(const MObjectHandle& handle, Node node) {
    // The qualified name is needed: inside the class, a plain mapHandle would find this member
    // instead of the free function.
    hl::korvel_rara::mapHandle(handleNodes, handle, node);
}

Node Exporter::lookupNode(const MObjectHandle& handle) const {
    return hl::korvel_rara::lookupNode(handleNodes, handle);
}

Node Exporter::findByPath(const PathNodeMap& map, const MDagPath& path) const {
    const PathNodeMap::Entry* e = map.find(path);
    return e ? e->value : Node();
}

// The removal record is dropped just after the scene has given the node back, so a failed restore
// can be tried again. Invalid handles and nodes never removed give an empty node.
Node Exporter::restoreMappedNode(const MObjectHandle& handle) {
    if (!handle.isValid()) return Node();
    const auto* removed = removedNodes.find(handle);
    if (!removed) return Node();
    Node restored = scene.restoreNode(removed->value);
    if (!restored) return Node();
    removedNodes.erase(handle);
    handleNodes.set(handle, restored);
    return restored;
}

Node Exporter::createNode(const MObjectHandle& node, const hl::String& type) {
    return hl::korvel_rara::createNode(scene, handleNodes, type, node);
}

Node Exporter::createNode(const MObject& node, const hl::String& type) {
    return hl::korvel_rara::createNode(scene, handleNodes, type, node);
}

Node Exporter::nodeFor(const MObjectHandle& node, const hl::String& type) {
    return hl::korvel_rara::nodeFor(scene, handleNodes, node, type);
}

Node Exporter::findNode(const hl::String& raraName) const {
    return hl::korvel_rara::findNode(scene, raraName);
}

}  // namespace hl::korvel_rara
