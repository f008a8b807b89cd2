/*
 * Manages the children of object and array inputs: lookup, creation, removal, cloning and
 * resetting. The children sit in a malloc'ed pointer array inside the value record, which holds
 * one reference to each, and m_elementCount has to follow the count in that record. Array elements
 * are named by position, so code that shifts them must rename them and refresh their paths. An
 * input holding a node has no children of its own and passes lookups on to that node. Cloning
 * takes two steps, cloneInto and then rebindNodes, because copied node pointers carry no reference
 * at first.
 */
#include <algorithm>
#include <cstdlib>

#include "hl/blocks.h"
#include "hl/log.h"
#include "input.h"
#include "node.h"
#include "output.h"
#include "scene.h"
#include "undo_stack.h"

namespace hl::korvel_sdk::impl {

namespace {

// A leading '[' is enough for an element name; the rest of it is not examined here.
bool isIdentifierOrElement(const hl::String& name) {
    return name.isSimpleCID() || (name.len() && name.buf()[0] == '[');
}

hl::String elementName(uint64_t k) { return hl::String::format("[%d]", static_cast<int>(k)); }

// The position an element name "[k]" gives (decimal, no leading zeros, as elementName writes).
bool elementIndex(const hl::String& name, uint64_t& index) {
    const char* text = name.buf();
    const uint64_t len = name.len();
    // Allows one to ten digits between the brackets, so the sum below cannot overflow 64 bits.
    // "[07]" is refused because elementName would write "[7]", and each position must have one
    // spelling.
    if (len < 3 || len > 12 || text[0] != '[' || text[len - 1] != ']') return false;
    if (text[1] == '0' && len != 3) return false;
    index = 0;
    for (uint64_t k = 1; k + 1 < len; ++k) {
        if (text[k] < '0' || text[k] > '9') return false;
        index = index * 10 + uint64_t(text[k] - '0');
    }
    return true;
}

hl::String decimal(uint64_t v) { return hl::String::format(v); }

bool isContainer(AttrType t) { return t == AttrType::Array || t == AttrType::Object; }

}  // namespace

// Takes over the caller's reference to the child; none is added. On failure the old array is
// untouched and the child still belongs to the caller, who has to release it.
bool Input::appendChild(Input* child) {
    const uint64_t n = m_value.childCount();
    // With no children yet the pointer is null and realloc allocates. The array may move, so the
    // pointer is stored again below.
    void* grown = std::realloc(m_value.children(), (n + 1) * sizeof(interfaces::IInput*));
    if (!grown) return false;
    auto** kids = static_cast<interfaces::IInput**>(grown);
    kids[n] = child;
    m_value.w[0] = reinterpret_cast<uint64_t>(kids);
    m_value.w[1] = n + 1;
    m_value.w[2] = (n + 1) * sizeof(interfaces::IInput*);
    m_elementCount = n + 1;
    if (m_node) m_node->countEdit();
    return true;
}

// Returns a fitting child that already exists, or else makes a new one. The array holds the
// reference, so callers get a pointer they do not own.
Input* Input::createChild(hl::String name, AttrType type, AttrType elementType) {
    if (!isIdentifierOrElement(name)) {
        hl::logError("Cannot create illegally-named Input '%s' at %s.", name.buf(), m_path.buf());
        return nullptr;
    }
    if (Input* existing = existingChild(name, type, elementType)) return existing;
    auto* child = new Input(m_node, this, name, type, elementType);
    if (!appendChild(child)) {
        // The new input is not kept anywhere: release it rather than hand out a dangling child.
        hl::logError("failed to allocate space to store input '%s' on '%s'.", name.buf(),
                     m_path.buf());
        child->decRef();
        return nullptr;
    }
    // A child without a type is not announced yet; the setter that gives it its first type does
    // that.
    if (type != AttrType::Null && m_node) m_node->notifyInputAdded(child);
    return child;
}

// Decides whether createChild may hand out what is already there. Null as the requested type
// accepts a child of any type, which keeps its type and value and causes a warning. An array with
// other elements is likewise returned unchanged with a warning.
Input* Input::existingChild(const hl::String& name, AttrType type, AttrType elementType) const {
    Input* child = const_cast<Input*>(this)->findChild(name, false);
    if (!child) return nullptr;
    if (type != AttrType::Null && type != child->type()) return nullptr;
    if (type == AttrType::Array && !child->isArray(elementType)) {
        hl::logWarning("Cannot re-create %s input %s as %s[].", child->typeString().buf(),
                       child->m_path.buf(), attrTypeName(elementType));
    } else if (type == AttrType::Null && child->type() != AttrType::Null) {
        hl::logWarning("Cannot re-create %s input %s as %s.", child->typeString().buf(),
                       child->m_path.buf(), "Null");
    }
    return child;
}

Input* Input::findChild(const hl::String& name, bool adHoc) {
    if (m_value.type == AttrType::Node) {
        interfaces::INode* target = m_value.node();
        if (!target) return nullptr;
        auto* n = static_cast<Node*>(target);
        return static_cast<Input*>(n->input(name));
    }
    if (isContainer(m_value.type)) {
        // An array names each element by its position, so "[k]" is looked at first where it
        // should be: a long array is not scanned once per element looked up.
        uint64_t at = 0;
        // The name is still compared, so the shortcut gives a result only when the element there
        // really has that name. "[500]" is then found in one step.
        if (m_value.type == AttrType::Array && elementIndex(name, at) && at < m_elementCount &&
            childAt(at)->m_name == name)
            return childAt(at);
        // Exact spelling is tried on all children before case is ignored: with members "Color" and
        // "color", a search for "color" finds the second one.
        for (uint64_t k = 0; k < m_elementCount; ++k)
            if (childAt(k)->m_name == name) return childAt(k);
        for (uint64_t k = 0; k < m_elementCount; ++k)
            if (childAt(k)->m_name.compareNoCase(name) == 0) return childAt(k);
        // Only objects grow by lookup. The new member has type Null until a value is set.
        if (!adHoc) return nullptr;
        hl::logInfo("Creating ad hoc input '%s'.", name.buf());
        if (m_value.type == AttrType::Object) return createChild(name, AttrType::Null, AttrType::Null);
        hl::logError("Cannot create %s '%s' in (non-object) %s '%s'.", "Null", name.buf(), "Array",
                     m_name.buf());
        return nullptr;
    }
    hl::logError("Cannot retrieve '%s' from (non-array, non-object) %s '%s'.", name.buf(),
                 attrTypeName(m_value.type), m_name.buf());
    return nullptr;
}

interfaces::IInput* Input::createInput(hl::String name, AttrType type) {
    if (m_value.type != AttrType::Object) {
        hl::logError("Cannot create %s '%s' in (non-object) %s '%s'.", attrTypeName(type),
                     name.buf(), attrTypeName(m_value.type), m_name.buf());
        return nullptr;
    }
    return createChild(name, type, AttrType::Null);
}

interfaces::IInput* Input::createArray(hl::String name, AttrType elementType) {
    if (m_value.type != AttrType::Object) {
        hl::logError("Cannot create array<%s> '%s' in (non-object) %s '%s'.",
                     attrTypeName(elementType), name.buf(), attrTypeName(m_value.type),
                     m_name.buf());
        return nullptr;
    }
    return createChild(name, AttrType::Array, elementType);
}

// Asking an object for an unknown name adds a member of that name; hasInput tests for it without
// this effect.
interfaces::IInput* Input::input(hl::String name) { return findChild(name, true); }

interfaces::IInput* Input::input(uint64_t index) const {
    // The largest index is answered with null and no message, unlike other indices out of range.
    if (index == ~0ULL) return nullptr;
    if (m_value.type == AttrType::Node) {
        interfaces::INode* target = m_value.node();
        return target ? static_cast<const Node*>(target)->input(index) : nullptr;
    }
    if (isContainer(m_value.type)) {
        if (index < m_elementCount) return childAt(index);
        hl::logError("Index %s out of range for %s '%s' (count=%s).", decimal(index).buf(),
                     attrTypeName(m_value.type), m_name.buf(), decimal(m_elementCount).buf());
        return nullptr;
    }
    hl::logError("Cannot retrieve index %s from (non-array, non-object) %s '%s'.",
                 decimal(index).buf(), attrTypeName(m_value.type), m_name.buf());
    return nullptr;
}

// Null as the type accepts a child of any type. Nothing is created, but asking an input that can
// have no children still logs an error.
bool Input::hasInput(hl::String name, AttrType type) const {
    Input* child = const_cast<Input*>(this)->findChild(name, false);
    return child && (type == AttrType::Null || type == child->type());
}

bool Input::hasInput(uint64_t index, AttrType type) const {
    interfaces::IInput* child = input(index);
    return child && (type == AttrType::Null || type == static_cast<Input*>(child)->type());
}

// Unlinks the child from its connections, closes the gap, renames what moved, tells the node and
// only then drops the reference. The node is thus told while the child still exists.
bool Input::removeInput(uint64_t index) {
    auto* child = static_cast<Input*>(static_cast<const Input*>(this)->input(index));
    // Lookup through a Node input can succeed, but that child belongs to the other node and must
    // not be removed from here.
    if (!child || !isContainer(m_value.type)) return false;
    RemovedElement removed;
    removed.index = index;
    Scene* scene = m_node ? m_node->ownerScene() : nullptr;
    // Only array elements get an undo record; for object members the node receives null instead.
    const bool undoable = m_value.type == AttrType::Array && scene && scene->undoEnabled();
    // Taken before the quiet disconnection, so that undo can connect the element again.
    if (undoable) child->collectConnections(removed.connections);
    child->disconnectQuietly();
    interfaces::IInput** kids = m_value.children();
    const uint64_t n = m_value.childCount();
    // Removing index 1 from a, b, c leaves a, c; c is then renamed from "[2]" to "[1]" below.
    for (uint64_t k = index; k + 1 < n; ++k) kids[k] = kids[k + 1];
    // The last child is handled apart because the result of realloc with size 0 depends on the
    // implementation. If shrinking fails, the larger block is still valid and stays in use.
    if (n - 1 == 0) {
        std::free(kids);
        m_value.w[0] = 0;
    } else if (void* shrunk = std::realloc(kids, (n - 1) * sizeof(interfaces::IInput*))) {
        m_value.w[0] = reinterpret_cast<uint64_t>(shrunk);
    }
    m_value.w[1] = n - 1;
    m_value.w[2] = (n - 1) * sizeof(interfaces::IInput*);
    m_elementCount = n - 1;
    if (m_value.type == AttrType::Array) {
        for (uint64_t k = 0; k < m_elementCount; ++k) {
            childAt(k)->m_name = elementName(k);
            childAt(k)->updatePath();
        }
    }
    if (m_node) m_node->notifyInputRemoved(child, undoable ? &removed : nullptr);
    child->detach();
    child->decRef();
    return true;
}

// Puts a removed element back at its old position. It must still name this input as its parent and
// not be in the array already; appendChild comes last in the test so that nothing is added when a
// check fails.
bool Input::restoreElement(Input* element, uint64_t index) {
    if (m_value.type != AttrType::Array || !element || element->m_parent != this ||
        containsElement(element) || !appendChild(element))
        return false;
    // appendChild adds no reference, so the array's own one is taken here, and the caller keeps
    // his.
    element->incRef();
    // If the array has become shorter in the meantime, the element goes to the end. The count is
    // at least 1 after the append.
    index = std::min(index, m_elementCount - 1);
    interfaces::IInput** kids = m_value.children();
    // The element was appended last, so the ones from index on move up by one: a, c, b with index
    // 1 becomes a, b, c.
    for (uint64_t k = m_elementCount - 1; k > index; --k) kids[k] = kids[k - 1];
    kids[index] = element;
    element->attach(m_node);
    for (uint64_t k = 0; k < m_elementCount; ++k) {
        childAt(k)->m_name = elementName(k);
        childAt(k)->updatePath();
    }
    if (m_node) m_node->notifyInputAdded(element);
    return true;
}

// Uses the same order as findChild, exact spelling before ignoring case. A name that is not found
// gives false without a message.
bool Input::removeInput(hl::String name) {
    if (!isContainer(m_value.type)) {
        hl::logError("Cannot remove '%s' from (non-array, non-object) %s '%s'.", name.buf(),
                     attrTypeName(m_value.type), m_name.buf());
        return false;
    }
    for (uint64_t k = 0; k < m_elementCount; ++k)
        if (childAt(k)->m_name == name) return removeInput(k);
    for (uint64_t k = 0; k < m_elementCount; ++k)
        if (childAt(k)->m_name.compareNoCase(name) == 0) return removeInput(k);
    return false;
}

bool Input::removeLastInput() {
    // The count is tested first, since 0 - 1 would wrap around to the largest index.
    return m_elementCount > 0 && removeInput(m_elementCount - 1);
}

bool Input::clearInputs() {
    // Element 0 of an object array stays, because appendElement clones it to get the members of a
    // new element. Its members are emptied or reset instead.
    if (isObjectArray()) {
        while (m_elementCount > 1) removeInput(m_elementCount - 1);
        if (m_elementCount == 1) {
            Input* first = childAt(0);
            for (uint64_t k = 0; k < first->m_elementCount; ++k) {
                Input* member = first->childAt(k);
                // Members without attribute information keep their value.
                if (!member->m_attrInfo) continue;
                switch (member->type()) {
                    case AttrType::Node:
                        // Nodes and buffers are emptied outright, not set to their defaults as the
                        // plain values are.
                        member->setNode(nullptr);
                        break;
                    case AttrType::Buffer:
                        member->setBuffer(hl::BufRef());
                        break;
                    case AttrType::Array:
                    case AttrType::Object:
                        member->clearInputs();
                        break;
                    default:
                        // Only the value: a member kept this way keeps its connection.
                        member->resetValue();
                        break;
                }
            }
        }
        return true;
    }
    // Elements leave from the back, so none has to be shifted or renamed.
    if (isContainer(m_value.type)) {
        while (m_elementCount > 0) removeInput(m_elementCount - 1);
        return true;
    }
    hl::logError("Cannot clear (non-array, non-object) %s '%s'.", attrTypeName(m_value.type),
                 m_name.buf());
    return false;
}

interfaces::IInput* Input::appendElement() {
    if (m_value.type != AttrType::Array) {
        hl::logError("Cannot append to (non-array) %s '%s'.", attrTypeName(m_value.type),
                     m_name.buf());
        return nullptr;
    }
    // With nothing to clone, the first element is made from the array's element type alone.
    if (m_elementCount == 0) return createChild(elementName(0), m_value.elementType(), AttrType::Null);
    // Cloning and rebinding run with the node quiet. The former state is saved because the caller
    // may have set it already.
    const bool wasQuiet = m_node ? m_node->quiet : false;
    if (m_node) m_node->quiet = true;
    Input* copy = cloneInto(childAt(0), m_node, this);
    // Must come before the copy can be reset or released: until then its node pointers hold no
    // reference, and giving them up would drop one that belongs to element 0.
    copy->rebindNodes();
    if (m_node) m_node->quiet = wasQuiet;
    if (!appendChild(copy)) {
        hl::logError("failed to allocate space to store input '%s' on '%s'.", copy->m_name.buf(),
                     m_path.buf());
        copy->decRef();
        return nullptr;
    }
    // The clone still carries the name "[0]" and gets the one for its real position.
    copy->m_name = elementName(m_elementCount - 1);
    copy->updatePath();
    // Detached, members included, while reset: making the element is not an edit of its own,
    // and the connections it copied from element 0 go without a trace.
    Node* owner = copy->m_node;
    copy->detach();
    copy->resetToDefault();
    // The owner was saved above because detaching takes the copy away from its node; the notice
    // that follows is the only one for the whole element.
    copy->attach(owner);
    if (m_node) m_node->notifyInputAdded(copy);
    return copy;
}

// ---- Meta inputs ----

interfaces::IInput* Input::meta(hl::String name, AttrType type) {
    if (!m_node) return nullptr;
    auto* area = static_cast<Input*>(m_node->meta());
    if (!area) return nullptr;
    // Each input has one object in the node's meta area, keyed by its path after the first dot and
    // turned into an identifier. findMeta builds the same key, so the two must change together.
    const hl::String key = m_path.fromFirst('.', false).toSimpleCID(hl::String("unnamed"));
    auto* entry = static_cast<Input*>(area->createInput(key, AttrType::Object));
    if (!entry) return nullptr;
    // Without both a name and a type, the caller gets the input's whole meta object.
    if (!name.isEmpty() && type != AttrType::Null) return entry->createInput(name, type);
    return entry;
}

// The counterpart of meta() that creates nothing: each level is tested with hasInput before it is
// fetched, and null means there is no such entry.
Input* Input::findMeta(hl::String name, AttrType type) const {
    if (!m_node) return nullptr;
    Input* area = m_node->findMeta();
    if (!area) return nullptr;
    const hl::String key = m_path.fromFirst('.', false).toSimpleCID(hl::String("unnamed"));
    if (!area->hasInput(key, AttrType::Object)) return nullptr;
    auto* entry = area->findChild(key, false);
    if (name.isEmpty() || type == AttrType::Null) return entry;
    if (!entry->hasInput(name, AttrType::Null)) return nullptr;
    return entry->findChild(name, false);
}

// ---- Copying ----

Input* Input::cloneInto(const Input* source, Node* node, Input* parent) {
    // The copied record starts out with the source's raw pointers. Each owning type below must get
    // storage of its own, or source and copy would release the same memory.
    auto* copy = new Input(*source, node, parent);
    Value& v = copy->m_value;
    switch (v.type) {
        case AttrType::String:
            // Zeroed first, so that setString does not take the source's text for the copy's own
            // old value.
            v.w[0] = 0;
            v.setString(hl::String(source->m_value.str()));
            break;
        case AttrType::Node:
            // Shared without a reference until rebindNodes() runs on the copy.
            break;
        case AttrType::Buffer: {
            Node* from = source->m_node;
            Scene* scene = from ? from->ownerScene() : nullptr;
            if (scene && scene->moveBuffersOnClone()) {
                // In this mode the block moves: the copy keeps the pointer and the source is
                // emptied in spite of its const, so the block has a single owner. Slot 3, the
                // element type, stays.
                Value& src = const_cast<Input*>(source)->m_value;
                for (int k : {0, 1, 2, 4}) src.w[k] = 0;
            } else if (v.bufData()) {
                void* data = hl::blockAllocate(v.bufBytes() + 32);
                if (data) std::memcpy(data, source->m_value.bufData(), v.bufBytes());
                v.w[0] = reinterpret_cast<uint64_t>(data);
                // If the allocation fails, the copy becomes an empty buffer and not a count
                // without data.
                if (!data) v.w[1] = v.w[2] = v.w[4] = 0;
            }
            break;
        }
        case AttrType::Array:
        case AttrType::Object: {
            const uint64_t n = source->m_value.childCount();
            // Without this, the first appendChild would call realloc on the source's array.
            v.w[0] = v.w[1] = v.w[2] = 0;
            for (uint64_t k = 0; k < n; ++k) {
                Input* child = cloneInto(source->childAt(k), node, copy);
                if (!copy->appendChild(child)) {
                    hl::logError("failed to allocate space to store input '%s' on '%s'.",
                                 child->m_name.buf(), copy->m_path.buf());
                    // A child that cannot be stored is released and left out; the remaining ones
                    // are still tried.
                    child->decRef();
                }
            }
            break;
        }
        default:
            break;
    }
    if (node) copy->cloneConnection(source, node);
    copy->m_elementCount = isContainer(v.type) ? v.childCount() : 0;
    return copy;
}

// Connects a copy to the counterpart of its source's output. Within one scene that is the same
// output; in another scene it is looked up by node id and output name.
void Input::cloneConnection(const Input* source, Node* node) {
    Output* o = source->m_output;
    Node* from = o ? o->ownerNode() : nullptr;
    if (!from) return;
    Scene* origin = from->ownerScene();
    Scene* target = node->ownerScene();
    if (!origin) hl::logError("Trying to clone node '%s' which has no scene.", from->id().buf());
    if (origin != target) {
        // Another scene: the node of the same name there, through its output of the same name.
        Node* same = target ? target->findNodeImpl(from->id()) : nullptr;
        if (!same) {
            hl::logError("Failed to find node '%s' in cloned scene.", from->id().buf());
        } else if (Output* to = same->findOutputByName(o->name())) {
            connect(to);
        } else {
            hl::logError("Failed to find output '%s' in cloned scene.", o->path().buf());
        }
    }
    // Falls back to the original output only within its own scene. A copy elsewhere whose
    // counterpart was not found stays unconnected, so no connection crosses scenes.
    if (!m_output && m_node && m_node->ownerScene() == origin) connect(o);
}

// Second step of cloning: gives each copied node pointer a proper reference through setNode, and
// in another scene replaces it with the node of the same id there.
void Input::rebindNodes() {
    if (isContainer(m_value.type)) {
        for (uint64_t k = 0; k < m_elementCount; ++k) childAt(k)->rebindNodes();
        return;
    }
    if (m_value.type != AttrType::Node) return;
    interfaces::INode* n = m_value.node();
    m_value.w[0] = 0;  // the copied pointer holds no reference of its own
    if (!n) return;
    Scene* scene = m_node ? m_node->ownerScene() : nullptr;
    if (!scene && m_node) hl::logError("Trying to clone node '%s' which has no scene.", m_node->id().buf());
    if (scene && n->scene(false) != scene) {
        if (interfaces::INode* same = scene->findNode(n->id())) setNode(same);
        else hl::logError("Failed to find node '%s' in cloned scene.", n->id().buf());
    }
    // Covers a copy in the same scene and one whose counterpart was not found. In the latter case
    // setNode refuses a node from a different scene, and the input stays empty.
    if (!m_value.node()) setNode(n);
}

// Releases buffers and array elements without a change report, only counting an edit. Objects keep
// their members, whose contents are cleared in turn; other values stay. Elements are not
// disconnected here, so callers must do that first where it matters.
void Input::clearContents() {
    switch (m_value.type) {
        case AttrType::Buffer:
            hl::blockFree(m_value.bufData());
            for (int k : {0, 1, 2, 4}) m_value.w[k] = 0;
            break;
        case AttrType::Array: {
            for (uint64_t k = 0; k < m_value.childCount(); ++k) childAt(k)->decRef();
            std::free(m_value.children());
            m_value.w[0] = m_value.w[1] = m_value.w[2] = 0;
            break;
        }
        case AttrType::Object:
            for (uint64_t k = 0; k < m_value.childCount(); ++k) childAt(k)->clearContents();
            break;
        default:
            break;
    }
    m_elementCount = isContainer(m_value.type) ? m_value.childCount() : 0;
    if (m_node) m_node->countEdit();
}

// ---- Defaults and stash ----

void Input::resetToDefault() {
    // Only this entry point drops the input's own connection; clearInputs calls resetValue
    // directly to keep it.
    disconnect();
    resetValue();
}

void Input::resetValue() {
    // Defaults go through the ordinary setters, so a real change reaches the node and an input
    // already at its default causes no report.
    switch (m_value.type) {
#define HL_KORVEL_CASE(Name, T)   \
    case AttrType::Name: {        \
        T v{};                    \
        defaultValue(v);          \
        set##Name(v);             \
        break;                    \
    }
        HL_KORVEL_NUMERIC_VALUE_TYPES(HL_KORVEL_CASE)
        HL_KORVEL_CASE(String, hl::String)
#undef HL_KORVEL_CASE
        case AttrType::Node: {
            interfaces::INode* n = nullptr;
            defaultValue(n);
            setNode(n);
            break;
        }
        case AttrType::Buffer: {
            hl::BufRef b;
            defaultValue(b);
            setBuffer(b);
            break;
        }
        case AttrType::Array:
            // Elements leave as removed ones do: no output keeps reading a released element.
            for (uint64_t k = 0; k < m_value.childCount(); ++k) {
                childAt(k)->disconnectQuietly();
                childAt(k)->detach();
            }
            // An array resets to having no elements at all, even one made of objects, where
            // clearInputs would keep the first.
            clearContents();
            break;
        case AttrType::Object:
            // Members go through the full reset and lose their connections, even when only the
            // value of the object was to be reset.
            for (uint64_t k = 0; k < m_elementCount; ++k) childAt(k)->resetToDefault();
            break;
        default:
            break;
    }
}

// Works as a switch: with no saved copy it stores the value of "width" in a sibling "width_stash",
// and with one of the same type present it restores from that. A restored buffer uses up its
// stash, because setBuffer removes it; other types leave it in place.
bool Input::stash() {
    if (!m_parent && !m_node) return false;
    const hl::String stashName = m_name + "_stash";
    const AttrType t = m_value.type;
    const bool saved = m_parent ? m_parent->hasInput(stashName, t) : m_node->hasInput(stashName, t);
    if (saved) {
        Input* from = m_parent ? m_parent->findChild(stashName, false)
                               : m_node->findInputByName(stashName);
        set(from);
        return true;
    }
    auto* to = static_cast<Input*>(m_parent ? m_parent->createInput(stashName, t)
                                            : m_node->createInput(stashName, t));
    if (!to) return false;
    to->set(this);
    return true;
}

}  // namespace hl::korvel_sdk::impl
