/*
 * Turns a type code into its name through a table indexed by the code, so the names must follow
 * the enum's order.
 */
#include "korvel_sdk/attr_type.h"

namespace hl::korvel_sdk {

const char* attrTypeName(AttrType type) {
    static const char* const kNames[kAttrTypeCount] = {
        "Null", "Bool", "Int",  "UInt", "Real", "Vec2",   "Vec3", "Vec4",   "Pos2",  "Pos3",
        "Quat", "Rgba", "Mat3", "Mat4", "String", "Node", "Buffer", "Array", "Object"};
    const auto code = static_cast<uint32_t>(type);
    return code < kAttrTypeCount ? kNames[code] : "<unknown>";
}

}  // namespace hl::korvel_sdk
