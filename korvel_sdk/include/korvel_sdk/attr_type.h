#pragma once

#include <cstdint>

#include "hl/export.h"

namespace hl::korvel_sdk {

/// The type of a node input or output. The codes are written into scene files; never renumber.
enum class AttrType : uint32_t {
    Null = 0,
    Bool = 1,
    Int = 2,
    UInt = 3,
    Real = 4,
    Vec2 = 5,
    Vec3 = 6,
    Vec4 = 7,
    Pos2 = 8,
    Pos3 = 9,
    Quat = 10,
    Rgba = 11,
    Mat3 = 12,
    Mat4 = 13,
    String = 14,
    Node = 15,
    Buffer = 16,
    Array = 17,
    Object = 18,
};

/// Number of attribute types (codes 0 to 18).
constexpr uint32_t kAttrTypeCount = 19;

/// The display name of an attribute type ("Null" ... "Object"), "<unknown>" for any other code.
/// Static text, never null.
HL_API const char* attrTypeName(AttrType type);

/// Whether an output of type `out` may feed an input of type `in` (not symmetric): equal types;
/// Bool, Int and UInt into each other and Real; Real into Int, UInt and the vector types; vector
/// types into each other; Mat3 and Mat4 into each other.
HL_API bool connectionTypesMatch(AttrType out, AttrType in);

}  // namespace hl::korvel_sdk
