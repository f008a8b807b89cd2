/*
 * Takes nodes out of a scene and puts them back, and works out which nodes the current render
 * state depends on. The single, by-type and by-list removals all end in removal by name, which
 * refuses protected nodes, cuts the connections, takes the node out of m_nodeMap and m_nodes and,
 * with undo enabled, keeps it in m_removedNodes. Restoring takes nodes back out of that map, while
 * releaseKeptNodes gives them up for good. Clearing the whole scene bypasses the per-node path and
 * empties these containers directly. Where both mutexes are taken, m_defsMutex comes before
 * m_nodeMutex.
 */
#include <algorithm>
#include <set>
#include <unordered_set>

#include "hl/log.h"
#include "input.h"
#include "korvel_sdk/scene_globals.h"
#include "node.h"
#include "node_iterator.h"
#include "output.h"
#include "scene.h"
#include "undo_stack.h"

namespace hl::korvel_sdk::impl {

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// The node held by a Node input of that name, or null; never creates the input.
Node* nodeInput(Node* node, const char* name) {
    // A null node is let through as null so that look-ups can be chained: a missing state gives
    // null settings, and null settings give a null camera, without a test at each step.
    if (!node) return nullptr;
    Input* in = node->findInputByName(hl::String(name));
    if (!in || in->type() != AttrType::Node) return nullptr;
    return static_cast<Node*>(in->value()->node());
}

// Read-only look-ups of the render configuration nodes: nothing is created or appended.
struct WellKnown {
    Node* global = nullptr;
    Node* state = nullptr;
    Node* world = nullptr;
    Node* settings = nullptr;
};

// Walks from global to the current state, then to its settings and world. The walk leaves the
// remaining fields null once a link is missing, so callers have to expect null in any of them.
WellKnown wellKnown(Scene* scene) {
    WellKnown k;
    k.global = scene->findNodeImpl(hl::String("global"));
    if (!k.global) {
        // With no node named "global", the first node of that type stands in for it.
        NodeList globals = scene->nodes(hl::String("global"));
        if (!globals.empty()) k.global = globals.front().impl();
    }
    if (!k.global) return k;
    Input* states = k.global->findInputByName(hl::String("states"));
    if (states && states->isArray(AttrType::Node)) {
        // Without a currentState input the index stays 0 and picks the first state. An index past
        // the end, such as 3 with two states, leaves state null, and with it settings and world;
        // the look-up by name below is not tried then.
        uint64_t current = 0;
        if (Input* cur = k.global->findInputByName(hl::String("currentState")))
            cur->asUInt(current, false, nullptr);
        if (current < states->inputCount()) {
            auto* element = static_cast<Input*>(static_cast<const Input*>(states)->input(current));
            if (element && element->type() == AttrType::Node)
                k.state = static_cast<Node*>(element->value()->node());
        }
    } else {
        k.state = scene->findNodeImpl(hl::String("state"));
    }
    k.settings = nodeInput(k.state, "settings");
    k.world = nodeInput(k.state, "world");
    return k;
}

// Sets every Node input below in that holds target (any target when null) to no node; with
// disconnect, every input below is also disconnected first.
void clearNodeRefs(Input* in, Node* target, bool disconnect) {
    if (disconnect) {
        if (Output* out = in->connectedOutput()) out->disconnect(in);
    }
    const Value* v = in->value();
    if (v->type == AttrType::Node) {
        // A null target matches whatever node is held, which is how removeNode empties the removed
        // node's own inputs; with a target, references to other nodes stay.
        if (v->node() && (!target || v->node() == target)) in->setNode(nullptr);
    } else if (v->type == AttrType::Array || v->type == AttrType::Object) {
        // Members are cleared in place, not erased, so in an array of three nodes that holds the
        // target at index 1 the other two keep indexes 0 and 2.
        for (uint64_t k = 0; k < in->inputCount(); ++k)
            clearNodeRefs(static_cast<Input*>(static_cast<const Input*>(in)->input(k)), target,
                          disconnect);
    }
}

// The nodes in dependency order, restricted to them.
NodeList inDependencyOrder(const NodeList& list) {
    // The nodes are copied out of the iterator before its decRef, because it may not outlive that
    // call.
    hl::ds::Vector<Node*> given;
    for (const auto& ref : list) given.push_back(const_cast<Node*>(ref.impl()));
    auto* it = new NodeIterator(given, true, false);
    NodeList ordered;
    for (Node* n : it->nodes()) ordered.emplace_back(n);
    it->decRef();
    return ordered;
}

// The format needs one %llu followed by one %s, which takes the plural ending: 1 gives "Remove 1
// node", while 0 and 3 give "Remove 0 nodes" and "Remove 3 nodes". The cast makes the argument
// match %llu where uint64_t is another integer type.
hl::String countText(const char* fmt, uint64_t n) {
    return hl::String::format(fmt, static_cast<unsigned long long>(n), n == 1 ? "" : "s");
}

}  // namespace

