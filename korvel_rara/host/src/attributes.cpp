/*
 * Builds attribute descriptions and small data values in memory and lets function sets read and
 * edit them. A function set holds one MObject; a create method makes a new record, attaches the
 * function set to it and returns it, while a constructor or setObject attaches to an existing one.
 * The other methods look the record up again on each call and write straight into it, so function
 * sets attached to the same object see each other's edits. Compound attributes own their children,
 * and their defaults are kept twice, on the parent and on each component. Attach or create first:
 * without a record of the right sort the setters answer an error status and change nothing.
 */
#include "host_state.h"
#include "rara/MFnAttribute.h"

using namespace rara_host::detail;

// MFnBase

MObject MFnBase::object(MStatus* status) const {
    // An empty function set still returns its null object; only the status tells the caller that
    // nothing was attached.
    RARA_SET(status, object_.isNull() ? MS::kInvalidParameter : MS::kSuccess);
    return object_;
}

// Attaching is all or nothing. A refused object also drops whatever was attached before, so after
// a failure the function set is empty and cannot go on editing the previous object by mistake.
MStatus MFnBase::setObject(const MObject& object) {
    if (!attachable(object)) {
        object_ = MObject();
        return MS::kInvalidParameter;
    }
    object_ = object;
    return MS::kSuccess;
}

// MFnAttribute

namespace {

/// The numeric compound types: their API type, element type and component count.
struct CompoundKind {
    MFnNumericData::Type type;
    MFn::Type apiType;
    MFnNumericData::Type element;
    int count;
};
// The single source for the three lookups below. A new compound type needs one row here, and each
// pair of element and count must stay unique, because compoundOf returns the first row that
// matches.
constexpr CompoundKind kCompoundKinds[] = {
    {MFnNumericData::k2Short, MFn::kAttribute2Short, MFnNumericData::kShort, 2},
    {MFnNumericData::k3Short, MFn::kAttribute3Short, MFnNumericData::kShort, 3},
    {MFnNumericData::k2Int, MFn::kAttribute2Int, MFnNumericData::kInt, 2},
    {MFnNumericData::k3Int, MFn::kAttribute3Int, MFnNumericData::kInt, 3},
    {MFnNumericData::k2Float, MFn::kAttribute2Float, MFnNumericData::kFloat, 2},
    {MFnNumericData::k3Float, MFn::kAttribute3Float, MFnNumericData::kFloat, 3},
    {MFnNumericData::k2Double, MFn::kAttribute2Double, MFnNumericData::kDouble, 2},
    {MFnNumericData::k3Double, MFn::kAttribute3Double, MFnNumericData::kDouble, 3},
    {MFnNumericData::k4Double, MFn::kAttribute4Double, MFnNumericData::kDouble, 4},
};

MFn::Type compoundApiType(MFnNumericData::Type t) {
    for (const CompoundKind& k : kCompoundKinds)
        if (k.type == t) return k.apiType;
    // Types without a row, such as kFloat or kInt, are described by the general numeric attribute
    // type.
    return MFn::kNumericAttribute;
}

/// The element type and count of a numeric compound type; count 0 for a single number.
std::pair<MFnNumericData::Type, int> compoundParts(MFnNumericData::Type t) {
    // For k3Float this gives {kFloat, 3}; for kFloat there is no row, so the type itself comes
    // back with count 0. Callers use that 0 to tell a single number from a compound, not as proof
    // that the type is valid.
    for (const CompoundKind& k : kCompoundKinds)
        if (k.type == t) return {k.element, k.count};
    return {t, 0};
}

// The reverse of compoundParts: kFloat with 3 gives k3Float. Combinations without a row, such as
// three kBoolean, give kInvalid, which the caller must treat as a refusal.
MFnNumericData::Type compoundOf(MFnNumericData::Type element, int count) {
    for (const CompoundKind& k : kCompoundKinds)
        if (k.element == element && k.count == count) return k.type;
    return MFnNumericData::kInvalid;
}

// Lists the types that may stand alone in MFnNumericAttribute::create. kAddr is left out on
// purpose of that check: address attributes are made by createAddr, which has its own rule for the
// default.
bool singleNumeric(MFnNumericData::Type t) {
    switch (t) {
        case MFnNumericData::kBoolean:
        case MFnNumericData::kByte:
        case MFnNumericData::kChar:
        case MFnNumericData::kShort:
        case MFnNumericData::kInt:
        case MFnNumericData::kInt64:
        case MFnNumericData::kFloat:
        case MFnNumericData::kDouble:
            return true;
        default:
            return false;
    }
}

// Both names are required, but only emptiness is tested here; clashes between siblings are checked
// in MFnCompoundAttribute::addChild.
bool validNames(const MString& longName, const MString& shortName) {
    return longName.length() > 0 && shortName.length() > 0;
}

// Fills in only what every kind of attribute shares. The caller sets the numeric or data type, the
// defaults and the children. The record must live in a shared_ptr, since MFnAttribute::parent
// calls shared_from_this on it.
std::shared_ptr<AttrEntity> newAttr(MFn::Type t, AttrKind k, const MString& l, const MString& s) {
    auto a = std::make_shared<AttrEntity>(t, k);
    a->longName = l.str();
    a->shortName = s.str();
    return a;
}

/// The attribute record of an attached function set, or null.
AttrEntity* rec(const MObject& o) { return attrOf(o).get(); }

}  // namespace

