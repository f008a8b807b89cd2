/*
 * Links inputs to outputs, cuts those links, and can switch one off while remembering it. A link
 * is recorded on both sides, as the input's output pointer and in the output's list, and the
 * output's entry goes with a reference on the input. A disabled link is parked on a meta input
 * found by name, and connect() and disconnect() first bring it back so that it is not left behind.
 * The recursive helpers apply teardown and ownership changes to a whole tree of children.
 */
#include "hl/log.h"
#include "input.h"
#include "node.h"
#include "output.h"
#include "undo_stack.h"

namespace hl::korvel_sdk::impl {

// The decRef gives back the reference that went with the output's entry, and only if the output
// really had one. The caller must hold another reference, because the children are visited
// afterwards.
void Input::disconnectQuietly() {
    if (Output* out = m_output) {
        m_output = nullptr;
        if (out->removeInput(this)) decRef();
    }
    if (m_value.type == AttrType::Array || m_value.type == AttrType::Object)
        for (uint64_t k = 0; k < m_value.childCount(); ++k) childAt(k)->disconnectQuietly();
}

// Lists a parent before its children. The pairs are plain pointers and take no references.
void Input::collectConnections(std::vector<std::pair<Input*, Output*>>& into) const {
    if (m_output) into.emplace_back(const_cast<Input*>(this), m_output);
    if (m_value.type == AttrType::Array || m_value.type == AttrType::Object)
        for (uint64_t k = 0; k < m_value.childCount(); ++k) childAt(k)->collectConnections(into);
}

void Input::releaseNodeValues() {
    if (m_value.type == AttrType::Node) {
        m_value.clear();
    } else if (m_value.type == AttrType::Array || m_value.type == AttrType::Object) {
        for (uint64_t k = 0; k < m_value.childCount(); ++k) childAt(k)->releaseNodeValues();
    }
}

// Parent, connection and path text stay as they were. Without a node, canConnect() refuses every
// output.
void Input::detach() {
    m_node = nullptr;
    if (m_value.type == AttrType::Array || m_value.type == AttrType::Object)
        for (uint64_t k = 0; k < m_value.childCount(); ++k) childAt(k)->detach();
}

// Does not rebuild paths: if the node's id differs from the one in the stored text, updatePath()
// has to follow.
void Input::attach(Node* node) {
    m_node = node;
    if (m_value.type == AttrType::Array || m_value.type == AttrType::Object)
        for (uint64_t k = 0; k < m_value.childCount(); ++k) childAt(k)->attach(node);
}

}  // namespace hl::korvel_sdk::impl

