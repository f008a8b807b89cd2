#pragma once

#include <cstdint>

#include "hl/bufref.h"
#include "hl/export.h"
#include "hl/string.h"
#include "hl/string_vector.h"
#include "korvel_sdk/attr_type.h"
#include "korvel_sdk/handle.h"
#include "korvel_sdk/handle_vectors.h"
#include "korvel_sdk/interfaces/i_output.h"
#include "korvel_sdk/value_types.h"

namespace hl::korvel_sdk {

struct EvalCtx;
class Input;
class Node;

/// One output of a node: its attribute side, its connected inputs and its evaluation through the
/// node type's Eval. A null handle answers the empty value of each result type.
class HL_API Output : public hl::RefersTo<interfaces::IOutput> {
public:
    Output() = default;
    HL_KORVEL_HANDLE_BASICS(Output, interfaces::IOutput)

    /// Number of live output objects.
    static int64_t instanceCount();

    // ---- Attribute side ----
    hl::String name() const;
    hl::String path() const;
    hl::String desc() const;
    AttrType type() const;
    /// "Null" on a null handle.
    hl::String typeString() const;
    hl::DataType bufferType() const;
    Node node() const;
    /// 0 on a null handle, with an error logged.
    uint64_t index() const;
    hl::String label(hl::String language = "auto") const;
    /// "(no help available)" on a null handle.
    hl::String help(hl::String language = "auto") const;
    bool setLabel(hl::String label, hl::String language = "en");
    bool setHelp(hl::String help, hl::String language = "en");
    hl::StringVector accepted() const;
    bool accepts(hl::String typeName) const;
    bool accepts(const Node& node) const;
    bool setAccepted(hl::StringVector names);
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
    uint64_t hash(hl::StringVector ignore = hl::StringVector()) const;

    // ---- Connections ----
    bool canConnect(const Input& input) const;
    bool connect(const Input& input);
    bool operator+=(const Input& input) { return connect(input); }
    void disconnect(const Input& input);
    void operator-=(const Input& input) { disconnect(input); }
    bool connected() const;
    bool connectedTo(const Input& input) const;
    uint64_t inputCount() const;
    Input input(uint64_t index) const;
    Input operator[](uint64_t index) const;
    InputVector inputs() const;

    // ---- Evaluation (ctx may be null: a fresh context is made) ----
    bool asBool(EvalCtx* ctx = nullptr) const;
    int64_t asInt(EvalCtx* ctx = nullptr) const;
    uint64_t asUInt(EvalCtx* ctx = nullptr) const;
    double asReal(EvalCtx* ctx = nullptr) const;
    Vec2 asVec2(EvalCtx* ctx = nullptr) const;
    Vec3 asVec3(EvalCtx* ctx = nullptr) const;
    Vec4 asVec4(EvalCtx* ctx = nullptr) const;
    Pos2 asPos2(EvalCtx* ctx = nullptr) const;
    Pos3 asPos3(EvalCtx* ctx = nullptr) const;
    Quat asQuat(EvalCtx* ctx = nullptr) const;
    Rgba asRgba(EvalCtx* ctx = nullptr) const;
    Mat3 asMat3(EvalCtx* ctx = nullptr) const;
    Mat4 asMat4(EvalCtx* ctx = nullptr) const;
    hl::String asString(EvalCtx* ctx = nullptr) const;
    Node asNode(EvalCtx* ctx = nullptr) const;
    hl::BufRef asBuffer(EvalCtx* ctx = nullptr) const;
    /// A colour preview of the output at a texture coordinate: vector values as colours (values
    /// above 1 taken as 0..255), Rgba unchanged, anything else (0, 0, 0, 1).
    Rgba sample(Vec2 uv) const;
};

}  // namespace hl::korvel_sdk