namespace rara_host::detail {

// Makes one component of a compound. The names are taken as given, so the caller checks the base
// name before adding a suffix to it.
std::shared_ptr<AttrEntity> numericLeaf(const std::string& l, const std::string& s,
                                        MFnNumericData::Type t, double def) {
    auto a = std::make_shared<AttrEntity>(MFn::kNumericAttribute, AttrKind::Numeric);
    a->longName = l;
    a->shortName = s;
    a->numericType = t;
    a->defaults[0] = def;
    a->defaultCount = 1;
    return a;
}

// Links both directions in one step. The parent owns the child through a shared_ptr while the
// child points back with a plain pointer, so the two do not keep each other alive in a cycle. The
// order of calls fixes the child indices, and callers make sure beforehand that the child has no
// parent yet.
void adopt(AttrEntity& parent, std::shared_ptr<AttrEntity> child) {
    child->parent = &parent;
    parent.children.push_back(std::move(child));
}

}  // namespace rara_host::detail

MFnAttribute::MFnAttribute(const MObject& object, MStatus* status) {
    // A constructor cannot return a failure, so a refused object leaves an empty function set and
    // the reason goes to the status.
    RARA_SET(status, setObject(object));
}

MString MFnAttribute::name(MStatus* status) const {
    AttrEntity* a = rec(object_);
    RARA_SET(status, a ? MS::kSuccess : MS::kInvalidParameter);
    // An empty string is returned when nothing is attached, so the status is what separates that
    // from an attribute whose text is empty.
    return a ? MString(a->longName) : MString();
}

MString MFnAttribute::shortName(MStatus* status) const {
    AttrEntity* a = rec(object_);
    RARA_SET(status, a ? MS::kSuccess : MS::kInvalidParameter);
    return a ? MString(a->shortName) : MString();
}

MString MFnAttribute::niceNameOverride(MStatus* status) const {
    AttrEntity* a = rec(object_);
    RARA_SET(status, a ? MS::kSuccess : MS::kInvalidParameter);
    return a ? MString(a->niceNameOverride) : MString();
}

MObject MFnAttribute::parent(MStatus* status) const {
    AttrEntity* a = rec(object_);
    RARA_SET(status, a ? MS::kSuccess : MS::kInvalidParameter);
    // A top-level attribute answers a null object with a success status, because the status was
    // set from the attachment alone. Test the returned object, not the status, to learn whether
    // there is a parent.
    if (!a || !a->parent) return MObject();
    return MObject(a->parent->shared_from_this());
}

