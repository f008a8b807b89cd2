/*
 * Gives the kernel a bounding box and a ray test for a capped cylinder, and samples points on its
 * surface evenly by area. Through the callbacks the kernel sees only the Cylinder part of the
 * object, so a changed radius or height reaches the ray test at once, while the kernel's own box
 * needs a rebuild. Sampling and computeAreas use the same area formula, which keeps the density
 * consistent with the stored area.
 */
#include "korvel/core/geometry/cylinder_surface.h"

#include <algorithm>
#include <cmath>

#include "korvel/core/geometry/analytic_ray_tests.h"
#include "korvel/core/geometry/surface_helpers.h"
#include "korvel/core/runtime/assertions.h"
#include "korvel/core/util/disk_sampling.h"

namespace hl::korvel {

namespace {

void cylinderBounds(const void* shape, uint32_t, float lower[3], float upper[3]) {
    Aabbf box;
    static_cast<const Cylinder*>(shape)->bounds(box);
    for (int k = 0; k < 3; ++k) {
        lower[k] = box.min[k];
        upper[k] = box.max[k];
    }
}

bool cylinderIntersect(const void* shape, uint32_t, const UserRay& ray, UserHit& hit) {
    const auto* c = static_cast<const Cylinder*>(shape);
    const RayD r{{ray.org[0], ray.org[1], ray.org[2]}, {ray.dir[0], ray.dir[1], ray.dir[2]}};
    double t = ray.tfar;
    if (!intersectCappedCylinder(t, hit.normal, ray.tnear, r, c->radius, c->height)) return false;
    hit.t = t;
    hit.u = hit.v = 0;
    hit.primId = 0;
    return true;
}

}  // namespace

void Cylinder::bounds(Aabbf& box) const {
    const float r = std::fabs(radius), h = height / 2;
    // A negative radius or height gives the same box as its positive counterpart, so min never
    // exceeds max.
    box = Aabbf{{-r, -r, std::min(h, -h)}, {r, r, std::max(h, -h)}};
}

CylinderSurface::CylinderSurface() {
    // The cast matters: the callbacks turn the untyped pointer straight back into a Cylinder, and
    // that base need not start at the address of the whole object.
    m_geometry = {static_cast<const Cylinder*>(this), cylinderBounds, cylinderIntersect};
}

void CylinderSurface::set(float newRadius, float newHeight) {
    if (newRadius != radius || newHeight != height) {
        radius = newRadius;
        height = newHeight;
        dirty = 1;
    }
    Cylinder::bounds(Intersector::bounds);
}

void CylinderSurface::worldNormal(float3& normal, const RayD&, const RayHitD& hit,
                                  const math::MatT<4, double>& w) const {
    worldNormalD(normal, hit.normal, w);
}

bool CylinderSurface::samplePoint(SurfaceSample& sample, const Instance& instance, float,
                                  const float u[2]) const {
    const double s = instance.scale, r = radius, h = height;
    double capArea = kPi * r * r * s * s;
    double total = 2 * kPi * s * s * r * (r + h);
    // Also true for a NaN scale. With both areas at 1, m is 1, so any u[0] below 1 lands on the
    // lower cap with density 1.
    if (!(s > 0)) {
        // Unit areas keep the sample usable; the failed check is counted for each of them.
        countAssertion("unknown error");
        countAssertion("unknown error");
        capArea = total = 1.0;
    }
    const double m = capArea / total;
    double local[3];
    float3 n;
    // One random number picks the part by its share of the area. For r = h = 1 a cap has area pi
    // out of 4 pi, so m = 0.25: below 0.25 is the lower cap, below 0.5 the upper, the rest the
    // side.
    if (u[0] < m || u[0] < 2 * m) {
        const bool lower = u[0] < m;
        const float a = float((lower ? u[0] : u[0] - m) / m);
        // The rescaled value can round up to 1 in float; the clamp keeps it below.
        const math::Vec2f d = concentricSampleDisk({std::min(a, 0.99999994f), u[1]});
        local[0] = r * d.x;
        local[1] = r * d.y;
        local[2] = lower ? -h / 2 : h / 2;
        n = {0, 0, lower ? -1.0f : 1.0f};
    } else {
        // Stretches the remaining range over the full circle: with m = 0.25, u[0] = 0.75 gives 2
        // pi * 0.25 / 0.5 = pi.
        const double phi = 2 * kPi * (u[0] - 2 * m) / ((total - 2 * capArea) / total);
        const double c = std::cos(phi), sn = std::sin(phi);
        local[0] = r * c;
        local[1] = r * sn;
        local[2] = h * (u[1] - 0.5);
        n = {float(c), float(sn), 0};
    }
    transformPoint(sample.position, instance.transform, local);
    const Mat4d& t = instance.transform;
    const float3 w{float(t(0, 0) * n.x + t(0, 1) * n.y + t(0, 2) * n.z),
                   float(t(1, 0) * n.x + t(1, 1) * n.y + t(1, 2) * n.z),
                   float(t(2, 0) * n.x + t(2, 1) * n.y + t(2, 2) * n.z)};
    sample.normal = normalizeOr(w, n);
    sample.pdf = 1.0 / total;
    sample.element = 0;
    return true;
}

void CylinderSurface::computeAreas(const Instance& instance) const {
    const double s = instance.scale;
    if (!(s > 0)) {
        clearAreas(instance);
        return;
    }
    storeSingleArea(instance, 2 * kPi * s * s * radius * (double(radius) + height));
}

void CylinderSurface::build(KernelDevice* device) { buildUserGeometry(device, &m_geometry); }

void CylinderSurface::hitUvs(UvSet& uvs, const float3&, float u, float v, uint32_t) const {
    fillUvs(uvs, u, v);
}

}  // namespace hl::korvel
