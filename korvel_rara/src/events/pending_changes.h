#pragma once

#include <cstdint>
#include <vector>

#include "events/plug_change.h"
#include "rara/MObject.h"
#include "rara/MPlug.h"

namespace hl::korvel_rara {

/// Rara edits waiting for the IPR timer, guarded by the pending-changes mutex.
struct PendingChanges {
    std::vector<MObjectHandle> addedNodes;
    std::vector<MObjectHandle> dirtyNodes;
    std::vector<PlugChange> plugChanges;
    std::vector<MObjectHandle> shadingGroups;
    uint32_t tick = 0;
    int32_t lastTestResolution = 0;
};

/// A copy of the pending changes, read under their mutex.
PendingChanges pendingChanges();

void queueAddedNode(const MObjectHandle& node);
void queueDirtyNode(const MObjectHandle& node);
/// Marks every node of the list dirty under one lock.
void queueDirtyNodes(const std::vector<MObjectHandle>& nodes);
void queueAttributeSet(const MPlug& plug, const MPlug& otherPlug);
/// Drops the second report of one connection; a shading engine at either end is queued as a
/// shading group instead, once, whichever end reports first.
void queueConnectionMade(const PlugChange& change);
void queueConnectionBroken(const PlugChange& change);
void clearPendingChanges();

/// The shared engine runs in interactive mode.
bool iprActive();
/// Applies the queued edits through the shared exporter inside one event scope.
void applyPendingChanges();

}  // namespace hl::korvel_rara
