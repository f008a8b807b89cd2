/*
 * Returns node lists in a chosen order: a NodeIterator's for queries by type or name, display-name
 * order for the nodes of one library. Unordered queries skip the iterator. The lists hold
 * references, taken before the iterator or the node lock is let go.
 */
#include <algorithm>

#include "../knd/lib_info.h"
#include "node.h"
#include "node_iterator.h"
#include "scene.h"

namespace hl::korvel_sdk::impl {

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// The raw pointers hold no reference, so the list must outlive their use.
hl::ds::Vector<Node*> pointers(const NodeList& list) {
    hl::ds::Vector<Node*> out;
    for (const auto& ref : list) out.push_back(const_cast<Node*>(ref.impl()));
    return out;
}

// Takes the iterator's snapshot as a list (each entry its own reference) and drops it.
NodeList drain(NodeIterator* it) {
    NodeList list;
    for (Node* n : it->nodes()) list.emplace_back(n);
    it->decRef();
    return list;
}

}  // namespace

NodeList Scene::nodes(hl::StringVector types, bool ordered) const {
    if (!ordered) return nodes(types);
    return drain(new NodeIterator(const_cast<Scene*>(this), types, true));
}

NodeList Scene::nodes(hl::String type, bool ordered) const {
    hl::StringVector types;
    if (!type.isEmpty()) types.push_back(type);
    return nodes(types, ordered);
}

NodeList Scene::findNodes(hl::StringVector names, bool ordered, bool withDependencies) const {
    NodeList found;
    {
        Lock lock(m_nodeMutex);
        for (uint64_t k = 0; k < names.size(); ++k)
            if (Node* n = findNodeImpl(names[k])) found.emplace_back(n);
    }
    // withDependencies has an effect only on an ordered result.
    if (!ordered) return found;
    return drain(new NodeIterator(pointers(found), true, withDependencies));
}

NodeList Scene::nodes(const LibInfo* lib) const {
    NodeList list;
    if (!lib) return list;
    auto* self = const_cast<Scene*>(this);
    // Definitions before nodes, as in createNode, so that the two cannot deadlock against each
    // other.
    Lock defsLock(self->m_defsMutex);
    {
        Lock lock(m_nodeMutex);
        for (Node* n : m_nodes)
            if (n->libInfo() == static_cast<const interfaces::ILibInfo*>(lib))
                list.emplace_back(n);
    }
    // Case is ignored: "Lamp" and "lamp" compare equal and may come out in either order.
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
        return a->displayName().compareNoCase(b->displayName()) < 0;
    });
    return list;
}

}  // namespace hl::korvel_sdk::impl
