#pragma once

#include <memory>
#include <string>

#include "rara/MPlug.h"
#include "rara/MValues.h"

namespace rara_host::detail {
struct HandleData;
}

/// Two floats, as Rara's two-component numeric values hold them.
typedef float float2[2];

/// A value of a plug: either bound to a node's data (from a data block) or a detached copy
/// (from MPlug::asMDataHandle).
class RARA_API MDataHandle {
public:
    MDataHandle() = default;
    bool isNull() const { return !plug_.leaf(); }
    bool asBool() const;
    char asChar() const;
    short asShort() const;
    int asInt() const;
    int64_t asInt64() const;
    float asFloat() const;
    double asDouble() const;
    MFloatVector asFloatVector() const;
    /// The first two components; the array lives in the handle and follows no later write.
    float2& asFloat2() const;
    MString asString() const;
    void* asAddr() const;

    void setBool(bool v);
    void setChar(char v);
    void setShort(short v);
    void setInt(int v);
    void setInt64(int64_t v);
    void setFloat(float v);
    void setDouble(double v);
    void set2Float(float a, float b);
    void set3Float(float a, float b, float c);
    void set(const MFloatVector& v) { set3Float(v.x, v.y, v.z); }
    void setString(const MString& v);
    /// The handle of a child attribute of a compound.
    MDataHandle child(const MObject& attribute) const;
    /// Marks the plug clean (bound handles only).
    void setClean();

    // Layer internals.
    MDataHandle(const MPlug& plug, bool detached);
    const MPlug& plug() const { return plug_; }
    bool detached() const { return detached_; }
    double component(int i) const;
    std::string text() const;

private:
    void write(int count, const double* values);
    MPlug plug_;
    bool detached_ = false;
    mutable float2 pair_ = {0.0f, 0.0f};
    std::shared_ptr<rara_host::detail::HandleData> copy_;
};

/// Walks the elements of an array plug.
class RARA_API MArrayDataHandle {
public:
    MArrayDataHandle() = default;
    unsigned int elementCount(MStatus* status = nullptr) const;
    MStatus next();
    MStatus jumpToElement(unsigned int logicalIndex);
    unsigned int elementIndex(MStatus* status = nullptr) const;
    /// The current element's handle.
    MDataHandle inputValue(MStatus* status = nullptr) const;
    MDataHandle outputValue(MStatus* status = nullptr) const { return inputValue(status); }

    // Layer internals.
    explicit MArrayDataHandle(const MPlug& arrayPlug) : plug_(arrayPlug) {}

private:
    MPlug plug_;
    unsigned int position_ = 0;
};

/// A node's data during compute.
class RARA_API MDataBlock {
public:
    /// The evaluated value of an input (its upstream value when connected).
    MDataHandle inputValue(const MObject& attribute, MStatus* status = nullptr);
    MDataHandle inputValue(const MPlug& plug, MStatus* status = nullptr);
    MDataHandle outputValue(const MObject& attribute, MStatus* status = nullptr);
    MDataHandle outputValue(const MPlug& plug, MStatus* status = nullptr);
    MArrayDataHandle inputArrayValue(const MObject& attribute, MStatus* status = nullptr);
    MArrayDataHandle outputArrayValue(const MObject& attribute, MStatus* status = nullptr);
    MStatus setClean(const MPlug& plug);
    MStatus setClean(const MObject& attribute);

    // Layer internals.
    explicit MDataBlock(std::shared_ptr<rara_host::detail::NodeEntity> node)
        : node_(std::move(node)) {}

private:
    std::shared_ptr<rara_host::detail::NodeEntity> node_;
};
