#pragma once

#include <atomic>

#include "hl/vector.h"
#include "korvel_sdk/interfaces/i_attr.h"
#include "korvel_sdk/interfaces/i_output.h"

namespace hl::korvel_sdk::impl {

class AttrInfo;
class Input;
class Node;

using hl::korvel_sdk::connectionTypesMatch;

/// A named, typed port of a node. Starts with one reference, held by the node's output list.
/// Holds one reference on each connected input; the node pointer holds none.
class HL_API Output : public interfaces::IOutput, public interfaces::IAttr {
public:
    /// An output of the given type; Node, Buffer, Array and Object are reported as unsupported.
    Output(Node* node, hl::String name, AttrType type);
    /// A Buffer output with that element type.
    Output(Node* node, hl::String name, hl::DataType bufferType);

    void incRef() override;
    void decRef() override;

    // ---- IOutput ----
    uint64_t hash(hl::StringVector ignore) const override;
    bool canConnect(interfaces::IInput* input) const override;
    bool connect(interfaces::IInput* input) override;
    void disconnect(interfaces::IInput* input) override;
    bool connected() const override { return !m_inputs.empty(); }
    bool connectedTo(interfaces::IInput* input) const override;
    hl::DataType bufferType() const override { return m_bufferType; }
    uint64_t inputCount() const override { return m_inputs.size(); }
    interfaces::IInput* input(hl::String name) const override;
    interfaces::IInput* input(uint64_t index) const override;
    bool asBool(bool* out, EvalCtx* ctx) const override { return evaluate(out, ctx); }
    bool asInt(int64_t* out, EvalCtx* ctx) const override { return evaluate(out, ctx); }
    bool asUInt(uint64_t* out, EvalCtx* ctx) const override { return evaluate(out, ctx); }
    bool asReal(double* out, EvalCtx* ctx) const override { return evaluate(out, ctx); }
    bool asVec2(Vec2* out, EvalCtx* ctx) const override { return evaluate(out, ctx); }
    bool asVec3(Vec3* out, EvalCtx* ctx) const override { return evaluate(out, ctx); }
    bool asVec4(Vec4* out, EvalCtx* ctx) const override { return evaluate(out, ctx); }
    bool asPos2(Pos2* out, EvalCtx* ctx) const override { return evaluate(out, ctx); }
    bool asPos3(Pos3* out, EvalCtx* ctx) const override { return evaluate(out, ctx); }
    bool asQuat(Quat* out, EvalCtx* ctx) const override { return evaluate(out, ctx); }
    bool asRgba(Rgba* out, EvalCtx* ctx) const override { return evaluate(out, ctx); }
    bool asMat3(Mat3* out, EvalCtx* ctx) const override { return evaluate(out, ctx); }
    bool asMat4(Mat4* out, EvalCtx* ctx) const override { return evaluate(out, ctx); }
    bool asString(hl::String* out, EvalCtx* ctx) const override { return evaluate(out, ctx); }
    bool asNode(interfaces::INode** out, EvalCtx* ctx) const override { return evaluate(out, ctx); }
    bool asBuffer(hl::BufRef* out, EvalCtx* ctx) const override;
    bool isNull() const override { return m_type == AttrType::Null; }

    // ---- IAttr ----
    hl::String name() const override { return m_name; }
    AttrType type() const override { return m_type; }
    hl::String typeString() const override;
    hl::String desc() const override;
    interfaces::INode* node() const override;
    hl::String path() const override { return m_path; }
    uint64_t index() const override;
    bool isInput() const override { return false; }
    bool isOutput() const override { return true; }
    bool isBool() const override { return m_type == AttrType::Bool; }
    bool isInt() const override { return m_type == AttrType::Int; }
    bool isUInt() const override { return m_type == AttrType::UInt; }
    bool isReal() const override { return m_type == AttrType::Real; }
    bool isVec2() const override { return m_type == AttrType::Vec2; }
    bool isVec3() const override { return m_type == AttrType::Vec3; }
    bool isVec4() const override { return m_type == AttrType::Vec4; }
    bool isPos2() const override { return m_type == AttrType::Pos2; }
    bool isPos3() const override { return m_type == AttrType::Pos3; }
    bool isQuat() const override { return m_type == AttrType::Quat; }
    bool isRgba() const override { return m_type == AttrType::Rgba; }
    bool isMat3() const override { return m_type == AttrType::Mat3; }
    bool isMat4() const override { return m_type == AttrType::Mat4; }
    bool isString() const override { return m_type == AttrType::String; }
    bool isNode() const override { return m_type == AttrType::Node; }
    bool isBuffer(hl::DataType type) const override;
    interfaces::IAttrInfo* attrInfo() const override;
    bool setAttrInfo(interfaces::IAttrInfo* info) override;
    bool accepts(hl::String typeName) const override;
    bool accepts(interfaces::INode* node) const override;
    hl::StringVector accepted() const override;
    bool setAccepted(hl::StringVector names) override;
    hl::String label(hl::String language) const override;
    bool setLabel(hl::String text, hl::String language) override;
    hl::String help(hl::String language) const override;
    bool setHelp(hl::String text, hl::String language) override;

    // ---- Used by nodes and inputs ----
    /// A copy for a node made from a definition: same name, types and shared record, no inputs.
    Output* copyForNode(Node* node) const;
    void buildPath();
    Node* ownerNode() const { return m_node; }
    /// Cleared by the node's destructor.
    void detach() { m_node = nullptr; }
    /// Appends the input to the list, taking a reference.
    void appendInput(Input* input);
    /// Removes every occurrence of the input from the list without releasing references;
    /// returns how many were removed.
    uint64_t removeInput(Input* input);
    /// Current count; for tests and diagnostics only.
    int32_t refCount() const { return m_refs.load(); }

protected:
    ~Output() override;

private:
    Output(Node* node, hl::String name, AttrType type, hl::DataType bufferType, bool);
    /// Runs the node type's Eval for this output into result.
    bool evaluate(void* result, EvalCtx* ctx) const;

    std::atomic<int32_t> m_refs{0};
    AttrInfo* m_attrInfo = nullptr;
    hl::String m_name;
    AttrType m_type = AttrType::Null;
    hl::DataType m_bufferType = hl::DataType::Null;
    Node* m_node = nullptr;
    hl::String m_path;
    hl::ds::Vector<Input*> m_inputs;
};

}  // namespace hl::korvel_sdk::impl
