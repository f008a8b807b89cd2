/*
 * Collects scene edits as they are reported and replays them against the engine in one batch. The
 * queue functions sort edits into four lists, dropping repeats on the way, and show plug changes
 * to the preview at once. applyPendingChanges swaps the lists out under the mutex and exports
 * after releasing it, so new edits can be queued while an export runs. Helpers that touch the
 * shared state expect the caller to hold that mutex.
 */
#include "events/pending_changes.h"

#include <algorithm>
#include <mutex>

#include "exporter/exporter.h"
#include "rara/MGlobal.h"
#include "renderer/active_preview.h"
#include "renderer/renderer.h"
#include "util/scene_queries.h"

namespace hl::korvel_rara {

namespace {

// Not recursive: code called while it is held, the preview hooks included, must not call back into
// a function here that locks it, or the thread deadlocks.
std::mutex pendingMutex;
PendingChanges pending;

bool contains(const std::vector<MObjectHandle>& list, const MObjectHandle& node) {
    return std::find(list.begin(), list.end(), node) != list.end();
}

// A node already waiting keeps its place, so ten queueDirtyNode calls for one node between two
// batches leave one entry.
void appendDirty(const MObjectHandle& node) {
    if (!contains(pending.dirtyNodes, node)) pending.dirtyNodes.push_back(node);
}

/// The same connection reported from its other end.
bool mirrors(const PlugChange& last, const PlugChange& change) {
    return last.kind == change.kind && last.otherNode == change.node &&
           last.node == change.otherNode;
}

bool rebuilds(const MObjectHandle& node) {
    const MObject o = node.object();
    return o.hasFn(MFn::kTransform) || o.hasFn(MFn::kMesh);
}

/// Every tenth call: a changed test resolution re-exports the active view's camera.
void checkTestResolution() {
    // The test reads the tick before the increment: calls that find 0 to 8 return, and the one
    // that finds 9 goes on and starts the count again.
    if (pending.tick++ != 9) return;
    pending.tick = 0;
    int value = 0;
    if (!MGlobal::executeCommand("optionVar -query renderViewTestResolution;", value, false, false))
        return;
    // The stored value starts at 0, so the first nonzero answer already counts as a change.
    if (value == pending.lastTestResolution) return;
    const MDagPath camera = renderCamera(true);
    if (camera.isValid()) pending.dirtyNodes.push_back(MObjectHandle(camera.node()));
    pending.lastTestResolution = value;
}

}  // namespace

PendingChanges pendingChanges() {
    std::lock_guard<std::mutex> lock(pendingMutex);
    return pending;
}

// An added node is exported in full, so an earlier dirty mark is redundant; a repeated add moves
// the node to the end of the list.
void queueAddedNode(const MObjectHandle& node) {
    std::lock_guard<std::mutex> lock(pendingMutex);
    auto drop = [&](std::vector<MObjectHandle>& list) {
        list.erase(std::remove(list.begin(), list.end(), node), list.end());
    };
    drop(pending.dirtyNodes);
    drop(pending.addedNodes);
    pending.addedNodes.push_back(node);
}

void queueDirtyNode(const MObjectHandle& node) {
    std::lock_guard<std::mutex> lock(pendingMutex);
    appendDirty(node);
}

void queueDirtyNodes(const std::vector<MObjectHandle>& nodes) {
    std::lock_guard<std::mutex> lock(pendingMutex);
    for (const MObjectHandle& node : nodes) appendDirty(node);
}

void queueAttributeSet(const MPlug& plug, const MPlug& otherPlug) {
    std::lock_guard<std::mutex> lock(pendingMutex);
    const PlugChange change = makePlugChange(PlugChange::AttributeSet, plug, otherPlug);
    previewAttributeChanged(change);
    // Repeated sets of one plug are all kept, in the order they came.
    pending.plugChanges.push_back(change);
}

void queueConnectionMade(const PlugChange& change) {
    std::lock_guard<std::mutex> lock(pendingMutex);
    // Both ends report a connection in an order the host does not promise: a shading group at
    // either end is queued from whichever report comes first, and the other finds it queued.
    for (const MObjectHandle& end : {change.otherNode, change.node}) {
        if (!end.object().hasFn(MFn::kShadingEngine)) continue;
        if (contains(pending.shadingGroups, end)) return;
        previewShadingGroupChanged(end);
        pending.shadingGroups.push_back(end);
        return;
    }
    // Compares with the newest entry alone: after A to B, a report of B to A is dropped if nothing
    // was queued in between.
    if (!pending.plugChanges.empty() && mirrors(pending.plugChanges.back(), change)) return;
    previewConnectionMade(change);
    pending.plugChanges.push_back(change);
}

void queueConnectionBroken(const PlugChange& change) {
    std::lock_guard<std::mutex> lock(pendingMutex);
    if (!pending.plugChanges.empty() && mirrors(pending.plugChanges.back(), change)) return;
    previewConnectionBroken(change);
    pending.plugChanges.push_back(change);
}

// Leaves the tick and the last test resolution alone, so a new scene does not look like a changed
// option.
void clearPendingChanges() {
    std::lock_guard<std::mutex> lock(pendingMutex);
    pending.addedNodes.clear();
    pending.dirtyNodes.clear();
    pending.plugChanges.clear();
    pending.shadingGroups.clear();
}

bool iprActive() {
    const hl::korvel_sdk::Engine engine = sharedEngine();
    return engine.running() && engine.interactiveModeEnabled();
}

void applyPendingChanges() {
    // With neither consumer active the lists stay as they are and the tick does not advance.
    if (!previewActive() && !iprActive()) return;
    PendingChanges batch;
    {
        std::lock_guard<std::mutex> lock(pendingMutex);
        // Must come before the swaps, so that a camera it marks dirty goes out with this batch.
        checkTestResolution();
        batch.addedNodes.swap(pending.addedNodes);
        batch.dirtyNodes.swap(pending.dirtyNodes);
        batch.plugChanges.swap(pending.plugChanges);
        batch.shadingGroups.swap(pending.shadingGroups);
    }
    if (batch.addedNodes.empty() && batch.dirtyNodes.empty() && batch.plugChanges.empty() &&
        batch.shadingGroups.empty())
        return;

    // one event group for the engine; the exporter's statuses do not stop the batch
    const hl::korvel_sdk::Scene::EventScope events(sharedScene());
    Exporter& exporter = sharedExporter();
    bool rebuild = false;
    // Added nodes go first, so that later steps of the batch can refer to them.
    for (const MObjectHandle& node : batch.addedNodes) {
        exporter.updateDagNode(node);
        rebuild = rebuild || rebuilds(node);
    }
    for (const MObjectHandle& node : batch.dirtyNodes) {
        exporter.exportDagNode(node);
        rebuild = rebuild || rebuilds(node);
    }
    for (const PlugChange& change : batch.plugChanges) {
        switch (change.kind) {
            case PlugChange::AttributeSet:
                exporter.updateAttribute(change);
                break;
            case PlugChange::ConnectionMade:
                exporter.updateShader(change);
                rebuild = true;
                break;
            // Broken connections land here and, unlike made ones, do not ask for a rebuild.
            default:
                exporter.updateLight(change);
                break;
        }
    }
    for (const MObjectHandle& group : batch.shadingGroups) exporter.exportShadingGroup(group);
    // Runs once after the whole batch: three added meshes cause one layer export, not three.
    if (rebuild) exporter.exportRenderLayer(false);
}

}  // namespace hl::korvel_rara
