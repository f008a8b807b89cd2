#include <optional>

#include "input.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/node_observer.h"
#include "node.h"
#include "output.h"
#include "scene.h"
#include "undo_stack.h"

namespace hl::korvel_sdk::impl {

bool Node::subscribe(NodeObserver* observer) {
    if (!observer) return false;
    std::lock_guard<std::recursive_mutex> lock(m_observerLock);
    if (m_observers.find(observer) >= 0) return false;
    if (m_observers.size() == m_observers.capacity())
        m_observers.reserve(m_observers.capacity() ? m_observers.capacity() * 2 : 2);
    m_observers.push_back(observer);
    m_observerCount.store(m_observers.size());
    return true;
}

bool Node::unsubscribe(NodeObserver* observer) {
    std::lock_guard<std::recursive_mutex> lock(m_observerLock);
    const bool found = m_observers.erase(observer) > 0;
    m_observerCount.store(m_observers.size());
    return found;
}

bool Node::unsubscribeAll() {
    std::lock_guard<std::recursive_mutex> lock(m_observerLock);
    const bool had = !m_observers.empty();
    m_observers.reserve(0);
    m_observerCount.store(0);
    return had;
}

// Marks the calls of a notification: an edit made while they run is theirs, not the notifier's.
struct NotifyingScope {
    explicit NotifyingScope(Node& n) : node(n) { ++node.m_notifying; }
    ~NotifyingScope() { --node.m_notifying; }
    NotifyingScope(const NotifyingScope&) = delete;
    NotifyingScope& operator=(const NotifyingScope&) = delete;
    Node& node;
};

template <class Call>
void Node::tellObservers(Call call) {
    if (m_observerCount.load() == 0) return;
    std::lock_guard<std::recursive_mutex> lock(m_observerLock);
    // A copy, so that callbacks may change the list; each observer is checked again before its
    // call, so one unsubscribed by an earlier callback is not called.
    const hl::ds::Vector<NodeObserver*> snapshot(m_observers);
    for (NodeObserver* o : snapshot)
        if (m_observers.find(o) >= 0) call(o);
}

void Node::openImplicitUndo(std::optional<ScopedUndoGroup>& scope) {
    // Made only when needed: most notifications (loading, undo off) need no group at all.
    Scene* scene = m_scene;
    if (scene && scene->undoEnabled() && !scene->inUndoGroup())
        scope.emplace(scene, hl::String(), hl::String());
}

void Node::runChanged(Input* input) {
    if (!changedFn) return;
    // A Changed function's own edits must not run it again.
    if (m_changedGuard.exchange(1) != 0) return;
    changedFn(this, input);
    m_changedGuard.store(0);
}

// Every notification below runs inside the implicit undo group: a change made outside any group
// becomes one group, together with the edits its observers and the Changed entry point make.

void Node::notifyConverted(Node* replacement) {
    setDirty(true);
    if (quiet) return;
    std::optional<ScopedUndoGroup> scope;
    openImplicitUndo(scope);
    tellObservers([&](NodeObserver* o) { o->onConverted(hl::korvel_sdk::Node(replacement)); });
}

void Node::notifyRemoved() {
    setDirty(true);
    if (quiet) return;
    std::optional<ScopedUndoGroup> scope;
    openImplicitUndo(scope);
    tellObservers([&](NodeObserver* o) { o->onRemoved(); });
}

void Node::notifyInputAdded(Input* input) {
    countEdit();
    setDirty(true);
    if (quiet || !input || input->isMeta()) return;
    const NotifyingScope calls(*this);
    // Only an edit's own group keeps the addition; the implicit one below leaves nothing.
    const bool inEdit = m_scene && m_scene->inUndoGroup();
    std::optional<ScopedUndoGroup> scope;
    openImplicitUndo(scope);
    if (m_scene) m_scene->notifyInputAdded(input, inEdit);
}

void Node::notifyInputRemoved(Input* input, const RemovedElement* removed) {
    countEdit();
    setDirty(true);
    if (quiet || !input || input->isMeta()) return;
    const NotifyingScope calls(*this);
    std::optional<ScopedUndoGroup> scope;
    openImplicitUndo(scope);
    if (m_scene) m_scene->notifyInputRemoved(input, removed);
}

void Node::notifyInputChanged(Input* input, const Value* previous) {
    countEdit();
    setDirty(true);
    if (quiet) return;
    const NotifyingScope calls(*this);
    std::optional<ScopedUndoGroup> scope;
    openImplicitUndo(scope);
    tellObservers([&](NodeObserver* o) { o->onInputChanged(hl::korvel_sdk::Input(input)); });
    if (m_scene) m_scene->notifyInputChanged(input, previous ? *previous : Value());
    runChanged(input);
}

void Node::notifyInputConnected(Input* input, Output* output, Output* previous) {
    countEdit();
    setDirty(true);
    if (quiet) return;
    const NotifyingScope calls(*this);
    std::optional<ScopedUndoGroup> scope;
    openImplicitUndo(scope);
    tellObservers([&](NodeObserver* o) { o->onInputConnected(hl::korvel_sdk::Input(input)); });
    if (m_scene) m_scene->notifyInputConnected(input, output, previous);
}

void Node::notifyOutputsChanged(Output*) {
    setDirty(true);
    if (quiet) return;
    std::optional<ScopedUndoGroup> scope;
    openImplicitUndo(scope);
    if (m_scene) m_scene->setDirty();
}

}  // namespace hl::korvel_sdk::impl
