/*
 * Reads and writes attribute values through handles that wrap a plug. MDataBlock checks that a
 * plug belongs to its node and hands out a handle on it; MArrayDataHandle steps through the
 * existing elements of an array plug and yields a handle for the current one. Numbers pass through
 * component() and write() as doubles, and the typed getters and setters only convert around those
 * two. A live handle goes to the plug on each access, while a detached one works on a private copy
 * taken when it was built.
 */
#include "host_state.h"
#include "rara/MDataBlock.h"

using namespace rara_host::detail;

namespace rara_host::detail {
// Holds what a detached handle read: up to four numbers or a string. Attributes that are neither
// Typed nor Numeric leave both at their defaults.
struct HandleData {
    double values[4] = {0, 0, 0, 0};
    std::string text;
};
}  // namespace rara_host::detail

// MDataHandle

MDataHandle::MDataHandle(const MPlug& plug, bool detached) : plug_(plug), detached_(detached) {
    // Live handles and handles on a null plug get no copy_, so the methods below must test leaf()
    // before they use it.
    if (!detached || !plug.leaf()) return;
    copy_ = std::make_shared<HandleData>();
    AttrEntity* a = plug.leaf();
    if (a->kind == AttrKind::Typed) {
        readText(plug, copy_->text);
    } else if (a->isNumericLeaf()) {
        readNumber(plug, copy_->values[0]);
    } else if (a->kind == AttrKind::Numeric) {
        // One slot per child, at most four; with three children values[3] stays 0.
        for (unsigned i = 0; i < a->children.size() && i < 4; ++i)
            readNumber(plug.child(i), copy_->values[i]);
    }
}

double MDataHandle::component(int i) const {
    // The upper bound matches the four slots of HandleData. An index out of range reads as 0 and
    // reports no error.
    if (!plug_.leaf() || i < 0 || i > 3) return 0;
    if (detached_) return copy_->values[i];
    double v = 0;
    AttrEntity* a = plug_.leaf();
    if (a->isNumericLeaf()) {
        // A plain number has only component 0, so asFloatVector() on a scalar 5 gives (5, 0, 0).
        if (i == 0) readNumber(plug_, v);
    } else if (static_cast<size_t>(i) < a->children.size()) {
        readNumber(plug_.child(static_cast<unsigned>(i)), v);
    }
    return v;
}

std::string MDataHandle::text() const {
    if (!plug_.leaf()) return std::string();
    if (detached_) return copy_->text;
    std::string t;
    readText(plug_, t);
    return t;
}

// Common end of the numeric setters. Anything but a Numeric attribute is silently left alone, so a
// caller gets no sign that the value was dropped.
void MDataHandle::write(int count, const double* values) {
    AttrEntity* a = plug_.leaf();
    if (!a || a->kind != AttrKind::Numeric) return;
    if (detached_) {
        for (int i = 0; i < count && i < 4; ++i) copy_->values[i] = values[i];
        return;
    }
    // A scalar takes values[0] whatever the count is, so values must hold at least one number.
    if (a->isNumericLeaf()) {
        storeNumber(plug_, values[0]);
        return;
    }
    // The shorter of count and the child list decides: set2Float on a three-child attribute leaves
    // the third child as it was, and surplus values are ignored.
    for (int i = 0; i < count && static_cast<size_t>(i) < a->children.size(); ++i)
        storeNumber(plug_.child(static_cast<unsigned>(i)), values[i]);
}

bool MDataHandle::asBool() const { return component(0) != 0; }
char MDataHandle::asChar() const { return static_cast<char>(component(0)); }
short MDataHandle::asShort() const { return static_cast<short>(component(0)); }
// The cast drops the fraction towards zero: 2.9 gives 2 and -2.9 gives -2.
int MDataHandle::asInt() const { return static_cast<int>(component(0)); }
int64_t MDataHandle::asInt64() const { return static_cast<int64_t>(component(0)); }
// The result refers to pair_ inside this handle, so it lasts no longer than the handle, and the
// next call on the same handle overwrites it.
float2& MDataHandle::asFloat2() const {
    pair_[0] = static_cast<float>(component(0));
    pair_[1] = static_cast<float>(component(1));
    return pair_;
}
float MDataHandle::asFloat() const { return static_cast<float>(component(0)); }
double MDataHandle::asDouble() const { return component(0); }
MString MDataHandle::asString() const { return MString(text()); }
void* MDataHandle::asAddr() const { return nullptr; }

