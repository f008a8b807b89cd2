#pragma once

#include <cstdint>

#include "hl/refcounted.h"
#include "hl/string.h"
#include "hl/string_vector.h"
#include "korvel_sdk/interfaces/i_attr.h"
#include "korvel_sdk/interfaces/i_input_container.h"
#include "korvel_sdk/value_types.h"

namespace hl::korvel_sdk {
struct EvalCtx;
}

namespace hl::korvel_sdk::interfaces {

class INode;
class IOutput;

/// A node input: a typed value, an optional definition and, for objects and arrays, children.
class HL_API IInput : public hl::IRefCounted {
public:
    /// Content hash; 0 for meta inputs, names starting with "_" and names in the ignore list.
    virtual uint64_t hash(hl::StringVector ignore) const = 0;
    /// The input of that name and type in this input's metadata area, created when missing.
    virtual IInput* meta(hl::String name, AttrType type) = 0;
    virtual bool isMeta() const = 0;
    virtual IInput* parent() const = 0;

    virtual AttrType arrayType() const = 0;
    virtual hl::DataType bufferType() const = 0;
    virtual IInput* appendElement() = 0;
    virtual bool containsElement(IInput* element) const = 0;

    // Connections: at most one output feeds an input.
    /// Whether connect would succeed; writes no message.
    virtual bool canConnect(IOutput* output) const = 0;
    /// Connects to the output (null disconnects), moving the input from any other output.
    virtual bool connect(IOutput* output) = 0;
    virtual void disconnect() = 0;
    virtual bool connected() const = 0;
    virtual IOutput* output() const = 0;
    virtual bool canDisableOutput() const = 0;
    /// Whether a connection is kept aside by disableOutput(true).
    virtual bool outputDisabled() const = 0;
    /// Keeps the connection aside (true) or brings it back (false).
    virtual bool disableOutput(bool disable) = 0;
    virtual IOutput* disabledOutput() const = 0;
    virtual bool isDisabledOutputMeta() const = 0;
    /// For the meta input that keeps a connection: the input it belongs to.
    virtual IInput* disabledInput() const = 0;

    // Typed reads of the input's own value by the value reading rules.
#define HL_KORVEL_INPUT_AS(Name, T) \
    virtual bool as##Name(T& out, bool evaluate, EvalCtx* ctx) const = 0;
    HL_KORVEL_VALUE_TYPES(HL_KORVEL_INPUT_AS)
#undef HL_KORVEL_INPUT_AS

    virtual bool set(IInput* other) = 0;
    virtual bool setBool(bool value) = 0;
    virtual bool setInt(int64_t value) = 0;
    virtual bool setUInt(uint64_t value) = 0;
    virtual bool setReal(double value) = 0;
    virtual bool setVec2(Vec2 value) = 0;
    virtual bool setVec3(Vec3 value) = 0;
    virtual bool setVec4(Vec4 value) = 0;
    virtual bool setPos2(Pos2 value) = 0;
    virtual bool setPos3(Pos3 value) = 0;
    virtual bool setQuat(Quat value) = 0;
    virtual bool setRgba(Rgba value) = 0;
    virtual bool setMat3(Mat3 value) = 0;
    virtual bool setMat4(Mat4 value) = 0;
    virtual bool setString(hl::String value) = 0;
    virtual bool setNode(INode* node) = 0;
    virtual bool setBuffer(hl::BufRef buffer) = 0;
    /// Text into a String input; null and empty store an empty text.
    virtual bool set(const char* text) = 0;

    /// The value as scene text.
    virtual hl::String valueToString() const = 0;
    /// The definition's default, read as the input's type, as scene text.
    virtual hl::String defaultToString() const = 0;

    virtual bool isArray(AttrType elementType) const = 0;
    virtual bool isArrayElement(AttrType elementType) const = 0;
    virtual bool isObject() const = 0;
    virtual bool isObjectArray() const = 0;

    // Definition look-ups: the input's own definition, else its array's.
#define HL_KORVEL_INPUT_DEF(Name, T)                      \
    virtual bool defaultValue(T& out) const = 0;          \
    virtual bool minValue(T& out) const = 0;              \
    virtual bool maxValue(T& out) const = 0;              \
    virtual bool softMinValue(T& out) const = 0;          \
    virtual bool softMaxValue(T& out) const = 0;          \
    virtual bool setDefaultValue(T value) = 0;            \
    virtual bool setMinValue(T value) = 0;                \
    virtual bool setMaxValue(T value) = 0;                \
    virtual bool setSoftMinValue(T value) = 0;            \
    virtual bool setSoftMaxValue(T value) = 0;
    HL_KORVEL_VALUE_TYPES(HL_KORVEL_INPUT_DEF)
#undef HL_KORVEL_INPUT_DEF
};

}  // namespace hl::korvel_sdk::interfaces
