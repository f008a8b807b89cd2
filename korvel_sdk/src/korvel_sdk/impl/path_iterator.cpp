#include "path_iterator.h"

#include <algorithm>
#include <unordered_set>

#include "input.h"
#include "node.h"
#include "path.h"

namespace {
std::atomic<int64_t> g_iteratorCount{0};
}

int64_t impl_pathiteratorInstanceCount() { return g_iteratorCount.load(); }

namespace hl::korvel_sdk::impl {

namespace {

// The element at k of a container input (the const overload: no look-up by name).
inline Input* elementAt(const Input* in, uint64_t k) { return static_cast<Input*>(in->input(k)); }
const hl::String kXform("xform");
}  // namespace

PathIterator::PathIterator(Node* start, hl::StringVector types, bool visibleOnly, bool firstOnly)
    : m_types(types), m_firstOnly(firstOnly) {
    g_iteratorCount.fetch_add(1);
    collect(start, visibleOnly);
}

PathIterator::PathIterator(Node* start, Node* target, bool visibleOnly, bool firstOnly)
    : m_target(target), m_targetMode(true), m_firstOnly(firstOnly) {
    g_iteratorCount.fetch_add(1);
    collect(start, visibleOnly);
}

PathIterator::~PathIterator() {
    for (Path* p : m_paths) p->decRef();
    g_iteratorCount.fetch_sub(1);
}

void PathIterator::incRef() { m_refs.fetch_add(1); }

void PathIterator::decRef() {
    if (m_refs.fetch_sub(1) == 1) delete this;
}

void PathIterator::collect(Node* start, bool visibleOnly) {
    if (!start || !start->isTypeOf(kXform)) return;
    walk(start);
    if (!visibleOnly) return;
    std::vector<Path*> kept;
    for (Path* p : m_paths) {
        if (p->visible()) {
            kept.push_back(p);
        } else {
            p->decRef();
        }
    }
    m_paths.swap(kept);
}

bool PathIterator::wanted(Node* node) const {
    if (m_targetMode) return node == m_target;
    return m_types.empty() || node->isTypeOf(m_types);
}

namespace {

// The "children" array of an xform, or null.
Input* childrenOf(Node* node) {
    if (!node->isTypeOf(kXform)) return nullptr;
    Input* children = node->findInputByName(hl::String("children"));
    return children && children->isArray(AttrType::Node) ? children : nullptr;
}

}  // namespace

void PathIterator::walk(Node* start) {
    // Depth first with a stack of its own, so that a hierarchy of any depth costs no frame per
    // level; the nodes on the stack are the path, and a path is only made for a wanted node.
    struct Level {
        Node* node;
        Input* children;
        uint64_t next;
    };
    std::vector<Level> stack;
    std::vector<Node*> nodes;
    std::unordered_set<const Node*> onPath;
    if (Input* children = childrenOf(start)) {
        stack.push_back({start, children, 0});
        nodes.push_back(start);
        onPath.insert(start);
    }
    while (!stack.empty() && !done()) {
        Level& level = stack.back();
        if (level.next >= level.children->inputCount()) {
            onPath.erase(level.node);
            nodes.pop_back();
            stack.pop_back();
            continue;
        }
        interfaces::INode* value = nullptr;
        auto* element = elementAt(level.children, level.next++);
        if (!element || !element->asNode(value, false, nullptr) || !value) continue;
        Node* child = static_cast<Node*>(value);
        if (wanted(child)) {
            nodes.push_back(child);
            m_paths.push_back(Path::of(nodes));
            nodes.pop_back();
            if (done()) return;
        }
        // A node already on the path would start a cycle: its path is kept, the walk ends.
        if (onPath.count(child)) continue;
        if (Input* children = childrenOf(child)) {
            stack.push_back({child, children, 0});
            nodes.push_back(child);
            onPath.insert(child);
        }
    }
}

bool PathIterator::contains(const interfaces::IPath* path) const {
    return path && std::find(m_paths.begin(), m_paths.end(), path) != m_paths.end();
}

bool PathIterator::contains(const interfaces::INode* node) const {
    if (!node) return false;
    for (const Path* p : m_paths) {
        if (p->contains(node)) return true;
    }
    return false;
}

interfaces::IPath* PathIterator::first() {
    if (m_paths.empty()) return nullptr;
    m_cursor = 0;
    return m_paths[0];
}

interfaces::IPath* PathIterator::next() {
    if (m_cursor + 1 >= int64_t(m_paths.size())) {
        m_cursor = -1;
        return nullptr;
    }
    return m_paths[++m_cursor];
}

}  // namespace hl::korvel_sdk::impl
