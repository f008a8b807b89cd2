#include <algorithm>

#include "input.h"
#include "node.h"
#include "scene.h"
#include "undo_stack.h"

namespace hl::korvel_sdk::impl {

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

}  // namespace

bool Scene::subscribe(SceneObserver* observer) {
    if (!observer) return false;
    Lock lock(m_observerMutex);
    if (std::find(m_observers.begin(), m_observers.end(), observer) != m_observers.end())
        return false;
    m_observers.push_back(observer);
    m_observerCount.store(m_observers.size());
    return true;
}

bool Scene::unsubscribe(SceneObserver* observer) {
    Lock lock(m_observerMutex);
    const auto end = std::remove(m_observers.begin(), m_observers.end(), observer);
    const bool found = end != m_observers.end();
    m_observers.erase(end, m_observers.end());
    m_observerCount.store(m_observers.size());
    return found;
}

bool Scene::unsubscribeAll() {
    Lock lock(m_observerMutex);
    const bool had = !m_observers.empty();
    std::vector<SceneObserver*>().swap(m_observers);
    m_observerCount.store(0);
    return had;
}

template <class F>
void Scene::dispatch(F f) {
    if (m_observerCount.load() == 0) return;
    // The scene's locks in their order (definitions, table, observers), so that an observer
    // may query the scene while it is told without inverting that order.
    Lock defsLock(m_defsMutex);
    Lock tableLock(m_nodeMutex);
    Lock lock(m_observerMutex);
    if (m_observers.empty()) return;
    const std::vector<SceneObserver*> copy = m_observers;
    for (SceneObserver* o : copy)
        if (std::find(m_observers.begin(), m_observers.end(), o) != m_observers.end()) f(o);
}

void Scene::dispatchNodeAdded(Node* node) {
    dispatch([&](SceneObserver* o) { o->onNodeAdded(NodeHandle(node)); });
}

void Scene::dispatchNodeRemoved(Node* node) {
    dispatch([&](SceneObserver* o) { o->onNodeRemoved(NodeHandle(node)); });
}

void Scene::dispatchNodeConverted(Node* from, Node* to) {
    dispatch([&](SceneObserver* o) { o->onNodeConverted(NodeHandle(from), NodeHandle(to)); });
}

void Scene::dispatchInputAdded(Input* input) {
    dispatch([&](SceneObserver* o) { o->onInputAdded(InputHandle(input)); });
}

void Scene::dispatchInputRemoved(Input* input) {
    dispatch([&](SceneObserver* o) { o->onInputRemoved(InputHandle(input)); });
}

void Scene::dispatchInputChanged(Input* input) {
    dispatch([&](SceneObserver* o) { o->onInputChanged(InputHandle(input)); });
}

void Scene::dispatchInputConnected(Input* input) {
    dispatch([&](SceneObserver* o) { o->onInputConnected(InputHandle(input)); });
}

bool Scene::eventsPass() const {
    return m_eventsDisabled.load() <= 0 && !reading && !parsing && !defining;
}

void Scene::notifyInputAdded(Input* input, bool inEdit) {
    setDirty();
    if (!eventsPass()) return;
    if (inEdit && m_undoStack->enabled()) m_undoStack->recordElementAdded(input);
    dispatchInputAdded(input);
}

void Scene::notifyInputRemoved(Input* input, const RemovedElement* removed) {
    setDirty();
    if (!eventsPass()) return;
    if (removed && m_undoStack->enabled()) m_undoStack->recordElementRemoved(input, *removed);
    dispatchInputRemoved(input);
}

void Scene::notifyInputChanged(Input* input, const Value& before) {
    setDirty();
    if (!eventsPass()) return;
    if (m_undoStack->enabled()) m_undoStack->recordAttrChange(input, before);
    dispatchInputChanged(input);
}

void Scene::notifyInputConnected(Input* input, Output* after, Output* before) {
    setDirty();
    if (!eventsPass()) return;
    if (m_undoStack->enabled()) m_undoStack->recordConnect(input, after, before);
    dispatchInputConnected(input);
}

void Scene::notifyNodeAdded(Node* node) {
    setDirty();
    if (!eventsPass()) return;
    if (m_undoStack->enabled()) m_undoStack->recordNodeAdded(node);
    dispatchNodeAdded(node);
}

void Scene::notifyNodeRemoved(Node* node) {
    setDirty();
    if (!eventsPass()) return;
    if (m_undoStack->enabled()) m_undoStack->recordNodeRemoved(node);
    dispatchNodeRemoved(node);
}

void Scene::pushEventGroup() {
    if (m_eventGroupDepth.fetch_add(1) == 0)
        dispatch([](SceneObserver* o) { o->onBeginEventGroup(); });
}

void Scene::popEventGroup() {
    if (m_eventGroupDepth.fetch_sub(1) == 1)
        dispatch([](SceneObserver* o) { o->onEndEventGroup(); });
}

// ---- Undo ----

void Scene::enableUndo() { m_undoStack->enable(); }
void Scene::disableUndo() { m_undoStack->disable(); }
bool Scene::undoEnabled() const { return m_undoStack->enabled(); }
int64_t Scene::undoLimit() const { return m_undoStack->limit(); }
void Scene::setUndoLimit(int64_t n) { m_undoStack->setLimit(n); }
bool Scene::canUndo() const { return m_undoStack->canUndo(); }
bool Scene::canRedo() const { return m_undoStack->canRedo(); }
hl::StringVector Scene::undoList() const { return m_undoStack->undoList(); }
hl::StringVector Scene::redoList() const { return m_undoStack->redoList(); }

void Scene::clearUndo() {
    Lock nodeLock(m_nodeMutex);
    m_undoStack->clear();
    // Kept nodes go for good; their names were released when they were removed.
    for (auto& entry : m_removedNodes)
        for (Node* n : entry.value) {
            n->setScene(nullptr);
            n->setSourceScene(nullptr);
            n->decRef();
        }
    m_removedNodes.clear();
}

bool Scene::undo(uint64_t count) {
    // Replays remove and restore nodes: take the table's locks first, in their order.
    Lock defsLock(m_defsMutex);
    Lock nodeLock(m_nodeMutex);
    if (!m_undoStack->canUndo()) return false;
    pushEventGroup();
    const bool done = m_undoStack->undo(count);
    popEventGroup();
    return done;
}

bool Scene::redo(uint64_t count) {
    Lock defsLock(m_defsMutex);
    Lock nodeLock(m_nodeMutex);
    if (!m_undoStack->canRedo()) return false;
    pushEventGroup();
    const bool done = m_undoStack->redo(count);
    popEventGroup();
    return done;
}

// The table's mutex comes before the undo mutex, as in every edit that records; the
// definitions' before both, as the observers told here may read them. The stack takes the undo
// mutex only for its own lists, so the observers are told outside it.
void Scene::pushUndoGroup() {
    Lock defsLock(m_defsMutex);
    Lock tableLock(m_nodeMutex);
    if (m_undoStack->pushGroup() == 1) dispatch([](SceneObserver* o) { o->onBeginUndoGroup(); });
}

void Scene::popUndoGroup(hl::String redoText, hl::String undoText) {
    Lock defsLock(m_defsMutex);
    Lock tableLock(m_nodeMutex);
    if (m_undoStack->popGroup(redoText, undoText) == 0)
        dispatch([](SceneObserver* o) { o->onEndUndoGroup(); });
}

bool Scene::inUndoGroup() const {
    Lock lock(m_undoMutex);
    return m_undoStack->depth() > 0;
}

}  // namespace hl::korvel_sdk::impl
