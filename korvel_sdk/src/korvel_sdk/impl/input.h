#pragma once

#include <atomic>
#include <utility>
#include <vector>

#include "attr_info.h"
#include "korvel_sdk/interfaces/i_input.h"
#include "value.h"

namespace hl::korvel_sdk::impl {

class Node;
class Output;
class ScopedUndoGroup;

/// A node input: a typed value, an optional shared definition and, for Object and Array inputs,
/// a tree of children. Starts with one reference, held by its creator (node or parent input).
class HL_API Input : public interfaces::IInput,
                     public interfaces::IAttr,
                     public interfaces::IInputContainer {
public:
    Input(Node* node, Input* parent, hl::String name, AttrType type,
          AttrType elementType = AttrType::Null);
    /// The first step of cloneInto: source's name, definition, flags and value record word for
    /// word (payload not yet made independent), placed under parent in node.
    Input(const Input& source, Node* node, Input* parent);

    void incRef() override;
    void decRef() override;

    // ---- IInput ----
    uint64_t hash(hl::StringVector ignore) const override;
    interfaces::IInput* meta(hl::String name, AttrType type) override;
    bool isMeta() const override { return m_isMeta; }
    interfaces::IInput* parent() const override;
    AttrType arrayType() const override;
    hl::DataType bufferType() const override;
    interfaces::IInput* appendElement() override;
    bool containsElement(interfaces::IInput* element) const override;
    bool canConnect(interfaces::IOutput* output) const override;
    bool connect(interfaces::IOutput* output) override;
    void disconnect() override;
    bool connected() const override { return m_output != nullptr; }
    interfaces::IOutput* output() const override;
    bool canDisableOutput() const override;
    bool outputDisabled() const override;
    bool disableOutput(bool disable) override;
    interfaces::IOutput* disabledOutput() const override;
    bool isDisabledOutputMeta() const override;
    interfaces::IInput* disabledInput() const override;

#define HL_KORVEL_DECL(Name, T) bool as##Name(T& out, bool evaluate, EvalCtx* ctx) const override;
    HL_KORVEL_VALUE_TYPES(HL_KORVEL_DECL)
#undef HL_KORVEL_DECL

    bool set(interfaces::IInput* other) override;
    bool setBool(bool v) override;
    bool setInt(int64_t v) override;
    bool setUInt(uint64_t v) override;
    bool setReal(double v) override;
    bool setVec2(Vec2 v) override;
    bool setVec3(Vec3 v) override;
    bool setVec4(Vec4 v) override;
    bool setPos2(Pos2 v) override;
    bool setPos3(Pos3 v) override;
    bool setQuat(Quat v) override;
    bool setRgba(Rgba v) override;
    bool setMat3(Mat3 v) override;
    bool setMat4(Mat4 v) override;
    bool setString(hl::String v) override;
    bool setNode(interfaces::INode* node) override;
    bool setBuffer(hl::BufRef buffer) override;
    bool set(const char* text) override;

    hl::String valueToString() const override { return m_value.serialize(); }
    hl::String defaultToString() const override;

    bool isArray(AttrType elementType) const override;
    bool isArrayElement(AttrType elementType) const override;
    bool isObject() const override { return m_value.type == AttrType::Object; }
    bool isObjectArray() const override;

#define HL_KORVEL_DECL(Name, T)               \
    bool defaultValue(T& out) const override; \
    bool minValue(T& out) const override;     \
    bool maxValue(T& out) const override;     \
    bool softMinValue(T& out) const override; \
    bool softMaxValue(T& out) const override; \
    bool setDefaultValue(T v) override;       \
    bool setMinValue(T v) override;           \
    bool setMaxValue(T v) override;           \
    bool setSoftMinValue(T v) override;       \
    bool setSoftMaxValue(T v) override;
    HL_KORVEL_VALUE_TYPES(HL_KORVEL_DECL)
#undef HL_KORVEL_DECL

    // The soft lower limit through the definition look-up, by the definition getter's name.
#define HL_KORVEL_DECL(Name, T) \
    bool getSoftMin(T& out) const { return softMinValue(out); }
    HL_KORVEL_VALUE_TYPES(HL_KORVEL_DECL)
#undef HL_KORVEL_DECL

    // ---- IAttr ----
    hl::String name() const override { return m_name; }
    AttrType type() const override { return m_value.type; }
    hl::String typeString() const override;
    hl::String desc() const override { return m_value.describe(); }
    interfaces::INode* node() const override;
    hl::String path() const override { return m_path; }
    uint64_t index() const override;
    bool isInput() const override { return true; }
    bool isOutput() const override { return false; }
    bool isBool() const override { return m_value.type == AttrType::Bool; }
    bool isInt() const override { return m_value.type == AttrType::Int; }
    bool isUInt() const override { return m_value.type == AttrType::UInt; }
    bool isReal() const override { return m_value.type == AttrType::Real; }
    bool isVec2() const override { return m_value.type == AttrType::Vec2; }
    bool isVec3() const override { return m_value.type == AttrType::Vec3; }
    bool isVec4() const override { return m_value.type == AttrType::Vec4; }
    bool isPos2() const override { return m_value.type == AttrType::Pos2; }
    bool isPos3() const override { return m_value.type == AttrType::Pos3; }
    bool isQuat() const override { return m_value.type == AttrType::Quat; }
    bool isRgba() const override { return m_value.type == AttrType::Rgba; }
    bool isMat3() const override { return m_value.type == AttrType::Mat3; }
    bool isMat4() const override { return m_value.type == AttrType::Mat4; }
    bool isString() const override { return m_value.type == AttrType::String; }
    bool isNode() const override { return m_value.type == AttrType::Node; }
    bool isBuffer(hl::DataType type) const override;
    interfaces::IAttrInfo* attrInfo() const override { return m_attrInfo; }
    bool setAttrInfo(interfaces::IAttrInfo* info) override;
    bool accepts(hl::String typeName) const override;
    bool accepts(interfaces::INode* node) const override;
    hl::StringVector accepted() const override;
    bool setAccepted(hl::StringVector names) override;
    hl::String label(hl::String language) const override;
    bool setLabel(hl::String text, hl::String language) override;
    hl::String help(hl::String language) const override;
    bool setHelp(hl::String text, hl::String language) override;

    // ---- IInputContainer (children of Object and Array inputs) ----
    interfaces::IInput* createInput(hl::String name, AttrType type) override;
    interfaces::IInput* createArray(hl::String name, AttrType elementType) override;
    bool hasInput(hl::String name, AttrType type) const override;
    bool hasInput(uint64_t index, AttrType type) const override;
    uint64_t inputCount() const override { return m_elementCount; }
    interfaces::IInput* input(hl::String name) override;
    interfaces::IInput* input(uint64_t index) const override;
    bool removeInput(hl::String name) override;
    bool removeInput(uint64_t index) override;
    bool removeLastInput() override;
    bool clearInputs() override;

    // ---- Used by nodes, the scene and the file formats ----
    /// A new input for node under parent, copied from source (definition shared, value deep).
    static Input* cloneInto(const Input* source, Node* node, Input* parent);
    /// Points copied Node values at the nodes of the same names in this input's scene.
    void rebindNodes();
    /// The meta input without creating anything; null when a step is missing.
    Input* findMeta(hl::String name, AttrType type) const;
    /// The meta input that keeps a disabled connection, without creating it; null when none.
    Input* findDisabledMeta() const {
        return findMeta(hl::String(m_disabledOutputKey), m_value.type);
    }
    /// Empties a Buffer or an Array; an Object clears each child and keeps them.
    void clearContents();
    /// Disconnects, then sets the definition's default (arrays emptied, objects per member).
    void resetToDefault();
    /// The value part of resetToDefault: this input's own connection stays.
    void resetValue();
    /// Saves the value into a sibling named name + "_stash" the first time, restores it later.
    bool stash();
    /// The stored value record.
    Value* value() { return &m_value; }
    const Value* value() const { return &m_value; }
    Node* ownerNode() const { return m_node; }
    Input* parentInput() const { return m_parent; }
    void updatePath();
    /// The output this input is connected to, or null.
    Output* connectedOutput() const { return m_output; }
    /// Only the output's side of a connection sets this.
    void setConnectedOutput(Output* output) { m_output = output; }
    /// Drops this input's connection and its children's without telling anyone (the node is
    /// going away).
    void disconnectQuietly();
    /// Adds the connection of this input and of each of its members to into.
    void collectConnections(std::vector<std::pair<Input*, Output*>>& into) const;
    /// Puts back at index (or last) an element that left this array; false when it cannot.
    bool restoreElement(Input* element, uint64_t index);
    /// Drops the node references of this input's Node values and its children's without telling
    /// anyone (the scene is going away, and nodes that reference each other must still go).
    void releaseNodeValues();
    /// Clears the owner pointers of this input and its children (the node is going away, or the
    /// input left it), so a handle kept elsewhere cannot reach the node.
    void detach();
    /// Points this input and its children at node again after detach().
    void attach(Node* node);
    /// Sets the input to a value of its own type or a convertible one; a Null input takes the
    /// value's type. The caller keeps ownership of v.
    bool storeTyped(const Value& v, const char* setterName, const hl::String& argText);
    /// The same, the argument's text in the messages made from v as the setters show it.
    bool storeTyped(const Value& v, const char* setterName);
    /// Sets from a value record through the setter of its type (undo, scene readers). A Null
    /// input takes the record's type; Array and Object records only go into a Null input.
    bool setValue(const Value& v);
    /// Takes the record as the value, its payload passing to the input (scene text, definition
    /// reader); only marks the node dirty.
    bool assign(const Value& v);

protected:
    ~Input() override;

private:
    // asVec2 before the texture-coordinate replacement.
    bool readVec2(Vec2& out, bool evaluate, EvalCtx* ctx) const;
    Input* createChild(hl::String name, AttrType type, AttrType elementType);
    Input* existingChild(const hl::String& name, AttrType type, AttrType elementType) const;
    Input* findChild(const hl::String& name, bool adHoc);
    Input* childAt(uint64_t k) const { return static_cast<Input*>(m_value.children()[k]); }
    /// Grows the child array by exactly one slot; false when it cannot.
    bool appendChild(Input* child);
    void recordDefault();
    /// storeTyped's body; argText(v) gives the message text, called only for a message.
    template <class ArgText>
    bool storeTypedAs(const Value& v, const char* setterName, ArgText argText);
    /// The definition whose values this input follows: its own, else its array's.
    const AttrInfo* lookupInfo() const;
    // The input's own definition, made on first use; a Null input takes forNull's type.
    AttrInfo* ownInfo(AttrType forNull = AttrType::Bool);
    void reportChange(const Value& old);
    /// Elements without accepted types of their own take their array's.
    bool acceptsFromArray() const;
    /// Brings a kept connection back before a new connect or disconnect forgets it, inside
    /// an undo group that scope holds until the caller returns.
    void restoreDisabledOutput(ScopedUndoGroup& scope);
    /// Gives a copy made for node the connection of source: the same output in the same
    /// scene, else the same-named output of the same-named node in node's scene.
    void cloneConnection(const Input* source, Node* node);
    void removeStash();

    std::atomic<int32_t> m_refs{1};
    const char* m_disabledOutputKey = "_od";
    AttrInfo* m_attrInfo = nullptr;
    hl::String m_name;
    Node* m_node = nullptr;
    Input* m_parent = nullptr;
    hl::String m_path;
    Output* m_output = nullptr;
    Value m_value;
    bool m_isMeta = false;
    bool m_isTexform = false;
    bool m_isUvCoord = false;
    uint64_t m_elementCount = 0;
    bool m_togglingOutput = false;

    friend class Node;
};

}  // namespace hl::korvel_sdk::impl
