/*
 * Turns a scene node into a new node of another type and carries over what the two have in common.
 * Scene::convertNode does the work inside one event group and, with undo on, one undo group: it
 * creates the new node, copies inputs, moves output connections, retargets references, then
 * adjusts colour or material inputs. The old node is removed only after that, because those steps
 * still read its inputs and outputs. The helpers pair inputs and outputs by name.
 */
#include "hl/log.h"
#include "input.h"
#include "material_convert.h"
#include "node.h"
#include "output.h"
#include "scene.h"

namespace hl::korvel_sdk::impl {

namespace {

Input* childAt(const interfaces::IInputContainer* container, uint64_t k) {
    return static_cast<Input*>(container->input(k));
}

/// The sub-input of that name without creating or logging one.
Input* existingChild(Input* input, const hl::String& name) {
    return input->hasInput(name, AttrType::Null) ? static_cast<Input*>(input->input(name))
                                                 : nullptr;
}

/// Connection and value of source into target when the types allow it, then the sub-inputs.
void copyInputForConversion(Input* source, Input* target, bool createMissing) {
    if (source->name() == hl::String("preview")) return;
    if (connectionTypesMatch(source->type(), target->type())) {
        if (Output* o = source->connectedOutput()) target->connect(o);
        // Objects and arrays are not set as a whole; the loop below carries their elements one by
        // one, even where the two types do not match.
        if (!source->isObject() && !source->isArray(AttrType::Null)) target->set(source);
    }
    const uint64_t n = source->inputCount();
    for (uint64_t k = 0; k < n; ++k) {
        Input* sub = childAt(source, k);
        Input* match = existingChild(target, sub->name());
        if (!match && createMissing)
            match = static_cast<Input*>(target->createInput(sub->name(), sub->type()));
        if (match) copyInputForConversion(sub, match, createMissing);
    }
}

/// Inputs added beyond the old type, and those the new type declares too.
void copyInputsForConversion(Scene* scene, Node* from, Node* to) {
    Node* fromDef = scene->findDef(from->type());
    Node* toDef = scene->findDef(to->type());
    const uint64_t n = from->inputCount();
    for (uint64_t k = 0; k < n; ++k) {
        Input* source = childAt(from, k);
        const hl::String name = source->name();
        // If the old type declares a and b, the new type declares b, and c was added to the node,
        // then b and c are copied and a is dropped. Without a definition of the old type, every
        // input counts as added.
        const bool added = !fromDef || !fromDef->findInputByName(name);
        const bool declared = toDef && toDef->findInputByName(name);
        if (!added && !declared) continue;
        Input* target = to->findInputByName(name);
        if (!target) target = static_cast<Input*>(to->createInput(name, source->type()));
        if (target) copyInputForConversion(source, target, true);
    }
}

/// Every input fed by an output of the old node moves to the new node's output of that name.
void moveOutputConnections(Node* from, Node* to) {
    for (uint64_t k = 0; k < from->outputCount(); ++k) {
        Output* o = from->outputAt(k);
        Output* o2 = to->findOutputByName(o->name());
        if (!o2) continue;
        // The inputs are gathered first, since connecting one to o2 can change the list being read
        // from o.
        std::vector<Input*> fed;
        for (uint64_t i = 0; i < o->inputCount(); ++i)
            fed.push_back(static_cast<Input*>(o->input(i)));
        for (Input* in : fed) o2->connect(in);
    }
}

void retargetInputReferences(Input* input, Node* from, Node* to) {
    if (input->type() == AttrType::Node) {
        interfaces::INode* v = nullptr;
        input->asNode(v, false, nullptr);
        if (v == from) input->setNode(to);
    } else if (input->isObject() || input->isArray(AttrType::Null)) {
        for (uint64_t k = 0; k < input->inputCount(); ++k)
            retargetInputReferences(childAt(input, k), from, to);
    }
    // A connection still coming from the old node goes to the output of the same name or is cut,
    // so that the input is not left fed by a node about to be removed.
    if (Output* o = input->connectedOutput(); o && o->ownerNode() == from) {
        if (Output* o2 = to->findOutputByName(o->name()))
            input->connect(o2);
        else
            input->disconnect();
    }
}

void retargetReferences(const NodeList& nodes, Node* from, Node* to) {
    for (const auto& held : nodes) {
        Node* n = const_cast<Node*>(held.impl());
        // The old node's own inputs stay as they are, as the colour and material steps still read
        // them.
        if (n == from) continue;
        for (uint64_t k = 0; k < n->inputCount(); ++k)
            retargetInputReferences(childAt(n, k), from, to);
    }
}

Input* typedInput(Node* node, const char* name, AttrType type) {
    Input* in = node->findInputByName(hl::String(name));
    return in && in->type() == type ? in : nullptr;
}

}  // namespace

// Takes the first of the three names that has type Rgba, then "color" inside an Object named
// "base". A "color" of another type is passed over, so an Rgba "reflectance" can still be the
// result.
Input* mainColorInput(Node* node) {
    for (const char* name : {"color", "reflectance", "transmittance"})
        if (Input* in = typedInput(node, name, AttrType::Rgba)) return in;
    if (Input* base = typedInput(node, "base", AttrType::Object)) {
        Input* color = existingChild(base, hl::String("color"));
        if (color && color->type() == AttrType::Rgba) return color;
    }
    return nullptr;
}

// Returns the new node, the given node if it already has the type, or null on failure. After a
// conversion the old pointer stays valid for certain only if the caller holds a reference of its
// own.
Node* Scene::convertNode(Node* node, hl::String typeName) {
    if (!node) {
        hl::logError("Cannot convert null node to type '%s'.", typeName.buf());
        return nullptr;
    }
    if (node->type() == typeName) return node;
    Scene* owner = node->ownerScene();
    if (!owner) {
        hl::logError("Cannot convert %s, as it has no parent scene.", node->name().buf());
        return nullptr;
    }
    if (owner != this) {
        hl::logError("Cannot convert %s from scene %llu in scene %llu.", node->name().buf(),
                     (unsigned long long)owner->id(), (unsigned long long)id());
        return nullptr;
    }
    Node* toDef = findDef(typeName);
    if (!toDef) {
        hl::logError("Cannot convert %s to unknown node type '%s'.", node->name().buf(),
                     typeName.buf());
        return nullptr;
    }
    // The old node must outlive its removal below.
    hl::RefersTo<Node> old(node);
    pushEventGroup();
    // Read once, so that the push and the pop of the undo group stay paired on both ways out.
    const bool undoOn = undoEnabled();
    if (undoOn) pushUndoGroup();
    Node* created = createNode(typeName, hl::String(), hl::String());
    if (!created) {
        if (undoOn) popUndoGroup(hl::String(), hl::String());
        popEventGroup();
        return nullptr;
    }
    hl::RefersTo<Node> fresh(created);

    copyInputsForConversion(this, node, created);
    moveOutputConnections(node, created);
    retargetReferences(nodes(hl::String()), node, created);

    const hl::StringVector layered({"principled", "uber"});
    if (node->isTypeOf(hl::String("pbr")) && created->isTypeOf(layered)) {
        convertPbrMaterial(this, node, created);
    } else if (node->isTypeOf(layered) && created->isTypeOf(hl::String("pbr"))) {
        convertLayeredToPbr(node, created);
    } else {
        // The two types may name their main colour differently, say "color" and "reflectance",
        // which the copy by name cannot pair.
        Input* from = mainColorInput(node);
        Input* to = mainColorInput(created);
        if (from && to) {
            to->set(from);
            if (Output* o = from->connectedOutput())
                to->connect(o);
            else
                to->disconnect();
        }
    }
    if (created->isTypeOf(hl::String("pbr")))
        if (Input* normal = created->findInputByName(hl::String("normal"))) normal->disconnect();

    setDirty();
    // Receivers are told while the old node is still in the scene; nothing is sent during reading
    // or parsing.
    if (eventsEnabled() && !reading && !parsing) {
        node->notifyConverted(created);
        dispatchNodeConverted(node, created);
    }
    removeNode(node);

    if (undoOn) {
        Node* fromDef = findDef(node->type());
        const hl::String redo = hl::String::format("Convert %s to %s", node->displayName().buf(),
                                                   toDef->label(hl::String("auto")).buf());
        // The redo text joins the old name with the new type, the undo text the new name with the
        // old type. Only the old type may lack a definition here, so its raw name is the fallback.
        const hl::String undo = hl::String::format(
            "Convert %s to %s", created->displayName().buf(),
            fromDef ? fromDef->label(hl::String("auto")).buf() : node->type().buf());
        popUndoGroup(redo, undo);
    }
    popEventGroup();
    return created;
}

}  // namespace hl::korvel_sdk::impl