hl::String Scene::stripUndoMarkers(hl::String name) {
    for (const hl::String* marker :
         {&undoAddMarker(), &redoAddMarker(), &undoRemoveMarker(), &redoRemoveMarker()})
        name = name.removeFirst(*marker);
    return name;
}

// Protects what the current state renders with: the four configuration nodes, the environment,
// beauty pass and default material named in its settings, and the camera with its lens and sensor.
// A camera that settings no longer names, or the settings of another state, can be removed. Null
// look-ups protect nothing, since node itself is not null past the first line.
bool Scene::canRemoveNode(Node* node) {
    if (!node) return false;
    const WellKnown k = wellKnown(this);
    if (node == k.global || node == k.state || node == k.world || node == k.settings) return false;
    Node* camera = nodeInput(k.settings, "camera");
    // A node of the wrong type in one of these inputs counts as no node, so it is not protected by
    // being held there.
    if (camera && !camera->isTypeOf(hl::String("camera"))) camera = nullptr;
    Node* environment = nodeInput(k.settings, "environment");
    if (environment && !environment->isTypeOf(hl::String("environment"))) environment = nullptr;
    Node* beauty = nodeInput(k.settings, "beautyPass");
    if (beauty && !beauty->isTypeOf(hl::String("beautyPass"))) beauty = nullptr;
    if (node == environment || node == beauty) return false;
    if (node == nodeInput(k.settings, "defaultMaterial")) return false;
    if (!camera) return true;
    if (node == camera) return false;
    if (node == nodeInput(camera, "lens") || node == nodeInput(camera, "sensor")) return false;
    return true;
}

bool Scene::removeNode(Node* node) { return node && removeNode(node->name()); }