namespace hl::korvel_sdk::impl {

interfaces::IOutput* Input::output() const { return m_output; }

// Answers without logging or changing anything. The dependency test comes last: if the output's
// node already depends on this one, the link would close a loop.
bool Input::canConnect(interfaces::IOutput* ioutput) const {
    if (!ioutput) return false;
    auto* out = static_cast<Output*>(ioutput);
    Node* outNode = out->ownerNode();
    if (!outNode || !m_node || outNode == m_node) return false;
    if (outNode->ownerScene() != m_node->ownerScene()) return false;
    if (!connectionTypesMatch(out->type(), m_value.type)) return false;
    return !outNode->dependsOn(m_node);
}

bool Input::connect(interfaces::IOutput* ioutput) {
    // Restoring a kept connection opens a group that also takes this connection's own action.
    ScopedUndoGroup scope;
    // Has to precede the comparison with m_output, which it may change. If X is parked here and
    // connect(X) is called, the restore links X again and the next test returns true at once.
    restoreDisabledOutput(scope);
    auto* out = static_cast<Output*>(ioutput);
    if (out && out == m_output) return true;
    if (!out) {
        disconnect();
        return true;
    }
    Node* outNode = out->ownerNode();
    if (!m_node || !outNode || outNode == m_node) return false;
    if (out->connectedTo(this)) return true;
    if (outNode->ownerScene() != m_node->ownerScene()) {
        hl::logError("Cannot connect %s '%s' to %s '%s', they are in different scenes.",
                     attrTypeName(m_value.type), m_path.buf(), attrTypeName(out->type()),
                     out->path().buf());
        return false;
    }
    if (m_value.type == AttrType::Null) {
        // A Null input takes the output's type, and keeps it even if the connection fails.
        m_value = Value(out->type());
        // The new type needs a recorded default, just as the constructor gives one to an input
        // created with a type.
        recordDefault();
    }
    if (!connectionTypesMatch(out->type(), m_value.type)) {
        hl::logError("Cannot connect %s '%s' to %s '%s', they have incompatible types.",
                     attrTypeName(m_value.type), m_path.buf(), attrTypeName(out->type()),
                     out->path().buf());
        return false;
    }
    // Node, scene and type were checked above, so a refusal here can only come from the dependency
    // test, and the message may name a cycle.
    if (!canConnect(out)) {
        hl::logError("Cannot connect '%s' to '%s', it would create a cycle.", m_path.buf(),
                     out->path().buf());
        return false;
    }
    // The node is notified once the new link stands, and is given the previous output as well. The
    // old reference is dropped only after that, so the input stays alive throughout.
    Output* previous = m_output;
    if (previous) previous->removeInput(this);
    out->appendInput(this);
    m_output = out;
    m_node->notifyInputConnected(this, out, previous);
    // The previous output's reference moved to the new one.
    if (previous) decRef();
    return true;
}

void Input::disconnect() {
    ScopedUndoGroup scope;
    // A parked link is first made live and then cut below, so the input ends with neither a live
    // nor a parked one.
    restoreDisabledOutput(scope);
    if (Output* out = m_output) {
        Node* node = m_node;
        // Cleared first, so whatever the output's disconnect triggers already sees this input as
        // unconnected.
        m_output = nullptr;
        // The output drops this input and may release the last reference: touch nothing after.
        incRef();
        out->disconnect(this);
        if (node) node->setDirty(true);
        decRef();
    }
}

bool Input::canDisableOutput() const {
    switch (m_value.type) {
        case AttrType::Null:
        case AttrType::Node:
        case AttrType::Buffer:
        case AttrType::Array:
        case AttrType::Object:
            return false;
        default:
            return true;
    }
}

// The parked link sits on the meta input, so connected() can be false while this is true.
bool Input::outputDisabled() const {
    const Input* kept = findDisabledMeta();
    return kept && kept->m_output;
}

interfaces::IOutput* Input::disabledOutput() const {
    const Input* kept = findDisabledMeta();
    return kept ? kept->m_output : nullptr;
}

bool Input::isDisabledOutputMeta() const {
    // The suffix is the meta key with the dot that updatePath() puts before it; it must change
    // together with m_disabledOutputKey.
    return m_isMeta && m_path.endsWith(hl::String("._od"), false);
}

namespace {

// A meta input has no pointer back to the input it serves. Each candidate is asked for its meta
// input instead, depth first, and the pointers are compared.
const Input* findKeeper(const Input* in, const Input* meta) {
    if (in->findDisabledMeta() == meta) return in;
    if (in->type() == AttrType::Array || in->type() == AttrType::Object) {
        for (uint64_t k = 0; k < in->inputCount(); ++k)
            if (const Input* found = findKeeper(static_cast<const Input*>(in->input(k)), meta))
                return found;
    }
    return nullptr;
}

}  // namespace

interfaces::IInput* Input::disabledInput() const {
    if (!m_node || !isDisabledOutputMeta()) return nullptr;
    for (uint64_t k = 0; k < m_node->inputCount(); ++k) {
        const auto* top = static_cast<const Input*>(static_cast<const Node*>(m_node)->input(k));
        if (const Input* found = findKeeper(top, this)) return const_cast<Input*>(found);
    }
    return nullptr;
}

void Input::restoreDisabledOutput(ScopedUndoGroup& scope) {
    // disableOutput() itself calls connect() and disconnect(), which arrive here again. The guard
    // keeps them from opening a second group for a restore that is not wanted.
    if (m_togglingOutput) return;
    Input* kept = findDisabledMeta();
    if (!kept || !kept->m_output) return;
    Output* k = kept->m_output;
    Node* keptNode = k->ownerNode();
    const hl::String a = keptNode ? keptNode->displayName() : hl::String("output");
    const hl::String b = k->label(hl::String("auto"));
    scope.open(m_node ? m_node->ownerScene() : nullptr,
               hl::String::format("Disconnect %s : %s", a.buf(), b.buf()),
               hl::String::format("Connect %s : %s", a.buf(), b.buf()));
    disableOutput(false);
}

namespace {

// Label "Width" with verb "Disable" gives "Width : Disable Eval".
hl::String evalText(const hl::String& label, const char* verb) {
    return hl::String::format("%s : %s Eval", label.buf(), verb);
}

}  // namespace

// With only a live link, disabling parks it; with only a parked link, enabling makes it live
// again. Asking for the state already in force returns false, yet the node has been marked dirty
// by then.
bool Input::disableOutput(bool disable) {
    if (m_togglingOutput || !canDisableOutput()) return false;
    if (m_node) m_node->setDirty(true);
    Output* current = m_output;
    Input* kept = findDisabledMeta();
    Output* keptOutput = kept ? kept->m_output : nullptr;
    m_togglingOutput = true;
    bool result = false;
    Scene* scene = m_node ? m_node->ownerScene() : nullptr;
    const hl::String label = this->label(hl::String("auto"));
    ScopedUndoGroup scope;
    if (current && !keptOutput) {
        if (disable) {
            scope.open(scene, evalText(label, "Disable"), evalText(label, "Enable"));
            auto* meta =
                static_cast<Input*>(this->meta(hl::String(m_disabledOutputKey), m_value.type));
            // The parked link is made before the live one is cut, so a failure leaves the input
            // connected as before.
            if (meta && meta->connect(current)) {
                disconnect();
                result = true;
            }
        }
    } else if (current && keptOutput) {
        if (disable) {
            // With both links present, disabling drops the live one and keeps the parked one.
            current->disconnect(this);
        } else {
            keptOutput->disconnect(this);
        }
        result = true;
    } else if (!current && keptOutput && !disable) {
        scope.open(scene, evalText(label, "Enable"), evalText(label, "Disable"));
        // The meta input is emptied only after the reconnect succeeds. If connect() refuses, for
        // instance because the link would now form a cycle, the parked link survives.
        if (connect(keptOutput)) {
            kept->disconnect();
            result = true;
        }
    }
    // Every path after the flag is set must reach this line; an early return would block later
    // toggles and restores.
    m_togglingOutput = false;
    return result;
}

}  // namespace hl::korvel_sdk::impl
