#include "scene.h"

#include "../knd/lib_info.h"
#include "counters.h"
#include "korvel_sdk/instance_counts.h"
#include "input.h"
#include "node.h"
#include "node_iterator.h"
#include "temp_folders.h"
#include "undo_stack.h"

namespace hl::korvel_sdk::impl {

namespace {

// Names that change how a render is shown or stored, not what it computes.
const char* const kExcludedFromHash[] = {"settings",   "renderPass",   "tonemapping",
                                         "lensFilter", "colorSpace",   "iprDenoise",
                                         "denoise",    "denoiseImage", "denoiserTextureStrength",
                                         "bloom",      "diffraction",  "iso",
                                         "ev",         "exposureMode", "sharpness",
                                         "filters"};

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
        m_observerCount.store(0);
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
    // Node values can form cycles (a damaged file may hold one) that reference counting alone
    // never frees; the scene still holds each node here, so none goes before the pass ends.
    for (std::vector<Node*>* list : {&removed, &m_nodes, &m_defs})
        for (Node* n : *list) n->releaseNodeValues();
    for (std::vector<Node*>* list : {&removed, &m_nodes, &m_defs}) {
        for (Node* n : *list) n->decRef();
        list->clear();
    }
    m_nodeMap.clear();
    m_defMap.clear();
    // Definitions and nodes hold their own references to their library, so it closes last.
    for (auto& entry : m_libs) entry.value->decRef();
    m_libs.clear();
    for (const hl::String& folder : m_heldTempFolders) releaseTempFolder(folder);
    sceneCounter().fetch_sub(1);
}

void Scene::holdTempFolder(const hl::String& folder) {
    std::lock_guard<std::recursive_mutex> lock(m_nodeMutex);
    for (const hl::String& held : m_heldTempFolders)
        if (held == folder) return;
    m_heldTempFolders.push_back(folder);
    impl::holdTempFolder(folder);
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

bool Scene::isDirty() {
    if (m_dirtyStateCurrent.load()) return m_dirty.load();
    bool dirty = false;
    // Every node is asked: a deep answer also marks the node itself.
    for (const auto& ref : stateDependencies(hl::StringVector(), false))
        if (const_cast<Node*>(ref.impl())->dirty(true)) dirty = true;
    m_dirty = dirty;
    // The verdict leaves the hash to its next reader: the render start asks for the verdict
    // on every start, and a full hash there only delayed the render.
    m_cachedHash = m_noHash;
    m_dirtyStateCurrent = true;
    return dirty;
}

uint64_t Scene::hash(hl::StringVector exclusions) {
    const uint64_t listHash = exclusions.hash();
    if (listHash != m_ignoreHash.load()) m_cachedHash = m_noHash;
    const uint64_t cached = m_cachedHash.load();
    if (cached != m_noHash) return cached;
    m_ignoreHash = listHash;
    // Completes the caller's own list (handles share their elements), so that a later call
    // with it recomputes once with the completed list.
    for (const char* name : kExcludedFromHash)
        if (!exclusions.contains(hl::String(name), true)) exclusions.push_back(hl::String(name));
    uint64_t h = 0;
    // Dependencies come first, so each node's hash finds those of the nodes it reads.
    Node::HashMemo memo;
    if (Node* st = state(false)) {
        const hl::ds::Vector<Node*> deps =
            NodeIterator::dependencyOrder(st->dependencyNodes(false), hl::StringVector());
        for (Node* n : deps) {
            if (n->isAbstract() || n->isInternal()) continue;
            const uint64_t x = n->hash(exclusions);
            if (x) h = hashCombine(h, x);
        }
    }
    if (Node* s = settings(false)) {
        for (const char* name : {"camera", "environment", "defaultMaterial", "overrideMaterial"}) {
            const Input* in = s->findInputByName(hl::String(name));
            h = hashCombine(h, in ? in->hash(exclusions) : 0);
        }
    }
    m_cachedHash = h;
    return h;
}

}  // namespace hl::korvel_sdk::impl

hl::korvel_sdk::interfaces::IScene* impl_createScene() {
    return new hl::korvel_sdk::impl::Scene();
}
