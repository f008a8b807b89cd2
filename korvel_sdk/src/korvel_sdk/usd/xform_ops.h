#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "hl/export.h"
#include "hl/math.h"

// The component operations of a transformable prim and the matrices they make. Matrices are
// row-vector (p' = p * M), so an op list [a, b, c] in xformOpOrder composes as c * b * a: the
// last op is the most local.
namespace hl::korvel_sdk::usd {

enum class XformOpKind {
    Invalid,
    Translate,
    Scale,
    RotateX,
    RotateY,
    RotateZ,
    RotateXYZ,
    RotateXZY,
    RotateYXZ,
    RotateYZX,
    RotateZXY,
    RotateZYX,
    Orient,
    Transform,
};

/// One entry of xformOpOrder, split into its parts.
struct XformOpName {
    XformOpKind kind = XformOpKind::Invalid;
    bool inverse = false;    // written with the "!invert!" prefix
    std::string attribute;   // the attribute holding the op's value, e.g. "xformOp:rotateXYZ:pivot"
};

/// The entry "!resetXformStack!": the prim drops its parents' transforms.
inline constexpr std::string_view kResetXformStack = "!resetXformStack!";

/// Splits "xformOp:<kind>[:<suffix>]" or "!invert!xformOp:..." ; kind Invalid when it is neither.
HL_API XformOpName parseXformOpName(std::string_view entry);

/// The value of one op: the three components of translate, scale and the three-axis rotations
/// (degrees), the angle of a one-axis rotation in `v.x` (degrees), the quaternion of orient, the
/// matrix of transform.
struct XformOpValue {
    hl::math::Vec3 v;
    hl::math::Quat q{0, 0, 0, 1};
    hl::math::Mat4 m = hl::math::Mat4::identity();
};

/// Rotation by `degrees` about one axis (0 = X, 1 = Y, 2 = Z), right-handed.
HL_API hl::math::Mat4 axisRotation(int axis, double degrees);

/// The rotation of a quaternion as a 4x4 matrix (normalised first).
HL_API hl::math::Mat4 quatMatrix(const hl::math::Quat& q);

/// The matrix of one op; the identity for Invalid. `inverse` inverts it.
HL_API hl::math::Mat4 xformOpMatrix(XformOpKind kind, const XformOpValue& value, bool inverse);

/// One op ready to compose.
struct XformOp {
    XformOpKind kind = XformOpKind::Invalid;
    bool inverse = false;
    XformOpValue value;
};

/// The product of the ops in xformOpOrder order (the last op applies first to a point).
HL_API hl::math::Mat4 composeXformOps(const std::vector<XformOp>& ops);

}  // namespace hl::korvel_sdk::usd
