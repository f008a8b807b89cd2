#include "korvel_sdk/impl/node_iterator.h"
#include "korvel_sdk/scene.h"
#include "sides.h"

namespace hl::korvel_sdk {

namespace {

impl::Scene* self(interfaces::IScene* scene) { return static_cast<impl::Scene*>(scene); }

}  // namespace

Node Scene::convertNode(Node node, hl::String type) {
    if (!m_ptr) return Node();
    return Node(self(m_ptr)->convertNode(static_cast<impl::Node*>(node.impl()), type));
}

Node Scene::cloneNode(Node node, bool deep, bool numbering) {
    if (!m_ptr) return Node();
    return Node(self(m_ptr)->cloneNode(static_cast<impl::Node*>(node.impl()), deep, numbering));
}

Node Scene::cloneNode(hl::String name, bool deep, bool numbering) {
    return m_ptr ? Node(self(m_ptr)->cloneNode(name, deep, numbering)) : Node();
}

NodeVector Scene::cloneNodes(hl::StringVector names, bool deep, bool numbering) {
    NodeVector out;
    if (!m_ptr) return out;
    impl::NodeIterator* it = self(m_ptr)->cloneNodes(names, deep, numbering);
    if (!it) return out;
    for (impl::Node* n : it->nodes()) out.push_back(Node(n));
    it->decRef();
    return out;
}

Node Scene::import(hl::String source, SceneProgress* progress, bool numbering) {
    return m_ptr ? Node(self(m_ptr)->import(source, progress, numbering)) : Node();
}

Scene Scene::clone() const {
    return m_ptr ? Scene(static_cast<interfaces::IScene*>(self(m_ptr)->clone()))
                 : Scene(static_cast<interfaces::IScene*>(nullptr));
}

hl::String Scene::applyMacros(hl::String text) const {
    return m_ptr ? self(m_ptr)->applyMacros(text) : text;
}

}  // namespace hl::korvel_sdk
