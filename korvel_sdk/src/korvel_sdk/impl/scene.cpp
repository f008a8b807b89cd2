#include "scene.h"

#include "counters.h"
#include "korvel_sdk/instance_counts.h"
#include "node.h"

namespace hl::korvel_sdk::impl {

namespace {

// Scene ids are never reused; the first scene of a process has id 0.
int64_t nextSceneId() {
    static std::atomic<uint64_t> counter{~0ULL};
    return static_cast<int64_t>(counter.fetch_add(1) + 1);
}

}  // namespace

Scene::Scene() : m_id(nextSceneId()) { sceneCounter().fetch_add(1); }

Scene::~Scene() {
    std::lock_guard<std::recursive_mutex> defsLock(m_defsMutex);
    std::lock_guard<std::recursive_mutex> nodeLock(m_nodeMutex);
    m_eventsDisabled = 1;
    for (std::vector<Node*>* list : {&m_removedNodes, &m_nodes, &m_defs})
        for (Node* n : *list) {
            n->setScene(nullptr);
            n->setSourceScene(nullptr);
        }
    for (std::vector<Node*>* list : {&m_removedNodes, &m_nodes, &m_defs}) {
        for (Node* n : *list) n->decRef();
        list->clear();
    }
    sceneCounter().fetch_sub(1);
}

void Scene::incRef() { m_refs.fetch_add(1); }

void Scene::decRef() {
    if (m_refs.fetch_sub(1) == 1) delete this;
}

interfaces::INode* Scene::findNode(hl::String name) const {
    auto* self = const_cast<Scene*>(this);
    std::lock_guard<std::recursive_mutex> lock(self->m_nodeMutex);
    for (Node* n : self->m_nodes)
        if (n->id() == name) return n;
    return nullptr;
}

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
