/*
 * Computes texture coordinates for one surface point under a chosen projection. evalProjection
 * takes the texture transform apart, picks the position in the wanted space, maps it with the
 * scale inverted and derives the coordinates by mode; the two screen modes branch off early and
 * work from screen coordinates instead. No state is kept between calls, and the string parsers
 * fall back to a default for unknown text.
 */
#include "korvel_sdk/projection.h"

#include <algorithm>
#include <cmath>

#include "korvel_sdk/matrix.h"

namespace hl::korvel_sdk::impl {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = 3.14159265358979323846;

math::Vec3 toD(const math::Vec3f& v) { return {v.x, v.y, v.z}; }

}  // namespace

ProjectionMode projectionModeFromString(String text) {
    static const char* const kNames[] = {"cubic", "planar", "spherical", "cylindrical", "screen",
                                         "screenFit"};
    for (int i = 0; i < 6; ++i) {
        // The index plus one is the enumerator's value, so kNames must keep the order of the enum:
        // "planar" at index 1 gives value 2.
        if (text.compare(String(kNames[i]), true) == 0) return ProjectionMode(i + 1);
    }
    return ProjectionMode::Surface;
}

ProjectionSpace projectionSpaceFromString(String text) {
    if (text.compare(String("object"), true) == 0) return ProjectionSpace::Object;
    if (text.compare(String("world"), true) == 0) return ProjectionSpace::World;
    return ProjectionSpace::Uniform;
}

