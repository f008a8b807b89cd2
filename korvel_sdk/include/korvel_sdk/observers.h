#pragma once

#include "hl/export.h"
#include "hl/string.h"
#include "korvel_sdk/scene_observer.h"

namespace hl::korvel_sdk {

class Node;
class Input;

/// Subscriber to the events of one node. Every callback defaults to nothing; the node holds only
/// the pointer, so unsubscribe before destroying the observer.
class HL_API NodeObserver {
public:
    NodeObserver() = default;
    NodeObserver(const NodeObserver&) {}
    NodeObserver& operator=(const NodeObserver&) { return *this; }

    virtual void onRemoved() {}
    virtual void onRenamed(hl::String /*prev*/) {}
    virtual void onConverted(Node /*to*/);
    virtual void onInputChanged(Input /*input*/);
    virtual void onInputConnected(Input /*input*/);
    virtual ~NodeObserver() = default;
};

/// Progress of reading or writing a scene: a phase label and the fraction done in [0, 1], or -1
/// while the phase cannot be measured.
class HL_API SceneProgress {
public:
    SceneProgress() = default;
    SceneProgress(const SceneProgress&) {}
    SceneProgress& operator=(const SceneProgress&) { return *this; }

    virtual void onProgress(hl::String /*text*/, double /*fraction*/) {}
    virtual ~SceneProgress() = default;
};

}  // namespace hl::korvel_sdk
