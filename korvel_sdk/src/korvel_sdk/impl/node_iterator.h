#pragma once

#include <atomic>

#include "hl/string_vector.h"
#include "hl/vector.h"
#include "korvel_sdk/interfaces/i_node_iterator.h"

namespace hl::korvel_sdk::impl {

class Node;
class Scene;

/// A snapshot of nodes: as given, sorted by name, or in dependency order (every node after the
/// nodes it references or is connected to). Starts with one reference, owned by its creator.
class HL_API NodeIterator : public interfaces::INodeIterator {
public:
    /// ordered: dependency order; withDependencies keeps the nodes reached outside the list.
    NodeIterator(const hl::ds::Vector<Node*>& nodes, bool ordered, bool withDependencies);
    /// The scene's nodes of one of the types (all for an empty list).
    NodeIterator(Scene* scene, hl::StringVector types, bool ordered);
    /// The nodes of the list in one category ("light", "texture", ...), by name (ordered false)
    /// or in dependency order; an empty category keeps the whole list.
    NodeIterator(const hl::ds::Vector<Node*>& nodes, hl::String category, bool ordered);

    void incRef() override;
    void decRef() override;
    uint64_t count() const override { return m_nodes.size(); }
    bool contains(interfaces::INode* node) const override;
    interfaces::INode* first() override;
    interfaces::INode* next() override;

    const hl::ds::Vector<Node*>& nodes() const { return m_nodes; }

    /// Dependency order of the list and everything it reaches, filtered by the types; on a
    /// cycle, logs once and gives the filtered list in its given order.
    static hl::ds::Vector<Node*> dependencyOrder(const hl::ds::Vector<Node*>& nodes,
                                                 const hl::StringVector& types);
    /// The category a node falls in first, or null when none.
    static const char* categoryOf(const Node* node);

protected:
    ~NodeIterator() override;

private:
    void takeReferences();

    std::atomic<int32_t> m_refs{1};
    hl::ds::Vector<Node*> m_nodes;
    int64_t m_cursor = -1;
};

}  // namespace hl::korvel_sdk::impl
