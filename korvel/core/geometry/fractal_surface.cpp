/*
 * Renders a cubic quaternion Julia set by sphere tracing. The kernel calls fractalIntersect, which
 * narrows the ray to float and passes it to Fractal::intersect; that clips the ray to the box and
 * the optional cut plane, then steps along it by the value of distance until it is close enough or
 * runs out of range or steps. The normal comes from further distance calls around the hit. update
 * must run before build, because it sets the kind that intersect insists on and the box the kernel
 * is given.
 */
#include "korvel/core/geometry/fractal_surface.h"

#include <algorithm>
#include <cmath>

#include "korvel/core/geometry/surface_helpers.h"
#include "korvel/core/scene/instance.h"

namespace hl::korvel {

namespace {

constexpr float kHitDistance = 1e-5f;

void fractalBounds(const void* shape, uint32_t, float lower[3], float upper[3]) {
    // This is the copy made by update, whereas intersect clips against julia.box, so the two have
    // to agree or hits would be cut off.
    const float* box = static_cast<const Fractal*>(shape)->activeBox;
    for (int k = 0; k < 3; ++k) {
        lower[k] = box[k];
        upper[k] = box[3 + k];
    }
}

bool fractalIntersect(const void* shape, uint32_t, const UserRay& ray, UserHit& hit) {
    const auto* f = static_cast<const Fractal*>(shape);
    const float org[3] = {float(ray.org[0]), float(ray.org[1]), float(ray.org[2])};
    const float dir[3] = {float(ray.dir[0]), float(ray.dir[1]), float(ray.dir[2])};
    // An unbounded ray may carry an infinite tfar; capping it first keeps the conversion to float
    // within range.
    float t = float(std::min(ray.tfar, double(kFloatMax)));
    if (!f->intersect(t, hit.normal, org, dir, float(ray.tnear))) return false;
    hit.t = t;
    hit.u = hit.v = 0;
    hit.primId = 0;
    return true;
}

}  // namespace

// Iterates q = q³ + c and estimates the distance from the final length and the derivative's
// growth. A final length below 1 has a negative logarithm, so the estimate turns negative and
// intersect takes the point as a hit.
float Fractal::distance(const float p[3]) const {
    const JuliaSet& j = julia;
    // q = (x, y, z, 0), first component real.
    float q[4] = {p[0], p[1], p[2], 0};
    float m = 1;
    float len2 = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    for (uint32_t i = 0; i < j.maxIterations; ++i) {
        // q² = (a² - |v|², 2 a v); q³ = q² q.
        const float a = q[0];
        const float s[4] = {a * a - q[1] * q[1] - q[2] * q[2] - q[3] * q[3], 2 * a * q[1],
                            2 * a * q[2], 2 * a * q[3]};
        const float s2 = s[0] * s[0] + s[1] * s[1] + s[2] * s[2] + s[3] * s[3];
        // m is the squared length of the derivative, which 3q² multiplies in each round, hence
        // 9|q²|². For q = (1, 0, 0, 0), s2 is 1 and m becomes 9, a derivative of length 3.
        m *= 9 * s2;
        const float r[4] = {s[0] * q[0] - s[1] * q[1] - s[2] * q[2] - s[3] * q[3],
                            s[0] * q[1] + s[1] * q[0] + s[2] * q[3] - s[3] * q[2],
                            s[0] * q[2] - s[1] * q[3] + s[2] * q[0] + s[3] * q[1],
                            s[0] * q[3] + s[1] * q[2] - s[2] * q[1] + s[3] * q[0]};
        for (int k = 0; k < 4; ++k) q[k] = r[k] + j.c[k];
        len2 = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
        // Stops once the point has clearly escaped, before the lengths overflow; len2 and m then
        // belong to the same round.
        if (len2 > float(j.bailout)) break;
    }
    const float len = std::sqrt(len2);
    float d = 0.25f * len * std::log(len) / std::sqrt(m);
    if (!(d <= j.maxDistance)) d = j.maxDistance;  // also a NaN from an escaped sqrt(m)
    if (j.cutEnabled) {
        const float side = (p[0] - j.cutPoint[0]) * j.cutNormal[0] +
                           (p[1] - j.cutPoint[1]) * j.cutNormal[1] +
                           (p[2] - j.cutPoint[2]) * j.cutNormal[2];
        // The maximum intersects the set with the half-space behind the plane, so the side the
        // normal points to is removed. The value is a distance only if cutNormal has unit length.
        d = std::max(d, side);
    }
    return d;
}

bool Fractal::intersect(float& t, float normal[3], const float org[3], const float dir[3],
                        float tnear) const {
    if (kind != 1) return false;
    const JuliaSet& j = julia;
    // Slab test against the box.
    float entry = -kFloatMax, exit = kFloatMax;
    // A zero direction component makes inv infinite. Strictly inside the slab this yields -inf and
    // +inf, which narrow nothing; outside, both share a sign and empty the interval. Only an
    // origin exactly on a slab plane gives 0 * inf, the NaN handled below.
    for (int k = 0; k < 3; ++k) {
        const float inv = 1.0f / dir[k];
        float a = (j.box[k] - org[k]) * inv, b = (j.box[3 + k] - org[k]) * inv;
        if (a > b) std::swap(a, b);
        if (std::isnan(a) || std::isnan(b)) {
            // Parallel to this slab: inside it or never.
            if (org[k] < j.box[k] || org[k] > j.box[3 + k]) return false;
            continue;
        }
        entry = std::max(entry, a);
        exit = std::min(exit, b);
    }
    if (!(entry <= exit) || exit < 0) return false;
    // The march starts at least 0.001 along the ray, so a ray leaving the surface does not hit it
    // again at its origin.
    float start = std::max({entry, 0.0f, 0.001f, tnear});
    float end = std::min(exit, t);
    if (j.cutEnabled) {
        const float* n = j.cutNormal;
        const float s = (j.cutPoint[0] - org[0]) * n[0] + (j.cutPoint[1] - org[1]) * n[1] +
                        (j.cutPoint[2] - org[2]) * n[2];
        const float cut = s / (n[0] * dir[0] + n[1] * dir[1] + n[2] * dir[2]);
        if (cut > 0) {
            // A negative s puts the origin on the removed side, so the ray enters the kept half at
            // the cut; otherwise it leaves there. With normal +z, the plane at z = 0 and a ray
            // from z = 2 going down at speed 1, s is -2 and start becomes 2.
            if (s < 0) {
                start = std::max(start, cut);
            } else {
                end = std::min(end, cut);
            }
        }
    }
    // March in units of the ray parameter: the estimate is a distance.
    const float speed = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
    if (!(speed > 0)) return false;
    float d = kFloatMax;
    float p[3];
    for (uint32_t i = 0; i < j.maxSteps && start < end; ++i) {
        for (int k = 0; k < 3; ++k) p[k] = org[k] + start * dir[k];
        d = distance(p);
        if (d < kHitDistance) break;
        // Dividing by the speed turns a length into a ray parameter: a distance of 0.5 at speed 2
        // advances start by 0.25.
        start += d / speed;
    }
    // The loop can also end by running out of steps or passing `end`, so both conditions are
    // checked again; t and normal stay untouched on a miss.
    if (!(d < kHitDistance && start < end)) return false;
    t = start;
    // The gradient from four taps of a tetrahedron.
    constexpr float h = 5.7735024e-6f;
    constexpr float taps[4][3] = {{1, 1, 1}, {-1, -1, 1}, {-1, 1, -1}, {1, -1, -1}};
    float g[3] = {0, 0, 0};
    // The tap directions add up to zero, so the common value of the distance cancels and the
    // weighted sum points along the gradient. Each tap lies h * sqrt(3), about 1e-5, from the hit,
    // the same as kHitDistance.
    for (const auto& k : taps) {
        const float q[3] = {p[0] + h * k[0], p[1] + h * k[1], p[2] + h * k[2]};
        const float v = distance(q);
        for (int a = 0; a < 3; ++a) g[a] += k[a] * v;
    }
    const float len = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
    const float inv = len > 0 ? 1.0f / len : 0.0f;
    for (int a = 0; a < 3; ++a) normal[a] = g[a] * inv;
    // A flat gradient leaves the normal at zero, so +z is used to keep it at unit length.
    if (!(len > 0)) normal[2] = 1;
    return true;
}

FractalSurface::FractalSurface() {
    m_geometry = {static_cast<const Fractal*>(this), fractalBounds, fractalIntersect};
}

bool FractalSurface::update(const korvel_sdk::Node& from) {
    if (node && from.impl() == node.impl() && !node.dirty(true)) return valid != 0;
    node = from;
    kind = 1;
    // julia.box has to be filled in by now, since this copy feeds both the bounds and the kernel's
    // box.
    std::copy(julia.box, julia.box + 6, activeBox);
    bounds = Aabbf{{activeBox[0], activeBox[1], activeBox[2]},
                   {activeBox[3], activeBox[4], activeBox[5]}};
    dirty = 1;
    valid = 1;
    return true;
}

bool FractalSurface::evaluateHit(float3& objectPoint, HitGeometry& geometry, Frame& frame,
                                 UvSet& uvs, const RayHit& hit, const Instance& instance,
                                 const Material*) const {
    const float3 p = kernelHitPoint(hit);
    objectPoint = transformPoint(instance.inverseF, p);
    const float3 n = normalizeOr(normalToWorld(instance.inverseF, hit.hit.ng), float3{0, 0, 1});
    const bool front = n.x * hit.ray.dir[0] + n.y * hit.ray.dir[1] + n.z * hit.ray.dir[2] <= 0;
    const float3 turned = front ? n : float3{-n.x, -n.y, -n.z};
    setHitGeometry(geometry, p, turned, hit.ray.tfar);
    fillUvs(uvs, hit.hit.u, hit.hit.v);
    // A tangent across the normal in the object's xy plane.
    constexpr float k1 = 0.999999999999999f, k2 = 4.371139e-8f;
    const float a = n.x * k1 - n.y * k2, b = -(n.y * k1 + n.x * k2);
    const Mat4f& m = instance.transformF;
    const float3 t{m(0, 0) * a + m(0, 1) * b, m(1, 0) * a + m(1, 1) * b, m(2, 0) * a + m(2, 1) * b};
    // A normal along z makes a and b zero and leaves t without length; the x axis then serves as
    // the tangent.
    const float3 tangent = normalizeOr(t, float3{1, 0, 0});
    frame.fromNormalTangent(turned, float4{tangent.x, tangent.y, tangent.z, 1.0f});
    return front;
}

// A zero density means that area sampling never accounts for a point on this shape.
double FractalSurface::areaPdf(uint32_t, const Instance&) const { return 0; }

void FractalSurface::build(KernelDevice* device) { buildUserGeometry(device, &m_geometry); }

}  // namespace hl::korvel
