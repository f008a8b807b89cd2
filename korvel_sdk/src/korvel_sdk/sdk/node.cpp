#include "korvel_sdk/node.h"

#include "korvel_sdk/input.h"
#include "korvel_sdk/instance_counts.h"
#include "korvel_sdk/layout.h"
#include "korvel_sdk/lib_info.h"
#include "korvel_sdk/output.h"
#include "korvel_sdk/scene.h"
#include "sides.h"

namespace hl::korvel_sdk {

using hl::String;
using hl::StringVector;

int64_t Node::instanceCount() { return impl_nodeInstanceCount(); }

String Node::id() const { return m_ptr ? m_ptr->id() : String(); }
String Node::name() const { return m_ptr ? m_ptr->name() : String(); }
String Node::type() const { return m_ptr ? m_ptr->type() : String(); }
String Node::typeDesc() const { return m_ptr ? m_ptr->typeDesc() : String(); }
StringVector Node::bases() const { return m_ptr ? m_ptr->bases() : StringVector(); }
bool Node::isTypeOf(String type) const { return m_ptr && m_ptr->isTypeOf(type); }
bool Node::isTypeOf(StringVector types) const { return m_ptr && m_ptr->isTypeOf(types); }
bool Node::isAbstract() const { return m_ptr && m_ptr->isAbstract(); }
bool Node::isInternal() const { return m_ptr && m_ptr->isInternal(); }
String Node::displayName() const { return m_ptr ? m_ptr->displayName() : String(); }
bool Node::setDisplayName(String name) { return m_ptr && m_ptr->setDisplayName(name); }
String Node::label(String language) const { return m_ptr ? m_ptr->label(language) : String(); }
String Node::help(String language) const { return m_ptr ? m_ptr->help(language) : String(); }
Layout Node::layout() const { return m_ptr ? Layout(m_ptr->layout()) : Layout(); }
LibInfo Node::libInfo() const { return m_ptr ? LibInfo(m_ptr->libInfo()) : LibInfo(); }
String Node::libPath() const { return libInfo().libPath(); }
String Node::libID() const { return libInfo().id(); }

Input Node::input(String name) const {
    return m_ptr ? Input(sdk::children(m_ptr)->input(name)) : Input();
}
Input Node::input(const char* name) const { return input(String(name)); }
Input Node::input(uint64_t index) const {
    return m_ptr ? Input(sdk::constChildren(m_ptr)->input(index)) : Input();
}
Input Node::operator[](String name) const { return input(name); }
Input Node::operator[](const char* name) const { return input(String(name)); }
Input Node::operator[](uint64_t index) const { return input(index); }
uint64_t Node::inputCount() const { return m_ptr ? sdk::children(m_ptr)->inputCount() : 0; }
InputVector Node::inputs() const {
    InputVector out;
    for (uint64_t i = 0; m_ptr && i < sdk::children(m_ptr)->inputCount(); ++i)
        out.push_back(sdk::constChildren(m_ptr)->input(i));
    return out;
}
bool Node::hasInput(String name, AttrType type) const {
    return m_ptr && sdk::children(m_ptr)->hasInput(name, type);
}
bool Node::hasInput(uint64_t index, AttrType type) const {
    return m_ptr && sdk::children(m_ptr)->hasInput(index, type);
}
Input Node::createInput(String name, AttrType type) {
    return m_ptr ? Input(sdk::children(m_ptr)->createInput(name, type)) : Input();
}
Input Node::createArray(String name, AttrType elementType) {
    return m_ptr ? Input(sdk::children(m_ptr)->createArray(name, elementType)) : Input();
}
bool Node::removeInput(String name) { return m_ptr && sdk::children(m_ptr)->removeInput(name); }
bool Node::removeInput(uint64_t index) { return m_ptr && sdk::children(m_ptr)->removeInput(index); }
bool Node::removeLastInput() { return m_ptr && sdk::children(m_ptr)->removeLastInput(); }
bool Node::clearInputs() { return m_ptr && sdk::children(m_ptr)->clearInputs(); }
Input Node::meta() { return m_ptr ? Input(m_ptr->meta()) : Input(); }

Output Node::output(String name) const { return m_ptr ? Output(m_ptr->output(name)) : Output(); }
Output Node::output(const char* name) const { return output(String(name)); }
Output Node::output(uint64_t index) const {
    return m_ptr ? Output(m_ptr->output(index)) : Output();
}
uint64_t Node::outputCount() const { return m_ptr ? m_ptr->outputCount() : 0; }
OutputVector Node::outputs() const {
    OutputVector out;
    for (uint64_t i = 0; m_ptr && i < m_ptr->outputCount(); ++i) out.push_back(m_ptr->output(i));
    return out;
}
bool Node::hasOutput(String name, AttrType type) const {
    return m_ptr && m_ptr->hasOutput(name, type);
}
bool Node::hasOutput(uint64_t index, AttrType type) const {
    return m_ptr && m_ptr->hasOutput(index, type);
}
Output Node::createOutput(String name, AttrType type) {
    return m_ptr ? Output(m_ptr->createOutput(name, type)) : Output();
}
bool Node::removeOutput(String name) { return m_ptr && m_ptr->removeOutput(name); }
bool Node::removeOutput(uint64_t index) { return m_ptr && m_ptr->removeOutput(index); }
bool Node::removeLastOutput() { return m_ptr && m_ptr->removeLastOutput(); }
bool Node::clearOutputs() { return m_ptr && m_ptr->clearOutputs(); }

bool Node::dirty(bool deep) { return m_ptr && m_ptr->dirty(deep); }
void Node::setDirty(bool dirty) {
    if (m_ptr) m_ptr->setDirty(dirty);
}
uint64_t Node::hash(StringVector ignore) const { return m_ptr ? m_ptr->hash(ignore) : 0; }
Scene Node::scene(bool source) const {
    return m_ptr ? Scene(m_ptr->scene(source)) : Scene(nullptr);
}
void Node::setScenes(const Scene& owner, const Scene& source) {
    if (!m_ptr) return;
    m_ptr->setScenes(const_cast<interfaces::IScene*>(owner.impl()),
                     const_cast<interfaces::IScene*>(source.impl()));
}
void* Node::data() const { return m_ptr ? m_ptr->data() : nullptr; }

bool Node::subscribe(NodeObserver* observer) { return m_ptr && m_ptr->subscribe(observer); }
bool Node::unsubscribe(NodeObserver* observer) { return m_ptr && m_ptr->unsubscribe(observer); }
bool Node::unsubscribeAll() { return m_ptr && m_ptr->unsubscribeAll(); }

}  // namespace hl::korvel_sdk
