/*
 * Connects the host's scene, node, timer and attribute messages to the pending-change queue and
 * the renderer. registerEvents installs the callbacks and keeps their ids, which removeEvents uses
 * to take them out again. Attribute, time and node-added messages are turned into queued edits,
 * and onIprTimer applies them in batches. Opening or creating a scene first clears the queue and
 * stops the render, then puts the node callbacks and the timer back once the new scene is there.
 */
#include "events/scene_events.h"

#include <cmath>
#include <string>
#include <vector>

#include "events/node_callbacks.h"
#include "events/pending_changes.h"
#include "exporter/exporter.h"
#include "rara/MGlobal.h"
#include "renderer/active_preview.h"
#include "renderer/renderer.h"
#include "util/scene_queries.h"
#include "util/session.h"

namespace hl::korvel_rara {

namespace {

std::vector<MCallbackId> eventIds, sceneIds, nodeIds;
// Zero means that no callback is installed; removeOne and eventsRegistered rely on it.
MCallbackId timerId = 0, timeChangeId = 0;

void report(const MStatus& status) {
    if (!status) status.pAPIerror(__FILE__, __LINE__);
}

// A failed removal is reported but does not stop the loop, and the list ends up empty either way.
void removeAll(std::vector<MCallbackId>& ids) {
    for (MCallbackId id : ids) report(MMessage::removeCallback(id));
    ids.clear();
}

void removeOne(MCallbackId& id) {
    if (id == 0) return;
    report(MMessage::removeCallback(id));
    id = 0;
}

void exitCallback(void*) { shutdownRenderer(); }

bool endsWith(const hl::String& text, const char* tail) {
    const std::string s(text.buf()), t(tail);
    // The size test comes first because the unsigned subtraction would wrap for a text shorter
    // than the tail.
    return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

bool hasAnyFn(const MObject& node, std::initializer_list<int> types) {
    for (int type : types)
        if (node.hasFn(static_cast<MFn::Type>(type))) return true;
    return false;
}

// Chooses between a precise plug change and a full re-export of the node. Korvel nodes, cameras
// and Rara materials get the plug change; transforms, instancers, geometry and lights are marked
// dirty; other nodes are ignored. IES lights are excluded from the first test so that they reach
// the dirty path.
void attributeSet(const MPlug& plug, const MPlug& otherPlug) {
    const MObject node = plug.node();
    const MObjectHandle handle(node);
    if (isKorvelNode(handle) && !isIesLight(handle)) {
        queueAttributeSet(plug, otherPlug);
        return;
    }
    if (!node.hasFn(MFn::kInstancer) && !node.hasFn(MFn::kTransform)) {
        if (node.hasFn(MFn::kCamera)) {
            queueAttributeSet(plug, otherPlug);
            return;
        }
        const bool geometry = hasAnyFn(node, {MFn::kNurbsSurface, MFn::kSubdiv, MFn::kMesh}) ||
                              isRaraPrimitive(handle);
        if (!geometry && !isLight(handle) && !isIesLight(handle)) {
            if (isRaraMaterial(handle)) queueAttributeSet(plug, otherPlug);
            return;
        }
    }
    queueDirtyNode(handle);
}

}  // namespace

bool hasMashPrefix(const MObject& node) {
    // rfind with position 0 can match at the very start only, so a name such as "xMASH_a" does not
    // pass.
    return std::string(MFnDependencyNode(node).typeName().asUTF8()).rfind("MASH_", 0) == 0;
}

MStatus registerEvents() {
    MStatus status;
    eventIds = {MEventMessage::addEventCallback("colorMgtConfigFilePathChanged",
                                                onColorConfigChanged, nullptr, &status)};
    report(status);
    const struct {
        MSceneMessage::Message message;
        MSceneMessage::BasicFunction fn;
    } scene[] = {{MSceneMessage::kBeforeNew, onBeforeNewOrOpen},
                 {MSceneMessage::kBeforeOpen, onBeforeNewOrOpen},
                 {MSceneMessage::kBeforeFileRead, onBeforeFileRead},
                 {MSceneMessage::kAfterNew, onAfterNewOrOpen},
                 {MSceneMessage::kAfterOpen, onAfterNewOrOpen},
                 {MSceneMessage::kAfterFileRead, onAfterFileRead},
                 {MSceneMessage::kBeforeSave, onBeforeSave},
                 {MSceneMessage::kRaraExiting, exitCallback}};
    sceneIds.clear();
    MStatus sceneStatus;
    for (const auto& s : scene) {
        MStatus one;
        sceneIds.push_back(MSceneMessage::addCallback(s.message, s.fn, nullptr, &one));
        // Keeps the last failure, so several failed registrations produce one report after the
        // loop.
        if (!one) sceneStatus = one;
    }
    rearmIprTimer();
    report(sceneStatus);
    MStatus added, removed;
    nodeIds = {MDGMessage::addNodeAddedCallback(onNodeAdded, "dependNode", nullptr, &added),
               MDGMessage::addNodeRemovedCallback(onNodeRemoved, "dependNode", nullptr, &removed)};
    report(added);
    report(removed);
    addIprCallbacks();
    return MS::kSuccess;
}

MStatus removeEvents() {
    removeIprCallbacks();
    removeAll(nodeIds);
    removeAll(sceneIds);
    removeOne(timerId);
    removeOne(timeChangeId);
    removeAll(eventIds);
    return MS::kSuccess;
}

bool eventsRegistered() {
    return !eventIds.empty() || !sceneIds.empty() || !nodeIds.empty() || timerId || timeChangeId;
}

// Removes the old callbacks before adding new ones, so repeated calls do not stack up timers.
void rearmIprTimer() {
    removeOne(timerId);
    removeOne(timeChangeId);
    MStatus status;
    timerId = MTimerMessage::addTimerCallback(0.033f, onIprTimer, nullptr, &status);
    report(status);
    // Clears whatever id a failed registration gave, so a later removeOne does not try to remove
    // it.
    if (!status) timerId = 0;
    timeChangeId = MDGMessage::addTimeChangeCallback(onTimeChanged, nullptr, &status);
    report(status);
    if (!status) timeChangeId = 0;
}

void onBeforeNewOrOpen(void*) {
    // The queued handles belong to the scene that is about to go, so they are dropped before
    // anything else.
    clearPendingChanges();
    removeIprCallbacks();
    stopRender();
    resetScene();
    rearmIprTimer();
}

void onAfterNewOrOpen(void*) {
    addIprCallbacks();
    upgradeOldScene();
    rearmIprTimer();
}

// Does not call upgradeOldScene, which walks the whole scene and would scale strengths that were
// already converted.
void onAfterFileRead(void*) {
    addIprCallbacks();
    rearmIprTimer();
}

void onBeforeFileRead(void*) { rearmIprTimer(); }

void onBeforeSave(void*) {
    // Runs before the save so that the stamp is written into the file; upgradeOldScene reads the
    // same entry on open.
    const MString command(hl::String::format("fileInfo korvelVersion %d", kSceneVersion).buf());
    report(MGlobal::executeCommand(command, false, false));
}

void onColorConfigChanged(void*) {
    cmConfigFilePath(true);
    report(MGlobal::executeCommand("korvelUpdateAllColorSpaceEnums", false, false));
}

// Not repeatable: the stamp is not written here, so a second call before a save would scale again,
// taking 50 to 0.5 and then to 0.005.
void upgradeOldScene() {
    MStringArray version;
    const MStatus status =
        MGlobal::executeCommand("fileInfo -q korvelVersion;", version, false, false);
    // a scene without the entry answers with a failure: it predates the stamp
    if (status && version.length() > 0 && version[0].length() > 0 &&
        version[0].asInt() > kSceneVersion - 1)
        return;
    for (MItDependencyNodes it; !it.isDone(); it.next()) {
        const MObject node = it.thisNode();
        if (node.isNull()) continue;
        MFnDependencyNode fn(node);
        upgradeStrength(fn);
    }
}

// Turns a percentage into a fraction, so 50 becomes 0.5. Returns true only if the new value was
// stored; other node types and a missing plug give false.
bool upgradeStrength(MFnDependencyNode& node) {
    const std::string type(node.typeName().asUTF8());
    if (type != "korvelBumpMap" && type != "korvelNormalMap") return false;
    MPlug strength = node.findPlug("strength", true);
    if (strength.isNull()) return false;
    const float value = strength.asFloat() * 0.01f;
    return static_cast<bool>(strength.setValue(value));
}

void onNodeAdded(MObject& node, void*) {
    if (!followedByIpr(node)) return;
    const MObjectHandle handle(node);
    // Callbacks are attached even while the engine is stopped, so that edits are noticed once it
    // runs; the node itself is queued only for a running engine.
    addNodeCallbacks(handle);
    if (sharedEngine().running()) queueAddedNode(handle);
}

void onNodeRemoved(MObject& node, void*) {
    const MObjectHandle handle(node);
    removeNodeCallbacks(handle);
    // Goes straight to the exporter instead of the queue, while the node's handle can still be
    // matched to what was exported.
    if (sharedEngine().running()) sharedExporter().removeNode(handle);
}

// Name suffixes are tested first, then the message bits in a fixed order, and the first match
// decides. An incoming evaluation therefore ends in its own branch even when the node type is not
// one it queues, and a set bit in the same message is not looked at.
void onAttributeChanged(MNodeMessage::AttributeMessage message, MPlug& plug, MPlug& otherPlug,
                        void*) {
    if (!previewActive() && !iprActive()) return;
    const hl::String name(plug.name().asUTF8());
    const MObject node = plug.node();
    if (endsWith(name, ".currentUVSet")) return;
    if (endsWith(name, ".outMesh") || endsWith(name, ".uvSetName")) {
        queueDirtyNode(MObjectHandle(node));
        return;
    }
    const int bits = message;
    if ((bits & MNodeMessage::kIncomingDirection) && (bits & MNodeMessage::kAttributeEval)) {
        const std::string type(MFnDependencyNode(node).typeName().asUTF8());
        if (node.hasFn(MFn::kNurbsSurface) || hasMashPrefix(node) || type == "instancer")
            queueDirtyNode(MObjectHandle(node));
    } else if (bits & MNodeMessage::kAttributeSet) {
        attributeSet(plug, otherPlug);
    } else if (bits & MNodeMessage::kConnectionMade) {
        queueConnectionMade(makePlugChange(PlugChange::ConnectionMade, plug, otherPlug));
    } else if (bits & MNodeMessage::kConnectionBroken) {
        queueConnectionBroken(makePlugChange(PlugChange::ConnectionBroken, plug, otherPlug));
    } else if (bits & (MNodeMessage::kAttributeArrayAdded | MNodeMessage::kAttributeArrayRemoved)) {
        if (node.hasFn(MFn::kInstancer)) queueDirtyNode(MObjectHandle(node));
    }
}

void onTimeChanged(double, void*) {
    if (!iprActive()) return;
    std::vector<MObjectHandle> nodes;
    for (MItDependencyNodes it; !it.isDone(); it.next()) {
        const MObject node = it.thisNode();
        if (!hasAnyFn(node, {MFn::kMesh, MFn::kSubdiv, MFn::kNurbsSurface}))
            nodes.push_back(MObjectHandle(node));
    }
    // The nodes are gathered without the lock and then queued under a single one.
    queueDirtyNodes(nodes);
}

void onIprTimer(float, float, void*) {
    // Comes before the interactive test because a preview can need the queued edits without it.
    applyPendingChanges();
    if (!sharedEngine().interactiveModeEnabled()) return;
    const hl::String status = renderStatus();
    if (status.isEmpty()) return;
    double x = renderProgress() + 0.1;
    // Written as a negation so that NaN also becomes 0. Progress 0.35 shows as 45, 0.85 passes 0.9
    // and shows as 100, and -1 shows as 0.
    if (!(x >= 0.1)) x = 0;
    if (x > 0.9) x = 1;
    progressUpdate(x * 100.0, MString(status.buf()));
}

}  // namespace hl::korvel_rara
