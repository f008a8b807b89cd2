/*
 * Implements a node's output: which inputs it may feed, the connections themselves, its evaluation
 * and its descriptive data. A connection is recorded on both sides, as an entry in this output's
 * list and as the input's pointer back, and the two must change together. Each entry in the list
 * carries one reference on its input. Evaluation goes through a context to the owning node's Eval
 * function. Labels, help and accepted types are forwarded to an optional attribute record, which
 * copies of an output share.
 */
#include "output.h"

#include "attr_info.h"
#include "counters.h"
#include "hl/log.h"
#include "input.h"
#include "korvel_sdk/eval_ctx.h"
#include "node.h"
#include "scene.h"

namespace hl::korvel_sdk {

namespace {

bool isScalarInt(AttrType t) {
    return t == AttrType::Bool || t == AttrType::Int || t == AttrType::UInt;
}

bool isMatrix(AttrType t) { return t == AttrType::Mat3 || t == AttrType::Mat4; }

using impl::isVectorLike;

}  // namespace

// The test has a direction, and the first group that holds the output's type decides. An Int
// output feeds Bool, Int, UInt or Real and nothing else, so it cannot drive a vector input.
bool connectionTypesMatch(AttrType out, AttrType in) {
    if (out == in) return true;
    if (isScalarInt(out)) return isScalarInt(in) || in == AttrType::Real;
    if (out == AttrType::Real)
        return in == AttrType::Int || in == AttrType::UInt || isVectorLike(in);
    if (isVectorLike(out)) return isVectorLike(in);
    if (isMatrix(out)) return isMatrix(in);
    return false;
}

}  // namespace hl::korvel_sdk

