/*
 * Walks the Rara DAG and hands each object to the exporter for its kind. A full export collects
 * the paths of the current render layer, sorts them by classify and leaves instancers for the end,
 * while exportDagNode handles a single node and descends into a transform's children. Both rely on
 * exportParents, which links an engine node under the xforms above it up to the world node. The
 * maps of handles, paths and instancer nodes are shared with the rest of the exporter and let
 * later calls find what was already made.
 */
#include "exporter/exporter.h"
#include "hl/log.h"
#include "rara/MDagPath.h"
#include "rara/MFnSet.h"
#include "util/scene_queries.h"

namespace hl::korvel_rara {

using hl::korvel_sdk::Node;
using hl::korvel_sdk::NodeVector;

namespace {

/// What the walk does with a DAG path; the order is the order the rules are tried in.
enum class DagKind { Instancer, ReferencedTransform, Camera, Light, Nurbs, Subdiv, Mesh, None };

const char* failureMessage(DagKind kind) {
    switch (kind) {
        case DagKind::ReferencedTransform:
            return "Failed to export transform: %s";
        case DagKind::Camera:
            return "Failed to export camera: %s";
        case DagKind::Light:
            return "Failed to export light: %s";
        case DagKind::Nurbs:
            return "Failed to export nurbs: %s";
        case DagKind::Subdiv:
            return "Failed to export subdiv: %s";
        case DagKind::Mesh:
            return "Failed to export mesh: %s";
        default:
            return "Failed to export: %s";
    }
}

/// The path and every level above it are visible.
bool visibleToRoot(MDagPath path) {
    // Works on its own copy of the path, so popping levels does not affect the caller. One hidden
    // ancestor is enough to hide the object.
    while (path.length() > 0) {
        if (!isVisible(path)) return false;
        if (!path.pop(1)) break;
    }
    return true;
}

/// The kind by the first rule that matches; geometry hidden on the way up is none.
DagKind classify(const MDagPath& path) {
    // The extended copy is used for the Arnold test alone; the other rules look at the path
    // itself.
    MDagPath shape = path;
    shape.extendToShape();
    const MObjectHandle node(path.node());
    // Tested before the transform rule, so a path that answers to both function sets counts as an
    // instancer.
    if (path.hasFn(MFn::kInstancer)) return DagKind::Instancer;
    if (path.hasFn(MFn::kTransform)) {
        // A transform is work of its own only when it refers to a file; a plain one gives None
        // here.
        hl::String file;
        return getTransformFile(node, file) ? DagKind::ReferencedTransform : DagKind::None;
    }
    if (path.hasFn(MFn::kCamera)) return DagKind::Camera;
    if (path.hasFn(MFn::kLight) || isArnoldLight(MObjectHandle(shape.node())))
        return DagKind::Light;
    const DagKind geometry = path.hasFn(MFn::kNurbsSurface) ? DagKind::Nurbs
                             : path.hasFn(MFn::kSubdiv)     ? DagKind::Subdiv
                             : path.hasFn(MFn::kMesh)       ? DagKind::Mesh
                                                            : DagKind::None;
    if (geometry == DagKind::None || !visibleToRoot(path)) return DagKind::None;
    return geometry;
}

/// Calls f for every path of the current render layer the exporter may translate: first
/// instances only, no intermediate objects, no plug-in nodes.
template <class F>
void forEachLayerPath(F&& f) {
    const MFnRenderLayer layer(MFnRenderLayer::currentLayer());
    for (MItDag it(MItDag::kDepthFirst); !it.isDone(); it.next()) {
        MDagPath path;
        if (!it.getPath(path)) continue;
        // A shape instanced three times is passed on once, as instance 0.
        if (path.isInstanced() && path.instanceNumber() != 0) continue;
        if (!layer.inCurrentRenderLayer(path)) continue;
        if (MFnDagNode(path).isIntermediateObject()) continue;
        if (isKorvelNode(MObjectHandle(path.node()))) continue;
        f(path);
    }
}

}  // namespace

MStatus Exporter::exportDag(RaraProgress* progress) {
    MStatus result(MS::kSuccess);
    // Paths are collected before anything is exported: the progress needs the total, and the DAG
    // iterator is finished before the exporters run.
    hl::ds::Vector<MDagPath> work;
    forEachLayerPath([&work](const MDagPath& path) {
        if (classify(path) != DagKind::None) work.push_back(path);
    });

    if (progress) progress->update(0.0, "Exporting to Korvel...");
    const uint64_t n = work.size();
    // Limits the number of progress updates: 5000 paths give a step of 5, so about 1000 updates,
    // while 1500 paths give a step of 1. The minimum of 1 also keeps the modulo below from
    // dividing by zero.
    const uint64_t step = n / 1000 > 1 ? n / 1000 : 1;
    for (uint64_t i = 0; i < n; ++i) {
        // A cancel is reported as a failure, which makes exportScene skip its later phases.
        if (progress && progress->cancelled()) {
            result = MStatus(MS::kFailure);
            break;
        }
        const MDagPath& path = work[i];
        const MString name = path.fullPathName();
        if (progress && i % step == 0)
            progress->update(static_cast<double>(i) / static_cast<double>(n) * 100.0,
                             MString((hl::String("Export: ") + name.asUTF8()).buf()));

        const DagKind kind = classify(path);
        const MObjectHandle node(path.node());
        MStatus status(MS::kSuccess);
        switch (kind) {
            case DagKind::Instancer:
                // Just the path is recorded, with an empty node; the loop after this one exports
                // it.
                instancerPaths.findOrInsert(path) = Node();
                break;
            case DagKind::ReferencedTransform:
                status = exportParents(path);
                break;
            case DagKind::Camera:
                status = exportCamera(node);
                break;
            case DagKind::Light:
                status = exportLight(node);
                break;
            case DagKind::Nurbs:
                status = exportNurbs(node);
                break;
            case DagKind::Subdiv:
                status = exportSubdiv(node);
                break;
            case DagKind::Mesh:
                status = exportMesh(node);
                break;
            default:
                break;
        }
        // The first failing object ends this loop, and its own status is kept as the result.
        if (status != MS::kSuccess) {
            hl::logError(failureMessage(kind), name.asUTF8());
            result = status;
            break;
        }
    }

    // Instancers place copies of what was exported, so they come last, also after a failure or
    // a cancel. The first failure stays the walk's result.
    for (const MDagPath& path : recordedPaths(instancerPaths)) {
        const MStatus status = exportInstancer(path);
        if (status == MS::kSuccess) continue;
        hl::logError("Failed to export instancer: %s", path.fullPathName().asUTF8());
        if (result == MS::kSuccess) result = status;
    }
    return result;
}

// Exports one node outside the full walk. The order of the tests decides: shapes and plug-in nodes
// return early, and just transforms reach the child loop at the end.
MStatus Exporter::exportDagNode(const MObjectHandle& node) {
    if (!node.isValid()) return MStatus(MS::kInvalidParameter);
    const MObject object = node.object();
    // Order: cameras, lights, plug-in nodes, meshes / subdivision / NURBS, then the rest.
    if (object.hasFn(MFn::kCamera)) return exportCamera(node);
    if (isLight(node)) return exportLight(node);
    if (isKorvelNode(node)) return exportKorvelNode(node);
    if (object.hasFn(MFn::kMesh) || object.hasFn(MFn::kSubdiv) ||
        object.hasFn(MFn::kNurbsSurface)) {
        const MStatus status = object.hasFn(MFn::kMesh)     ? exportMesh(node)
                               : object.hasFn(MFn::kSubdiv) ? exportSubdiv(node)
                                                            : exportNurbs(node);
        // Callers see plain success or failure; the geometry exporter's own status code is not
        // passed on.
        return MStatus(status == MS::kSuccess ? MS::kSuccess : MS::kFailure);
    }

    // A MASH node that is neither transform nor instancer has no engine node made here. It leads
    // to all instancers of the layer being exported again, without removing their earlier nodes
    // first.
    const bool transform = object.hasFn(MFn::kTransform);
    if (!transform && !object.hasFn(MFn::kInstancer) &&
        nodeTypeName(node).startsWith("MASH_", false))
        return exportRenderLayer(false);
    if (isRaraPrimitive(node)) updatePrimitives(node);
    if (!transform) return MStatus(MS::kSuccess);

    hl::String file;
    // For a file reference the xform chain is all that is exported; the children are not visited.
    if (getTransformFile(node, file)) return allDagPaths(*this, node);
    // A transform that drives a direction input is complete once it has its own engine node, so
    // its children are skipped.
    if (drivesDirection(node) && transformNodeFor(node)) return MStatus(MS::kSuccess);
    if (exportSiblingCameras(node) == MS::kSuccess) return MStatus(MS::kSuccess);

    MFnDagNode dag(object);
    for (unsigned int i = 0; i < dag.childCount(); ++i) {
        const MObjectHandle child(dag.child(i));
        // Cameras are taken even when hidden, other children just when visible; intermediate
        // objects are left out in both cases.
        const bool wanted = (child.object().hasFn(MFn::kCamera) || isNodeVisible(child)) &&
                            !isIntermediateObject(child);
        if (!wanted) continue;
        // A child that has an engine node, or gets its removed one back, is just linked under its
        // transforms again. Any other child goes through this method itself, so whole groups are
        // handled by recursion.
        if (lookupNode(child) || restoreMappedNode(child)) {
            allDagPaths(*this, child);
        } else {
            exportDagNode(child);
        }
    }
    return MStatus(MS::kSuccess);
}

// The instancer paths are listed before the first one is removed or exported, so the DAG iteration
// is over by then. The status of a single instancer is not passed on.
MStatus Exporter::exportRenderLayer(bool clearFirst) {
    hl::ds::Vector<MDagPath> instancers;
    forEachLayerPath([&instancers](const MDagPath& path) {
        if (path.hasFn(MFn::kInstancer)) instancers.push_back(path);
    });
    for (const MDagPath& path : instancers) {
        if (clearFirst) removeInstancerPath(hl::String(path.fullPathName().asUTF8()));
        exportInstancer(path);
    }
    return MStatus(MS::kSuccess);
}

void Exporter::removeInstancerPath(const hl::String& pathName) {
    const auto* listed = instancerNodes.find(pathName);
    if (!listed) return;
    // The names are copied out first because the entry they are read from is erased before the
    // scene removes the nodes.
    hl::StringVector names;
    for (const Node& made : listed->value) names.push_back(made.name());
    instancerNodes.erase(pathName);
    scene.removeNodes(names);
}

MStatus Exporter::removeInstancerNodes(const MObjectHandle& node) {
    // Only the keys of this instancer's own paths: other instancers keep their nodes.
    hl::StringVector pathNames;
    forEachLayerPath([&](const MDagPath& path) {
        if (path.hasFn(MFn::kInstancer) && path.node() == node.object())
            pathNames.push_back(hl::String(path.fullPathName().asUTF8()));
    });
    for (const hl::String& name : pathNames) removeInstancerPath(name);
    return MStatus(MS::kSuccess);
}

// Links from the bottom up. For a shape below transform b below transform a, the shape's node goes
// under b's xform, b's under a's, and a's under the world node. A failure part of the way leaves
// the links made so far.
MStatus Exporter::exportParents(const MDagPath& path) {
    Node node;
    if (path.hasFn(MFn::kTransform)) {
        if (exportTransform(path) != MS::kSuccess) {
            hl::logError("Failed to export parent '%s'.", path.fullPathName().asUTF8());
            return MStatus(MS::kFailure);
        }
        node = pathNode(path);
    } else {
        // Anything but a transform must already have an engine node or a removed one that can be
        // restored; otherwise the call fails, so shapes are exported before their parents are
        // linked.
        const MObjectHandle handle(path.node());
        node = lookupNode(handle);
        if (!node) node = restoreMappedNode(handle);
    }
    if (!node) return MStatus(MS::kFailure);

    MDagPath up = path;
    for (;;) {
        up.pop(1);
        const MString name = up.fullPathName();
        Node parent;
        // An empty full path name marks the DAG root, which stands for the engine's world node and
        // ends the climb.
        const bool world = name.length() == 0;
        if (world) {
            parent = scene.world(true);
        } else {
            if (exportTransform(up) != MS::kSuccess) {
                hl::logError("Failed to export parent '%s'.", name.asUTF8());
                return MStatus(MS::kFailure);
            }
            parent = pathNode(up);
        }
        node.parentTo(parent);
        if (world) return MStatus(MS::kSuccess);
        node = parent;
    }
}

// Handles every instance of the node, stopping at the first failure. A node without DAG paths
// counts as success, and instancer paths are left to exportInstancer.
MStatus allDagPaths(Exporter& exporter, const MObjectHandle& node) {
    if (!node.isValid()) return MStatus(MS::kFailure);
    MDagPathArray paths;
    if (!MDagPath::getAllPathsTo(node.object(), paths)) return MStatus(MS::kSuccess);
    for (unsigned int i = 0; i < paths.length(); ++i) {
        if (paths[i].hasFn(MFn::kInstancer)) continue;
        if (exporter.exportParents(paths[i]) != MS::kSuccess) return MStatus(MS::kFailure);
    }
    return MStatus(MS::kSuccess);
}

// The map is keyed by whole paths, so finding a node means scanning every entry. An instanced node
// can give several results, an invalid handle gives none.
NodeVector Exporter::nodesForPath(const MObjectHandle& node) const {
    NodeVector nodes;
    if (!node.isValid()) return nodes;
    const MObject object = node.object();
    pathNodes.forEach([&](const PathNodeMap::Entry& e) {
        if (e.key.isValid() && e.key.node() == object) nodes.push_back(e.value);
    });
    return nodes;
}

// Returns copies of the keys, so exportDag can loop over them while the instancer export changes
// the map.
hl::ds::Vector<MDagPath> Exporter::recordedPaths(const PathNodeMap& map) const {
    hl::ds::Vector<MDagPath> paths;
    map.forEach([&paths](const PathNodeMap::Entry& e) { paths.push_back(e.key); });
    return paths;
}

}  // namespace hl::korvel_rara