// Unknown and protected nodes return false before beginEdit, so a refused removal opens no edit.
// On success the node is cut off from the rest of the scene before it leaves the lists.
bool Scene::removeNode(hl::String name) {
    // The locks in the order every edit takes them: the observers told may read definitions.
    Lock defsLock(m_defsMutex);
    Lock lock(m_nodeMutex);
    const bool undoOn = undoEnabled();
    if (undoOn) name = stripUndoMarkers(name);
    Node* node = findNodeImpl(name);
    // Being in m_nodes is checked here because the erase further down uses the result of std::find
    // without testing for end.
    if (!node || std::find(m_nodes.begin(), m_nodes.end(), node) == m_nodes.end()) return false;
    if (!canRemoveNode(node)) {
        hl::logWarning("Cannot remove node %s.", node->name().buf());
        return false;
    }
    // Holds a reference until the function returns, so the node outlives the observers' calls and
    // the decRef at the end.
    hl::RefersTo<Node> keep(node);
    beginEdit();
    // Cut the node loose: what reads its outputs, its own inputs, then every reference to it.
    for (uint64_t k = 0; k < node->outputCount(); ++k) {
        Output* out = node->outputAt(k);
        // Each disconnect shortens the list, so input 0 is cut until none is left: three readers
        // take three rounds. A rising index would skip every second one.
        while (out && out->inputCount() > 0)
            out->disconnect(static_cast<const Output*>(out)->input(uint64_t{0}));
    }
    for (uint64_t k = 0; k < node->inputCount(); ++k)
        clearNodeRefs(static_cast<Input*>(static_cast<const Node*>(node)->input(k)), nullptr,
                      true);
    // Loops over a copy of m_nodes, so a change to the list during the clearing cannot invalidate
    // the iteration.
    for (Node* other : std::vector<Node*>(m_nodes)) {
        if (other == node) continue;
        for (uint64_t k = 0; k < other->inputCount(); ++k)
            clearNodeRefs(static_cast<Input*>(static_cast<const Node*>(other)->input(k)), node,
                          false);
    }
    const hl::String nodeName = node->name();
    // One name can have several kept nodes: remove "mesh1", create another "mesh1" and remove that
    // too, and the list holds both, the latest at the back.
    if (undoOn) m_removedNodes[nodeName].push_back(node);
    m_nodeMap.erase(nodeName);
    m_nodes.erase(std::find(m_nodes.begin(), m_nodes.end(), node));
    releaseNodeName(nodeName);
    // Observers are told after the map, the list and the name have been updated, so they find the
    // scene already without the node.
    notifyNodeRemoved(node);
    endEdit(hl::String(), hl::String());
    node->notifyRemoved();
    // With undo on, the scene's reference passes to m_removedNodes and the node keeps its scene
    // pointers for a later restore. With undo off, that reference is dropped here.
    if (!undoOn) {
        node->setScene(nullptr);
        node->setSourceScene(nullptr);
        node->decRef();
    }
    return true;
}

// Takes the node removed last under this name and puts it back into the map and the list.
// Connections and references cut by removeNode are not rebuilt here.
Node* Scene::restoreNode(hl::String name) {
    Lock defsLock(m_defsMutex);
    Lock lock(m_nodeMutex);
    name = stripUndoMarkers(name);
    auto* entry = m_removedNodes.find(name);
    // Restoring pops nodes but leaves the map entry in place, so an empty list means the same as
    // no entry.
    if (!entry || entry->value.empty()) return nullptr;
    Node* node = entry->value.back();
    node->setDirty(true);
    entry->value.pop_back();
    // A node created meanwhile may hold the name, or its number under the same base ("mesh007"
    // for "mesh7"): the restored node then gets a new one, so no two nodes share a name or a
    // registered number.
    hl::String base;
    uint64_t seq = 0;
    name.splitSeq(base, seq);
    const auto* numbers = m_naming.find(base);
    if (m_nodeMap.contains(name) || (numbers && numbers->value.contains(seq))) {
        bool autoNamed = false;
        const hl::String settled = settleNodeName(name, node->type(), autoNamed);
        hl::logWarning("Restoring node '%s' as '%s': the name was taken meanwhile.", name.buf(),
                       settled.buf());
        // The rename comes before the map entry is set, so that the key and the node's own name
        // agree.
        node->rename(settled);
        name = settled;
    } else {
        registerNodeName(name);
    }
    m_nodeMap.set(name, node);
    m_nodes.push_back(node);
    notifyNodeAdded(node);
    return node;
}

// Restores this very node even if others were kept under its name later. With a and b kept in that
// order, asking for a reorders them to b, a, and the by-name form then pops a. Both locks are held
// across the two steps, so nothing can be pushed between them; the mutexes are recursive, so the
// inner call can lock again.
Node* Scene::restoreNode(Node* node) {
    if (!node) return nullptr;
    Lock defsLock(m_defsMutex);
    Lock lock(m_nodeMutex);
    auto* entry = m_removedNodes.find(node->name());
    if (!entry) return nullptr;
    auto& kept = entry->value;
    const auto at = std::find(kept.begin(), kept.end(), node);
    if (at == kept.end()) return nullptr;
    // Another node removed later under the same name stays kept; this one goes last to be taken.
    kept.erase(at);
    kept.push_back(node);
    return restoreNode(node->name());
}

