#include "node_iterator.h"

#include <algorithm>
#include <unordered_map>

#include "hl/hashmap.h"
#include "hl/log.h"
#include "input.h"
#include "node.h"
#include "output.h"
#include "scene.h"

namespace hl::korvel_sdk::impl {

namespace {

struct Category {
    const char* name;
    hl::StringVector types;
};

const hl::ds::Vector<Category>& categories() {
    static const hl::ds::Vector<Category> table = [] {
        auto list = [](std::initializer_list<const char*> names) {
            hl::StringVector v;
            for (const char* n : names) v.push_back(hl::String(n));
            return v;
        };
        hl::ds::Vector<Category> t;
        t.push_back({"environment", list({"environment", "location", "dateTime", "groundPlane"})});
        t.push_back(
            {"camera", list({"camera", "lens", "region", "sensor", "lensFilter", "tonemapping"})});
        t.push_back({"light", list({"light"})});
        t.push_back({"geometry", list({"xform", "geometry", "renderFlags", "modifier"})});
        t.push_back(
            {"material", list({"material", "layer", "thinFilm", "scattering", "filterCaustics",
                               "emitterProjector", "spectrum", "bevel"})});
        t.push_back({"texture", list({"texture"})});
        t.push_back({"maths", list({"maths", "texform"})});
        t.push_back({"path", list({"path", "dir"})});
        t.push_back({"pass", list({"renderPass"})});
        return t;
    }();
    return table;
}

// The dependency graph: vertices found through an index map, so that building it stays linear
// in the size of the scene. Vertices are made in depth-first preorder from each listed node.
struct Graph {
    struct Vertex {
        Node* node = nullptr;
        hl::ds::Vector<uint32_t> deps;
        uint8_t mark = 0;
    };
    hl::ds::Vector<Vertex> vertices;
    std::unordered_map<const Node*, uint32_t> index;
    hl::ds::Vector<Node*> output;
    bool cycle = false;

    // The nodes a node reads, in input order: Node values, children, then the connection.
    static void directDeps(const Input* in, hl::ds::Vector<Node*>& out) {
        const Value* v = in->value();
        if (v->type == AttrType::Node) {
            if (v->node()) out.push_back(static_cast<Node*>(v->node()));
        } else if (v->type == AttrType::Array || v->type == AttrType::Object) {
            for (uint64_t k = 0; k < v->childCount(); ++k)
                directDeps(static_cast<const Input*>(v->children()[k]), out);
        }
        if (const Output* o = in->connectedOutput())
            if (o->ownerNode()) out.push_back(o->ownerNode());
    }

    uint32_t newVertex(Node* node) {
        const auto k = static_cast<uint32_t>(vertices.size());
        vertices.push_back(Vertex());
        vertices[k].node = node;
        index.emplace(node, k);
        return k;
    }

    // Adds node and everything it reads, without recursion: chains may be very deep.
    void add(Node* root) {
        if (index.count(root)) return;
        struct Frame {
            uint32_t vertex;
            hl::ds::Vector<Node*> deps;
            uint64_t next;
        };
        hl::ds::Vector<Frame> stack;
        auto open = [&](Node* node) {
            Frame f{newVertex(node), {}, 0};
            for (uint64_t i = 0; i < node->inputCount(); ++i)
                directDeps(static_cast<const Input*>(static_cast<const Node*>(node)->input(i)),
                           f.deps);
            stack.push_back(std::move(f));
        };
        open(root);
        while (!stack.empty()) {
            Frame& top = stack.back();
            if (top.next == top.deps.size()) {
                stack.pop_back();
                continue;
            }
            Node* to = top.deps[top.next++];
            const uint32_t from = top.vertex;
            auto found = index.find(to);
            uint32_t t;
            if (found != index.end()) {
                t = found->second;
            } else {
                open(to);  // may move the frames: `top` is not used after this
                t = stack.back().vertex;
            }
            if (t == from) continue;  // a node reading itself is no cycle
            // Repeats are dropped once the list is sorted: a search here would make a node
            // with many children quadratic.
            vertices[from].deps.push_back(t);
        }
    }

