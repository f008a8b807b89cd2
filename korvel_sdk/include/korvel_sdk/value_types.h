#pragma once

#include <cstdint>

#include "hl/bufref.h"
#include "hl/math.h"
#include "hl/string.h"

namespace hl::korvel_sdk {

namespace interfaces {
class INode;
}

// The double forms through which inputs are set and read.
using Vec2 = hl::math::VecT<2, double>;
using Vec3 = hl::math::VecT<3, double>;
using Vec4 = hl::math::VecT<4, double>;
using Pos2 = hl::math::PosT<2, double>;
using Pos3 = hl::math::PosT<3, double>;
using Quat = hl::math::QuatT<double>;
using Rgba = hl::math::RgbaT<double>;
using Mat3 = hl::math::MatT<3, double>;
using Mat4 = hl::math::MatT<4, double>;

}  // namespace hl::korvel_sdk

// The thirteen numeric value types, in AttrType order: X(type name, value type).
#define HL_KORVEL_NUMERIC_VALUE_TYPES(X)            \
    X(Bool, bool)                                   \
    X(Int, int64_t)                                 \
    X(UInt, uint64_t)                               \
    X(Real, double)                                 \
    X(Vec2, ::hl::korvel_sdk::Vec2)                 \
    X(Vec3, ::hl::korvel_sdk::Vec3)                 \
    X(Vec4, ::hl::korvel_sdk::Vec4)                 \
    X(Pos2, ::hl::korvel_sdk::Pos2)                 \
    X(Pos3, ::hl::korvel_sdk::Pos3)                 \
    X(Quat, ::hl::korvel_sdk::Quat)                 \
    X(Rgba, ::hl::korvel_sdk::Rgba)                 \
    X(Mat3, ::hl::korvel_sdk::Mat3)                 \
    X(Mat4, ::hl::korvel_sdk::Mat4)

// The sixteen value types of defaults, limits and typed reads, in AttrType order:
// X(type name, value type).
#define HL_KORVEL_VALUE_TYPES(X)                    \
    HL_KORVEL_NUMERIC_VALUE_TYPES(X)                \
    X(String, ::hl::String)                         \
    X(Node, ::hl::korvel_sdk::interfaces::INode*)   \
    X(Buffer, ::hl::BufRef)