void Scene::releaseKeptNodes(std::vector<Node*> nodes) {
    Lock lock(m_nodeMutex);
    m_undoStack->keepReferenced(nodes);
    for (Node* n : nodes) {
        auto* entry = m_removedNodes.find(n->name());
        // A node no longer kept, for example because it was restored meanwhile, is skipped: its
        // reference belongs to the live scene again and must not be dropped.
        if (!entry) continue;
        auto& kept = entry->value;
        const auto at = std::find(kept.begin(), kept.end(), n);
        if (at == kept.end()) continue;
        kept.erase(at);
        // This ends the life of entry and kept, so neither may be used below. The name is read
        // from the node, which is why decRef has to come last.
        if (kept.empty()) m_removedNodes.erase(n->name());
        n->setScene(nullptr);
        n->setSourceScene(nullptr);
        n->decRef();
    }
}

hl::StringVector Scene::removeNodes(hl::String type) {
    NodeList victims = inDependencyOrder(nodes(type));
    beginEdit();
    hl::StringVector removed;
    for (auto& n : victims) {
        const hl::String name = n->name();
        if (removeNode(name)) removed.push_back(name);
    }
    // The texts count what was really removed: five nodes of the type with two protected give
    // "Remove 3 nodes".
    endEdit(countText("Remove %llu node%s", removed.size()),
            countText("Restore %llu node%s", removed.size()));
    return removed;
}

// Names not in the scene are skipped and repeated ones count once, so "mesh1", "mesh1", "nothing"
// gives at most one removal.
hl::StringVector Scene::removeNodes(hl::StringVector names) {
    hl::StringVector removed;
    if (names.empty()) return removed;
    NodeList victims;
    {
        Lock lock(m_nodeMutex);
        for (uint64_t k = 0; k < names.size(); ++k) {
            const auto* entry = m_nodeMap.find(names[k]);
            if (!entry) continue;
            bool seen = false;
            for (auto& v : victims) seen = seen || v.impl() == entry->value;
            if (!seen) victims.emplace_back(entry->value);
        }
    }
    victims = inDependencyOrder(victims);
    beginEdit();
    {
        // Protected nodes are skipped here, so they keep every connection they have.
        hl::LogProgress progress(hl::String("Disconnect attrs"), victims.size());
        // All removable nodes are disconnected before the first is removed, so links between them
        // are already gone when removeNode runs.
        for (auto& n : victims) {
            Node* node = const_cast<Node*>(n.impl());
            if (canRemoveNode(node)) {
                for (uint64_t k = 0; k < node->inputCount(); ++k)
                    static_cast<Input*>(static_cast<const Node*>(node)->input(k))->disconnect();
                for (uint64_t k = 0; k < node->outputCount(); ++k) {
                    Output* out = node->outputAt(k);
                    while (out && out->inputCount() > 0)
                        out->disconnect(static_cast<const Output*>(out)->input(uint64_t{0}));
                }
            }
            progress.step();
        }
        progress.end();
    }
    hl::ds::HashMap<hl::String, bool> done;
    {
        hl::LogProgress progress(hl::String("Remove nodes"), victims.size());
        for (auto& n : victims) {
            const hl::String name = n->name();
            if (removeNode(name)) done.set(name, true);
            progress.step();
        }
        progress.end();
    }
    // The names come in the order of the map's keys, which need not be the order of removal.
    for (const hl::String& name : done.keys()) removed.push_back(name);
    endEdit(countText("Remove %llu node%s", removed.size()),
            countText("Restore %llu node%s", removed.size()));
    return removed;
}

NodeList Scene::stateDependencies(hl::StringVector types) { return stateDependencies(types, false); }

