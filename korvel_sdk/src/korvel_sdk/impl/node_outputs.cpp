/*
 * Keeps a node's list of outputs, holds its layout and runs its Eval function. Both ways to create
 * an output end in newOutput, which appends it and then reports the change. Removal by name, of
 * the last output or of all of them ends in the removal by index. The list owns the reference each
 * output is constructed with and gives it up on removal. Names are compared without regard to
 * case.
 */
#include "hl/log.h"
#include "layout.h"
#include "node.h"
#include "output.h"

namespace hl::korvel_sdk::impl {

// The first match in list order wins, so of two namesakes the earlier one is found.
Output* Node::findOutputByName(const hl::String& name) const {
    for (Output* out : m_outputs)
        if (out->name().compareNoCase(name) == 0) return out;
    return nullptr;
}

Output* Node::outputAt(uint64_t index) const {
    return index < m_outputs.size() ? m_outputs[index] : nullptr;
}

Output* Node::newOutput(const hl::String& name, AttrType type, hl::DataType bufferType) {
    if (!name.isSimpleCID()) {
        hl::logError("Cannot create illegally-named %s '%s' on node %s.", "Output", name.buf(),
                     m_name.buf());
        return nullptr;
    }
    if (Output* existing = findOutputByName(name)) {
        // Buffers are matched by kind alone: asking for another element type logs a warning and
        // still returns the existing output with its old element type.
        if (type == AttrType::Buffer && existing->type() == AttrType::Buffer) {
            if (existing->bufferType() != bufferType)
                hl::logWarning("Cannot re-create %s output %s as %s[].",
                               existing->typeString().buf(), existing->path().buf(),
                               hl::dataTypeName(bufferType));
            return existing;
        }
        // Null as the requested type means "whatever is there". Asking for Real when an Int output
        // has the name warns and adds a second output; when the existing one is Null, the second
        // is added without a warning.
        if (type == AttrType::Null || existing->type() == type) return existing;
        if (existing->type() != AttrType::Null)
            hl::logWarning("Cannot re-create %s output %s as %s.", existing->typeString().buf(),
                           existing->path().buf(), attrTypeName(type));
        // An output of another type gets a namesake beside it.
    }
    Output* out = type == AttrType::Buffer ? new Output(this, name, bufferType)
                                           : new Output(this, name, type);
    setDirty(true);
    m_outputs.push_back(out);
    notifyOutputsChanged(out);
    return out;
}

interfaces::IOutput* Node::createOutput(hl::String name, AttrType type) {
    // Buffer is refused because this signature has no element type to give it; createBufferOutput
    // is the route for those.
    if (type == AttrType::Node || type == AttrType::Buffer || type == AttrType::Array ||
        type == AttrType::Object) {
        hl::logError("Cannot create output %s '%s' (type not supported for output).", name.buf(),
                     attrTypeName(type));
        return nullptr;
    }
    return newOutput(name, type, hl::DataType::Null);
}

Output* Node::createBufferOutput(hl::String name, hl::DataType type) {
    return newOutput(name, AttrType::Buffer, type);
}

bool Node::hasOutput(hl::String name, AttrType type) const {
    Output* out = findOutputByName(name);
    return out && (type == AttrType::Null || out->type() == type);
}

bool Node::hasOutput(uint64_t index, AttrType type) const {
    // A bad index simply answers false here, while output(index) logs an error for it.
    Output* out = outputAt(index);
    return out && (type == AttrType::Null || out->type() == type);
}

interfaces::IOutput* Node::output(hl::String name) const {
    if (Output* out = findOutputByName(name)) return out;
    hl::logError("Output '%s' not found in '%s' node '%s'.", name.buf(), m_type.buf(),
                 m_name.buf());
    return nullptr;
}

interfaces::IOutput* Node::output(uint64_t index) const {
    if (index < m_outputs.size()) return m_outputs[index];
    hl::logError("Output index %llu out of range (%llu) for '%s' node '%s'.",
                 static_cast<unsigned long long>(index),
                 static_cast<unsigned long long>(m_outputs.size()), m_type.buf(), m_name.buf());
    return nullptr;
}

bool Node::removeOutput(uint64_t index) {
    if (!output(index)) return false;
    Output* out = m_outputs[index];
    setDirty(true);
    // Erased before the notification, so whatever it reaches sees the list without this output.
    // The list's reference is released last, which keeps the object valid until then.
    m_outputs.erase_at(index);
    notifyOutputsChanged(out);
    // The output keeps its connections until its last holder lets it go.
    out->decRef();
    return true;
}

bool Node::removeOutput(hl::String name) {
    for (uint64_t k = 0; k < m_outputs.size(); ++k)
        if (m_outputs[k]->name().compareNoCase(name) == 0) return removeOutput(k);
    hl::logError("Output '%s' not found in '%s' node '%s'.", name.buf(), m_type.buf(),
                 m_name.buf());
    return false;
}

// The empty check also keeps size() - 1 from wrapping around to a huge index.
bool Node::removeLastOutput() { return !m_outputs.empty() && removeOutput(m_outputs.size() - 1); }

bool Node::clearOutputs() {
    // Takes outputs from the front until none is left, with one notification for each: three
    // outputs give three.
    while (!m_outputs.empty())
        if (!removeOutput(static_cast<uint64_t>(0))) return false;
    return true;
}

interfaces::ILayout* Node::layout() const { return m_layout; }

void Node::setLayout(Layout* layout) {
    // The new layout is referenced before the old one is released, so setting the same layout
    // again cannot destroy it in between.
    if (layout) layout->incRef();
    if (m_layout) m_layout->decRef();
    m_layout = layout;
}

bool Node::nodeEval(EvalCtx* ctx, void* result, const Output*) const {
    // Without an Eval function, a context or a place for the result, nothing is written and the
    // evaluation fails.
    if (!evalFn || !ctx || !result) return false;
    // The state calls Eval directly unless it projects.
    if (texture3d && m_textureState) return m_textureState->evalProjected(ctx, evalFn, result);
    return evalFn(ctx, result);
}

}  // namespace hl::korvel_sdk::impl
