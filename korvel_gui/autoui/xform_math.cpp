/*
 * Builds transform matrices from position, rotation and scale and takes them apart again, leaving
 * the Euler arithmetic to the SDK. The layout suits row vectors: scaled axes in rows 0 to 2,
 * translation in row 3.
 */
#include "korvel_gui/autoui/xform_math.h"

#include "korvel_sdk/camera_nav.h"
#include "korvel_sdk/euler.h"

namespace hl::gui {

using Mat3 = math::MatT<3, double>;
using Mat4 = math::MatT<4, double>;
using Vec3 = math::VecT<3, double>;
using Pos3 = math::PosT<3, double>;

// A null order means "xyz", which is also the order composeXform() uses.
Mat3 eulerRotation(double x, double y, double z, const char* order) {
    return korvel_sdk::impl::eulerToMat3(x, y, z, String(order ? order : "xyz"));
}

Vec3 scaleOf(const Mat3& m) {
    Vec3 rot, scale;
    korvel_sdk::impl::xformMeta3(m, rot, scale);
    return scale;
}

bool decomposeXform(const Mat3& m, Vec3& rot, Vec3& scale) {
    korvel_sdk::impl::xformMeta3(m, rot, scale);
    return true;
}

bool decomposeXform(const Mat4& m, Pos3& pos, Vec3& rot, Vec3& scale) {
    // xformMeta() fills a Vec3, while callers want a Pos3, hence the detour.
    Vec3 p;
    korvel_sdk::impl::xformMeta(m, p, rot, scale);
    pos = {p.x, p.y, p.z};
    return true;
}

Mat3 composeXform(const Vec3& rot, const Vec3& scale) {
    Mat3 m = eulerRotation(rot.x, rot.y, rot.z, "xyz");
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m(i, j) *= scale[i];
    return m;
}

Mat4 composeXform(const Pos3& pos, const Vec3& rot, const Vec3& scale) {
    const Mat3 r = composeXform(rot, scale);
    Mat4 m;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m(i, j) = r(i, j);
    m(3, 0) = pos.x;
    m(3, 1) = pos.y;
    m(3, 2) = pos.z;
    m(3, 3) = 1;
    return m;
}

}  // namespace hl::gui
