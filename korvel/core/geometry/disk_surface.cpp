/*
 * Intersects, measures and samples a flat disk. A hit stores its position as u and v, from which
 * hitPoint later rebuilds the point without using the ray. samplePoint and sampleEmission place
 * points with the same disk mapping and take their density from the instance's stored area, so
 * computeAreas has to run before them.
 */
#include "korvel/core/geometry/disk_surface.h"

#include <cmath>

#include "korvel/core/geometry/surface_helpers.h"
#include "korvel/core/lights/light_sample.h"
#include "korvel/core/util/disk_sampling.h"

namespace hl::korvel {

void diskBounds(const void* disk, uint32_t, float lower[3], float upper[3]) {
    const float r = static_cast<const Disk*>(disk)->radius;
    lower[0] = lower[1] = -r;
    upper[0] = upper[1] = r;
    // A sliver of thickness keeps the box from being flat in z.
    lower[2] = -1e-24f;
    upper[2] = 1e-24f;
}

bool diskIntersect(const void* disk, uint32_t, const UserRay& ray, UserHit& hit) {
    if (std::fabs(ray.dir[2]) < 1e-16) return false;  // parallel to the disk
    const double t = -ray.org[2] / ray.dir[2];
    // Both limits are exclusive, and a NaN distance fails the test as well.
    if (!(ray.tnear < t && t < ray.tfar)) return false;
    const double x = ray.org[0] + t * ray.dir[0];
    const double y = ray.org[1] + t * ray.dir[1];
    const double r = static_cast<const Disk*>(disk)->radius;
    if (x * x + y * y > r * r) return false;
    hit.t = t;
    hit.normal[0] = hit.normal[1] = 0;
    hit.normal[2] = 1;
    // Maps the disk's bounding square to 0..1 with v running against y: for r = 2, the point (1,
    // 1) gets u = 0.75 and v = 0.25.
    hit.u = float(0.5 + x * (0.5 / r));
    hit.v = float(0.5 - y * (0.5 / r));
    hit.primId = 0;
    return true;
}

DiskSurface::DiskSurface() {
    hasSpreadTest = 1;
    m_geometry = {static_cast<const Disk*>(this), diskBounds, diskIntersect};
}

void DiskSurface::setRadius(float r) {
    if (r != radius) {
        radius = r;
        dirty = 1;
    }
    bounds = Aabbf{{-r, -r, 0}, {r, r, 0}};
}

void DiskSurface::hitPoint(double point[3], const RayHitD& hit, const RayD&,
                           const Instance& instance) const {
    const double r = radius;
    // Inverts the mapping of diskIntersect: for r = 2, u = 0.75 and v = 0.25 lead back to (1, 1).
    const double local[3] = {(hit.u - 0.5) * 2 * r, (0.5 - hit.v) * 2 * r, 0};
    transformPoint(point, instance.transform, local);
}

bool DiskSurface::samplePoint(SurfaceSample& sample, const Instance& instance, float,
                              const float u[2]) const {
    // Rejects a vanishing or NaN area before the density divides by it.
    if (!(totalAreaOf(instance) >= 1e-24f)) return false;
    const math::Vec2f d = concentricSampleDisk({u[0], u[1]});
    const float3 p = transformPoint(instance.transformF, float3{radius * d.x, radius * d.y, 0});
    sample.position[0] = p.x;
    sample.position[1] = p.y;
    sample.position[2] = p.z;
    sample.params[0] = u[0];
    sample.params[1] = u[1];
    // The ray and hit are blank, so the normal can depend only on the disk and the instance
    // matrix.
    worldNormal(sample.normal, RayD{}, RayHitD{}, instance.inverse);
    sample.pdf = 1.0 / totalAreaOf(instance);
    sample.element = 0;
    return true;
}

void DiskSurface::computeAreas(const Instance& instance) const {
    const float s = instance.scale;
    if (!(s > 0)) {
        clearAreas(instance);
        return;
    }
    // The scale applies to the radius and is therefore squared in the area: scale 2 and radius 3
    // give 36 pi.
    const double sr = double(s * radius);
    storeSingleArea(instance, kPi * sr * sr);
}

bool DiskSurface::sampleEmission(LightSample& sample, const Instance& instance,
                                 const HitGeometry& at, float, const float u[2]) const {
    const math::Vec2f d = concentricSampleDisk({u[0], u[1]});
    const float3 p = transformPoint(instance.transformF, float3{radius * d.x, radius * d.y, 0});
    // An instance with a light record uses the plane normal kept there; others fall back to their
    // own z normal.
    const float3 n = instance.lightRecord
                         ? instance.lightRecord->sampling.planeNormal
                         : float3{instance.normalZ[0], instance.normalZ[1], instance.normalZ[2]};
    sample.flags |= LightSample::kAreaPdf;
    return sample.setFromPoint(at, p, n, u, inverseAreaOf(instance), 0);
}

void DiskSurface::build(KernelDevice* device) { buildUserGeometry(device, &m_geometry); }

}  // namespace hl::korvel
