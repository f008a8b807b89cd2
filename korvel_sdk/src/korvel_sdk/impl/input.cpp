/*
 * Creates and destroys node inputs, keeps each one's dotted path and meta flag current, and
 * answers queries about type, position, hash and definition. Paths flow downwards: an input builds
 * its own from its parent or node, then has its children rebuild theirs. Limits, defaults and
 * texts live in a reference-counted definition that copies of an input share. Reads of defaults
 * and limits go through lookupInfo(), which lets an array element follow its array, while writes
 * go through ownInfo(), which makes a definition for the input itself on first use.
 */
#include "input.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "counters.h"
#include "hl/log.h"
#include "node.h"
#include "output.h"
#include "scene.h"
#include "shared_texts.h"

namespace hl::korvel_sdk::impl {

namespace {

const char* typeName(AttrType t) { return attrTypeName(t); }

// prefix, a dot unless the input is an array element, and the name, built in one block.
hl::String joinedPath(const hl::String& prefix, bool dot, const hl::String& name) {
    const uint64_t n = prefix.len() + (dot ? 1 : 0) + name.len();
    char small[256];
    std::unique_ptr<char[]> large;
    char* out = small;
    // The terminator needs a byte too: 255 characters still fit the stack buffer, 256 go to the
    // heap. For prefix "cam", a dot and "fov", n is 3 + 1 + 3 = 7.
    if (n >= sizeof small) {
        large.reset(new char[n + 1]);
        out = large.get();
    }
    char* at = out;
    std::memcpy(at, prefix.buf(), prefix.len());
    at += prefix.len();
    if (dot) *at++ = '.';
    std::memcpy(at, name.buf(), name.len());
    at[name.len()] = 0;
    // n is zero only when no dot is asked for and both parts are empty; the shared empty text then
    // serves.
    return n ? hl::String(out, n) : sharedTexts().empty;
}

}  // namespace

// ---- Construction and lifetime ----

Input::Input(Node* node, Input* parent, hl::String name, AttrType type, AttrType elementType)
    : m_name(name), m_node(node), m_parent(parent), m_path(sharedTexts().empty), m_value(type) {
    if (type == AttrType::Array) m_value.setElementType(elementType);
    // This flag and the next are settled here and not refreshed by updatePath(), so a later change
    // of node or name leaves them as they are.
    m_isTexform = node && node->isTypeOf(sharedTexts().texform);
    m_isUvCoord = name == sharedTexts().uvCoord;
    updatePath();
    m_elementCount = 0;
    recordDefault();
    inputCounter().fetch_add(1);
}

// The copy shares the source's definition but starts unconnected, with one reference and an
// element count of zero. Since the value record is copied as it stands, cloneInto() has to finish
// the job before the payload can be treated as the copy's own. The path is rebuilt because parent
// and node may differ from the source's, and that recomputes the copied meta flag as well.
Input::Input(const Input& source, Node* node, Input* parent)
    : m_name(source.m_name),
      m_node(node),
      m_parent(parent),
      m_path(sharedTexts().empty),
      m_value(source.m_value),
      m_isMeta(source.m_isMeta),
      m_isTexform(source.m_isTexform),
      m_isUvCoord(source.m_isUvCoord) {
    setAttrInfo(source.m_attrInfo);
    updatePath();
    inputCounter().fetch_add(1);
}

Input::~Input() {
    m_node = nullptr;
    m_parent = nullptr;
    m_value.clear();
    if (m_attrInfo) m_attrInfo->decRef();
    m_attrInfo = nullptr;
    inputCounter().fetch_sub(1);
}

void Input::incRef() { m_refs.fetch_add(1); }

// fetch_sub returns the count before the subtraction, so 1 means this call dropped the last
// reference. The destructor is protected: an input must live on the heap and end here, and a
// caller without a reference of its own must not touch it afterwards.
void Input::decRef() {
    if (m_refs.fetch_sub(1) == 1) delete this;
}

// Must run again whenever the name, the parent or the node's id changes, since the path is stored
// text. An element's name follows its array's path directly: "[2]" under "n.pts" gives "n.pts[2]",
// whereas "x" under an object "n.pos" gives "n.pos.x".
void Input::updatePath() {
    if (m_parent && m_parent->m_value.type == AttrType::Array) {
        m_path = joinedPath(m_parent->m_path, false, m_name);
    } else {
        // A top-level input starts from its node's id. With neither parent nor node the prefix is
        // empty and the path begins with the dot.
        const hl::String prefix =
            m_parent ? m_parent->m_path : (m_node ? m_node->id() : sharedTexts().empty);
        m_path = joinedPath(prefix, true, m_name);
    }
    // Every meta path holds a '_', which folding leaves alone: most paths skip the search.
    m_isMeta = std::memchr(m_path.buf(), '_', m_path.len()) &&
               m_path.contains(sharedTexts().metaKey, true);
    // Children read this input's path as their prefix, so they can only follow once it is final.
    if (m_value.type == AttrType::Array || m_value.type == AttrType::Object)
        for (uint64_t k = 0; k < m_value.childCount(); ++k) childAt(k)->updatePath();
}

// Gives the definition the current value as its default, which also creates the definition if
// there is none. A type that reaches the default branch gets none here and waits for the first
// setter that calls ownInfo().
void Input::recordDefault() {
    switch (m_value.type) {
#define HL_KORVEL_CASE(Name, T) \
    case AttrType::Name: {      \
        T v{};                  \
        m_value.as##Name(v);    \
        setDefaultValue(v);     \
        break;                  \
    }
        HL_KORVEL_NUMERIC_VALUE_TYPES(HL_KORVEL_CASE)
#undef HL_KORVEL_CASE
        case AttrType::Node:
            setDefaultValue(m_value.node());
            break;
        default:
            break;
    }
}

interfaces::IInput* Input::parent() const { return m_parent; }
interfaces::INode* Input::node() const { return m_node; }

// ---- Type queries ----

AttrType Input::arrayType() const {
    return m_value.type == AttrType::Array ? m_value.elementType() : AttrType::Null;
}

hl::DataType Input::bufferType() const {
    return m_value.type == AttrType::Buffer ? m_value.bufType() : hl::DataType::Null;
}

// Null as the argument asks for a buffer of whatever element type, as it does for arrays in
// isArray().
bool Input::isBuffer(hl::DataType t) const {
    if (m_value.type != AttrType::Buffer) return false;
    return t == hl::DataType::Null || m_value.bufType() == t;
}

bool Input::isArray(AttrType elementType) const {
    return m_value.type == AttrType::Array &&
           (elementType == AttrType::Null || m_value.elementType() == elementType);
}

bool Input::isArrayElement(AttrType elementType) const {
    return m_parent && m_parent->isArray(elementType);
}

bool Input::isObjectArray() const {
    return m_value.type == AttrType::Array && m_value.elementType() == AttrType::Object;
}

hl::String Input::typeString() const {
    if (m_value.type == AttrType::Buffer) {
        hl::BufRef def;
        // The text names the element type of the default buffer, not of the value held now;
        // bufferType() reports the latter.
        defaultValue(def);
        return hl::String(hl::dataTypeName(def.type)) + "[]";
    }
    if (m_value.type == AttrType::Array) return hl::String(typeName(m_value.elementType())) + "[]";
    return hl::String(typeName(m_value.type));
}

// Searches by pointer, among the parent's children or, for a top-level input, among the node's
// inputs, so the cost grows with their number. Zero is both a valid position and the result for an
// orphan; only the log tells them apart.
uint64_t Input::index() const {
    if (m_parent) {
        for (uint64_t k = 0; k < m_parent->m_elementCount; ++k)
            if (m_parent->childAt(k) == this) return k;
    } else if (m_node) {
        for (uint64_t k = 0; k < m_node->inputCount(); ++k)
            if (static_cast<const Node*>(m_node)->input(k) == this) return k;
    }
    hl::logError("Input::index() called on orphan input '%s', returning 0.", m_path.buf());
    return 0;
}

bool Input::containsElement(interfaces::IInput* element) const {
    if (m_value.type != AttrType::Array) return false;
    for (uint64_t k = 0; k < m_elementCount; ++k)
        if (childAt(k) == element) return true;
    return false;
}

// ---- Hash ----

uint64_t Input::hash(hl::StringVector ignore) const {
    // Zero means "adds nothing": the value and output hashes below are mixed in only when they are
    // not zero. Inputs that are ignored, meta or named with a leading '_' therefore do not affect
    // the result.
    if (ignore.contains(m_name, true) || m_isMeta) return 0;
    if (m_name.len() && m_name.buf()[0] == '_') return 0;
    if (m_parent && m_parent->m_name == hl::String("preview") && m_node &&
        m_node->isTypeOf(hl::String("material")))
        return 0;
    // Seeding with the name makes an exchange of values between two inputs count as a change.
    uint64_t h = m_name.hash();
    const uint64_t v = m_value.hash(ignore);
    if (v) h = hashCombine(h, v);
    // What feeds the input decides its value as much as the value itself.
    if (m_output) {
        const uint64_t o = m_output->hash(ignore);
        if (o) h = hashCombine(h, o);
    }
    return h;
}

// ---- Definition look-ups ----

const AttrInfo* Input::lookupInfo() const {
    // The input's own definition replaces the array's as a whole, with no merging by field. Once
    // an element has one, say because only its minimum was set, its maximum and default come from
    // there too.
    if (m_attrInfo) return m_attrInfo;
    if (m_parent && m_parent->m_value.type == AttrType::Array) return m_parent->m_attrInfo;
    return nullptr;
}

// Does not fall back to the array's definition, so writing through an element leaves its siblings
// alone. An existing definition is returned as it is, even when copies of this input share it, and
// a change made through it reaches them as well.
AttrInfo* Input::ownInfo(AttrType forNull) {
    if (!m_attrInfo) {
        const AttrType t = m_value.type == AttrType::Null ? forNull : m_value.type;
        m_attrInfo = new AttrInfo(t);
        m_attrInfo->incRef();
    }
    return m_attrInfo;
}

bool Input::setAttrInfo(interfaces::IAttrInfo* info) {
    // The new reference is taken before the old one is dropped, so that setting the same
    // definition again cannot free it in between. Null just removes the definition.
    if (info) info->incRef();
    if (m_attrInfo) m_attrInfo->decRef();
    m_attrInfo = static_cast<AttrInfo*>(info);
    return true;
}

// Getters ask the definition that applies and, without one, read an empty Value, whose answer
// becomes the result. In the setters the type matters only when a definition must be made for a
// Null input: setMinValue() with a double makes a Real definition there, but an Int one on an Int
// input.
#define HL_KORVEL_DEF(Name, T)                                                          \
    bool Input::defaultValue(T& out) const {                                            \
        if (const AttrInfo* info = lookupInfo()) return info->getDefault(out);          \
        return Value().as##Name(out);                                                   \
    }                                                                                   \
    bool Input::minValue(T& out) const {                                                \
        if (const AttrInfo* info = lookupInfo()) return info->getMin(out);              \
        return Value().as##Name(out);                                                   \
    }                                                                                   \
    bool Input::maxValue(T& out) const {                                                \
        if (const AttrInfo* info = lookupInfo()) return info->getMax(out);              \
        return Value().as##Name(out);                                                   \
    }                                                                                   \
    bool Input::softMinValue(T& out) const {                                            \
        if (const AttrInfo* info = lookupInfo()) return info->getSoftMin(out);          \
        return Value().as##Name(out);                                                   \
    }                                                                                   \
    bool Input::softMaxValue(T& out) const {                                            \
        if (const AttrInfo* info = lookupInfo()) return info->getSoftMax(out);          \
        return Value().as##Name(out);                                                   \
    }                                                                                   \
    bool Input::setDefaultValue(T v) { return ownInfo(AttrType::Name)->setDefault(v); } \
    bool Input::setMinValue(T v) { return ownInfo(AttrType::Name)->setMin(v); }         \
    bool Input::setMaxValue(T v) { return ownInfo(AttrType::Name)->setMax(v); }         \
    bool Input::setSoftMinValue(T v) { return ownInfo(AttrType::Name)->setSoftMin(v); } \
    bool Input::setSoftMaxValue(T v) { return ownInfo(AttrType::Name)->setSoftMax(v); }
HL_KORVEL_VALUE_TYPES(HL_KORVEL_DEF)
#undef HL_KORVEL_DEF

hl::String Input::defaultToString() const {
    switch (m_value.type) {
        case AttrType::Null:
        case AttrType::Node:
        case AttrType::Buffer:
        case AttrType::Array:
        case AttrType::Object:
            return hl::String("null");  // these carry no default text
        default:
            break;
    }
    const AttrInfo* info = lookupInfo();
    Value v(m_value.type);
    if (v.type == AttrType::String) {
        hl::String s;
        if (info) info->getDefault(s);
        v.setString(s);
        // The text has to be made before the string payload is released by hand on the next line.
        const hl::String text = v.serialize();
        v.freeString();
        return text;
    }
    // Without a readable default the type's zero value is written.
    if (!info || !info->value.convertTo(v)) v = Value(m_value.type);
    return v.serialize();
}

// An element with a definition made for another reason, such as a help text, still follows its
// array as long as its own accepted list is empty. With nested arrays the calls below climb
// outwards until a level has a list or is no longer an array element.
bool Input::acceptsFromArray() const {
    return m_parent && m_parent->m_value.type == AttrType::Array &&
           (!m_attrInfo || m_attrInfo->accepted().empty());
}

bool Input::accepts(hl::String typeName) const {
    if (acceptsFromArray()) return m_parent->accepts(typeName);
    // Without a definition nothing is accepted.
    return m_attrInfo && m_attrInfo->accepts(typeName);
}

bool Input::accepts(interfaces::INode* node) const {
    if (acceptsFromArray()) return m_parent->accepts(node);
    return m_attrInfo && m_attrInfo->accepts(node);
}

hl::StringVector Input::accepted() const {
    if (acceptsFromArray()) return m_parent->accepted();
    return m_attrInfo ? m_attrInfo->accepted() : hl::StringVector();
}

bool Input::setAccepted(hl::StringVector names) { return ownInfo()->setAccepted(names); }

hl::String Input::label(hl::String language) const {
    // Elements show their plain name even if their definition holds a label. For other inputs a
    // definition without text for the language gives the title-cased name, and no definition gives
    // the raw one.
    if (m_parent && m_parent->m_value.type == AttrType::Array) return m_name;
    if (!m_attrInfo) return m_name;
    const hl::String text = m_attrInfo->label(language);
    return text.isEmpty() ? m_name.titleCased(true) : text;
}

bool Input::setLabel(hl::String text, hl::String language) {
    return ownInfo()->setLabel(text, language);
}

hl::String Input::help(hl::String language) const {
    return m_attrInfo ? m_attrInfo->help(language) : hl::String();
}

bool Input::setHelp(hl::String text, hl::String language) {
    return ownInfo()->setHelp(text, language);
}

}  // namespace hl::korvel_sdk::impl
