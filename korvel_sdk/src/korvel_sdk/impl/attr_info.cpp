/*
 * Implements the record that describes an input or output: a default and four limits held as Value
 * fields, texts by language, accepted type names and enum items. The type of the default value is
 * the type of the whole record, and the value setters store their argument in the type already
 * there. A reference count governs the record's life, and the destructor releases the enum items
 * and value strings by hand. Macros at the end generate the typed getters and setters on top of
 * store and storeArg.
 */
#include "attr_info.h"

#include <cmath>

#include "korvel_sdk/interfaces/i_node.h"
#include "shared_texts.h"

namespace hl::korvel_sdk::impl {

AttrInfo::AttrInfo() = default;

// Limits get the same type as the default, because the setters read the target type from the
// stored value.
AttrInfo::AttrInfo(AttrType t)
    : value(t), min(t), max(t), softMin(t), softMax(t), m_units(sharedTexts().empty) {}

AttrInfo::~AttrInfo() {
    clearEnumItems();
    value.freeString();
    min.freeString();
    max.freeString();
    softMin.freeString();
    softMax.freeString();
}

void AttrInfo::incRef() { m_refs.fetch_add(1); }

void AttrInfo::decRef() {
    // fetch_sub returns the count before the subtraction, so 1 means the last reference has just
    // gone. The object must not be touched after this call.
    if (m_refs.fetch_sub(1) == 1) delete this;
}

AttrType AttrInfo::arrayType() const {
    return value.type == AttrType::Array ? value.elementType() : AttrType::Null;
}

hl::DataType AttrInfo::bufferType() const {
    return value.type == AttrType::Buffer ? value.bufType() : hl::DataType::Null;
}

bool AttrInfo::accepts(hl::String typeName) const {
    // An empty list means no restriction.
    return m_accepted.empty() || m_accepted.contains(typeName, true);
}

bool AttrInfo::accepts(interfaces::INode* node) const {
    // This test comes before the null test, so a null node is accepted when there is no
    // restriction and refused when there is one.
    if (m_accepted.empty()) return true;
    if (!node) return false;
    for (uint64_t k = 0; k < m_accepted.size(); ++k)
        if (node->isTypeOf(m_accepted[k])) return true;
    return false;
}

bool AttrInfo::setAccepted(hl::StringVector names) {
    // Duplicated so that the record does not share its list with the caller.
    m_accepted = names.dup();
    return true;
}

hl::String AttrInfo::label(hl::String language) const { return labels.lookup(language); }

bool AttrInfo::setLabel(hl::String text, hl::String language) {
    labels.set(storageLanguage(language), text);
    return true;
}

hl::String AttrInfo::help(hl::String language) const { return helps.lookup(language); }

bool AttrInfo::setHelp(hl::String text, hl::String language) {
    helps.set(storageLanguage(language), text);
    return true;
}

bool AttrInfo::setPrecision(uint64_t precision) {
    m_precision = precision;
    return true;
}

bool AttrInfo::setStep(double step) {
    m_step = step;
    return true;
}

bool AttrInfo::setRealtime(bool realtime) {
    m_realtime = realtime;
    return true;
}

bool AttrInfo::setUnits(hl::String units) {
    m_units = units;
    return true;
}

interfaces::IEnumItem* AttrInfo::enumItem(uint64_t index) const {
    return index < m_enumItems.size() ? m_enumItems[index] : nullptr;
}

interfaces::IEnumItem* AttrInfo::findEnumItem(int64_t v) const {
    for (EnumItem* item : m_enumItems)
        if (item->m_intValue == v) return item;
    return nullptr;
}

interfaces::IEnumItem* AttrInfo::findEnumItem(double v) const {
    for (EnumItem* item : m_enumItems)
        if (std::fabs(v - item->m_realValue) < 1e-12) return item;
    return nullptr;
}

interfaces::IEnumItem* AttrInfo::findEnumItem(hl::String v) const {
    for (EnumItem* item : m_enumItems)
        if (item->m_strValue.compareNoCase(v) == 0) return item;
    return nullptr;
}

interfaces::IEnumItem* AttrInfo::addEnumItem(int64_t v, hl::String label, hl::String help,
                                             hl::String language) {
    return addEnumItem(v, static_cast<double>(v), hl::String::format(v), label, help, language);
}

interfaces::IEnumItem* AttrInfo::addEnumItem(double v, hl::String label, hl::String help,
                                             hl::String language) {
    // The cast cuts the fraction: 2.2 and 2.7 both get the integer value 2, and an integer search
    // for 2 returns whichever was added first.
    return addEnumItem(static_cast<int64_t>(v), v, hl::String::format(v), label, help, language);
}

interfaces::IEnumItem* AttrInfo::addEnumItem(hl::String v, hl::String label, hl::String help,
                                             hl::String language) {
    // A text item takes its position as its number, so the third item gets 2 and 2.0 and can also
    // be found by those.
    const auto index = static_cast<int64_t>(m_enumItems.size());
    return addEnumItem(index, static_cast<double>(index), v, label, help, language);
}

EnumItem* AttrInfo::addEnumItem(int64_t intValue, double realValue, hl::String strValue,
                                hl::String label, hl::String help, hl::String language) {
    auto* item = new EnumItem();
    item->m_index = static_cast<int64_t>(m_enumItems.size());
    item->m_intValue = intValue;
    item->m_realValue = realValue;
    item->m_strValue = strValue;
    const hl::String lang = storageLanguage(language);
    // An item without a label shows its value text. Help has no such substitute and stays unset
    // when empty.
    item->m_labels.set(lang, label.isEmpty() ? strValue : label);
    if (!help.isEmpty()) item->m_helps.set(lang, help);
    // Doubles the room when it is full, 2, 4, 8 and so on, so a long list is not moved at each
    // addition.
    if (m_enumItems.size() == m_enumItems.capacity())
        m_enumItems.reserve(m_enumItems.empty() ? 2 : m_enumItems.size() * 2);
    m_enumItems.push_back(item);
    return item;
}

void AttrInfo::clearEnumItems() {
    // Items are reference counted, so the list gives up its reference instead of deleting them.
    for (EnumItem* item : m_enumItems) item->decRef();
    m_enumItems.clear();
}

namespace {

// Stores a value given in its own type into a stored value of the definition's type.
bool store(Value& stored, const Value& given) {
    // A text definition takes text only: an integer 5 is refused, not formatted as "5". Other
    // types are left to convertTo.
    if (stored.type == AttrType::String) {
        if (given.type != AttrType::String) return false;
        return stored.setString(hl::String(given.str()));
    }
    return given.convertTo(stored);
}

// Temporaries built from a setter's argument.
Value made(bool v) { return Value::fromBool(v); }
Value made(int64_t v) { return Value::fromInt(v); }
Value made(uint64_t v) { return Value::fromUInt(v); }
Value made(double v) { return Value::fromReal(v); }
Value made(const Vec2& v) { return Value::fromMath(AttrType::Vec2, v); }
Value made(const Vec3& v) { return Value::fromMath(AttrType::Vec3, v); }
Value made(const Vec4& v) { return Value::fromMath(AttrType::Vec4, v); }
Value made(const Pos2& v) { return Value::fromMath(AttrType::Pos2, v); }
Value made(const Pos3& v) { return Value::fromMath(AttrType::Pos3, v); }
Value made(const Quat& v) { return Value::fromMath(AttrType::Quat, v); }
Value made(const Rgba& v) { return Value::fromMath(AttrType::Rgba, v); }
Value made(const Mat3& v) { return Value::fromMath(AttrType::Mat3, v); }
Value made(const Mat4& v) { return Value::fromMath(AttrType::Mat4, v); }

// The plain overloads below win over this template for text, nodes and buffers. Without the node
// overload, a node pointer would convert to bool in made and be stored as a Bool.
template <class T>
bool storeArg(Value& stored, const T& v) {
    return store(stored, made(v));
}

bool storeArg(Value& stored, const hl::String& v) {
    Value tmp = Value::fromString(v);
    const bool ok = store(stored, tmp);
    // The temporary's text has to be freed by hand, so the result is kept until that is done.
    tmp.freeString();
    return ok;
}

// Node and Buffer defaults never hold anything.
bool storeArg(Value&, interfaces::INode*) { return false; }
bool storeArg(Value&, const hl::BufRef&) { return false; }

}  // namespace

// Getters read the field through its as function for the requested type, and setters pass through
// storeArg. Each field is set alone: no setter compares a limit with the default or with another
// limit.
#define HL_KORVEL_DEF_FIELD(Name, T, Get, Set, field)                \
    bool AttrInfo::Get(T& out) const { return field.as##Name(out); } \
    bool AttrInfo::Set(T v) { return storeArg(field, v); }
#define HL_KORVEL_DEF(Name, T)                                    \
    HL_KORVEL_DEF_FIELD(Name, T, getDefault, setDefault, value)   \
    HL_KORVEL_DEF_FIELD(Name, T, getMin, setMin, min)             \
    HL_KORVEL_DEF_FIELD(Name, T, getMax, setMax, max)             \
    HL_KORVEL_DEF_FIELD(Name, T, getSoftMin, setSoftMin, softMin) \
    HL_KORVEL_DEF_FIELD(Name, T, getSoftMax, setSoftMax, softMax)
// Expands to ten methods for each value type, a getter and a setter for each of the five fields.
HL_KORVEL_VALUE_TYPES(HL_KORVEL_DEF)
#undef HL_KORVEL_DEF
#undef HL_KORVEL_DEF_FIELD

}  // namespace hl::korvel_sdk::impl
