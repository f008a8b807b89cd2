/*
 * Keeps one attribute-changed callback on each node whose edits an interactive render should
 * follow. Starting gathers the nodes in two passes, over the dependency graph and over the DAG,
 * and registers them one by one; stopping empties the table and removes the callbacks. One table,
 * shared by the whole module, records which node owns which ids, and it is asked before each
 * registration so that no node is registered twice. While a file is opening, nodes also get their
 * legacy attributes before registration, and those of the first pass are upgraded at the end.
 */
#include "events/node_callbacks.h"

#include <algorithm>

#include "events/scene_events.h"
#include "node_info.h"
#include "postupgrade/scene_upgrade.h"
#include "rara/MFileIO.h"
#include "rara/MFnDependencyNode.h"
#include "rara/MFnSet.h"
#include "rara/MItDependencyGraph.h"
#include "util/scene_queries.h"

namespace hl::korvel_rara {

namespace {

NodeCallbackTable& nodeCallbacks() {
    static NodeCallbackTable table;
    return table;
}

// A failed removal is reported and the loop goes on, so the remaining callbacks are still removed.
void removeIds(const std::vector<MCallbackId>& ids) {
    for (MCallbackId id : ids) {
        const MStatus status = MMessage::removeCallback(id);
        if (!status) status.pAPIerror(__FILE__, __LINE__);
    }
}

bool isPluginType(const MObject& node) {
    const MTypeId id = MFnDependencyNode(node).typeId();
    for (const MTypeId& known : nodes::nodeTypeIds())
        if (known == id) return true;
    return false;
}

// Lets through only the first instance of an instanced path, so a shape with three instances is
// watched once. Plug-in types are refused here because collectWatchedNodes takes korvel nodes from
// its dependency-graph pass.
bool watchedPath(const MDagPath& path, const MFnRenderLayer& layer) {
    if (path.isInstanced() && path.instanceNumber() != 0) return false;
    if (!layer.inCurrentRenderLayer(path)) return false;
    const MObject node = path.node();
    if (MFnDagNode(node).isIntermediateObject() || isPluginType(node)) return false;
    return followedByIpr(node);
}

}  // namespace

bool followedByIpr(const MObject& node) {
    for (int type :
         {int(MFn::kInstancer), int(MFn::kTransform), int(MFn::kMesh), int(MFn::kSubdiv),
          int(MFn::kNurbsSurface), int(MFn::kCamera), 386, 496, 457, int(MFn::kShadingEngine)})
        if (node.hasFn(static_cast<MFn::Type>(type))) return true;
    const MObjectHandle handle(node);
    if (isKorvelNode(handle) || isLight(handle) || isRaraMaterial(handle) ||
        isRaraPrimitive(handle))
        return true;
    return hasMashPrefix(node);
}

bool NodeCallbackTable::contains(const MObjectHandle& node) const {
    // The low eight bits choose the bucket: hash code 0x1234 goes to bucket 0x34. Other methods
    // must use the same mask to find the entry again.
    const auto& bucket = buckets[node.hashCode() & 0xff];
    return std::any_of(bucket.begin(), bucket.end(),
                       [&](const Entry& e) { return e.node == node; });
}

// Does not look for an existing entry; addNodeCallbacks tests contains first. With two entries for
// a node, take would return the ids of just one.
void NodeCallbackTable::add(const MObjectHandle& node, std::vector<MCallbackId> ids) {
    buckets[node.hashCode() & 0xff].push_back(Entry{node.hashCode(), node, std::move(ids)});
}

std::vector<MCallbackId> NodeCallbackTable::take(const MObjectHandle& node) {
    auto& bucket = buckets[node.hashCode() & 0xff];
    const auto it =
        std::find_if(bucket.begin(), bucket.end(), [&](const Entry& e) { return e.node == node; });
    if (it == bucket.end()) return {};
    // The ids are moved out first, because erasing the entry destroys them and invalidates the
    // iterator.
    std::vector<MCallbackId> ids = std::move(it->ids);
    bucket.erase(it);
    return ids;
}

std::vector<MCallbackId> NodeCallbackTable::takeAll() {
    std::vector<MCallbackId> ids;
    for (auto& bucket : buckets) {
        for (const Entry& e : bucket) ids.insert(ids.end(), e.ids.begin(), e.ids.end());
        bucket.clear();
    }
    return ids;
}

size_t NodeCallbackTable::size() const {
    size_t n = 0;
    for (const auto& bucket : buckets) n += bucket.size();
    return n;
}

// Appends to both lists without clearing them, and skips what they already hold.
void collectWatchedNodes(std::vector<MObjectHandle>& nodes, std::vector<MDagPath>& paths) {
    for (MItDependencyNodes it; !it.isDone(); it.next()) {
        const MObject object = it.thisNode();
        const MObjectHandle node(object);
        // DAG nodes other than ours and Rara's materials come by their paths below, which
        // apply the render layer and the instance rules
        if (!isKorvelNode(node) && !isRaraMaterial(node) &&
            (object.hasFn(MFn::kDagNode) || !followedByIpr(object)))
            continue;
        if (std::find(nodes.begin(), nodes.end(), node) == nodes.end()) nodes.push_back(node);
    }
    const MFnRenderLayer layer(MFnRenderLayer::currentLayer());
    for (MItDag it(MItDag::kDepthFirst); !it.isDone(); it.next()) {
        MDagPath path;
        if (!it.getPath(path) || !watchedPath(path, layer)) continue;
        if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(path);
    }
}

void addNodeCallbacks(const MObjectHandle& node) {
    // A node that is already registered is left alone, which makes repeated calls of
    // addIprCallbacks harmless for it.
    if (!node.isValid() || nodeCallbacks().contains(node)) return;
    if (MFileIO::isOpeningFile()) {
        // Runs before the callback is registered, so onAttributeChanged is not yet attached to
        // this node while its attributes are added.
        MFnDependencyNode fn(node.object());
        addLegacyAttributes(fn);
    }
    MStatus status;
    const MCallbackId id = MNodeMessage::addAttributeChangedCallback(
        node.object(), onAttributeChanged, nullptr, &status);
    // Nothing is stored on failure, so a later call can try the node again.
    if (!status) {
        status.pAPIerror(__FILE__, __LINE__);
        return;
    }
    nodeCallbacks().add(node, {id});
}

void removeNodeCallbacks(const MObjectHandle& node) { removeIds(nodeCallbacks().take(node)); }

void addIprCallbacks() {
    std::vector<MObjectHandle> nodes;
    std::vector<MDagPath> paths;
    collectWatchedNodes(nodes, paths);
    for (const MObjectHandle& node : nodes) addNodeCallbacks(node);
    for (const MDagPath& path : paths) addNodeCallbacks(MObjectHandle(path.node()));
    if (!MFileIO::isOpeningFile()) return;
    // A loop of its own, so that upgrading starts only after addNodeCallbacks has gone over all
    // nodes and paths. DAG paths are not upgraded here.
    for (const MObjectHandle& node : nodes) {
        MFnDependencyNode fn(node.object());
        postUpgradeNode(fn);
    }
}

void removeIprCallbacks() { removeIds(nodeCallbacks().takeAll()); }

size_t watchedNodeCount() { return nodeCallbacks().size(); }

}  // namespace hl::korvel_rara