    // Iterative depth-first walk: deep chains must not exhaust the stack.
    void walk(uint32_t start) {
        struct Frame {
            uint32_t vertex;
            uint64_t next;
        };
        hl::ds::Vector<Frame> stack;
        vertices[start].mark = 1;
        stack.push_back({start, 0});
        while (!stack.empty() && !cycle) {
            Frame& top = stack.back();
            Vertex& v = vertices[top.vertex];
            if (top.next < v.deps.size()) {
                const uint32_t d = v.deps[top.next++];
                if (vertices[d].mark == 2) continue;
                if (vertices[d].mark == 1) {
                    cycle = true;
                    break;
                }
                vertices[d].mark = 1;
                stack.push_back({d, 0});
            } else {
                v.mark = 2;
                output.push_back(v.node);
                stack.pop_back();
            }
        }
    }
};

bool passes(const Node* node, const hl::StringVector& types) {
    return types.empty() || node->isTypeOf(types);
}

}  // namespace

hl::ds::Vector<Node*> NodeIterator::dependencyOrder(const hl::ds::Vector<Node*>& nodes,
                                                    const hl::StringVector& types) {
    Graph g;
    for (Node* n : nodes)
        if (passes(n, types)) g.add(n);
    // Dependencies are taken in vertex order, not in the order they were listed.
    for (Graph::Vertex& v : g.vertices) {
        std::sort(v.deps.begin(), v.deps.end());
        const auto end = std::unique(v.deps.begin(), v.deps.end());
        while (v.deps.end() != end) v.deps.pop_back();
    }
    for (uint32_t k = 0; k < g.vertices.size() && !g.cycle; ++k)
        if (g.vertices[k].mark == 0) g.walk(k);
    hl::ds::Vector<Node*> result;
    if (g.cycle) {
        hl::logError("Dependency cycle detected, failure to link nodes may occur.");
        for (Node* n : nodes)
            if (passes(n, types)) result.push_back(n);
        return result;
    }
    for (Node* n : g.output)
        if (passes(n, types)) result.push_back(n);
    return result;
}

const char* NodeIterator::categoryOf(const Node* node) {
    for (const Category& c : categories())
        if (node->isTypeOf(c.types)) return c.name;
    return nullptr;
}

NodeIterator::NodeIterator(const hl::ds::Vector<Node*>& nodes, bool ordered,
                           bool withDependencies) {
    if (!ordered) {
        m_nodes = nodes;
    } else {
        hl::ds::Vector<Node*> all = dependencyOrder(nodes, hl::StringVector());
        if (withDependencies) {
            m_nodes = std::move(all);
        } else {
            hl::ds::HashMap<const Node*, bool> given;
            for (Node* n : nodes) given.set(n, true);
            for (Node* n : all)
                if (given.contains(n)) m_nodes.push_back(n);
        }
    }
    takeReferences();
}

NodeIterator::NodeIterator(Scene* scene, hl::StringVector types, bool ordered) {
    if (scene) {
        const NodeList list = scene->nodes(ordered ? hl::StringVector() : types);
        hl::ds::Vector<Node*> nodes;
        for (const auto& ref : list) nodes.push_back(const_cast<Node*>(ref.impl()));
        m_nodes = ordered ? dependencyOrder(nodes, types) : std::move(nodes);
    }
    takeReferences();
}

NodeIterator::NodeIterator(const hl::ds::Vector<Node*>& nodes, hl::String category, bool ordered) {
    if (category.isEmpty()) {
        m_nodes = ordered ? dependencyOrder(nodes, hl::StringVector()) : nodes;
    } else {
        hl::ds::HashMap<hl::String, hl::ds::Vector<Node*>> buckets;
        for (Node* n : nodes)
            if (const char* c = categoryOf(n)) buckets[hl::String(c)].push_back(n);
        if (auto* e = buckets.find(category)) {
            if (ordered) {
                m_nodes = dependencyOrder(e->value, hl::StringVector());
                // Only the category's own nodes.
                hl::ds::HashMap<const Node*, bool> given;
                for (Node* n : e->value) given.set(n, true);
                hl::ds::Vector<Node*> kept;
                for (Node* n : m_nodes)
                    if (given.contains(n)) kept.push_back(n);
                m_nodes = std::move(kept);
            } else {
                m_nodes = e->value;
                std::sort(m_nodes.begin(), m_nodes.end(),
                          [](const Node* a, const Node* b) { return a->name() < b->name(); });
            }
        }
    }
    takeReferences();
}

void NodeIterator::takeReferences() {
    for (Node* n : m_nodes) n->incRef();
}

NodeIterator::~NodeIterator() {
    for (Node* n : m_nodes) n->decRef();
}

void NodeIterator::incRef() { m_refs.fetch_add(1); }

void NodeIterator::decRef() {
    if (m_refs.fetch_sub(1) == 1) delete this;
}

bool NodeIterator::contains(interfaces::INode* node) const {
    for (Node* n : m_nodes)
        if (n == node) return true;
    return false;
}

interfaces::INode* NodeIterator::first() {
    if (m_nodes.empty()) return nullptr;
    m_cursor = 0;
    return m_nodes[0];
}

interfaces::INode* NodeIterator::next() {
    const int64_t index = m_cursor + 1;
    if (index >= static_cast<int64_t>(m_nodes.size())) {
        m_cursor = -1;
        return nullptr;
    }
    m_cursor = index;
    return m_nodes[index];
}

}  // namespace hl::korvel_sdk::impl
