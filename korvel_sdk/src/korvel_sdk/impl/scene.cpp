#include "scene.h"

#include "../knd/lib_info.h"
#include "counters.h"
#include "korvel_sdk/instance_counts.h"
#include "node.h"
#include "undo_stack.h"

namespace hl::korvel_sdk::impl {

namespace {

// Scene ids are never reused; the first scene of a process has id 0.
int64_t nextSceneId() {
    static std::atomic<uint64_t> counter{~0ULL};
    return static_cast<int64_t>(counter.fetch_add(1) + 1);
}

}  // namespace

Scene::Scene() : m_id(nextSceneId()) {
    m_undoStack = std::make_unique<UndoStack>(this, m_undoMutex);
    sceneCounter().fetch_add(1);
}

Scene::~Scene() {
    std::lock_guard<std::recursive_mutex> defsLock(m_defsMutex);
    std::lock_guard<std::recursive_mutex> nodeLock(m_nodeMutex);
    m_eventsDisabled = 1;
    {
        std::lock_guard<std::recursive_mutex> observerLock(m_observerMutex);
        m_observers.clear();
    }
    std::vector<Node*> removed;
    for (auto& entry : m_removedNodes)
        for (Node* n : entry.value) removed.push_back(n);
    m_removedNodes.clear();
    for (std::vector<Node*>* list : {&removed, &m_nodes, &m_defs})
        for (Node* n : *list) {
            n->setScene(nullptr);
            n->setSourceScene(nullptr);
        }
    for (std::vector<Node*>* list : {&removed, &m_nodes, &m_defs}) {
        for (Node* n : *list) n->decRef();
        list->clear();
    }
    m_nodeMap.clear();
    m_defMap.clear();
    // Definitions and nodes hold their own references to their library, so it closes last.
    for (auto& entry : m_libs) entry.value->decRef();
    m_libs.clear();
    sceneCounter().fetch_sub(1);
}

void Scene::incRef() { m_refs.fetch_add(1); }

void Scene::decRef() {
    if (m_refs.fetch_sub(1) == 1) delete this;
}

interfaces::INode* Scene::findNode(hl::String name) const { return findNodeImpl(name); }

hl::String Scene::location(bool) const { return m_location; }

hl::String Scene::setLocation(hl::String location) {
    hl::String previous = m_location;
    m_location = location;
    return previous;
}

void Scene::setDirty() {
    m_cachedHash = m_noHash;
    m_dirty = true;
    m_dirtyStateCurrent = false;
}

}  // namespace hl::korvel_sdk::impl

hl::korvel_sdk::interfaces::IScene* impl_createScene() {
    return new hl::korvel_sdk::impl::Scene();
}