// Lists the current state, global and the nodes upstream of the state, filtered by types; an empty
// types lets all through. Without a current state the list is empty, even if global exists.
NodeList Scene::stateDependencies(hl::StringVector types, bool ordered) {
    NodeList result;
    const WellKnown k = wellKnown(this);
    if (!k.state) return result;
    std::unordered_set<const Node*> added;
    auto add = [&](Node* n) {
        // The set keeps a node from being listed twice, for instance when the upstream list
        // already holds the state that is added at the end.
        if (added.insert(n).second) result.emplace_back(n);
    };
    hl::ds::Vector<Node*> upstream = k.state->upstreamNodes();
    // Sorting covers the upstream part; global and state follow it unless they were already in it.
    if (ordered) {
        auto* it = new NodeIterator(upstream, true, false);
        upstream = it->nodes();
        it->decRef();
    }
    for (Node* n : upstream)
        if (types.empty() || n->isTypeOf(types)) add(n);
    if ((types.empty() || types.contains(hl::String("global"))) && k.global) add(k.global);
    if (types.empty() || types.contains(hl::String("state"))) add(k.state);
    return result;
}

// Whatever the current state does not reach counts as unreferenced. Without a current state
// nothing counts as used, so every listed node of the wanted types is returned.
NodeList Scene::unreferencedNodes(hl::StringVector types) {
    const NodeList used = stateDependencies(hl::StringVector());
    std::unordered_set<const Node*> usedSet;
    for (auto& u : used) usedSet.insert(u.impl());
    NodeList result;
    for (auto& n : nodes(hl::StringVector())) {
        const bool isUsed = usedSet.count(n.impl()) != 0;
        if (!isUsed && (types.empty() || n->isTypeOf(types))) result.push_back(n);
    }
    return result;
}

// keepTypes matters for the unreferenced form alone; the full clear takes every node, protected
// ones included, because it does not go through removeNode.
uint64_t Scene::clearNodes(bool unreferencedOnly, hl::StringVector keepTypes) {
    Lock defsLock(m_defsMutex);
    Lock lock(m_nodeMutex);
    if (unreferencedOnly) {
        const NodeList candidates = unreferencedNodes(hl::StringVector());
        if (candidates.empty()) return 0;
        hl::StringVector keep;
        if (!keepTypes.empty()) {
            for (auto& n : nodes(keepTypes)) {
                if (!keep.contains(n->name())) keep.push_back(n->name());
                // What a kept node depends on is kept as well, or the kept node would lose its
                // inputs.
                for (Node* dep : n->upstreamNodes())
                    if (!keep.contains(dep->name())) keep.push_back(dep->name());
            }
        }
        hl::StringVector victims;
        for (auto& n : candidates)
            if (!keep.contains(n->name())) victims.push_back(n->name());
        beginEdit();
        removeNodes(victims);
        endEdit(countText("Remove %llu unreferenced node%s", victims.size()),
                countText("Restore %llu unreferenced node%s", victims.size()));
        return victims.size();
    }
    // Counts live nodes only: with 10 in the scene and 3 kept for undo, 13 are released below and
    // 10 is returned.
    const uint64_t count = m_nodes.size();
    beginEdit();
    std::vector<Node*> gone;
    for (auto& entry : m_removedNodes)
        for (Node* n : entry.value) gone.push_back(n);
    for (Node* n : m_nodes) gone.push_back(n);
    // The containers are emptied before the references are dropped, so they hold no pointer to a
    // node that is being destroyed.
    m_nodes.clear();
    m_nodeMap.clear();
    m_naming.clear();
    m_removedNodes.clear();
    for (Node* n : gone) {
        n->setScene(nullptr);
        n->setSourceScene(nullptr);
        n->decRef();
    }
    endEdit(countText("Remove all (%llu) node%s", count),
            countText("Restore all (%llu) node%s", count));
    return count;
}

}  // namespace hl::korvel_sdk::impl

namespace hl::korvel_sdk::impl {

// Leaves the scene's name map alone, so a caller has to keep the map key in step, as restoreNode
// does. The name is set before the inputs update their paths.
void Node::rename(hl::String name) {
    m_name = name;
    for (uint64_t k = 0; k < inputCount(); ++k)
        static_cast<Input*>(static_cast<const Node*>(this)->input(k))->updatePath();
}

}  // namespace hl::korvel_sdk::impl
