/*
 * Solves each shape as a quadratic in the ray parameter t, then keeps the first root that lies on
 * the wanted part of the surface. The caller's tHit is both the upper limit and the result, so a
 * chain of tests sharing one tHit ends with the nearest crossing. Outputs are written only once a
 * crossing is accepted, which lets callers keep the normal and uv of an earlier hit. The three
 * edge tests are one template with the axes permuted. Many comparisons are written negated so that
 * a NaN counts as a miss.
 */
#include "korvel/core/geometry/analytic_ray_tests.h"

#include <cfloat>
#include <cmath>

#include "korvel/core/geometry/quadratic.h"

namespace hl::korvel {

namespace {

constexpr double kInvTwoPi = 0.15915494309189535;

void setNormal(float normal[3], double x, double y, double z) {
    normal[0] = float(x);
    normal[1] = float(y);
    normal[2] = float(z);
}

// The caps of a ray running along the axis, inside the radius.
bool intersectCaps(double& tHit, float normal[3], double tMin, const RayD& ray, double half) {
    const double dz = ray.dir[2];
    if (dz == 0) return false;
    // sigma names the cap met first, at z = -sigma * half. With dz = -2, origin z = 5 and half =
    // 1, sigma is -1, tEntry is (1 - 5) / -2 = 2 on the upper cap and tExit is (-1 - 5) / -2 = 3
    // on the lower.
    const double sigma = dz > 0 ? 1 : -1;
    const double tEntry = (-sigma * half - ray.org[2]) / dz;
    const double tExit = (sigma * half - ray.org[2]) / dz;
    if (tMin < tEntry && tEntry < tHit) {
        tHit = tEntry;
        setNormal(normal, 0, 0, -sigma);
        return true;
    }
    // Reached with a usable exit only when the entry cap is at or before tMin, that is when the
    // ray starts between the caps.
    if (tMin < tExit && tExit < tHit) {
        tHit = tExit;
        setNormal(normal, 0, 0, sigma);
        return true;
    }
    return false;
}

// Axis `a` of the edge, `b` and `c` the two across it.
template <int a, int b, int c>
bool intersectEdge(double& tHit, float normal[3], float uv[2], const float outward[3],
                   float cosLimit, double tMin, const RayD& ray, const float centre[3],
                   float radius, float length) {
    const double ob = ray.org[b] - centre[b], oc = ray.org[c] - centre[c];
    const double db = ray.dir[b], dc = ray.dir[c];
    const double l = db * db + dc * dc;
    const double h = 2 * (ob * db + oc * dc);
    const double r = radius;
    const double disc = h * h - 4 * l * (ob * ob + oc * oc - r * r);
    // Besides misses and grazing rays this catches a ray along the edge's axis: db and dc are then
    // 0, so disc is 0 and the divisions by 2 * l below are not reached.
    if (disc < 1e-24) return false;
    const double s = std::sqrt(disc);
    const double roots[2] = {(-h - s) / (2 * l), (s - h) / (2 * l)};
    const double half = 0.5 * length;
    // l is positive, so the roots come in ascending order. The far one is needed when the near one
    // falls on a part of the full cylinder that the length or the angle limit cuts away.
    for (const double t : roots) {
        const double along = ray.org[a] + t * ray.dir[a] - centre[a];
        if (!(along >= -half && along <= half)) continue;
        if (!(tMin < t && t < tHit)) continue;
        const float nb = float(ob + t * db), nc = float(oc + t * dc);
        const float len = std::sqrt(nb * nb + nc * nc);
        if (!(len > 0)) continue;
        const float ub = nb / len, uc = nc / len;
        // Only the two components across the axis are compared, so `outward` is expected to be 0
        // along it. With a unit `outward` and cosLimit = cos 45 degrees, a quarter of the circle
        // remains.
        if (!(ub * outward[b] + uc * outward[c] >= cosLimit)) continue;
        tHit = t;
        normal[a] = 0;
        normal[b] = ub;
        normal[c] = uc;
        // 0 at the negative end, 1 at the positive one. With length 4 and along = 1 the fraction
        // is 0.75, so a z edge stores uv[1] = 0.25. The angle part is signed and runs from -0.5 to
        // 0.5.
        const float fraction = float((along + half) / length);
        if (a == 2) {
            uv[0] = float(std::atan2(double(uc), double(ub)) * kInvTwoPi);
            uv[1] = 1.0f - fraction;
        } else {
            uv[0] = fraction;
            uv[1] = float(std::atan2(-double(uc), double(ub)) * kInvTwoPi);
        }
        return true;
    }
    return false;
}

}  // namespace

bool intersectCappedCylinder(double& tHit, float normal[3], double tMin, const RayD& ray,
                             float radius, float length) {
    const double ox = ray.org[0], oy = ray.org[1], oz = ray.org[2];
    const double dx = ray.dir[0], dy = ray.dir[1], dz = ray.dir[2];
    const double r = radius, half = 0.5 * double(length);
    const double l = dx * dx + dy * dy;
    const double h = 2 * (ox * dx + oy * dy);
    const double c = ox * ox + oy * oy - r * r;
    const double disc = h * h - 4 * l * c;
    if (disc < 1e-16) {
        // Along the axis the side is never met; inside the radius the caps are.
        return c < 0 && intersectCaps(tHit, normal, tMin, ray, half);
    }
    const double s = std::sqrt(disc);
    const double tN = (-h - s) / (2 * l), tF = (s - h) / (2 * l);
    // The far side crossing is already behind the start, and with it the whole cylinder.
    if (!(tMin < tF)) return false;

    // Multiplying z by sigma makes the ray climb, so zN <= zF and the cases below need to treat
    // only one direction.
    const double sigma = dz >= 0 ? 1 : -1;
    const double zN = sigma * (oz + dz * tN), zF = sigma * (oz + dz * tF);
    // Avoids a division by zero. When dz is 0, zN equals zF and the ray is settled by the side or
    // rejected before either cap time is used.
    const double invDz = std::fabs(dz) < 1e-24 ? 1e24 : 1 / dz;
    const double tEntry = (-sigma * half - oz) * invDz;
    const double tExit = (sigma * half - oz) * invDz;

    // Does not test tMin itself: both uses come after tN or tF has been compared with it.
    auto side = [&](double t) {
        if (!(t < tHit)) return false;
        const double x = ox + t * dx, y = oy + t * dy;
        const double len = std::sqrt(x * x + y * y);
        tHit = t;
        setNormal(normal, x / len, y / len, 0);
        return true;
    };
    auto cap = [&](double t, double sign) {
        if (!(tMin < t && t < tHit)) return false;
        tHit = t;
        setNormal(normal, 0, 0, sign);
        return true;
    };
    // Leaving from inside the wall: through the exit cap or the far side.
    auto leave = [&]() { return zF >= half ? cap(tExit, sigma) : side(tF); };

    // The ray enters the infinite cylinder above the lower plane, so only the side can be the
    // entry. With r = 1, length = 2, origin (-3, 0, 0) and direction (1, 0, 0), tN = 2, tF = 4 and
    // zN = 0, giving a side hit at 2 with normal (-1, 0, 0).
    if (zN >= -half) {
        if (zN >= half) return false;
        return tMin < tN ? side(tN) : leave();
    }
    // Here the ray comes in below the lower plane: it either leaves the cylinder before reaching
    // that plane, or passes through the entry cap.
    if (zF < -half) return false;
    if (!(tEntry < tHit)) return false;
    return tMin < tEntry ? cap(tEntry, -sigma) : leave();
}

bool intersectEdgeX(double& tHit, float normal[3], float uv[2], const float outward[3],
                    float cosLimit, double tMin, const RayD& ray, const float centre[3],
                    float radius, float length) {
    return intersectEdge<0, 1, 2>(tHit, normal, uv, outward, cosLimit, tMin, ray, centre, radius,
                                  length);
}

bool intersectEdgeY(double& tHit, float normal[3], float uv[2], const float outward[3],
                    float cosLimit, double tMin, const RayD& ray, const float centre[3],
                    float radius, float length) {
    return intersectEdge<1, 0, 2>(tHit, normal, uv, outward, cosLimit, tMin, ray, centre, radius,
                                  length);
}

bool intersectEdgeZ(double& tHit, float normal[3], float uv[2], const float outward[3],
                    float cosLimit, double tMin, const RayD& ray, const float centre[3],
                    float radius, float length) {
    return intersectEdge<2, 0, 1>(tHit, normal, uv, outward, cosLimit, tMin, ray, centre, radius,
                                  length);
}

bool intersectCornerSphere(double& tHit, double tMin, float normal[3], const float corner[3],
                           float halfWidth, const RayD& ray, const float centre[3], float radius) {
    const double o[3] = {ray.org[0] - centre[0], ray.org[1] - centre[1], ray.org[2] - centre[2]};
    const double* d = ray.dir;
    double roots[2];
    // The coefficients go in from the constant term up to the squared one.
    const int n = solveQuadraticD(
        roots, o[0] * o[0] + o[1] * o[1] + o[2] * o[2] - double(radius) * radius,
        2 * (o[0] * d[0] + o[1] * d[1] + o[2] * d[2]), d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (n == 0) return false;
    // A lone root becomes the near one. DBL_MAX as the far one then fails every t < tHit test, so
    // it cannot be taken for a crossing.
    if (n == 1) roots[1] = DBL_MAX;
    const double tFar = std::fmax(roots[0], roots[1]);
    const double tNear = std::fmin(roots[0], roots[1]);
    if (!(tMin < tFar)) return false;
    // The point of a crossing, single precision, when it lies in the corner's cube.
    auto inCube = [&](double t, float p[3]) {
        for (int k = 0; k < 3; ++k) {
            p[k] = float(ray.org[k] + t * d[k]);
            if (!(std::fabs(p[k] - corner[k]) <= halfWidth)) return false;
        }
        return true;
    };
    double t = tMin < tNear ? tNear : tFar;
    if (!(t < tHit)) return false;
    float p[3];
    if (!inCube(t, p)) {
        // The second try makes sense only if the near root was the one that failed. It refills p,
        // which the normal below is taken from.
        if (t == tFar || !(tFar < tHit) || !inCube(tFar, p)) return false;
        t = tFar;
    }
    tHit = t;
    // The normal is radial from the sphere's centre; `corner` only places the clipping cube.
    const float v[3] = {p[0] - centre[0], p[1] - centre[1], p[2] - centre[2]};
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    const float inv = len > 0 ? 1.0f / len : 0.0f;
    setNormal(normal, v[0] * inv, v[1] * inv, v[2] * inv);
    return true;
}

}  // namespace hl::korvel
