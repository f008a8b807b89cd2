// The node handle's hierarchy, path and lookup calls, all through the node's interface.
#include "korvel_sdk/input.h"
#include "korvel_sdk/interfaces/i_node_iterator.h"
#include "korvel_sdk/interfaces/i_path.h"
#include "korvel_sdk/interfaces/i_scene.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/output.h"
#include "korvel_sdk/path.h"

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
Path adoptPath(interfaces::IPath* p) {
    Path out(p);
    if (p) p->decRef();
    return out;
}

interfaces::INode* sideOf(const Node& node) { return const_cast<interfaces::INode*>(node.impl()); }

// The node of that name in the node's own scene; null without a scene.
interfaces::INode* namedInScene(interfaces::INode* node, const String& name) {
    interfaces::IScene* owner = node->scene(false);
    return owner ? owner->findNode(name) : nullptr;
}

}  // namespace

NodeVector Node::children(int64_t depth) const {
    return m_ptr ? toNodeVector(m_ptr->childList(depth)) : NodeVector();
}
NodeVector Node::dependencies(bool ordered, bool withDependents) const {
    return m_ptr ? toNodeVector(m_ptr->dependencyList(ordered, withDependents)) : NodeVector();
}
int64_t Node::indexIn(const Node& parent) const {
    return m_ptr ? m_ptr->childIndexIn(parent.impl()) : -1;
}
bool Node::parentTo(const Node& parent) {
    return m_ptr && m_ptr->attachTo(sideOf(parent));
}
bool Node::unparentFrom(const Node& parent) {
    return m_ptr && m_ptr->detachFrom(sideOf(parent));
}
PathVector Node::paths(String type, bool visibleOnly) const {
    hl::StringVector types;
    if (!type.isEmpty()) types.push_back(type);
    return paths(types, visibleOnly);
}
PathVector Node::paths(hl::StringVector types, bool visibleOnly) const {
    return m_ptr ? toPathVector(m_ptr->pathList(types, visibleOnly)) : PathVector();
}
PathVector Node::pathsTo(const Node& target, bool visibleOnly) const {
    return m_ptr ? toPathVector(m_ptr->pathListTo(sideOf(target), visibleOnly)) : PathVector();
}
PathVector Node::pathsTo(String name, bool visibleOnly) const {
    return m_ptr ? toPathVector(m_ptr->pathListTo(namedInScene(m_ptr, name), visibleOnly))
                 : PathVector();
}
Path Node::firstPathTo(const Node& target, bool visibleOnly) const {
    return m_ptr ? adoptPath(m_ptr->firstPathToNode(sideOf(target), visibleOnly)) : Path();
}
Path Node::firstPathTo(String name, bool visibleOnly) const {
    return m_ptr ? adoptPath(m_ptr->firstPathToNode(namedInScene(m_ptr, name), visibleOnly))
                 : Path();
}
Input Node::findInput(String path) const {
    return m_ptr ? Input(m_ptr->inputAt(path)) : Input();
}
Output Node::findOutput(String path) const {
    return m_ptr ? Output(m_ptr->outputAt(path)) : Output();
}
Input Node::parseInputPath(String path) {
    return m_ptr ? Input(m_ptr->inputOfPathText(path)) : Input();
}
bool Node::isPath() const { return m_ptr && m_ptr->isPath(); }
String Node::asPath() const { return m_ptr ? m_ptr->asPath() : String(); }
bool Node::setPath(String path) { return m_ptr && m_ptr->setPath(path); }
bool Node::setPath(String dir, String file, String ext) {
    return m_ptr && m_ptr->setPath(dir, file, ext);
}

}  // namespace hl::korvel_sdk
