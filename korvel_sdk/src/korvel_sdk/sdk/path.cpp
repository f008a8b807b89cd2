#include "korvel_sdk/path.h"

#include "korvel_sdk/node.h"
#include "sides.h"

namespace hl::korvel_sdk {

hl::String Path::path() const { return m_ptr ? m_ptr->path() : hl::String(); }
uint64_t Path::hash() const { return m_ptr ? m_ptr->hash() : 0; }
uint64_t Path::count() const { return m_ptr ? m_ptr->count() : 0; }
NodeVector Path::nodes() const {
    NodeVector out;
    if (!m_ptr) return out;
    // The interface has no node list; every path object is the scene model's own.
    const std::vector<impl::Node*>& list = sdk::path(m_ptr)->nodeList();
    out.reserve(list.size());
    for (impl::Node* node : list) out.push_back(Node(node));
    return out;
}
bool Path::contains(const Node& node) const {
    return m_ptr && node && m_ptr->contains(node.impl());
}
Node Path::root() const { return m_ptr ? Node(m_ptr->root()) : Node(); }
Node Path::leaf() const { return m_ptr ? Node(m_ptr->leaf()) : Node(); }
Node Path::parent(uint64_t i) const { return m_ptr ? Node(m_ptr->parent(i)) : Node(); }
Node Path::material() const { return m_ptr ? Node(m_ptr->material()) : Node(); }
Node Path::subdivision() const { return m_ptr ? Node(m_ptr->subdivision()) : Node(); }
Mat4 Path::transform(double time, uint64_t instance) const {
    return m_ptr ? m_ptr->transform(time, instance) : Mat4::identity();
}
bool Path::visible() const { return m_ptr ? m_ptr->visible() : true; }
bool Path::dirty() const { return m_ptr && m_ptr->dirty(); }

PathVector toPathVector(interfaces::IPathIterator* it) {
    PathVector out;
    if (!it) return out;
    for (interfaces::IPath* p = it->first(); p; p = it->next()) out.push_back(Path(p));
    it->decRef();  // the reference the caller handed over
    return out;
}

}  // namespace hl::korvel_sdk