MFloatVector MDataHandle::asFloatVector() const {
    return MFloatVector(static_cast<float>(component(0)), static_cast<float>(component(1)),
                        static_cast<float>(component(2)));
}

void MDataHandle::setBool(bool v) {
    const double d = v ? 1 : 0;
    write(1, &d);
}
void MDataHandle::setChar(char v) {
    const double d = v;
    write(1, &d);
}
void MDataHandle::setShort(short v) {
    const double d = v;
    write(1, &d);
}
void MDataHandle::setInt(int v) {
    const double d = v;
    write(1, &d);
}
void MDataHandle::setInt64(int64_t v) {
    // A double is exact for whole numbers only up to 2^53, so 9007199254740993 is passed on as
    // 9007199254740992.
    const double d = static_cast<double>(v);
    write(1, &d);
}
void MDataHandle::setFloat(float v) {
    const double d = v;
    write(1, &d);
}
void MDataHandle::setDouble(double v) { write(1, &v); }

void MDataHandle::set2Float(float a, float b) {
    const double d[] = {a, b};
    write(2, d);
}

void MDataHandle::set3Float(float a, float b, float c) {
    const double d[] = {a, b, c};
    write(3, d);
}

void MDataHandle::setString(const MString& v) {
    // Text goes only into Typed attributes, the counterpart of the Numeric test in write().
    if (!plug_.leaf() || plug_.leaf()->kind != AttrKind::Typed) return;
    if (detached_)
        copy_->text = v.str();
    else
        storeText(plug_, v.str());
}

// A child of a detached handle is detached too, but it takes its own copy from the plug; values
// written to this handle's copy do not show up in it.
MDataHandle MDataHandle::child(const MObject& attribute) const {
    MPlug c = plug_.child(attribute);
    if (c.isNull()) return MDataHandle();
    return MDataHandle(c, detached_);
}

// Detached handles never touch the plug's dirty state.
void MDataHandle::setClean() {
    if (!detached_ && plug_.leaf()) cleanPlug(plug_);
}

// MArrayDataHandle

unsigned int MArrayDataHandle::elementCount(MStatus* status) const {
    // The status tells whether the plug is an array at all; an array without elements succeeds
    // with a count of 0.
    RARA_SET(status, plug_.isArray() ? MS::kSuccess : MS::kInvalidParameter);
    return static_cast<unsigned int>(elementIndices(plug_).size());
}

// Moves by position in the list of existing elements, not by logical index. The list is fetched
// anew on each call, so position_ is checked against the elements present now.
MStatus MArrayDataHandle::next() {
    RARA_INJECT("MArrayDataHandle::next");
    if (position_ + 1 >= elementIndices(plug_).size()) {
        // Stepping off the last element parks position_ one past the end, so that elementIndex()
        // and inputValue() fail from then on. With three elements and position_ 2, the test 3 >= 3
        // sets it to 3.
        position_ = static_cast<unsigned int>(elementIndices(plug_).size());
        return MS::kFailure;
    }
    ++position_;
    return MS::kSuccess;
}

// Translates a logical index into a position: with elements 0, 4 and 7, jumping to 4 sets
// position_ to 1. A missing index leaves position_ unchanged.
MStatus MArrayDataHandle::jumpToElement(unsigned int logicalIndex) {
    const std::vector<int> indices = elementIndices(plug_);
    for (unsigned i = 0; i < indices.size(); ++i)
        if (indices[i] == static_cast<int>(logicalIndex)) {
            position_ = i;
            return MS::kSuccess;
        }
    return MS::kInvalidParameter;
}

