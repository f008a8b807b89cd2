/*
 * Gives client code typed access to one node input through a counted handle, so copying an Input
 * shares the same underlying object. Values go out through the named readers and come in through
 * the named setters. The overloaded `set` and the assignment operators are thin layers that pick a
 * setter by argument type, so a change to a setter reaches all three ways of writing. Assigning
 * another Input or a raw interface pointer is different: it makes this handle refer to another
 * object and writes no value.
 */
#pragma once

#include <cstdint>

#include "hl/bufref.h"
#include "hl/export.h"
#include "hl/string.h"
#include "hl/string_vector.h"
#include "korvel_sdk/attr_type.h"
#include "korvel_sdk/handle.h"
#include "korvel_sdk/handle_vectors.h"
#include "korvel_sdk/interfaces/i_input.h"
#include "korvel_sdk/value_types.h"

namespace hl::korvel_sdk {

// Bare names suffice here because these types appear only as pointers, references, or parameter
// and return types of functions that are declared without a body. Code that calls a function
// passing a Node, Output or EnumItem by value must include that class's own header.
struct EvalCtx;
class EnumItem;
class Node;
class Output;

/// One node input. A null handle answers the empty value of each result type and calls nothing;
/// `index` also logs. Readers answer the neutral value when the value cannot be read as the type.
class HL_API Input : public hl::RefersTo<interfaces::IInput> {
public:
    // Has to be spelled out: the macro below declares other constructors, which stops the language
    // from supplying a default one. It leaves the handle null.
    Input() = default;
    // Includes an assignment from a raw interface pointer, which stands beside the value
    // assignments further down. `input = nullptr` fits both that one and the `const char*` one and
    // is ambiguous; assign `Input()` to empty a handle.
    HL_KORVEL_HANDLE_BASICS(Input, interfaces::IInput)

    /// Number of live input objects.
    static int64_t instanceCount();

    // ---- Identity and structure ----
    hl::String name() const;
    hl::String path() const;
    AttrType type() const;
    hl::String typeString() const;
    hl::String desc() const;
    hl::String valueToString() const;
    hl::String defaultToString() const;
    Node node() const;
    Input parent() const;
    uint64_t index() const;
    uint64_t hash(hl::StringVector ignore = hl::StringVector()) const;
    bool isMeta() const;
    Input meta(hl::String name, AttrType type);

    // ---- Type tests ----
    bool isBool() const;
    bool isInt() const;
    bool isUInt() const;
    bool isReal() const;
    bool isVec2() const;
    bool isVec3() const;
    bool isVec4() const;
    bool isPos2() const;
    bool isPos3() const;
    bool isQuat() const;
    bool isRgba() const;
    bool isMat3() const;
    bool isMat4() const;
    bool isString() const;
    bool isNode() const;
    bool isBuffer(hl::DataType type = hl::DataType::Null) const;
    bool isArray(AttrType elementType = AttrType::Null) const;
    bool isArrayElement(AttrType elementType = AttrType::Null) const;
    bool isObject() const;
    bool isObjectArray() const;
    bool isEnum() const;
    AttrType arrayType() const;
    hl::DataType bufferType() const;

    // ---- Reading ----
    bool asBool(bool evaluate = true, EvalCtx* ctx = nullptr) const;
    // The result carries no error sign, so a neutral answer looks just like a stored value; use
    // the type tests first where the difference matters. When passing a context, always write
    // `evaluate` too: in `asInt(&ctx)` the pointer would convert to the bool, and the context
    // would be dropped.
    int64_t asInt(bool evaluate = true, EvalCtx* ctx = nullptr) const;
    uint64_t asUInt(bool evaluate = true, EvalCtx* ctx = nullptr) const;
    double asReal(bool evaluate = true, EvalCtx* ctx = nullptr) const;
    Vec2 asVec2(bool evaluate = true, EvalCtx* ctx = nullptr) const;
    Vec3 asVec3(bool evaluate = true, EvalCtx* ctx = nullptr) const;
    Vec4 asVec4(bool evaluate = true, EvalCtx* ctx = nullptr) const;
    Pos2 asPos2(bool evaluate = true, EvalCtx* ctx = nullptr) const;
    Pos3 asPos3(bool evaluate = true, EvalCtx* ctx = nullptr) const;
    /// (0, 0, 0, 1) when unreadable.
    Quat asQuat(bool evaluate = true, EvalCtx* ctx = nullptr) const;
    /// (0, 0, 0, 1) when unreadable.
    Rgba asRgba(bool evaluate = true, EvalCtx* ctx = nullptr) const;
    /// The identity when unreadable.
    Mat3 asMat3(bool evaluate = true, EvalCtx* ctx = nullptr) const;
    Mat4 asMat4(bool evaluate = true, EvalCtx* ctx = nullptr) const;
    hl::String asString(bool evaluate = true, EvalCtx* ctx = nullptr) const;
    Node asNode(bool evaluate = true, EvalCtx* ctx = nullptr) const;
    hl::BufRef asBuffer(bool evaluate = true, EvalCtx* ctx = nullptr) const;

