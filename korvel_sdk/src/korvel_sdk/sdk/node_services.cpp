#include "korvel_sdk/input.h"
#include "korvel_sdk/node.h"

namespace hl::korvel_sdk {

using hl::String;

Node Node::clone(bool deep) { return m_ptr ? Node(m_ptr->clone(deep)) : Node(); }
Node Node::convertTo(String type) { return m_ptr ? Node(m_ptr->convertTo(type)) : Node(); }
String Node::serialize(bool withDependencies, bool withDefaults) const {
    return m_ptr ? m_ptr->serialize(withDependencies, withDefaults) : String();
}
String Node::checkMesh() const { return m_ptr ? m_ptr->checkMesh() : String(); }
hl::BufRef Node::pointCloud(double density, int64_t maximum) {
    return m_ptr ? m_ptr->pointCloud(density, maximum) : hl::BufRef();
}
uint64_t Node::pointCloudCount() const { return m_ptr ? m_ptr->pointCloudCount() : 0; }

bool Node::hasNodeInit() const { return m_ptr && m_ptr->hasNodeInit(); }
bool Node::hasNodePrep() const { return m_ptr && m_ptr->hasNodePrep(); }
bool Node::hasNodeEval() const { return m_ptr && m_ptr->hasNodeEval(); }
bool Node::hasNodeModify() const { return m_ptr && m_ptr->hasNodeModify(); }
bool Node::hasNodeChanged() const { return m_ptr && m_ptr->hasNodeChanged(); }
bool Node::hasNodeFree() const { return m_ptr && m_ptr->hasNodeFree(); }
bool Node::nodePrep() { return m_ptr && m_ptr->nodePrep(); }
bool Node::nodeModify(interfaces::ModifyFlags* flags, const Node& target) {
    return m_ptr && m_ptr->nodeModify(flags, const_cast<interfaces::INode*>(target.impl()));
}
bool Node::nodeChanged(const Input& input) {
    return m_ptr && m_ptr->nodeChanged(const_cast<interfaces::IInput*>(input.impl()));
}

}  // namespace hl::korvel_sdk