// Generates a getter and a setter for one boolean field of the record. The getter answers false
// when nothing is attached, so a false result needs the status to be read with certainty. The
// setter changes only the attached record: setting keyable on a k3Float attribute leaves the flags
// of its X, Y and Z children as they were. The setter's own name is turned into the text given to
// RARA_INJECT, so renaming a setter changes that text too.
#define RARA_FLAG(getter, setter, field)                            \
    bool MFnAttribute::getter(MStatus* status) const {              \
        AttrEntity* a = rec(object_);                               \
        RARA_SET(status, a ? MS::kSuccess : MS::kInvalidParameter); \
        return a && a->field;                                       \
    }                                                               \
    MStatus MFnAttribute::setter(bool v) {                          \
        RARA_INJECT("MFnAttribute::" #setter);                      \
        AttrEntity* a = rec(object_);                               \
        if (!a) return MS::kInvalidParameter;                       \
        a->field = v;                                               \
        return MS::kSuccess;                                        \
    }

RARA_FLAG(isKeyable, setKeyable, keyable)
RARA_FLAG(isHidden, setHidden, hidden)
RARA_FLAG(isConnectable, setConnectable, connectable)
RARA_FLAG(isStorable, setStorable, storable)
RARA_FLAG(isWritable, setWritable, writable)
RARA_FLAG(isReadable, setReadable, readable)
RARA_FLAG(isUsedAsColor, setUsedAsColor, usedAsColor)
RARA_FLAG(isAffectsAppearance, setAffectsAppearance, affectsAppearance)
RARA_FLAG(isArray, setArray, array)
RARA_FLAG(indexMatters, setIndexMatters, indexMatters)
RARA_FLAG(internal, setInternal, internal)
#undef RARA_FLAG

MFnAttribute::DisconnectBehavior MFnAttribute::disconnectBehavior(MStatus* status) const {
    AttrEntity* a = rec(object_);
    RARA_SET(status, a ? MS::kSuccess : MS::kInvalidParameter);
    // kNothing doubles as the answer for an empty function set; the status tells the two apart.
    return a ? a->disconnectBehavior : kNothing;
}

MStatus MFnAttribute::setNiceNameOverride(const MString& name) {
    RARA_INJECT("MFnAttribute::setNiceNameOverride");
    AttrEntity* a = rec(object_);
    if (!a) return MS::kInvalidParameter;
    a->niceNameOverride = name.str();
    return MS::kSuccess;
}

MStatus MFnAttribute::setDisconnectBehavior(DisconnectBehavior behavior) {
    RARA_INJECT("MFnAttribute::setDisconnectBehavior");
    AttrEntity* a = rec(object_);
    // The range test guards against integers cast to the enum. It relies on kDelete being the
    // lowest and kNothing the highest enumerator, so a new behavior has to be placed between them.
    if (!a || behavior < kDelete || behavior > kNothing) return MS::kInvalidParameter;
    a->disconnectBehavior = behavior;
    return MS::kSuccess;
}

// MFnNumericAttribute

MFnNumericAttribute::MFnNumericAttribute(const MObject& object, MStatus* status) {
    RARA_SET(status, setObject(object));
}

// Handles both single numbers and compounds. A compound gets its children made here, each with the
// element type and the same default: k3Float named "offset"/"o" with default 0.5 gives offsetX/oX,
// offsetY/oY and offsetZ/oZ, all 0.5. A refused call leaves the function set attached to what it
// held before.
MObject MFnNumericAttribute::create(const MString& longName, const MString& shortName,
                                    MFnNumericData::Type type, double defaultValue,
                                    MStatus* status) {
    RARA_INJECT_OUT("MFnNumericAttribute::create", status, MObject());
    const auto [element, count] = compoundParts(type);
    // Count 0 means the type is not a compound, so it must then be one of the plain numeric types.
    // This is where kAddr, kInvalid and other unsupported types are turned away.
    if (!validNames(longName, shortName) || (count == 0 && !singleNumeric(type))) {
        RARA_SET(status, MS::kInvalidParameter);
        return MObject();
    }
    auto a = newAttr(compoundApiType(type), AttrKind::Numeric, longName, shortName);
    a->numericType = type;
    // A single number has count 0 in the table but still stores one default, hence the correction
    // to 1.
    a->defaultCount = count == 0 ? 1 : count;
    for (int i = 0; i < a->defaultCount; ++i) a->defaults[i] = defaultValue;
    static const char* const axes[] = {"X", "Y", "Z", "W"};
    // Runs zero times for a single number, which therefore has no children. The methods below use
    // an empty child list as the sign of a single value.
    for (int i = 0; i < count; ++i)
        adopt(*a, numericLeaf(longName.str() + axes[i], shortName.str() + axes[i], element,
                              defaultValue));
    object_ = MObject(a);
    RARA_SET(status, MS::kSuccess);
    return object_;
}

// Builds a three-part compound from attributes that already exist. Their type decides the result:
// three kFloat leaves give k3Float, three kShort leaves give k3Short. Mixed types are refused, and
// so are types without a three-part row, such as kBoolean.
MObject MFnNumericAttribute::create(const MString& longName, const MString& shortName,
                                    const MObject& child1, const MObject& child2,
                                    const MObject& child3, MStatus* status) {
    RARA_INJECT_OUT("MFnNumericAttribute::create", status, MObject());
    std::shared_ptr<AttrEntity> kids[3] = {attrOf(child1), attrOf(child2), attrOf(child3)};
    bool ok = validNames(longName, shortName);
    // Because ok is tested first, kids[0] is read for the type comparison only after the first
    // pass has shown that it is not null. A child that already has a parent or is marked added is
    // refused, since adopt would overwrite its parent link.
    for (auto& k : kids)
        ok = ok && k && k->isNumericLeaf() && !k->parent && !k->added &&
             k->numericType == kids[0]->numericType;
    const MFnNumericData::Type type =
        ok ? compoundOf(kids[0]->numericType, 3) : MFnNumericData::kInvalid;
    if (type == MFnNumericData::kInvalid) {
        RARA_SET(status, MS::kInvalidParameter);
        return MObject();
    }
    auto a = newAttr(compoundApiType(type), AttrKind::Numeric, longName, shortName);
    a->numericType = type;
    a->defaultCount = 3;
    // Nothing has been changed up to this point, so a refused call leaves the children free for
    // another use. From here on the parent copies each child's default and takes a share in its
    // ownership.
    for (int i = 0; i < 3; ++i) {
        a->defaults[i] = kids[i]->defaults[0];
        adopt(*a, kids[i]);
    }
    object_ = MObject(a);
    RARA_SET(status, MS::kSuccess);
    return object_;
}

// A k3Float attribute whose children end in R, G and B instead of X, Y and Z, and which is flagged
// as a color from the start. For "tint"/"t" the children are tintR/tR, tintG/tG and tintB/tB, each
// with default 0.
MObject MFnNumericAttribute::createColor(const MString& longName, const MString& shortName,
                                         MStatus* status) {
    RARA_INJECT_OUT("MFnNumericAttribute::createColor", status, MObject());
    if (!validNames(longName, shortName)) {
        RARA_SET(status, MS::kInvalidParameter);
        return MObject();
    }
    auto a = newAttr(MFn::kAttribute3Float, AttrKind::Numeric, longName, shortName);
    a->numericType = MFnNumericData::k3Float;
    a->defaultCount = 3;
    a->usedAsColor = true;
    for (const char* c : {"R", "G", "B"})
        adopt(*a, numericLeaf(longName.str() + c, shortName.str() + c, MFnNumericData::kFloat, 0));
    object_ = MObject(a);
    RARA_SET(status, MS::kSuccess);
    return object_;
}

// The way to make a kAddr attribute, since the general create refuses that type. Only a null
// default is accepted.
MObject MFnNumericAttribute::createAddr(const MString& longName, const MString& shortName,
                                        void* defaultValue, MStatus* status) {
    RARA_INJECT_OUT("MFnNumericAttribute::createAddr", status, MObject());
    if (!validNames(longName, shortName) || defaultValue) {
        // Addresses other than null mean nothing to another process; the layer keeps none.
        RARA_SET(status, MS::kInvalidParameter);
        return MObject();
    }
    auto a = newAttr(MFn::kNumericAttribute, AttrKind::Numeric, longName, shortName);
    a->numericType = MFnNumericData::kAddr;
    a->defaultCount = 1;
    object_ = MObject(a);
    RARA_SET(status, MS::kSuccess);
    return object_;
}

MFnNumericData::Type MFnNumericAttribute::unitType(MStatus* status) const {
    AttrEntity* a = rec(object_);
    RARA_SET(status, a ? MS::kSuccess : MS::kInvalidParameter);
    // A compound answers its whole type, for example k3Float; the element type is found on its
    // children.
    return a ? a->numericType : MFnNumericData::kInvalid;
}

MObject MFnNumericAttribute::child(unsigned int index, MStatus* status) const {
    RARA_INJECT_OUT("MFnNumericAttribute::child", status, MObject());
    AttrEntity* a = rec(object_);
    // A single number has no children, so even index 0 is refused for it.
    if (!a || index >= a->children.size()) {
        RARA_SET(status, MS::kInvalidParameter);
        return MObject();
    }
    RARA_SET(status, MS::kSuccess);
    return MObject(a->children[index]);
}

// Common path of the numeric setDefault overloads. The number of values must match the attribute
// exactly: a k3Float needs three, so setDefault(0.5) on it is refused rather than spread over the
// components. The caller passes the name for RARA_INJECT, and all the overloads pass the same one.
MStatus MFnNumericAttribute::setDefaults(const char* what, int count, const double* values) {
    RARA_INJECT(what);
    AttrEntity* a = rec(object_);
    // Address attributes have no numeric default; they go through the void* overload.
    if (!a || a->numericType == MFnNumericData::kAddr) return MS::kInvalidParameter;
    const int expected = a->children.empty() ? 1 : static_cast<int>(a->children.size());
    if (count != expected) return MS::kInvalidParameter;
    for (int i = 0; i < count; ++i) {
        // The parent's copy and the component's own default are written together. getDefault reads
        // the parent's array, while a caller that goes through child sees the component's value,
        // so updating one alone would make them disagree.
        a->defaults[i] = values[i];
        if (!a->children.empty()) {
            a->children[i]->defaults[0] = values[i];
            a->children[i]->defaultCount = 1;
        }
    }
    a->defaultCount = count;
    return MS::kSuccess;
}

MStatus MFnNumericAttribute::setDefault(bool v) {
    // Defaults are stored as double whatever the attribute type, so a boolean becomes 1 or 0.
    const double d = v ? 1.0 : 0.0;
    return setDefaults("MFnNumericAttribute::setDefault", 1, &d);
}
MStatus MFnNumericAttribute::setDefault(int v) {
    const double d = v;
    return setDefaults("MFnNumericAttribute::setDefault", 1, &d);
}
MStatus MFnNumericAttribute::setDefault(float v) {
    // Widening keeps the exact value of the float and not its decimal spelling: 0.1f is stored as
    // about 0.100000001.
    const double d = v;
    return setDefaults("MFnNumericAttribute::setDefault", 1, &d);
}
MStatus MFnNumericAttribute::setDefault(double v) {
    return setDefaults("MFnNumericAttribute::setDefault", 1, &v);
}
MStatus MFnNumericAttribute::setDefault(float a, float b) {
    const double d[] = {a, b};
    return setDefaults("MFnNumericAttribute::setDefault", 2, d);
}
MStatus MFnNumericAttribute::setDefault(double a, double b) {
    const double d[] = {a, b};
    return setDefaults("MFnNumericAttribute::setDefault", 2, d);
}
MStatus MFnNumericAttribute::setDefault(float a, float b, float c) {
    const double d[] = {a, b, c};
    return setDefaults("MFnNumericAttribute::setDefault", 3, d);
}
MStatus MFnNumericAttribute::setDefault(double a, double b, double c) {
    const double d[] = {a, b, c};
    return setDefaults("MFnNumericAttribute::setDefault", 3, d);
}
MStatus MFnNumericAttribute::setDefault(double a, double b, double c, double d4) {
    const double d[] = {a, b, c, d4};
    return setDefaults("MFnNumericAttribute::setDefault", 4, d);
}
// Null is the one address accepted, and it is already the default, so success stores nothing. On
// any attribute other than kAddr the call is refused.
MStatus MFnNumericAttribute::setDefault(void* address) {
    RARA_INJECT("MFnNumericAttribute::setDefault");
    AttrEntity* a = rec(object_);
    if (!a || a->numericType != MFnNumericData::kAddr || address) return MS::kInvalidParameter;
    return MS::kSuccess;
}

// Reads a single number only. A compound is refused instead of answering its first component, and
// v is left untouched on failure.
MStatus MFnNumericAttribute::getDefault(double& v) const {
    AttrEntity* a = rec(object_);
    if (!a || !a->children.empty()) return MS::kInvalidParameter;
    v = a->defaults[0];
    return MS::kSuccess;
}

// Needs exactly three children, so a pair or a four-part compound is refused. The values come from
// the parent's array, which setDefaults keeps in step with the children.
MStatus MFnNumericAttribute::getDefault(double& x, double& y, double& z) const {
    AttrEntity* a = rec(object_);
    if (!a || a->children.size() != 3) return MS::kInvalidParameter;
    x = a->defaults[0];
    y = a->defaults[1];
    z = a->defaults[2];
    return MS::kSuccess;
}

// Limits belong to single numbers, so a compound is refused and its components must be limited one
// by one through child. Each limit is stored by itself, without comparing it to the others or to
// the default.
MStatus MFnNumericAttribute::setLimit(const char* what, int which, double v) {
    RARA_INJECT(what);
    AttrEntity* a = rec(object_);
    if (!a || !a->isNumericLeaf() || a->numericType == MFnNumericData::kAddr)
        return MS::kInvalidParameter;
    a->limits[which] = v;
    // A separate flag records that a limit exists, because every double, 0 included, is a possible
    // limit.
    a->limitSet[which] = true;
    return MS::kSuccess;
}

MStatus MFnNumericAttribute::getLimit(const char* what, int which, double& v) const {
    RARA_INJECT(what);
    AttrEntity* a = rec(object_);
    // A limit that was never set answers kFailure and leaves v alone. An empty function set gets
    // the same status here, unlike the kInvalidParameter of most other methods.
    if (!a || !a->limitSet[which]) return MS::kFailure;
    v = a->limits[which];
    return MS::kSuccess;
}

MStatus MFnNumericAttribute::setMin(double v) {
    return setLimit("MFnNumericAttribute::setMin", AttrEntity::kMin, v);
}
MStatus MFnNumericAttribute::setMax(double v) {
    return setLimit("MFnNumericAttribute::setMax", AttrEntity::kMax, v);
}
MStatus MFnNumericAttribute::setSoftMin(double v) {
    return setLimit("MFnNumericAttribute::setSoftMin", AttrEntity::kSoftMin, v);
}
MStatus MFnNumericAttribute::setSoftMax(double v) {
    return setLimit("MFnNumericAttribute::setSoftMax", AttrEntity::kSoftMax, v);
}
bool MFnNumericAttribute::hasMin() const {
    AttrEntity* a = rec(object_);
    return a && a->limitSet[AttrEntity::kMin];
}
bool MFnNumericAttribute::hasMax() const {
    AttrEntity* a = rec(object_);
    return a && a->limitSet[AttrEntity::kMax];
}
bool MFnNumericAttribute::hasSoftMin() const {
    AttrEntity* a = rec(object_);
    return a && a->limitSet[AttrEntity::kSoftMin];
}
bool MFnNumericAttribute::hasSoftMax() const {
    AttrEntity* a = rec(object_);
    return a && a->limitSet[AttrEntity::kSoftMax];
}
MStatus MFnNumericAttribute::getMin(double& v) const {
    return getLimit("MFnNumericAttribute::getMin", AttrEntity::kMin, v);
}
MStatus MFnNumericAttribute::getMax(double& v) const {
    return getLimit("MFnNumericAttribute::getMax", AttrEntity::kMax, v);
}
MStatus MFnNumericAttribute::getSoftMin(double& v) const {
    return getLimit("MFnNumericAttribute::getSoftMin", AttrEntity::kSoftMin, v);
}
MStatus MFnNumericAttribute::getSoftMax(double& v) const {
    return getLimit("MFnNumericAttribute::getSoftMax", AttrEntity::kSoftMax, v);
}

// MFnTypedAttribute

MFnTypedAttribute::MFnTypedAttribute(const MObject& object, MStatus* status) {
    RARA_SET(status, setObject(object));
}

// Only string attributes are supported. A null default is allowed and leaves the text at its
// initial value, but a non-null object that is not string data is refused.
MObject MFnTypedAttribute::create(const MString& longName, const MString& shortName,
                                  MFnData::Type dataType, const MObject& defaultValue,
                                  MStatus* status) {
    RARA_INJECT_OUT("MFnTypedAttribute::create", status, MObject());
    // The cast gives null both for a null object and for data of another sort; the check below
    // separates the two with isNull.
    auto def = std::dynamic_pointer_cast<StringDataEntity>(defaultValue.entity());
    if (!validNames(longName, shortName) || dataType != MFnData::kString ||
        (!defaultValue.isNull() && !def)) {
        RARA_SET(status, MS::kInvalidParameter);
        return MObject();
    }
    auto a = newAttr(MFn::kTypedAttribute, AttrKind::Typed, longName, shortName);
    a->dataType = dataType;
    // The text is copied, so later edits of the data object do not reach the attribute's default.
    if (def) a->defaultText = def->text;
    object_ = MObject(a);
    RARA_SET(status, MS::kSuccess);
    return object_;
}

MFnData::Type MFnTypedAttribute::attrType(MStatus* status) const {
    AttrEntity* a = rec(object_);
    RARA_SET(status, a ? MS::kSuccess : MS::kInvalidParameter);
    return a ? a->dataType : MFnData::kInvalid;
}

MStatus MFnTypedAttribute::setDefault(const MObject& data) {
    RARA_INJECT("MFnTypedAttribute::setDefault");
    AttrEntity* a = rec(object_);
    // Unlike create, a null object is refused here: there would be no text to take.
    auto def = std::dynamic_pointer_cast<StringDataEntity>(data.entity());
    if (!a || !def) return MS::kInvalidParameter;
    a->defaultText = def->text;
    return MS::kSuccess;
}

MStatus MFnTypedAttribute::getDefault(MObject& data) const {
    AttrEntity* a = rec(object_);
    if (!a) return MS::kInvalidParameter;
    // A fresh data object is made for each call, so the caller may edit the result without
    // changing the attribute.
    MFnStringData fn;
    data = fn.create(MString(a->defaultText));
    return MS::kSuccess;
}

// MFnMessageAttribute

MFnMessageAttribute::MFnMessageAttribute(const MObject& object, MStatus* status) {
    RARA_SET(status, setObject(object));
}

// A message attribute has no type or default to fill in, so the names are all that is checked.
MObject MFnMessageAttribute::create(const MString& longName, const MString& shortName,
                                    MStatus* status) {
    RARA_INJECT_OUT("MFnMessageAttribute::create", status, MObject());
    if (!validNames(longName, shortName)) {
        RARA_SET(status, MS::kInvalidParameter);
        return MObject();
    }
    object_ = MObject(newAttr(MFn::kMessageAttribute, AttrKind::Message, longName, shortName));
    RARA_SET(status, MS::kSuccess);
    return object_;
}

// MFnCompoundAttribute

MFnCompoundAttribute::MFnCompoundAttribute(const MObject& object, MStatus* status) {
    RARA_SET(status, setObject(object));
}

// Starts with no children; they are added one at a time with addChild, while this function set is
// still attached.
MObject MFnCompoundAttribute::create(const MString& longName, const MString& shortName,
                                     MStatus* status) {
    RARA_INJECT_OUT("MFnCompoundAttribute::create", status, MObject());
    if (!validNames(longName, shortName)) {
        RARA_SET(status, MS::kInvalidParameter);
        return MObject();
    }
    object_ = MObject(newAttr(MFn::kCompoundAttribute, AttrKind::Compound, longName, shortName));
    RARA_SET(status, MS::kSuccess);
    return object_;
}

// Takes a share in the ownership of a finished attribute and appends it, so children are indexed
// in the order of the calls. The child must be free: no parent and not marked added.
MStatus MFnCompoundAttribute::addChild(const MObject& child) {
    RARA_INJECT("MFnCompoundAttribute::addChild");
    AttrEntity* a = rec(object_);
    auto c = attrOf(child);
    // The test is on the kind, so a numeric compound such as k3Float cannot be extended here,
    // although it has children too.
    if (!a || a->kind != AttrKind::Compound || !c || c->parent || c->added || c.get() == a)
        return MS::kInvalidParameter;
    // A clash in either name is enough to refuse. Only the direct children are compared, so the
    // same name may occur deeper in the tree.
    for (auto& k : a->children)
        if (k->longName == c->longName || k->shortName == c->shortName)
            return MS::kInvalidParameter;
    adopt(*a, c);
    return MS::kSuccess;
}

unsigned int MFnCompoundAttribute::numChildren(MStatus* status) const {
    AttrEntity* a = rec(object_);
    RARA_SET(status, a ? MS::kSuccess : MS::kInvalidParameter);
    // Zero with a success status is an empty compound; zero with kInvalidParameter means nothing
    // was attached.
    return a ? static_cast<unsigned int>(a->children.size()) : 0;
}

MObject MFnCompoundAttribute::child(unsigned int index, MStatus* status) const {
    AttrEntity* a = rec(object_);
    if (!a || index >= a->children.size()) {
        RARA_SET(status, MS::kInvalidParameter);
        return MObject();
    }
    RARA_SET(status, MS::kSuccess);
    return MObject(a->children[index]);
}

// MFnLightDataAttribute

MFnLightDataAttribute::MFnLightDataAttribute(const MObject& object, MStatus* status) {
    RARA_SET(status, setObject(object));
}

// Groups eight existing attributes under one parent. Their order in the array becomes the child
// index, 0 for direction up to 7 for blindData, and setDefault below depends on these positions.
MObject MFnLightDataAttribute::create(const MString& longName, const MString& shortName,
                                      const MObject& direction, const MObject& intensity,
                                      const MObject& ambient, const MObject& diffuse,
                                      const MObject& specular, const MObject& shadowFraction,
                                      const MObject& preShadowIntensity, const MObject& blindData,
                                      MStatus* status) {
    RARA_INJECT_OUT("MFnLightDataAttribute::create", status, MObject());
    std::shared_ptr<AttrEntity> kids[8] = {attrOf(direction),
                                           attrOf(intensity),
                                           attrOf(ambient),
                                           attrOf(diffuse),
                                           attrOf(specular),
                                           attrOf(shadowFraction),
                                           attrOf(preShadowIntensity),
                                           attrOf(blindData)};
    bool ok = validNames(longName, shortName);
    // All children are checked before any is adopted, so a refused call changes none of them.
    for (auto& k : kids) ok = ok && k && !k->parent && !k->added;
    // Direction and intensity must have three components because setDefault writes into components
    // 0 to 2 of both without checking again.
    ok = ok && kids[0]->children.size() == 3 && kids[1]->children.size() == 3;
    if (!ok) {
        RARA_SET(status, MS::kInvalidParameter);
        return MObject();
    }
    auto a = newAttr(MFn::kLightDataAttribute, AttrKind::LightData, longName, shortName);
    for (auto& k : kids) adopt(*a, k);
    object_ = MObject(a);
    RARA_SET(status, MS::kSuccess);
    return object_;
}

MObject MFnLightDataAttribute::child(unsigned int index, MStatus* status) const {
    AttrEntity* a = rec(object_);
    if (!a || index >= a->children.size()) {
        RARA_SET(status, MS::kInvalidParameter);
        return MObject();
    }
    RARA_SET(status, MS::kSuccess);
    return MObject(a->children[index]);
}

// Sets the defaults of all children but the last in one call. The blind data argument must be
// null, and child 7 is not written.
MStatus MFnLightDataAttribute::setDefault(float dirX, float dirY, float dirZ, float intR,
                                          float intG, float intB, bool ambient, bool diffuse,
                                          bool specular, float shadowFraction,
                                          float preShadowIntensity, void* blindData) {
    RARA_INJECT("MFnLightDataAttribute::setDefault");
    AttrEntity* a = rec(object_);
    if (!a || a->children.size() != 8 || blindData) return MS::kInvalidParameter;
    const double dir[] = {dirX, dirY, dirZ}, in[] = {intR, intG, intB};
    for (int i = 0; i < 3; ++i) {
        // As in setDefaults, the compound's array and the component's own default are written
        // together so that both ways of reading agree.
        a->children[0]->defaults[i] = a->children[0]->children[i]->defaults[0] = dir[i];
        a->children[1]->defaults[i] = a->children[1]->children[i]->defaults[0] = in[i];
    }
    const double singles[] = {ambient ? 1.0 : 0.0, diffuse ? 1.0 : 0.0, specular ? 1.0 : 0.0,
                              shadowFraction, preShadowIntensity};
    // The five single values follow the two compounds, hence the offset of 2: ambient goes to
    // child 2, and shadowFraction, with i = 3, to child 5.
    for (int i = 0; i < 5; ++i) a->children[2 + i]->defaults[0] = singles[i];
    return MS::kSuccess;
}

// MFnNumericData

MFnNumericData::MFnNumericData(const MObject& object, MStatus* status) {
    RARA_SET(status, setObject(object));
}

MObject MFnNumericData::create(Type type, MStatus* status) {
    RARA_INJECT_OUT("MFnNumericData::create", status, MObject());
    // kInvalid and kLast only mark the ends of the enum, so both are excluded, and an address
    // cannot be held as data. Single types such as kFloat are accepted as well as compounds.
    if (type <= kInvalid || type >= kLast || type == kAddr) {
        RARA_SET(status, MS::kInvalidParameter);
        return MObject();
    }
    object_ = MObject(std::make_shared<NumericDataEntity>(type));
    RARA_SET(status, MS::kSuccess);
    return object_;
}

MFnNumericData::Type MFnNumericData::numericType(MStatus* status) const {
    // The cast fails for a null object and for string data alike, and both answer kInvalid.
    auto d = std::dynamic_pointer_cast<NumericDataEntity>(object_.entity());
    RARA_SET(status, d ? MS::kSuccess : MS::kInvalidParameter);
    return d ? d->numericType : kInvalid;
}

// Shared by the pair and triple getData overloads: n selects which of the two types the data must
// have. There is no conversion between types, so reading floats from k2Double data is refused even
// though the values are held as double. On failure out is not written.
template <typename T>
MStatus MFnNumericData::get(const char* what, Type t2, Type t3, int n, T* out) const {
    RARA_INJECT(what);
    auto d = std::dynamic_pointer_cast<NumericDataEntity>(object_.entity());
    if (!d || d->numericType != (n == 2 ? t2 : t3)) return MS::kInvalidParameter;
    for (int i = 0; i < n; ++i) out[i] = static_cast<T>(d->values[i]);
    return MS::kSuccess;
}

// The writing counterpart of get, with the same exact type check. The data object is changed in
// place, so every holder of it sees the new values.
template <typename T>
MStatus MFnNumericData::set(const char* what, Type t2, Type t3, int n, const T* in) {
    RARA_INJECT(what);
    auto d = std::dynamic_pointer_cast<NumericDataEntity>(object_.entity());
    if (!d || d->numericType != (n == 2 ? t2 : t3)) return MS::kInvalidParameter;
    for (int i = 0; i < n; ++i) d->values[i] = static_cast<double>(in[i]);
    return MS::kSuccess;
}

// Written out by hand because get knows only pairs and triples, and k4Double is the one four-part
// type.
MStatus MFnNumericData::getData(double& a, double& b, double& c, double& d) const {
    RARA_INJECT("MFnNumericData::getData");
    auto data = std::dynamic_pointer_cast<NumericDataEntity>(object_.entity());
    if (!data || data->numericType != k4Double) return MS::kInvalidParameter;
    a = data->values[0], b = data->values[1], c = data->values[2], d = data->values[3];
    return MS::kSuccess;
}

MStatus MFnNumericData::setData(double a, double b, double c, double d) {
    RARA_INJECT("MFnNumericData::setData");
    auto data = std::dynamic_pointer_cast<NumericDataEntity>(object_.entity());
    if (!data || data->numericType != k4Double) return MS::kInvalidParameter;
    data->values[0] = a, data->values[1] = b, data->values[2] = c, data->values[3] = d;
    return MS::kSuccess;
}

// Generates the pair and triple getData and setData for one element type. The getters read into a
// local array and assign the caller's references only on success, so a failed call leaves the
// arguments as they were.
#define RARA_NUMERIC_DATA(T, T2, T3)                              \
    MStatus MFnNumericData::getData(T& a, T& b) const {           \
        T v[2] = {};                                              \
        MStatus s = get("MFnNumericData::getData", T2, T3, 2, v); \
        if (s) a = v[0], b = v[1];                                \
        return s;                                                 \
    }                                                             \
    MStatus MFnNumericData::getData(T& a, T& b, T& c) const {     \
        T v[3] = {};                                              \
        MStatus s = get("MFnNumericData::getData", T2, T3, 3, v); \
        if (s) a = v[0], b = v[1], c = v[2];                      \
        return s;                                                 \
    }                                                             \
    MStatus MFnNumericData::setData(T a, T b) {                   \
        const T v[] = {a, b};                                     \
        return set("MFnNumericData::setData", T2, T3, 2, v);      \
    }                                                             \
    MStatus MFnNumericData::setData(T a, T b, T c) {              \
        const T v[] = {a, b, c};                                  \
        return set("MFnNumericData::setData", T2, T3, 3, v);      \
    }

// Each line ties a C++ type to its pair and triple data types; the overload the caller picks by
// argument type therefore decides which data is accepted.
RARA_NUMERIC_DATA(short, k2Short, k3Short)
RARA_NUMERIC_DATA(int, k2Int, k3Int)
RARA_NUMERIC_DATA(float, k2Float, k3Float)
RARA_NUMERIC_DATA(double, k2Double, k3Double)
#undef RARA_NUMERIC_DATA

// MFnStringData

MFnStringData::MFnStringData(const MObject& object, MStatus* status) {
    RARA_SET(status, setObject(object));
}

// Each call makes a new data object and moves this function set to it; an object created earlier
// keeps its own text.
MObject MFnStringData::create(const MString& text, MStatus* status) {
    RARA_INJECT_OUT("MFnStringData::create", status, MObject());
    auto d = std::make_shared<StringDataEntity>();
    d->text = text.str();
    object_ = MObject(d);
    RARA_SET(status, MS::kSuccess);
    return object_;
}

MString MFnStringData::string(MStatus* status) const {
    auto d = std::dynamic_pointer_cast<StringDataEntity>(object_.entity());
    RARA_SET(status, d ? MS::kSuccess : MS::kInvalidParameter);
    // Empty text and missing string data both give an empty string, so check the status where the
    // difference matters.
    return d ? MString(d->text) : MString();
}

// Edits the attached data in place, which shows through every MObject that refers to it. Attribute
// defaults taken from it earlier do not change, because they hold a copy.
MStatus MFnStringData::set(const MString& text) {
    RARA_INJECT("MFnStringData::set");
    auto d = std::dynamic_pointer_cast<StringDataEntity>(object_.entity());
    if (!d) return MS::kInvalidParameter;
    d->text = text.str();
    return MS::kSuccess;
}