ProjectionResult evalProjection(const ProjectionPoint& pt, const ProjectionSettings& settings) {
    ProjectionResult res;
    const math::Xform tex = math::decompose(settings.xform);
    const math::Mat4& t = pt.transform;
    const math::Vec3 local = toD(pt.position);
    const math::Vec3 world = math::transformPoint(local, t);
    const int mode = int(settings.mode);

    if (settings.mode == ProjectionMode::Screen || settings.mode == ProjectionMode::ScreenFit) {
        res.dominantAxis = 2;
        math::Vec2 uv;
        math::Vec2 screen;
        // Without a camera or callback, or when the callback reports failure, the point's own uv
        // is used.
        if (pt.camera && pt.screenUv && pt.screenUv(pt.camera, world, screen)) {
            uv = screen;
        } else if (pt.uv) {
            uv = {pt.uv->x, pt.uv->y};
        }
        double aspect = double(pt.imageSize.x) / double(pt.imageSize.y);
        if (std::fabs(settings.aspectDivisor) >= 1e-12) aspect /= settings.aspectDivisor;
        if (settings.mode == ProjectionMode::ScreenFit) {
            // Keep the texture square and cover the shorter side of the image.
            if (aspect > 1) {
                // The centre stays put: with aspect 2, u becomes 2u - 0.5, so 0, 0.5 and 1 go to
                // -0.5, 0.5 and 1.5. The tall case below does the same to v.
                uv.x = uv.x * aspect - (aspect - 1) / 2;
            } else if (!(aspect >= 1)) {
                uv.y = uv.y / aspect - (1 / aspect - 1) / 2;
            }
        }
        math::Xform map = tex;
        // Inverted because a larger texture needs smaller coordinates: scale 2 gives 0.5. The
        // floor of 1e-6 keeps the result finite for a zero scale, and the sign is dropped.
        for (int k = 0; k < 3; ++k) map.scale[k] = 1 / std::max(std::fabs(tex.scale[k]), 1e-6);
        const math::Vec3 p = math::transformPoint(map, {uv.x - 0.5, uv.y - 0.5, 0});
        res.uv = {p.x + 0.5, p.y + 0.5};
        res.hasUv = true;
        res.face[0] = res.face[1] = res.face[2] = res.uv;
        return res;
    }

    const math::Vec3 nrm = toD(pt.normal);
    // A direction must not pick up the translation, so only nine matrix terms take part. The
    // result keeps its length; only normalAbs is normalized.
    res.normal = {t[0] * nrm.x + t[1] * nrm.y + t[2] * nrm.z,
                  t[4] * nrm.x + t[5] * nrm.y + t[6] * nrm.z,
                  t[8] * nrm.x + t[9] * nrm.y + t[10] * nrm.z};
    res.normalAbs = math::abs(math::normalize(res.normal));
    const math::Vec3& na = res.normalAbs;
    // On a tie y wins over x, and z over both: normalAbs (0.7, 0.7, 0) gives 1, and three equal
    // parts give 2.
    res.dominantAxis = (na.x > na.y && na.x > na.z) ? 0 : ((na.y >= na.x && na.y > na.z) ? 1 : 2);

    math::Vec3 src = local;
    if (mode != 0 && settings.space == ProjectionSpace::World) {
        src = world;
    } else if (mode != 0 && settings.space == ProjectionSpace::Uniform) {
        // Uniform space carries the object's scale into the position: at scale 2, local 0.5
        // becomes 1.0, so the texture does not stretch with the object.
        const math::Vec3 s = math::scaleOf(t);
        src = {local.x * s.x, local.y * s.y, local.z * s.z};
    }
    math::Xform map = tex;
    for (int k = 0; k < 3; ++k) map.scale[k] = 1 / tex.scale[k];
    const math::Vec3 p = math::transformPoint(map, src);
    const double o = p.x + 0.5, pv = 0.5 - p.y, q = p.y + 0.5, rv = 0.5 - p.x;

    switch (settings.mode) {
        case ProjectionMode::Planar:
            res.uv = {o, pv};
            res.hasUv = true;
            break;
        case ProjectionMode::Spherical:
        case ProjectionMode::Cylindrical: {
            const double len = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
            const math::Vec3 d = math::rotate({0, 0, -0.7071067811865476, 0.7071067811865476},
                                              {p.x / len, p.y / len, p.z / len});
            // For d = (0, 1, 0) u is 0.5, and for (1, 0, 0) it is 0.25. The v of a sphere runs
            // from 0 at d.z = 1 to 1 at d.z = -1; a cylinder takes p.z before normalizing, so
            // height stays linear.
            const double u = 0.5 - std::atan2(d.x, d.y) / kTwoPi;
            res.uv = {u, settings.mode == ProjectionMode::Spherical ? 0.5 - std::asin(d.z) / kPi
                                                                   : 0.5 - p.z};
            res.hasUv = true;
            break;
        }
        case ProjectionMode::Cubic: {
            if (settings.space == ProjectionSpace::World) {
                // Holds the z side's coordinates when |z| exceeds |x|. For the normal (0.5, 0.1,
                // 0.8) the choice below stops at face[0], because x beats y, and still gets the
                // same values as face[2].
                res.face[0] = std::fabs(nrm.x) >= std::fabs(nrm.z)
                                  ? math::Vec2{nrm.x >= 0 ? q : pv, 0.5 - p.z}
                                  : math::Vec2{o, nrm.z >= 0 ? pv : q};
                res.face[1] = {nrm.y >= 0 ? rv : o, 0.5 - p.z};
                res.face[2] = {o, nrm.z >= 0 ? pv : q};
                if (std::fabs(nrm.x) >= std::fabs(nrm.y)) {
                    res.uv = res.face[0];
                } else if (std::fabs(nrm.z) <= std::fabs(nrm.y)) {
                    res.uv = res.face[1];
                } else {
                    res.uv = res.face[2];
                }
            } else {
                // The side comes from the position within the box, or from the normal on an
                // axis where the box is flat.
                bool below[3];
                for (int k = 0; k < 3; ++k) {
                    const double lo = pt.boundsMin[k], hi = pt.boundsMax[k];
                    // With bounds 0 to 2 the middle is 1, so a local value of 0.4 counts as below.
                    below[k] = (hi - lo) >= 1e-12 ? local[k] < 0.5 * (lo + hi) : nrm[k] < 0;
                }
                res.face[0] = {below[0] ? pv : q, 0.5 - p.z};
                res.face[1] = {below[1] ? o : rv, 0.5 - p.z};
                res.face[2] = {below[2] ? rv : o, pv};
                res.uv = res.face[res.dominantAxis];
            }
            res.hasUv = true;
            // Leaves before the copy at the end, which would overwrite the three separate faces
            // with one value.
            return res;
        }
        default:
            if (pt.uv) {
                res.uv = {pt.uv->x, pt.uv->y};
                res.hasUv = true;
            }
            break;
    }
    res.face[0] = res.face[1] = res.face[2] = res.uv;
    return res;
}

}  // namespace hl::korvel_sdk::impl
