/*
 * Implements a handle to a scene input that may be empty: calls go to the object behind m_ptr,
 * directly or through the helpers sdk::attr, sdk::children and sdk::constChildren. An empty handle
 * answers with a fixed fallback such as false, zero, empty text or another empty handle. Value
 * reads pass through readOr, which turns a failed read into a neutral value, and settings of the
 * input's definition are reached through ownInfo. Inputs, nodes, outputs and enum items come back
 * as handles, so calls can be chained without a test at each step.
 */
#include "korvel_sdk/input.h"

#include "hl/log.h"
#include "korvel_sdk/enum_item.h"
#include "korvel_sdk/instance_counts.h"
#include "korvel_sdk/interfaces/i_attr_info.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/output.h"
#include "sides.h"

namespace hl::korvel_sdk {

using hl::String;
using hl::StringVector;

int64_t Input::instanceCount() { return impl_inputInstanceCount(); }

String Input::name() const { return m_ptr ? sdk::attr(m_ptr)->name() : String(); }
String Input::path() const { return m_ptr ? sdk::attr(m_ptr)->path() : String(); }
AttrType Input::type() const { return m_ptr ? sdk::attr(m_ptr)->type() : AttrType::Null; }
// The text matches the AttrType::Null that type() gives for an empty handle.
String Input::typeString() const { return m_ptr ? sdk::attr(m_ptr)->typeString() : String("Null"); }
String Input::desc() const { return m_ptr ? sdk::attr(m_ptr)->desc() : String(); }
String Input::valueToString() const { return m_ptr ? m_ptr->valueToString() : String(); }
String Input::defaultToString() const { return m_ptr ? m_ptr->defaultToString() : String(); }
Node Input::node() const { return m_ptr ? Node(sdk::attr(m_ptr)->node()) : Node(); }
Input Input::parent() const { return m_ptr ? Input(m_ptr->parent()) : Input(); }
uint64_t Input::index() const {
    if (!m_ptr) {
        // The log entry is the only sign of the mistake, since 0 is also the index of a real first
        // input.
        hl::logError("index() called on orphan Input, returning 0");
        return 0;
    }
    return sdk::attr(m_ptr)->index();
}
uint64_t Input::hash(StringVector ignore) const { return m_ptr ? m_ptr->hash(ignore) : 0; }
bool Input::isMeta() const { return m_ptr && m_ptr->isMeta(); }
// The returned handle can be written to at once, as in meta(name, type).setVec3(value); if it is
// empty, the setter just returns false.
Input Input::meta(String name, AttrType type) {
    return m_ptr ? Input(m_ptr->meta(name, type)) : Input();
}

// Generates one test method per value type, so the set follows the shared type list. The list also
// supplies T, which is not needed here.
#define HL_KORVEL_ATTR_TEST(Name, T) \
    bool Input::is##Name() const { return m_ptr && sdk::attr(m_ptr)->is##Name(); }
// String and Node are named separately after the list, with an empty second argument because the
// macro ignores it.
HL_KORVEL_NUMERIC_VALUE_TYPES(HL_KORVEL_ATTR_TEST)
HL_KORVEL_ATTR_TEST(String, )
HL_KORVEL_ATTR_TEST(Node, )
#undef HL_KORVEL_ATTR_TEST
bool Input::isBuffer(hl::DataType type) const { return m_ptr && sdk::attr(m_ptr)->isBuffer(type); }
bool Input::isArray(AttrType elementType) const { return m_ptr && m_ptr->isArray(elementType); }
bool Input::isArrayElement(AttrType elementType) const {
    return m_ptr && m_ptr->isArrayElement(elementType);
}
bool Input::isObject() const { return m_ptr && m_ptr->isObject(); }
bool Input::isObjectArray() const { return m_ptr && m_ptr->isObjectArray(); }
AttrType Input::arrayType() const { return m_ptr ? m_ptr->arrayType() : AttrType::Null; }
hl::DataType Input::bufferType() const { return m_ptr ? m_ptr->bufferType() : hl::DataType::Null; }

// ---- Reading: the neutral value unless the input's reader succeeds ----

namespace {

// Calls the given reader member on p and trusts the value only if the reader returns true.
// Whatever a failing reader has already written is dropped, because neutral is returned and not
// value. A caller therefore cannot tell a failed read from an input that really holds the neutral
// value.
template <class T>
T readOr(const interfaces::IInput* p, bool (interfaces::IInput::*reader)(T&, bool, EvalCtx*) const,
         bool evaluate, EvalCtx* ctx, T neutral) {
    if (!p) return neutral;
    T value = neutral;
    return (p->*reader)(value, evaluate, ctx) ? value : neutral;
}

}  // namespace

bool Input::asBool(bool evaluate, EvalCtx* ctx) const {
    return readOr(m_ptr, &interfaces::IInput::asBool, evaluate, ctx, false);
}
// T is spelled out because the literal 0 is an int and would contradict the int64_t deduced from
// the reader.
int64_t Input::asInt(bool evaluate, EvalCtx* ctx) const {
    return readOr<int64_t>(m_ptr, &interfaces::IInput::asInt, evaluate, ctx, 0);
}
uint64_t Input::asUInt(bool evaluate, EvalCtx* ctx) const {
    return readOr<uint64_t>(m_ptr, &interfaces::IInput::asUInt, evaluate, ctx, 0);
}
double Input::asReal(bool evaluate, EvalCtx* ctx) const {
    return readOr(m_ptr, &interfaces::IInput::asReal, evaluate, ctx, 0.0);
}
Vec2 Input::asVec2(bool evaluate, EvalCtx* ctx) const {
    return readOr(m_ptr, &interfaces::IInput::asVec2, evaluate, ctx, Vec2{});
}
Vec3 Input::asVec3(bool evaluate, EvalCtx* ctx) const {
    return readOr(m_ptr, &interfaces::IInput::asVec3, evaluate, ctx, Vec3{});
}
Vec4 Input::asVec4(bool evaluate, EvalCtx* ctx) const {
    return readOr(m_ptr, &interfaces::IInput::asVec4, evaluate, ctx, Vec4{});
}
Pos2 Input::asPos2(bool evaluate, EvalCtx* ctx) const {
    return readOr(m_ptr, &interfaces::IInput::asPos2, evaluate, ctx, Pos2{});
}
Pos3 Input::asPos3(bool evaluate, EvalCtx* ctx) const {
    return readOr(m_ptr, &interfaces::IInput::asPos3, evaluate, ctx, Pos3{});
}
// The neutral value ends in 1 because an all-zero quaternion is not a rotation.
Quat Input::asQuat(bool evaluate, EvalCtx* ctx) const {
    return readOr(m_ptr, &interfaces::IInput::asQuat, evaluate, ctx, Quat{0, 0, 0, 1});
}
// The neutral colour is opaque black, not transparent.
Rgba Input::asRgba(bool evaluate, EvalCtx* ctx) const {
    return readOr(m_ptr, &interfaces::IInput::asRgba, evaluate, ctx, Rgba{0, 0, 0, 1});
}
Mat3 Input::asMat3(bool evaluate, EvalCtx* ctx) const {
    return readOr(m_ptr, &interfaces::IInput::asMat3, evaluate, ctx, Mat3::identity());
}
// Falling back to the identity means a failed read leaves whatever is multiplied by it unchanged;
// a zero matrix would collapse it.
Mat4 Input::asMat4(bool evaluate, EvalCtx* ctx) const {
    return readOr(m_ptr, &interfaces::IInput::asMat4, evaluate, ctx, Mat4::identity());
}
String Input::asString(bool evaluate, EvalCtx* ctx) const {
    return readOr(m_ptr, &interfaces::IInput::asString, evaluate, ctx, String());
}
Node Input::asNode(bool evaluate, EvalCtx* ctx) const {
    // T is named here because nullptr has a type of its own, which does not match the reader's
    // INode pointer.
    interfaces::INode* node =
        readOr<interfaces::INode*>(m_ptr, &interfaces::IInput::asNode, evaluate, ctx, nullptr);
    return Node(node);
}
hl::BufRef Input::asBuffer(bool evaluate, EvalCtx* ctx) const {
    return readOr(m_ptr, &interfaces::IInput::asBuffer, evaluate, ctx, hl::BufRef{});
}

// ---- Writing ----

bool Input::setBool(bool value) { return m_ptr && m_ptr->setBool(value); }
// As with the other setters, false means either an empty handle or a value the input refused.
bool Input::setInt(int64_t value) { return m_ptr && m_ptr->setInt(value); }
bool Input::setUInt(uint64_t value) { return m_ptr && m_ptr->setUInt(value); }
bool Input::setReal(double value) { return m_ptr && m_ptr->setReal(value); }
bool Input::setVec2(Vec2 value) { return m_ptr && m_ptr->setVec2(value); }
bool Input::setVec3(Vec3 value) { return m_ptr && m_ptr->setVec3(value); }
bool Input::setVec4(Vec4 value) { return m_ptr && m_ptr->setVec4(value); }
bool Input::setPos2(Pos2 value) { return m_ptr && m_ptr->setPos2(value); }
bool Input::setPos3(Pos3 value) { return m_ptr && m_ptr->setPos3(value); }
bool Input::setQuat(Quat value) { return m_ptr && m_ptr->setQuat(value); }
bool Input::setRgba(Rgba value) { return m_ptr && m_ptr->setRgba(value); }
bool Input::setMat3(Mat3 value) { return m_ptr && m_ptr->setMat3(value); }
bool Input::setMat4(Mat4 value) { return m_ptr && m_ptr->setMat4(value); }
// The const_cast is needed because the interface takes a mutable node, while a node passed by
// value or const reference is treated alike by the callers.
bool Input::setNode(Node node) {
    return m_ptr && m_ptr->setNode(const_cast<interfaces::INode*>(node.impl()));
}
bool Input::setBuffer(hl::BufRef buffer) { return m_ptr && m_ptr->setBuffer(buffer); }
bool Input::setString(String text) { return m_ptr && m_ptr->setString(text); }
bool Input::setString(const char* text) { return m_ptr && m_ptr->setString(String(text)); }
bool Input::set(const Node& node) { return setNode(node); }
// Hands over the other input itself, not a value read from it, so the conversion is decided by the
// receiving input and not by readOr.
bool Input::set(const Input& other) {
    return m_ptr && m_ptr->set(const_cast<interfaces::IInput*>(other.impl()));
}

// ---- Connections ----

bool Input::connect(const Output& output) {
    // The output is const for the caller, but the interface wants a mutable pointer, so the
    // connected object may be changed by this call.
    return m_ptr && m_ptr->connect(const_cast<interfaces::IOutput*>(output.impl()));
}
bool Input::canConnect(const Output& output) const {
    return m_ptr && m_ptr->canConnect(const_cast<interfaces::IOutput*>(output.impl()));
}
// Has no result: on an empty handle it does nothing and reports nothing.
void Input::disconnect() {
    if (m_ptr) m_ptr->disconnect();
}
bool Input::connected() const { return m_ptr && m_ptr->connected(); }
// The result may be an empty handle, so test it before relying on what it answers.
Output Input::output() const { return m_ptr ? Output(m_ptr->output()) : Output(); }
bool Input::canDisableOutput() const { return m_ptr && m_ptr->canDisableOutput(); }
bool Input::outputDisabled() const { return m_ptr && m_ptr->outputDisabled(); }
bool Input::disableOutput(bool disable) { return m_ptr && m_ptr->disableOutput(disable); }
Output Input::disabledOutput() const { return m_ptr ? Output(m_ptr->disabledOutput()) : Output(); }
bool Input::isDisabledOutputMeta() const { return m_ptr && m_ptr->isDisabledOutputMeta(); }
Input Input::disabledInput() const { return m_ptr ? Input(m_ptr->disabledInput()) : Input(); }

// ---- Accepted node types ----

bool Input::accepts(const Node& node) const {
    return m_ptr && sdk::attr(m_ptr)->accepts(const_cast<interfaces::INode*>(node.impl()));
}
bool Input::accepts(String typeName) const { return m_ptr && sdk::attr(m_ptr)->accepts(typeName); }
// An empty list is also the answer of an empty handle, so it does not prove that the input accepts
// nothing.
StringVector Input::accepted() const {
    return m_ptr ? sdk::attr(m_ptr)->accepted() : StringVector();
}
bool Input::setAccepted(StringVector names) {
    return m_ptr && sdk::attr(m_ptr)->setAccepted(names);
}

// ---- Child inputs ----

Input Input::input(String name) const {
    // Code that must leave the input untouched asks hasInput first, as the camera navigation does,
    // because a lookup by name is not promised to be free of side effects.
    return m_ptr ? Input(sdk::children(m_ptr)->input(name)) : Input();
}
Input Input::input(const char* name) const { return input(String(name)); }
// Lookup by index goes through constChildren, unlike lookup by name.
Input Input::input(uint64_t index) const {
    return m_ptr ? Input(sdk::constChildren(m_ptr)->input(index)) : Input();
}
uint64_t Input::inputCount() const { return m_ptr ? sdk::children(m_ptr)->inputCount() : 0; }
InputVector Input::inputs() const {
    InputVector out;
    // The null test comes first in the condition, so an empty handle gives an empty vector. The
    // count is read again on each round, and the elements are in index order.
    for (uint64_t i = 0; m_ptr && i < sdk::children(m_ptr)->inputCount(); ++i)
        out.push_back(sdk::constChildren(m_ptr)->input(i));
    return out;
}
bool Input::hasInput(String name, AttrType type) const {
    return m_ptr && sdk::children(m_ptr)->hasInput(name, type);
}
bool Input::hasInput(uint64_t index, AttrType type) const {
    return m_ptr && sdk::children(m_ptr)->hasInput(index, type);
}
// An empty result means nothing was created, and writing to it fails quietly with false.
Input Input::createInput(String name, AttrType type) {
    return m_ptr ? Input(sdk::children(m_ptr)->createInput(name, type)) : Input();
}
Input Input::createArray(String name, AttrType elementType) {
    return m_ptr ? Input(sdk::children(m_ptr)->createArray(name, elementType)) : Input();
}
bool Input::removeInput(String name) { return m_ptr && sdk::children(m_ptr)->removeInput(name); }
// Code that removes several inputs by position should not assume that the remaining indices stay
// the same.
bool Input::removeInput(uint64_t index) {
    return m_ptr && sdk::children(m_ptr)->removeInput(index);
}
bool Input::removeLastInput() { return m_ptr && sdk::children(m_ptr)->removeLastInput(); }
bool Input::clearInputs() { return m_ptr && sdk::children(m_ptr)->clearInputs(); }
// Appending and the element test are asked of the input itself, not of its child-list side.
Input Input::appendElement() { return m_ptr ? Input(m_ptr->appendElement()) : Input(); }
bool Input::containsElement(const Input& element) const {
    return m_ptr && m_ptr->containsElement(const_cast<interfaces::IInput*>(element.impl()));
}

// ---- Definition: only the input's own definition, never its array's ----

namespace {

// Null stands for two cases, an empty handle and an input without a definition, so the methods
// below cover both with one test.
interfaces::IAttrInfo* ownInfo(const interfaces::IInput* p) {
    return p ? sdk::attr(p)->attrInfo() : nullptr;
}

}  // namespace

// Label and help ask the attribute side and not ownInfo, so they do not depend on the null test
// used for the settings below.
String Input::label(String language) const {
    return m_ptr ? sdk::attr(m_ptr)->label(language) : String();
}
bool Input::setLabel(String label, String language) {
    return m_ptr && sdk::attr(m_ptr)->setLabel(label, language);
}
String Input::help(String language) const {
    // The placeholder is not empty, unlike the fallback of label(), so testing for empty text does
    // not reveal an empty handle.
    return m_ptr ? sdk::attr(m_ptr)->help(language) : String("(no help available)");
}
bool Input::setHelp(String help, String language) {
    return m_ptr && sdk::attr(m_ptr)->setHelp(help, language);
}
uint64_t Input::precision() const {
    auto* info = ownInfo(m_ptr);
    // Getting 3 does not prove that a definition exists: without one, setPrecision still returns
    // false.
    return info ? info->precision() : 3;
}
bool Input::setPrecision(uint64_t precision) {
    auto* info = ownInfo(m_ptr);
    // No definition is created for the sake of a setting; without one the value is dropped and the
    // result is false.
    return info && info->setPrecision(precision);
}
double Input::step() const {
    auto* info = ownInfo(m_ptr);
    // The fallback is 1.0 and not 0, so a control that moves by this step still moves.
    return info ? info->step() : 1.0;
}
bool Input::setStep(double step) {
    auto* info = ownInfo(m_ptr);
    return info && info->setStep(step);
}
bool Input::realtime() const {
    auto* info = ownInfo(m_ptr);
    // Defaults to true, so it needs the conditional form; the shorter info && form used by isEnum
    // would give false without a definition.
    return info ? info->realtime() : true;
}
bool Input::setRealtime(bool realtime) {
    auto* info = ownInfo(m_ptr);
    return info && info->setRealtime(realtime);
}
String Input::units() const {
    auto* info = ownInfo(m_ptr);
    return info ? info->units() : String();
}
bool Input::setUnits(String units) {
    auto* info = ownInfo(m_ptr);
    return info && info->setUnits(units);
}
bool Input::isEnum() const {
    auto* info = ownInfo(m_ptr);
    return info && info->isEnum();
}
uint64_t Input::enumItemCount() const {
    auto* info = ownInfo(m_ptr);
    return info ? info->enumItemCount() : 0;
}
// The index is passed on unchecked; callers stay below enumItemCount().
EnumItem Input::enumItem(uint64_t index) const {
    auto* info = ownInfo(m_ptr);
    return info ? EnumItem(info->enumItem(index)) : EnumItem();
}
EnumItemVector Input::enumItems() const {
    EnumItemVector out;
    auto* info = ownInfo(m_ptr);
    // Testing info first ends the loop at once without a definition. Each pointer from enumItem
    // becomes an EnumItem handle as it is stored.
    for (uint64_t i = 0; info && i < info->enumItemCount(); ++i) out.push_back(info->enumItem(i));
    return out;
}
// The argument's type selects the lookup. A plain int converts equally well to int64_t and to
// double, so pass exactly one of these two types.
EnumItem Input::findEnumItem(int64_t value) const {
    auto* info = ownInfo(m_ptr);
    return info ? EnumItem(info->findEnumItem(value)) : EnumItem();
}
EnumItem Input::findEnumItem(double value) const {
    auto* info = ownInfo(m_ptr);
    return info ? EnumItem(info->findEnumItem(value)) : EnumItem();
}
// Looks up by the item's text value; the label shown to users is a separate text that depends on
// the language.
EnumItem Input::findEnumItem(String value) const {
    auto* info = ownInfo(m_ptr);
    return info ? EnumItem(info->findEnumItem(value)) : EnumItem();
}
// Returns a handle to the added item, or an empty one if there is no definition to add to, so
// isValid() on the result shows whether it worked.
EnumItem Input::addEnumItem(int64_t value, String label, String help, String language) {
    auto* info = ownInfo(m_ptr);
    return info ? EnumItem(info->addEnumItem(value, label, help, language)) : EnumItem();
}
EnumItem Input::addEnumItem(double value, String label, String help, String language) {
    auto* info = ownInfo(m_ptr);
    return info ? EnumItem(info->addEnumItem(value, label, help, language)) : EnumItem();
}
// The first text is the value of the item and the second its label. Both are String, so swapping
// them still compiles.
EnumItem Input::addEnumItem(String value, String label, String help, String language) {
    auto* info = ownInfo(m_ptr);
    return info ? EnumItem(info->addEnumItem(value, label, help, language)) : EnumItem();
}

}  // namespace hl::korvel_sdk