    // ---- Writing (each an ordinary, undoable edit) ----
    bool setBool(bool value);
    // The name fixes the type here, so a plain int is accepted: `setInt(5)` compiles where
    // `set(5)` does not.
    bool setInt(int64_t value);
    bool setUInt(uint64_t value);
    bool setReal(double value);
    bool setVec2(Vec2 value);
    bool setVec3(Vec3 value);
    bool setVec4(Vec4 value);
    bool setPos2(Pos2 value);
    bool setPos3(Pos3 value);
    bool setQuat(Quat value);
    bool setRgba(Rgba value);
    bool setMat3(Mat3 value);
    bool setMat4(Mat4 value);
    bool setNode(Node node);
    bool setBuffer(hl::BufRef buffer);
    /// Converted for inputs of other types; enumerations check the value.
    bool setString(hl::String text);
    bool setString(const char* text);

    bool set(bool value) { return setBool(value); }
    // Overloads need the exact 64-bit type. A plain int converts equally well to bool, int64_t,
    // uint64_t and double, so `set(5)` is ambiguous and `set(int64_t(5))` is the way to write it.
    // A float is fine, since promotion to double wins.
    bool set(int64_t value) { return setInt(value); }
    bool set(uint64_t value) { return setUInt(value); }
    bool set(double value) { return setReal(value); }
    // Must stay: without it a string literal would choose the bool overload, because the built-in
    // pointer-to-bool conversion ranks above a conversion to the string class.
    bool set(const char* text) { return setString(text); }
    bool set(hl::String text) { return setString(text); }
    bool set(Vec2 value) { return setVec2(value); }
    bool set(Vec3 value) { return setVec3(value); }
    bool set(Vec4 value) { return setVec4(value); }
    bool set(Pos2 value) { return setPos2(value); }
    bool set(Pos3 value) { return setPos3(value); }
    bool set(Quat value) { return setQuat(value); }
    bool set(Rgba value) { return setRgba(value); }
    bool set(Mat3 value) { return setMat3(value); }
    bool set(Mat4 value) { return setMat4(value); }
    // Has no inline body, unlike its neighbours, because handing the node on to `setNode` by value
    // needs the complete Node type.
    bool set(const Node& node);
    bool set(hl::BufRef buffer) { return setBuffer(buffer); }
    /// Assigns the other input's value.
    bool set(const Input& other);

    // Value assignment; `Input = Input` stays the handle copy.
    Input& operator=(bool value) { return assigned(setBool(value)); }
    Input& operator=(int64_t value) { return assigned(setInt(value)); }
    Input& operator=(uint64_t value) { return assigned(setUInt(value)); }
    Input& operator=(double value) { return assigned(setReal(value)); }
    // Keeps literals away from the bool assignment, for the same reason as the matching `set`
    // overload.
    Input& operator=(const char* text) { return assigned(setString(text)); }
    Input& operator=(const hl::String& text) { return assigned(setString(text)); }
    Input& operator=(Vec2 value) { return assigned(setVec2(value)); }
    Input& operator=(Vec3 value) { return assigned(setVec3(value)); }
    Input& operator=(Vec4 value) { return assigned(setVec4(value)); }
    Input& operator=(Pos2 value) { return assigned(setPos2(value)); }
    Input& operator=(Pos3 value) { return assigned(setPos3(value)); }
    Input& operator=(Quat value) { return assigned(setQuat(value)); }
    Input& operator=(Rgba value) { return assigned(setRgba(value)); }
    Input& operator=(Mat3 value) { return assigned(setMat3(value)); }
    Input& operator=(Mat4 value) { return assigned(setMat4(value)); }
    // Goes through `set`, which takes a reference, since copying a Node is not possible while the
    // type is incomplete.
    Input& operator=(const Node& node) { return assigned(set(node)); }
    Input& operator=(hl::BufRef buffer) { return assigned(setBuffer(buffer)); }

