/*
 * Parses op names and builds the matrix of each op, then multiplies them into one. In a product
 * the left factor acts on a point first, which fixes the order of the axes within a rotation and
 * of the ops within a list. Several steps index by the distance between XformOpKind values, so the
 * order of that enum is part of the logic.
 */
#include "korvel_sdk/usd/xform_ops.h"

#include <cmath>
#include <numbers>

#include "korvel_sdk/matrix.h"

namespace hl::korvel_sdk::usd {

using hl::math::Mat4;

namespace {

struct KindName {
    std::string_view name;
    XformOpKind kind;
};

constexpr KindName kKindNames[] = {
    {"translate", XformOpKind::Translate}, {"scale", XformOpKind::Scale},
    {"rotateX", XformOpKind::RotateX},     {"rotateY", XformOpKind::RotateY},
    {"rotateZ", XformOpKind::RotateZ},     {"rotateXYZ", XformOpKind::RotateXYZ},
    {"rotateXZY", XformOpKind::RotateXZY}, {"rotateYXZ", XformOpKind::RotateYXZ},
    {"rotateYZX", XformOpKind::RotateYZX}, {"rotateZXY", XformOpKind::RotateZXY},
    {"rotateZYX", XformOpKind::RotateZYX}, {"orient", XformOpKind::Orient},
    {"transform", XformOpKind::Transform},
};

// The axes of the three-axis rotations, first (most local) axis first, in the kinds' order.
constexpr int kRotationAxes[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2},
                                     {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};

}  // namespace

// For "!invert!xformOp:rotateXYZ:pivot" inverse is set, the kind is cut out as "rotateXYZ" and
// attribute becomes "xformOp:rotateXYZ:pivot".
XformOpName parseXformOpName(std::string_view entry) {
    XformOpName out;
    constexpr std::string_view kInvert = "!invert!";
    constexpr std::string_view kPrefix = "xformOp:";
    std::string_view rest = entry;
    if (rest.starts_with(kInvert)) {
        out.inverse = true;
        rest.remove_prefix(kInvert.size());
    }
    if (!rest.starts_with(kPrefix)) return {};
    std::string_view kindText = rest.substr(kPrefix.size());
    // Without a suffix find gives npos and substr keeps the whole text.
    kindText = kindText.substr(0, kindText.find(':'));
    for (const KindName& k : kKindNames) {
        if (k.name == kindText) {
            out.kind = k.kind;
            out.attribute = std::string(rest);
            return out;
        }
    }
    // An unknown kind returns a fresh result, so an inverse flag set above does not leak out.
    return {};
}

// The other two axes follow cyclically, which keeps the sign right for all three: axis 1 gives a =
// 2 and b = 0. At 90 degrees about X, row 1 becomes (0, 0, 1), so +Y turns to +Z.
Mat4 axisRotation(int axis, double degrees) {
    const double r = degrees * std::numbers::pi / 180.0;
    const double c = std::cos(r), s = std::sin(r);
    Mat4 m = Mat4::identity();
    // Rows are the images of the axes: for X, y' = y c - z s and z' = y s + z c.
    const int a = (axis + 1) % 3, b = (axis + 2) % 3;
    m(a, a) = c;
    m(a, b) = s;
    m(b, a) = -s;
    m(b, b) = c;
    return m;
}

Mat4 quatMatrix(const hl::math::Quat& q) {
    const hl::math::Mat3 r = hl::math::toMat3(q);
    Mat4 m = Mat4::identity();
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) m(i, j) = r(i, j);
    }
    return m;
}

Mat4 xformOpMatrix(XformOpKind kind, const XformOpValue& value, bool inverse) {
    Mat4 m = Mat4::identity();
    switch (kind) {
        case XformOpKind::Invalid:
            return m;
        case XformOpKind::Translate:
            m = hl::math::translationMatrix(value.v.x, value.v.y, value.v.z);
            break;
        case XformOpKind::Scale:
            m = hl::math::scaleMatrix(value.v.x, value.v.y, value.v.z);
            break;
        case XformOpKind::RotateX:
        case XformOpKind::RotateY:
        case XformOpKind::RotateZ:
            // RotateX, RotateY and RotateZ must stay adjacent in the enum for this to give 0, 1
            // and 2.
            m = axisRotation(int(kind) - int(XformOpKind::RotateX), value.v.x);
            break;
        case XformOpKind::Orient:
            m = quatMatrix(value.q);
            break;
        case XformOpKind::Transform:
            m = value.m;
            break;
        // A new kind needs its own case above, or it would index past the axis table here.
        default: {
            // Three-axis rotations: the first named axis is the most local.
            const int* axes = kRotationAxes[int(kind) - int(XformOpKind::RotateXYZ)];
            // Angles are picked by axis, not by position in the name. RotateZXY with v = (10, 20,
            // 30) turns 30 about Z, then 10 about X, then 20 about Y.
            m = axisRotation(axes[0], value.v[axes[0]]) * axisRotation(axes[1], value.v[axes[1]]) *
                axisRotation(axes[2], value.v[axes[2]]);
            break;
        }
    }
    return inverse ? hl::math::inverse(m) : m;
}

// Walks the list backwards: [translate, rotate] gives rotate * translate, so a point is rotated
// before it is moved. An empty list gives the identity.
Mat4 composeXformOps(const std::vector<XformOp>& ops) {
    Mat4 m = Mat4::identity();
    for (auto it = ops.rbegin(); it != ops.rend(); ++it) {
        m = m * xformOpMatrix(it->kind, it->value, it->inverse);
    }
    return m;
}

}  // namespace hl::korvel_sdk::usd
