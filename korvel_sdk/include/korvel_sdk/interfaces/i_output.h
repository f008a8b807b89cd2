#pragma once

#include <cstdint>

#include "hl/bufref.h"
#include "hl/refcounted.h"
#include "hl/string.h"
#include "hl/string_vector.h"
#include "korvel_sdk/value_types.h"

namespace hl::korvel_sdk {
struct EvalCtx;
}

namespace hl::korvel_sdk::interfaces {

class IInput;
class INode;

/// A named, typed port of a node that inputs of other nodes connect to. Results are borrowed.
class HL_API IOutput : public hl::IRefCounted {
public:
    /// 0 when the name is in the ignore list (case ignored); else the name's hash mixed with
    /// the node's.
    virtual uint64_t hash(hl::StringVector ignore) const = 0;
    /// Whether connect would succeed; writes no message.
    virtual bool canConnect(IInput* input) const = 0;
    /// Connects the input, moving it from any other output.
    virtual bool connect(IInput* input) = 0;
    virtual void disconnect(IInput* input) = 0;
    virtual bool connected() const = 0;
    virtual bool connectedTo(IInput* input) const = 0;
    virtual hl::DataType bufferType() const = 0;
    virtual uint64_t inputCount() const = 0;
    /// The first connected input of that name, case ignored; null when none.
    virtual IInput* input(hl::String name) const = 0;
    virtual IInput* input(uint64_t index) const = 0;

    // Evaluation through the node type's Eval; ctx may be null (a default context is used).
    virtual bool asBool(bool* out, EvalCtx* ctx) const = 0;
    virtual bool asInt(int64_t* out, EvalCtx* ctx) const = 0;
    virtual bool asUInt(uint64_t* out, EvalCtx* ctx) const = 0;
    virtual bool asReal(double* out, EvalCtx* ctx) const = 0;
    virtual bool asVec2(Vec2* out, EvalCtx* ctx) const = 0;
    virtual bool asVec3(Vec3* out, EvalCtx* ctx) const = 0;
    virtual bool asVec4(Vec4* out, EvalCtx* ctx) const = 0;
    virtual bool asPos2(Pos2* out, EvalCtx* ctx) const = 0;
    virtual bool asPos3(Pos3* out, EvalCtx* ctx) const = 0;
    virtual bool asQuat(Quat* out, EvalCtx* ctx) const = 0;
    virtual bool asRgba(Rgba* out, EvalCtx* ctx) const = 0;
    virtual bool asMat3(Mat3* out, EvalCtx* ctx) const = 0;
    virtual bool asMat4(Mat4* out, EvalCtx* ctx) const = 0;
    virtual bool asString(hl::String* out, EvalCtx* ctx) const = 0;
    virtual bool asNode(INode** out, EvalCtx* ctx) const = 0;
    virtual bool asBuffer(hl::BufRef* out, EvalCtx* ctx) const = 0;
    virtual bool isNull() const = 0;
};

}  // namespace hl::korvel_sdk::interfaces