unsigned int MArrayDataHandle::elementIndex(MStatus* status) const {
    const std::vector<int> indices = elementIndices(plug_);
    if (position_ >= indices.size()) {
        RARA_SET(status, MS::kFailure);
        // Zero is also a valid logical index, so only the status tells the two apart.
        return 0;
    }
    RARA_SET(status, MS::kSuccess);
    return static_cast<unsigned int>(indices[position_]);
}

MDataHandle MArrayDataHandle::inputValue(MStatus* status) const {
    RARA_INJECT_OUT("MArrayDataHandle::inputValue", status, MDataHandle());
    const std::vector<int> indices = elementIndices(plug_);
    if (position_ >= indices.size()) {
        RARA_SET(status, MS::kInvalidParameter);
        return MDataHandle();
    }
    RARA_SET(status, MS::kSuccess);
    // The handle is live, so writing to it changes the element itself.
    return MDataHandle(plug_.elementByLogicalIndex(static_cast<unsigned int>(indices[position_])),
                       false);
}

// MDataBlock

namespace {
// Yields a null plug when the node or attribute is missing or the attribute is not on this node;
// callers turn that into kInvalidParameter.
MPlug plugOf(const std::shared_ptr<NodeEntity>& node, const MObject& attribute) {
    auto a = attrOf(attribute);
    if (!node || !a || !nodeHasAttribute(*node, a.get())) return MPlug();
    return MPlug(node, pathTo(a.get()));
}
}  // namespace

MDataHandle MDataBlock::inputValue(const MObject& attribute, MStatus* status) {
    return inputValue(plugOf(node_, attribute), status);
}

MDataHandle MDataBlock::inputValue(const MPlug& plug, MStatus* status) {
    RARA_INJECT_OUT("MDataBlock::inputValue", status, MDataHandle());
    // A plug of another node is refused even if its attribute belongs to the same node type.
    if (plug.isNull() || plug.nodeEntity() != node_) {
        RARA_SET(status, MS::kInvalidParameter);
        return MDataHandle();
    }
    RARA_SET(status, MS::kSuccess);
    return MDataHandle(plug, false);
}

MDataHandle MDataBlock::outputValue(const MObject& attribute, MStatus* status) {
    return outputValue(plugOf(node_, attribute), status);
}

// Same checks and same live handle as inputValue(); only the name given to the injection macro
// differs.
MDataHandle MDataBlock::outputValue(const MPlug& plug, MStatus* status) {
    RARA_INJECT_OUT("MDataBlock::outputValue", status, MDataHandle());
    if (plug.isNull() || plug.nodeEntity() != node_) {
        RARA_SET(status, MS::kInvalidParameter);
        return MDataHandle();
    }
    RARA_SET(status, MS::kSuccess);
    return MDataHandle(plug, false);
}

MArrayDataHandle MDataBlock::inputArrayValue(const MObject& attribute, MStatus* status) {
    RARA_INJECT_OUT("MDataBlock::inputArrayValue", status, MArrayDataHandle());
    MPlug plug = plugOf(node_, attribute);
    if (!plug.isArray()) {
        RARA_SET(status, MS::kInvalidParameter);
        return MArrayDataHandle();
    }
    RARA_SET(status, MS::kSuccess);
    return MArrayDataHandle(plug);
}

MArrayDataHandle MDataBlock::outputArrayValue(const MObject& attribute, MStatus* status) {
    // Injection here goes by the name of inputArrayValue, since the whole call is forwarded.
    return inputArrayValue(attribute, status);
}

MStatus MDataBlock::setClean(const MPlug& plug) {
    RARA_INJECT("MDataBlock::setClean");
    if (plug.isNull() || plug.nodeEntity() != node_) return MS::kInvalidParameter;
    cleanPlug(plug);
    return MS::kSuccess;
}

MStatus MDataBlock::setClean(const MObject& attribute) {
    return setClean(plugOf(node_, attribute));
}
