#pragma once

#include "hl/export.h"
#include "hl/refcounted.h"
#include "hl/string.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/node.h"

namespace hl::korvel_sdk {

/// Handles the scene passes to observers: each holds its own reference for the call.
using NodeHandle = Node;
using InputHandle = Input;

/// Subscriber to a scene's structural edits. Callbacks run synchronously on the editing thread
/// with the scene's observer mutex held; a callback may call back into the scene.
class HL_API SceneObserver {
public:
    SceneObserver() = default;
    SceneObserver(const SceneObserver&) {}
    SceneObserver& operator=(const SceneObserver&) { return *this; }

    virtual void onNodeAdded(NodeHandle) {}
    virtual void onNodeRemoved(NodeHandle) {}
    /// Never sent by the scene model; kept for clients that rename on their own.
    virtual void onNodeRenamed(NodeHandle, hl::String) {}
    /// First the replaced node, then its replacement.
    virtual void onNodeConverted(NodeHandle, NodeHandle) {}
    virtual void onInputAdded(InputHandle) {}
    virtual void onInputRemoved(InputHandle) {}
    virtual void onInputChanged(InputHandle) {}
    /// Also sent for a disconnection.
    virtual void onInputConnected(InputHandle) {}
    virtual void onBeginEventGroup() {}
    virtual void onEndEventGroup() {}
    virtual void onBeginUndoGroup() {}
    virtual void onEndUndoGroup() {}
    virtual ~SceneObserver() = default;
};

}  // namespace hl::korvel_sdk
