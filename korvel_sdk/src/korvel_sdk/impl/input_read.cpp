/*
 * Answers typed reads of an input, either from the output it is connected to or from its own
 * stored value. A connection is consulted only when the caller asks for evaluation, and an output
 * whose type the reader does not take leaves the stored value to answer. The numeric, vector and
 * matrix readers share one macro, which evaluates the output in its own type into a temporary
 * Value and lets that record convert. Strings, nodes and buffers have readers of their own, with
 * stricter type rules. None of the readers changes the input.
 */
#include <cmath>

#include "hl/log.h"
#include "input.h"
#include "korvel_sdk/eval_ctx.h"
#include "output.h"

namespace hl::korvel_sdk::impl {

namespace {

// The output types for which each reader evaluates a connection.
constexpr uint32_t bit(AttrType t) { return 1u << static_cast<uint32_t>(t); }
// Each set is a bit mask indexed by the enum value, so an AttrType used with bit() must be below
// 32. The Bool reader takes kIntegral only: a connected Real output is not evaluated for it, and
// the stored value is read.
constexpr uint32_t kIntegral = bit(AttrType::Bool) | bit(AttrType::Int) | bit(AttrType::UInt);
constexpr uint32_t kScalar = kIntegral | bit(AttrType::Real);
// Real is in this set as well as in kScalar, so a Real output can feed a vector reader, while a
// Vec3 output is not evaluated for asReal.
constexpr uint32_t kVectorLike = bit(AttrType::Real) | bit(AttrType::Vec2) | bit(AttrType::Vec3) |
                                 bit(AttrType::Vec4) | bit(AttrType::Pos2) | bit(AttrType::Pos3) |
                                 bit(AttrType::Quat) | bit(AttrType::Rgba);
// Matrices mix only with each other; a matrix reader connected to a vector output falls back to
// the stored value.
constexpr uint32_t kMatrix = bit(AttrType::Mat3) | bit(AttrType::Mat4);

// Fills a zero value record of the output's type from the output.
bool evaluateInto(const Output* out, Value& v, EvalCtx* ctx) {
    // v.type was set from the output's type by the caller, so the output is asked in its own type
    // and converts nothing here. The casts let it write straight into v.d, which requires the math
    // types to be laid out as plain consecutive doubles.
    switch (v.type) {
        case AttrType::Bool:
            return out->asBool(&v.b, ctx);
        case AttrType::Int:
            return out->asInt(&v.i[0], ctx);
        case AttrType::UInt:
            return out->asUInt(&v.w[0], ctx);
        case AttrType::Real:
            return out->asReal(&v.d[0], ctx);
        case AttrType::Vec2:
            return out->asVec2(reinterpret_cast<Vec2*>(v.d), ctx);
        case AttrType::Vec3:
            return out->asVec3(reinterpret_cast<Vec3*>(v.d), ctx);
        case AttrType::Vec4:
            return out->asVec4(reinterpret_cast<Vec4*>(v.d), ctx);
        case AttrType::Pos2:
            return out->asPos2(reinterpret_cast<Pos2*>(v.d), ctx);
        case AttrType::Pos3:
            return out->asPos3(reinterpret_cast<Pos3*>(v.d), ctx);
        case AttrType::Quat:
            return out->asQuat(reinterpret_cast<Quat*>(v.d), ctx);
        case AttrType::Rgba:
            return out->asRgba(reinterpret_cast<Rgba*>(v.d), ctx);
        case AttrType::Mat3:
            return out->asMat3(reinterpret_cast<Mat3*>(v.d), ctx);
        case AttrType::Mat4:
            return out->asMat4(reinterpret_cast<Mat4*>(v.d), ctx);
        // The masks let no such type through; a type added to a mask needs a case above, or its
        // connected reads will fail here.
        default:
            return false;
    }
}

}  // namespace

// Evaluation first when asked and the connection's type is in the reader's set; otherwise the
// own value, converted, with messages only on the quiet path (no evaluation, no context) so
// that rendering never logs per sample.
#define HL_KORVEL_READER(Fn, Name, T, Set)                                                    \
    bool Input::Fn(T& out, bool evaluate, EvalCtx* ctx) const {                               \
        if (evaluate && m_output && m_value.type != AttrType::Node) {                         \
            const AttrType o = m_output->type();                                              \
            if (o == AttrType::Name && m_output->as##Name(&out, ctx)) return true;            \
            if ((Set)&bit(o)) {                                                               \
                Value tmp(o);                                                                 \
                if (!evaluateInto(m_output, tmp, ctx)) return false;                          \
                return tmp.as##Name(out);                                                     \
            }                                                                                 \
        }                                                                                     \
        const bool ok = m_value.as##Name(out);                                                \
        if (!evaluate && !ctx && m_value.type != AttrType::Name) {                            \
            if (ok)                                                                           \
                hl::logWarning("Reading %s '%s' as " #Name ".", attrTypeName(m_value.type),   \
                               m_name.buf());                                                 \
            else                                                                              \
                hl::logError("Cannot read %s '%s' as " #Name ".", attrTypeName(m_value.type), \
                             m_name.buf());                                                   \
        }                                                                                     \
        return ok;                                                                            \
    }
// Example: asInt on an input connected to a Real output. The types differ, but Real is in kScalar,
// so a Real record is evaluated and its asInt gives the result. If an output in the set fails to
// evaluate, the reader returns false and does not fall back to the stored value.
HL_KORVEL_READER(asBool, Bool, bool, kIntegral)
HL_KORVEL_READER(asInt, Int, int64_t, kScalar)
HL_KORVEL_READER(asUInt, UInt, uint64_t, kScalar)
HL_KORVEL_READER(asReal, Real, double, kScalar)
HL_KORVEL_READER(readVec2, Vec2, Vec2, kVectorLike)
HL_KORVEL_READER(asVec3, Vec3, Vec3, kVectorLike)
HL_KORVEL_READER(asVec4, Vec4, Vec4, kVectorLike)
HL_KORVEL_READER(asPos2, Pos2, Pos2, kVectorLike)
HL_KORVEL_READER(asPos3, Pos3, Pos3, kVectorLike)
HL_KORVEL_READER(asQuat, Quat, Quat, kVectorLike)
HL_KORVEL_READER(asRgba, Rgba, Rgba, kVectorLike)
HL_KORVEL_READER(asMat3, Mat3, Mat3, kMatrix)
HL_KORVEL_READER(asMat4, Mat4, Mat4, kMatrix)
#undef HL_KORVEL_READER

// An unconnected texture coordinate comes from the shading point's UV set 0 when there is one;
// outside a texform it wraps into [0, 1), in the set's own single precision. A connected one is
// its source's answer (a texform, or the UV routing of the render scene).
bool Input::asVec2(Vec2& out, bool evaluate, EvalCtx* ctx) const {
    // The result reported is that of this read, also when the UV set replaces the components
    // below.
    const bool ok = readVec2(out, evaluate, ctx);
    if (m_isUvCoord && !m_output && evaluate && ctx && ctx->uvs()) {
        float u = ctx->uvs()->x, v = ctx->uvs()->y;
        if (!m_isTexform) {
            // Subtracting the floor, not the truncated value, keeps negative coordinates running
            // in the same direction: 1.25 becomes 0.25 and -0.25 becomes 0.75.
            u -= std::floor(u);
            v -= std::floor(v);
        }
        out.x = u;
        out.y = v;
    }
    return ok;
}

bool Input::asString(hl::String& out, bool evaluate, EvalCtx* ctx) const {
    // Only a String output is evaluated, as there is no conversion from other output types here.
    // If it fails, the stored string answers, unlike in the numeric readers.
    if (evaluate && m_output && m_value.type != AttrType::Node &&
        m_output->type() == AttrType::String && m_output->asString(&out, ctx))
        return true;
    const bool ok = m_value.asString(out);
    if (!evaluate && !ctx && m_value.type != AttrType::String) {
        if (ok)
            hl::logWarning("Reading %s '%s' as String.", attrTypeName(m_value.type), m_name.buf());
        else
            hl::logError("Cannot read %s '%s' as String.", attrTypeName(m_value.type),
                         m_name.buf());
    }
    return ok;
}

// The connection and the context play no part: the node is the stored value itself. This method
// adds no reference, and on a type mismatch it leaves out as it was.
bool Input::asNode(interfaces::INode*& out, bool, EvalCtx*) const {
    if (m_value.type != AttrType::Node) {
        hl::logError("Cannot read %s '%s' as Node.", attrTypeName(m_value.type), m_name.buf());
        return false;
    }
    out = m_value.node();
    return true;
}

bool Input::asBuffer(hl::BufRef& out, bool evaluate, EvalCtx* ctx) const {
    // Cleared first, so that a caller who ignores the result holds an empty buffer and not an
    // older one.
    out = hl::BufRef{};
    if (m_value.type != AttrType::Buffer) {
        hl::logError("Cannot read %s '%s' as BufRef.", attrTypeName(m_value.type), m_name.buf());
        return false;
    }
    // Evaluation needs a context here. Without one, a connected input still gives its stored
    // buffer; with one, the output's answer is final even if it fails.
    if (evaluate && ctx && m_output) return m_output->asBuffer(&out, ctx);
    return m_value.asBuffer(out);
}

}  // namespace hl::korvel_sdk::impl
