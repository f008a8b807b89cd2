#include "korvel_sdk/output.h"

#include "hl/log.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/instance_counts.h"
#include "korvel_sdk/node.h"
#include "sides.h"

namespace hl::korvel_sdk {

using hl::String;
using hl::StringVector;

int64_t Output::instanceCount() { return impl_outputInstanceCount(); }

String Output::name() const { return m_ptr ? sdk::attr(m_ptr)->name() : String(); }
String Output::path() const { return m_ptr ? sdk::attr(m_ptr)->path() : String(); }
String Output::desc() const { return m_ptr ? sdk::attr(m_ptr)->desc() : String(); }
AttrType Output::type() const { return m_ptr ? sdk::attr(m_ptr)->type() : AttrType::Null; }
String Output::typeString() const {
    return m_ptr ? sdk::attr(m_ptr)->typeString() : String("Null");
}
hl::DataType Output::bufferType() const { return m_ptr ? m_ptr->bufferType() : hl::DataType::Null; }
Node Output::node() const { return m_ptr ? Node(sdk::attr(m_ptr)->node()) : Node(); }
uint64_t Output::index() const {
    if (!m_ptr) {
        hl::logError("index() called on orphan Output, returning 0");
        return 0;
    }
    return sdk::attr(m_ptr)->index();
}
String Output::label(String language) const {
    return m_ptr ? sdk::attr(m_ptr)->label(language) : String();
}
String Output::help(String language) const {
    return m_ptr ? sdk::attr(m_ptr)->help(language) : String("(no help available)");
}
bool Output::setLabel(String label, String language) {
    return m_ptr && sdk::attr(m_ptr)->setLabel(label, language);
}
bool Output::setHelp(String help, String language) {
    return m_ptr && sdk::attr(m_ptr)->setHelp(help, language);
}
StringVector Output::accepted() const {
    return m_ptr ? sdk::attr(m_ptr)->accepted() : StringVector();
}
bool Output::accepts(String typeName) const { return m_ptr && sdk::attr(m_ptr)->accepts(typeName); }
bool Output::accepts(const Node& node) const {
    return m_ptr && sdk::attr(m_ptr)->accepts(const_cast<interfaces::INode*>(node.impl()));
}
bool Output::setAccepted(StringVector names) {
    return m_ptr && sdk::attr(m_ptr)->setAccepted(names);
}

#define HL_KORVEL_ATTR_TEST(Name, T) \
    bool Output::is##Name() const { return m_ptr && sdk::attr(m_ptr)->is##Name(); }
HL_KORVEL_NUMERIC_VALUE_TYPES(HL_KORVEL_ATTR_TEST)
HL_KORVEL_ATTR_TEST(String, )
HL_KORVEL_ATTR_TEST(Node, )
#undef HL_KORVEL_ATTR_TEST
bool Output::isBuffer(hl::DataType type) const { return m_ptr && sdk::attr(m_ptr)->isBuffer(type); }
uint64_t Output::hash(StringVector ignore) const { return m_ptr ? m_ptr->hash(ignore) : 0; }

namespace {
interfaces::IInput* raw(const Input& input) {
    return const_cast<interfaces::IInput*>(input.impl());
}
}  // namespace

bool Output::canConnect(const Input& input) const { return m_ptr && m_ptr->canConnect(raw(input)); }
bool Output::connect(const Input& input) { return m_ptr && m_ptr->connect(raw(input)); }
void Output::disconnect(const Input& input) {
    if (m_ptr) m_ptr->disconnect(raw(input));
}
bool Output::connected() const { return m_ptr && m_ptr->connected(); }
bool Output::connectedTo(const Input& input) const {
    return m_ptr && m_ptr->connectedTo(raw(input));
}
uint64_t Output::inputCount() const { return m_ptr ? m_ptr->inputCount() : 0; }
Input Output::input(uint64_t index) const { return m_ptr ? Input(m_ptr->input(index)) : Input(); }
Input Output::operator[](uint64_t index) const { return input(index); }
InputVector Output::inputs() const {
    InputVector out;
    for (uint64_t i = 0; m_ptr && i < m_ptr->inputCount(); ++i) out.push_back(m_ptr->input(i));
    return out;
}

// ---- Evaluation: the default unless the node's Eval succeeds ----

namespace {

template <class T>
T evalOr(const interfaces::IOutput* p, bool (interfaces::IOutput::*eval)(T*, EvalCtx*) const,
         EvalCtx* ctx, T neutral) {
    if (!p) return neutral;
    T value = neutral;
    return (p->*eval)(&value, ctx) ? value : neutral;
}

}  // namespace

bool Output::asBool(EvalCtx* ctx) const {
    return evalOr(m_ptr, &interfaces::IOutput::asBool, ctx, false);
}
int64_t Output::asInt(EvalCtx* ctx) const {
    return evalOr<int64_t>(m_ptr, &interfaces::IOutput::asInt, ctx, 0);
}
uint64_t Output::asUInt(EvalCtx* ctx) const {
    return evalOr<uint64_t>(m_ptr, &interfaces::IOutput::asUInt, ctx, 0);
}
double Output::asReal(EvalCtx* ctx) const {
    return evalOr(m_ptr, &interfaces::IOutput::asReal, ctx, 0.0);
}
Vec2 Output::asVec2(EvalCtx* ctx) const {
    return evalOr(m_ptr, &interfaces::IOutput::asVec2, ctx, Vec2{});
}
Vec3 Output::asVec3(EvalCtx* ctx) const {
    return evalOr(m_ptr, &interfaces::IOutput::asVec3, ctx, Vec3{});
}
Vec4 Output::asVec4(EvalCtx* ctx) const {
    return evalOr(m_ptr, &interfaces::IOutput::asVec4, ctx, Vec4{});
}
Pos2 Output::asPos2(EvalCtx* ctx) const {
    return evalOr(m_ptr, &interfaces::IOutput::asPos2, ctx, Pos2{});
}
Pos3 Output::asPos3(EvalCtx* ctx) const {
    return evalOr(m_ptr, &interfaces::IOutput::asPos3, ctx, Pos3{});
}
Quat Output::asQuat(EvalCtx* ctx) const {
    return evalOr(m_ptr, &interfaces::IOutput::asQuat, ctx, Quat{0, 0, 0, 1});
}
Rgba Output::asRgba(EvalCtx* ctx) const {
    return evalOr(m_ptr, &interfaces::IOutput::asRgba, ctx, Rgba{0, 0, 0, 1});
}
Mat3 Output::asMat3(EvalCtx* ctx) const {
    return evalOr(m_ptr, &interfaces::IOutput::asMat3, ctx, Mat3::identity());
}
Mat4 Output::asMat4(EvalCtx* ctx) const {
    return evalOr(m_ptr, &interfaces::IOutput::asMat4, ctx, Mat4::identity());
}
String Output::asString(EvalCtx* ctx) const {
    return evalOr(m_ptr, &interfaces::IOutput::asString, ctx, String());
}
Node Output::asNode(EvalCtx* ctx) const {
    return Node(evalOr<interfaces::INode*>(m_ptr, &interfaces::IOutput::asNode, ctx, nullptr));
}
hl::BufRef Output::asBuffer(EvalCtx* ctx) const {
    return evalOr(m_ptr, &interfaces::IOutput::asBuffer, ctx, hl::BufRef{});
}

}  // namespace hl::korvel_sdk
