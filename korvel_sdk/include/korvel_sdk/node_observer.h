#pragma once

#include "hl/export.h"
#include "hl/string.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/node.h"

namespace hl::korvel_sdk {

/// Told of changes to one node. Callbacks run synchronously on the editing thread while the
/// node's observer lock is held; they may subscribe and unsubscribe (themselves or others).
/// Handles arrive by value, so the observer holds its own reference for the call. The node
/// keeps only a pointer: unsubscribe before destroying the observer.
class HL_API NodeObserver {
public:
    NodeObserver() = default;
    NodeObserver(const NodeObserver&) {}
    NodeObserver& operator=(const NodeObserver&) { return *this; }

    /// The node was removed from its scene.
    virtual void onRemoved() {}
    /// The node's name changed; nodes themselves never send it.
    virtual void onRenamed(hl::String /*prev*/) {}
    /// The node was converted; to replaces it.
    virtual void onConverted(Node /*to*/) {}
    virtual void onInputChanged(Input /*input*/) {}
    /// Also sent for a disconnection.
    virtual void onInputConnected(Input /*input*/) {}
    virtual ~NodeObserver() = default;
};

}  // namespace hl::korvel_sdk
