#include "korvel_sdk/impl/node_iterator.h"
#include "korvel_sdk/scene.h"
#include "sides.h"

namespace hl::korvel_sdk {

Node Scene::convertNode(Node node, hl::String type) {
    return m_ptr ? Node(sdk::scene(m_ptr)->convertNode(sdk::node(node.impl()), type)) : Node();
}

Node Scene::cloneNode(Node node, bool deep, bool numbering) {
    return m_ptr ? Node(sdk::scene(m_ptr)->cloneNode(sdk::node(node.impl()), deep, numbering))
                 : Node();
}

Node Scene::cloneNode(hl::String name, bool deep, bool numbering) {
    return m_ptr ? Node(sdk::scene(m_ptr)->cloneNode(name, deep, numbering)) : Node();
}

NodeVector Scene::cloneNodes(hl::StringVector names, bool deep, bool numbering) {
    NodeVector out;
    if (!m_ptr) return out;
    impl::NodeIterator* it = sdk::scene(m_ptr)->cloneNodes(names, deep, numbering);
    if (!it) return out;
    for (impl::Node* n : it->nodes()) out.push_back(Node(n));
    it->decRef();
    return out;
}

Node Scene::import(hl::String source, SceneProgress* progress, bool numbering) {
    return m_ptr ? Node(sdk::scene(m_ptr)->import(source, progress, numbering)) : Node();
}

Scene Scene::clone() {
    return Scene(m_ptr ? static_cast<interfaces::IScene*>(sdk::scene(m_ptr)->clone()) : nullptr);
}

hl::String Scene::applyMacros(hl::String text) {
    return m_ptr ? sdk::scene(m_ptr)->applyMacros(text) : hl::String();
}

}  // namespace hl::korvel_sdk