namespace hl::korvel_sdk::impl {

// ---- Construction and lifetime ----

Output::Output(Node* node, hl::String name, AttrType type, hl::DataType bufferType, bool)
    : m_name(name), m_type(type), m_bufferType(bufferType), m_node(node) {
    m_refs.store(1);
    buildPath();
    outputCounter().fetch_add(1);
}

Output::Output(Node* node, hl::String name, AttrType type)
    : Output(node, name, type, hl::DataType::Null, true) {
    // This only reports: the output is still constructed with the type it was given. Copies and
    // buffer outputs use the private constructor and so do not come through here.
    if (type == AttrType::Node || type == AttrType::Buffer || type == AttrType::Array ||
        type == AttrType::Object)
        hl::logError("Outputs of type %s are not supported.", attrTypeName(type));
}

Output::Output(Node* node, hl::String name, hl::DataType bufferType)
    : Output(node, name, AttrType::Buffer, bufferType, true) {}

Output::~Output() {
    // The list is moved out first, so anything reached while the inputs are being released finds
    // this output already without connections.
    hl::ds::Vector<Input*> inputs;
    inputs.swap(m_inputs);
    // The inputs' nodes are not told: the output is going away with its owner or its last handle.
    for (Input* in : inputs) {
        // An input that already points to another output keeps that connection; only its reference
        // here is released.
        if (in->connectedOutput() == this) in->setConnectedOutput(nullptr);
        in->decRef();
    }
    if (m_attrInfo) m_attrInfo->decRef();
    m_attrInfo = nullptr;
    outputCounter().fetch_sub(1);
}

void Output::incRef() { m_refs.fetch_add(1); }

void Output::decRef() {
    // fetch_sub gives the count before the subtraction, so 1 means this was the last holder.
    if (m_refs.fetch_sub(1) == 1) delete this;
}

// The path is stored text, not worked out on demand: after a change of the node's id this must run
// again. Id "wood" and name "color" give "wood.color"; without a node it is just "color".
void Output::buildPath() { m_path = m_node ? m_node->id() + "." + m_name : m_name; }

// The attribute record is shared, not duplicated, so a label set through the copy also shows on
// the source.
Output* Output::copyForNode(Node* node) const {
    auto* copy = new Output(node, m_name, m_type, m_bufferType, true);
    if (m_attrInfo) {
        m_attrInfo->incRef();
        copy->m_attrInfo = m_attrInfo;
    }
    return copy;
}

interfaces::INode* Output::node() const { return m_node; }

// ---- Connections ----

bool Output::connectedTo(interfaces::IInput* input) const {
    if (!input) return false;
    for (Input* in : m_inputs)
        if (in == input) return true;
    return false;
}

void Output::appendInput(Input* input) {
    // Connection lists are short: start at two and double.
    if (m_inputs.size() == m_inputs.capacity())
        m_inputs.reserve(m_inputs.capacity() ? m_inputs.capacity() * 2 : 2);
    // No check for duplicates is made here; connect rules them out beforehand with connectedTo.
    input->incRef();
    m_inputs.push_back(input);
}

// The list's reference on the input stays outstanding, and the caller has to release it.
uint64_t Output::removeInput(Input* input) { return m_inputs.erase(input); }

bool Output::canConnect(interfaces::IInput* iinput) const {
    if (!iinput) return false;
    auto* input = static_cast<Input*>(iinput);
    Node* inNode = input->ownerNode();
    if (!inNode || !m_node || inNode == m_node) return false;
    if (inNode->ownerScene() != m_node->ownerScene()) return false;
    if (!connectionTypesMatch(m_type, input->type())) return false;
    // If the input's node A already feeds this node B, linking B back into A would close a loop.
    // It is tested last, after the plain comparisons.
    return !m_node->dependsOn(inNode);
}

bool Output::connect(interfaces::IInput* iinput) {
    if (!iinput) return false;
    auto* input = static_cast<Input*>(iinput);
    Node* inNode = input->ownerNode();
    if (!inNode || !m_node || inNode == m_node) return false;
    // An existing connection counts as success, with no second entry and no notification.
    if (connectedTo(input)) return true;
    if (inNode->ownerScene() != m_node->ownerScene()) {
        hl::logError("Cannot connect %s '%s' to %s '%s': different scenes.",
                     attrTypeName(input->type()), input->path().buf(), attrTypeName(m_type),
                     m_path.buf());
        return false;
    }
    if (!connectionTypesMatch(m_type, input->type())) {
        hl::logError("Cannot connect %s '%s' to %s '%s': incompatible types.",
                     attrTypeName(input->type()), input->path().buf(), attrTypeName(m_type),
                     m_path.buf());
        return false;
    }
    // Scene, type and ownership have been checked above, so the one refusal left for canConnect is
    // a cycle, and the message can say so.
    if (!canConnect(input)) {
        hl::logError("Cannot connect '%s' to '%s': would create a cycle.", input->path().buf(),
                     m_path.buf());
        return false;
    }
    // The input's count goes from n to n + 1 and back to n during a move: removeInput leaves the
    // old reference in place, appendInput adds one, and the final decRef drops the old one. The
    // input therefore stays alive through the notification.
    Output* previous = input->connectedOutput();
    if (previous) previous->removeInput(input);
    appendInput(input);
    input->setConnectedOutput(this);
    inNode->notifyInputConnected(input, this, previous);
    // The previous output's reference moves to this one: release it only now.
    if (previous) input->decRef();
    return true;
}

void Output::disconnect(interfaces::IInput* iinput) {
    auto* input = static_cast<Input*>(iinput);
    if (!input || !connectedTo(input)) return;
    m_inputs.erase(input);
    if (input->connectedOutput() == this) input->setConnectedOutput(nullptr);
    // Reported with no new output and this one as the previous. The release comes after it, since
    // it may destroy the input.
    if (Node* inNode = input->ownerNode()) inNode->notifyInputConnected(input, nullptr, this);
    input->decRef();
}

// A missing name just gives null, while a bad index in the overload below is logged.
interfaces::IInput* Output::input(hl::String name) const {
    for (Input* in : m_inputs)
        if (in->name().compareNoCase(name) == 0) return in;
    return nullptr;
}

interfaces::IInput* Output::input(uint64_t index) const {
    if (index < m_inputs.size()) return m_inputs[index];
    hl::logError("Index (%s) out of range for %s '%s' [count=%s].", hl::String::format(index).buf(),
                 attrTypeName(m_type), m_name.buf(),
                 hl::String::format(static_cast<uint64_t>(m_inputs.size())).buf());
    return nullptr;
}

// ---- Evaluation ----

bool Output::evaluate(void* result, EvalCtx* ctx) const {
    if (!m_node) return false;
    // Without a context, a temporary one is made for this call alone, so nothing kept in it
    // carries over to the next evaluation.
    if (!ctx) {
        EvalCtx fresh;
        return evaluate(result, &fresh);
    }
    // The Eval function asks the context which output and record it serves; nested evaluations
    // put the caller's back.
    EvalCtx::EvalScope scope(ctx, this);
    return m_node->nodeEval(ctx, result, this);
}

bool Output::asBuffer(hl::BufRef* out, EvalCtx* ctx) const {
    if (m_bufferType == hl::DataType::Null || !out) return false;
    // Evaluated into a local first, so the caller's buffer reference is untouched when the
    // evaluation fails.
    hl::BufRef local{};
    if (!evaluate(&local, ctx)) return false;
    *out = local;
    return true;
}

// ---- Attribute questions ----

hl::String Output::typeString() const {
    if (m_type == AttrType::Buffer) return hl::String(hl::dataTypeName(m_bufferType)) + "[]";
    return hl::String(attrTypeName(m_type));
}

hl::String Output::desc() const {
    const hl::String own = label(hl::String("auto"));
    if (!m_node) return own;
    return m_node->label(hl::String("auto")) + " : " + own;
}

uint64_t Output::index() const {
    if (m_node) {
        for (uint64_t k = 0; k < m_node->outputCount(); ++k)
            if (m_node->outputAt(k) == this) return k;
    }
    // 0 is also the index of a real first output, so the return value alone does not tell an
    // orphan apart.
    hl::logError("Output::index() called on orphan output '%s', returning 0.", m_path.buf());
    return 0;
}

bool Output::isBuffer(hl::DataType type) const {
    if (m_type != AttrType::Buffer) return false;
    return type == hl::DataType::Null || m_bufferType == type;
}

interfaces::IAttrInfo* Output::attrInfo() const { return m_attrInfo; }

bool Output::setAttrInfo(interfaces::IAttrInfo* info) {
    // Referenced before the old record is released, so passing the current record again is
    // harmless. The record must be an AttrInfo, as the cast below does not check it.
    if (info) info->incRef();
    if (m_attrInfo) m_attrInfo->decRef();
    m_attrInfo = static_cast<AttrInfo*>(info);
    return true;
}

bool Output::accepts(hl::String typeName) const {
    // Without a record the answer is no, not "anything goes".
    return m_attrInfo && m_attrInfo->accepts(typeName);
}

bool Output::accepts(interfaces::INode* node) const {
    return m_attrInfo && m_attrInfo->accepts(node);
}

hl::StringVector Output::accepted() const {
    return m_attrInfo ? m_attrInfo->accepted() : hl::StringVector();
}

bool Output::setAccepted(hl::StringVector names) {
    return m_attrInfo && m_attrInfo->setAccepted(names);
}

hl::String Output::label(hl::String language) const {
    // With no record the name is returned as it stands; with a record that has no text, it is
    // title-cased first.
    if (!m_attrInfo) return m_name;
    hl::String text = m_attrInfo->label(language);
    return text.isEmpty() ? m_name.titleCased(true) : text;
}

bool Output::setLabel(hl::String text, hl::String language) {
    // Fails when there is no record; none is created to hold the text.
    return m_attrInfo && m_attrInfo->setLabel(text, language);
}

hl::String Output::help(hl::String language) const {
    return m_attrInfo ? m_attrInfo->help(language) : hl::String();
}

bool Output::setHelp(hl::String text, hl::String language) {
    return m_attrInfo && m_attrInfo->setHelp(text, language);
}

uint64_t Output::hash(hl::StringVector ignore) const {
    if (ignore.contains(m_name, true)) return 0;
    uint64_t h = m_name.hash();
    if (m_node) {
        const uint64_t nodeHash = m_node->hash(ignore);
        // A node hash of 0 is left out of the mix, so the result is then the hash of the name
        // alone.
        if (nodeHash) h = hashCombine(h, nodeHash);
    }
    return h;
}

}  // namespace hl::korvel_sdk::impl
