#include "korvel_sdk/impl/node_iterator.h"
#include "korvel_sdk/impl/path_iterator.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/output.h"
#include "korvel_sdk/path.h"
#include "sides.h"

namespace hl::korvel_sdk {

using hl::String;

NodeVector toNodeVector(interfaces::INodeIterator* it) {
    NodeVector out;
    if (!it) return out;
    for (interfaces::INode* n = it->first(); n; n = it->next()) out.push_back(Node(n));
    it->decRef();  // the reference the caller handed over
    return out;
}

namespace {

/// A path handed over with one reference for the caller, as a handle that owns it.
Path adoptPath(impl::Path* p) {
    Path out(p);
    if (p) p->decRef();
    return out;
}

impl::Node* implOf(const Node& node) { return const_cast<impl::Node*>(sdk::node(node.impl())); }

}  // namespace

NodeVector Node::children(int64_t depth) const {
    if (!m_ptr) return NodeVector();
    return toNodeVector(new impl::NodeIterator(sdk::node(m_ptr)->children(depth), false, false));
}
NodeVector Node::dependencies(bool ordered, bool withDependents) const {
    if (!m_ptr) return NodeVector();
    return toNodeVector(
        new impl::NodeIterator(sdk::node(m_ptr)->dependencyNodes(withDependents), ordered, true));
}
int64_t Node::indexIn(const Node& parent) const {
    return m_ptr ? sdk::node(m_ptr)->indexIn(sdk::node(parent.impl())) : -1;
}
bool Node::parentTo(const Node& parent) {
    return m_ptr && sdk::node(m_ptr)->parentTo(implOf(parent));
}
bool Node::unparentFrom(const Node& parent) {
    return m_ptr && sdk::node(m_ptr)->unparentFrom(implOf(parent));
}
PathVector Node::paths(String type, bool visibleOnly) const {
    return m_ptr ? toPathVector(implOf(*this)->paths(type, visibleOnly)) : PathVector();
}
PathVector Node::paths(hl::StringVector types, bool visibleOnly) const {
    return m_ptr ? toPathVector(implOf(*this)->paths(types, visibleOnly)) : PathVector();
}
PathVector Node::pathsTo(const Node& target, bool visibleOnly) const {
    return m_ptr ? toPathVector(implOf(*this)->pathsTo(implOf(target), visibleOnly)) : PathVector();
}
PathVector Node::pathsTo(String name, bool visibleOnly) const {
    return m_ptr ? toPathVector(implOf(*this)->pathsTo(name, visibleOnly)) : PathVector();
}
Path Node::firstPathTo(const Node& target, bool visibleOnly) const {
    return m_ptr ? adoptPath(implOf(*this)->firstPathTo(implOf(target), visibleOnly)) : Path();
}
Path Node::firstPathTo(String name, bool visibleOnly) const {
    return m_ptr ? adoptPath(implOf(*this)->firstPathTo(name, visibleOnly)) : Path();
}
Input Node::findInput(String path) const {
    return m_ptr ? Input(sdk::node(m_ptr)->findInput(path)) : Input();
}
Output Node::findOutput(String path) const {
    return m_ptr ? Output(sdk::node(m_ptr)->findOutput(path)) : Output();
}
Input Node::parseInputPath(String path) {
    return m_ptr ? Input(sdk::node(m_ptr)->parseInputPath(path)) : Input();
}
bool Node::isPath() const { return m_ptr && m_ptr->isPath(); }
String Node::asPath() const { return m_ptr ? m_ptr->asPath() : String(); }
bool Node::setPath(String path) { return m_ptr && m_ptr->setPath(path); }
bool Node::setPath(String dir, String file, String ext) {
    return m_ptr && m_ptr->setPath(dir, file, ext);
}

}  // namespace hl::korvel_sdk