    // ---- Connections ----
    bool connect(const Output& output);
    bool canConnect(const Output& output) const;
    void disconnect();
    bool connected() const;
    Output output() const;
    bool canDisableOutput() const;
    bool outputDisabled() const;
    bool disableOutput(bool disable);
    Output disabledOutput() const;
    bool isDisabledOutputMeta() const;
    Input disabledInput() const;
    // Drops the result of `connect` so that the expression can yield the input; call `connect`
    // directly to learn whether it worked.
    Input& operator|=(const Output& output) {
        connect(output);
        return *this;
    }

    // ---- Accepted node types ----
    bool accepts(const Node& node) const;
    bool accepts(hl::String typeName) const;
    hl::StringVector accepted() const;
    bool setAccepted(hl::StringVector names);

    // ---- Child inputs of objects and arrays ----
    Input input(hl::String name) const;
    Input input(const char* name) const;
    // A literal zero is also a null pointer constant, so `input(0)` is ambiguous with the `const
    // char*` overload, while `input(1)` is not. Write `input(uint64_t(0))` for the first child.
    Input input(uint64_t index) const;
    uint64_t inputCount() const;
    // Each element holds its own reference to its child input. Copies of the returned list share
    // one storage, so take `dup()` before changing one of them separately.
    InputVector inputs() const;
    bool hasInput(hl::String name, AttrType type = AttrType::Null) const;
    bool hasInput(uint64_t index, AttrType type = AttrType::Null) const;
    Input createInput(hl::String name, AttrType type);
    Input createArray(hl::String name, AttrType elementType);
    bool removeInput(hl::String name);
    bool removeInput(uint64_t index);
    bool removeLastInput();
    bool clearInputs();
    Input appendElement();
    bool containsElement(const Input& element) const;

    // ---- Definition ----
    hl::String label(hl::String language = "auto") const;
    // Writers default to "en" but readers to "auto"; name the language on both sides when one
    // particular translation has to be read back.
    bool setLabel(hl::String label, hl::String language = "en");
    /// "(no help available)" on a null handle.
    hl::String help(hl::String language = "auto") const;
    bool setHelp(hl::String help, hl::String language = "en");
    // Without a definition of the input's own: 3, 1.0, true, "" and false from the setters.
    uint64_t precision() const;
    bool setPrecision(uint64_t precision);
    double step() const;
    bool setStep(double step);
    bool realtime() const;
    bool setRealtime(bool realtime);
    hl::String units() const;
    bool setUnits(hl::String units);
    uint64_t enumItemCount() const;
    EnumItem enumItem(uint64_t index) const;
    EnumItemVector enumItems() const;
    // As with `set`, a plain int fits int64_t and double equally well, so cast it:
    // `findEnumItem(int64_t(3))`.
    EnumItem findEnumItem(int64_t value) const;
    EnumItem findEnumItem(double value) const;
    EnumItem findEnumItem(hl::String value) const;
    // The language comes after the help text, so a third argument of "de" would be taken as help;
    // pass an empty help string first.
    EnumItem addEnumItem(int64_t value, hl::String label, hl::String help = "",
                         hl::String language = "en");
    EnumItem addEnumItem(double value, hl::String label, hl::String help = "",
                         hl::String language = "en");
    EnumItem addEnumItem(hl::String value, hl::String label, hl::String help = "",
                         hl::String language = "en");

private:
    // Discards the setter's result, so a failed assignment goes unnoticed by the caller; use `set`
    // where failure matters.
    Input& assigned(bool) { return *this; }
};

}  // namespace hl::korvel_sdk
