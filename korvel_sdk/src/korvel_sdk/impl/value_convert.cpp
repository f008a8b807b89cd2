/*
 * Decides which attribute types convert into each other and carries the conversion out. convertTo
 * asks canConvert first, so its switch relies on the pairs permitted there; a new pair has to be
 * added in both places. The result is built in a separate record and then assigned to the target,
 * which is why a refused conversion leaves the target as it was.
 */
#include <cmath>

#include "value.h"

namespace hl::korvel_sdk::impl {

namespace {

bool isNumber(AttrType t) {
    return t == AttrType::Bool || t == AttrType::Int || t == AttrType::UInt || t == AttrType::Real;
}

// Both powers of two are exact as doubles, whereas INT64_MAX and UINT64_MAX are not; the upper
// bounds are therefore tested with >= against the first value that no longer fits.
constexpr double kTwo63 = 9223372036854775808.0;
constexpr double kTwo64 = 18446744073709551616.0;

// Closest integer, halves away from zero; out of range and NaN give the most negative value.
int64_t realToInt(double x) {
    const double r = std::round(x);
    // The test has to come before the cast, since casting NaN or an out-of-range double to an
    // integer is undefined. -2^63 itself fits and passes.
    if (std::isnan(r) || r >= kTwo63 || r < -kTwo63) return INT64_MIN;
    return static_cast<int64_t>(r);
}

// Rounded as above; negatives wrap, [2^63, 2^64) converts without overflow, above and NaN
// give 2^63.
uint64_t realToUInt(double x) {
    const double r = std::round(x);
    if (std::isnan(r) || r >= kTwo64) return 9223372036854775808ULL;
    if (r < kTwo63) {
        if (r < -kTwo63) return 9223372036854775808ULL;
        // Going through the signed type makes the wrap well defined: -1.0 becomes -1 and then 2^64
        // - 1.
        return static_cast<uint64_t>(static_cast<int64_t>(r));
    }
    // Shifting down by 2^63 brings the value into the signed range, and the integer addition
    // restores it: 2^63 + 2048 is cast as 2048.
    return static_cast<uint64_t>(static_cast<int64_t>(r - kTwo63)) + 9223372036854775808ULL;
}

}  // namespace

bool Value::canConvert(AttrType from, AttrType to, bool* narrowing) {
    // Cleared before any decision, so a refused conversion reports false here and not a leftover
    // value.
    if (narrowing) *narrowing = false;
    if (from == to) return true;
    bool ok = false;
    bool narrows = false;
    switch (from) {
        case AttrType::Bool:
            ok = to == AttrType::Int || to == AttrType::UInt || to == AttrType::Real;
            break;
        case AttrType::Int:
        case AttrType::UInt:
            ok = isNumber(to);
            narrows = to == AttrType::Bool;
            break;
        case AttrType::Real:
            // A Real converts to neither Bool nor a matrix, so isNumber is not used for this
            // source.
            ok = to == AttrType::Int || to == AttrType::UInt || isVectorLike(to);
            narrows = to == AttrType::Int || to == AttrType::UInt;
            break;
        case AttrType::Vec2:
        case AttrType::Pos2:
            ok = isVectorLike(to);
            break;
        case AttrType::Vec3:
        case AttrType::Pos3:
            ok = isVectorLike(to);
            narrows = to == AttrType::Vec2 || to == AttrType::Pos2;
            break;
        case AttrType::Vec4:
        case AttrType::Quat:
        case AttrType::Rgba:
            ok = isVectorLike(to);
            // Going from four components to fewer drops some; changes among Vec4, Quat and Rgba
            // keep all four.
            narrows = to == AttrType::Vec2 || to == AttrType::Vec3 || to == AttrType::Pos2 ||
                      to == AttrType::Pos3;
            break;
        case AttrType::Mat3:
            ok = to == AttrType::Mat4;
            break;
        case AttrType::Mat4:
            ok = to == AttrType::Mat3;
            narrows = ok;
            break;
        default:
            break;
    }
    if (ok && narrowing) *narrowing = narrows;
    return ok;
}

bool Value::convertTo(Value& target, bool* narrowing) const {
    const AttrType to = target.type;
    if (!canConvert(type, to, narrowing)) return false;
    if (type == to) {
        // For String, Node, Buffer, Array and Object, both records now hold the same pointer, so
        // just one of them may be cleared. The target's previous payload is overwritten without
        // being released.
        target = *this;
        return true;
    }
    Value out(to);
    switch (to) {
        case AttrType::Bool:
            out.b = w[0] != 0;  // only Int and UInt reach here
            break;
        case AttrType::Int:
            // A UInt passes its bits on unchanged, so 2^64 - 1 becomes -1.
            if (type == AttrType::Bool) out.i[0] = b ? 1 : 0;
            else if (type == AttrType::Real) out.i[0] = realToInt(d[0]);
            else out.w[0] = w[0];
            break;
        case AttrType::UInt:
            if (type == AttrType::Bool) out.w[0] = b ? 1 : 0;
            else if (type == AttrType::Real) out.w[0] = realToUInt(d[0]);
            else out.w[0] = w[0];
            break;
        case AttrType::Real:
            if (type == AttrType::Bool) out.d[0] = b ? 1.0 : 0.0;
            else if (type == AttrType::Int) out.d[0] = static_cast<double>(i[0]);
            else out.d[0] = static_cast<double>(w[0]);
            break;
        case AttrType::Mat4:
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) out.d[r * 4 + c] = d[r * 3 + c];
            // out starts zeroed, so the corner element is all that is missing for a fourth row and
            // column of 0, 0, 0, 1.
            out.d[15] = 1.0;
            break;
        case AttrType::Mat3:
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) out.d[r * 3 + c] = d[r * 4 + c];
            break;
        default:
            // Vector-like targets: a Real fills the first four slots; vector sources are copied
            // slot for slot.
            if (type == AttrType::Real) {
                out.d[0] = out.d[1] = out.d[2] = out.d[3] = d[0];
            } else {
                // No component is adjusted: a Vec4 becomes a Pos3 without the division that asPos3
                // does, and a Vec2 built by fromDoubles becomes a Vec4 ending in 0, 0.
                std::memcpy(out.w, w, sizeof(w));
            }
            break;
    }
    // Payload words of the target beyond its own type are the conversion's, not the target's.
    const AttrType keep = target.type;
    target = out;
    target.type = keep;
    return true;
}

}  // namespace hl::korvel_sdk::impl
