/*
 * Provides the ray test, area and light samples of a flat regular polygon, treated as a fan of
 * equal wedges around the object origin. Fewer than 3 sides select the disk form in the ray test,
 * the area and the sampling. set() fixes the sides, radius, wedge angle and bounds, so it has to
 * run before computeAreas and build. samplePoint and sampleEmission both draw their point from
 * samplePlanar and take their density from the instance's stored area.
 */
#include "korvel/core/geometry/polygonal_surface.h"

#include <algorithm>
#include <cmath>

#include "korvel/core/geometry/disk_surface.h"
#include "korvel/core/geometry/surface_helpers.h"
#include "korvel/core/lights/light_sample.h"
#include "korvel/core/util/disk_sampling.h"
#include "korvel/core/util/vector_ops.h"

namespace hl::korvel {

void polygonBounds(const void* shape, uint32_t, float lower[3], float upper[3]) {
    const float r = static_cast<const PolygonalSurface*>(shape)->radius;
    lower[0] = lower[1] = -r;
    upper[0] = upper[1] = r;
    // The shape is flat; the tiny extent in z keeps the box from having zero thickness.
    lower[2] = -1e-24f;
    upper[2] = 1e-24f;
}

bool polygonIntersect(const void* shape, uint32_t primId, const UserRay& ray, UserHit& hit) {
    const auto* self = static_cast<const PolygonalSurface*>(shape);
    const Disk circle{self->radius};
    // The circumscribed disk goes first: it rejects what lies beyond the radius and supplies the
    // hit.t used for the point below.
    if (!diskIntersect(&circle, primId, ray, hit)) return false;
    if (self->sides < 3) return true;
    const double x = ray.org[0] + hit.t * ray.dir[0];
    const double y = ray.org[1] + hit.t * ray.dir[1];
    double phi = std::atan2(y, x);
    // atan2 is negative for the lower half plane, and the unsigned wedge index needs an angle from
    // 0 up to a full turn.
    if (phi < 0) phi += 2 * kPi;
    // The wedge that holds the hit: with 6 sides and phi at 100 degrees, 6 * 100 / 360 = 1.67
    // gives wedge 1, from 60 to 120 degrees. min catches a phi that rounds up to a full turn.
    const uint32_t k = std::min(self->sides - 1, uint32_t(self->sides * phi * kInvTwoPi));
    const double step = 2 * kPi / self->sides;
    const double r = self->radius;
    const double t0 = k * step, t1 = t0 + step;
    const double v0x = r * std::cos(t0), v0y = r * std::sin(t0);
    const double v1x = r * std::cos(t1), v1y = r * std::sin(t1);
    // Strictly left of the rim edge V0 -> V1.
    return (v1x - v0x) * (y - v0y) - (v1y - v0y) * (x - v0x) > 0;
}

namespace {

// Vertex k of the polygon in object space.
float3 vertex(const PolygonalSurface& p, float angle) {
    return {p.radius * std::cos(angle), p.radius * std::sin(angle), 0};
}

float3 worldPlaneNormal(const Instance& instance) {
    return {instance.normalZ[0], instance.normalZ[1], instance.normalZ[2]};
}

}  // namespace

// The kernel record stores a raw pointer to this object, so the object has to stay at its address
// while the callbacks are in use.
PolygonalSurface::PolygonalSurface() { m_geometry = {this, polygonBounds, polygonIntersect}; }

void PolygonalSurface::set(uint32_t newSides, float newRadius) {
    if (newSides != sides || newRadius != radius) {
        sides = newSides;
        radius = newRadius;
        dirty = 1;
    }
    angleStep = sides < 3 ? 0.0f : float(2 * kPi / sides);
    bounds = Aabbf{{-radius, -radius, 0}, {radius, radius, 0}};
}

float3 PolygonalSurface::samplePlanar(float choice, const float u[2], float bary[2]) const {
    if (sides < 3) {
        const math::Vec2f d = concentricSampleDisk({u[0], u[1]});
        bary[0] = u[0];
        bary[1] = u[1];
        return {radius * d.x, radius * d.y, 0};
    }
    const uint32_t k = std::min(sides - 1, uint32_t(float(sides) * choice));
    const float a0 = float(k) * angleStep, a1 = float(k + 1) * angleStep;
    // The square root makes points uniform in the wedge, since its width grows linearly from v0.
    // The weights are 1 - b for v0, bary[0] for v1 and bary[1] for the centre, which is the origin
    // and drops out. u = (0.25, 0.5) gives b = 0.5 and weights 0.5, 0.25 and 0.25.
    const float b = std::sqrt(u[0]);
    bary[0] = (1.0f - u[1]) * b;
    bary[1] = u[1] * b;
    const float3 v0 = vertex(*this, a0), v1 = vertex(*this, a1);
    return {(1.0f - b) * v0.x + bary[0] * v1.x, (1.0f - b) * v0.y + bary[0] * v1.y, 0};
}

bool PolygonalSurface::samplePoint(SurfaceSample& sample, const Instance& instance, float choice,
                                   const float u[2]) const {
    const float area = totalAreaOf(instance);
    if (!(area >= 1e-24f)) return false;
    float bary[2];
    const float3 p = transformPoint(instance.transformF, samplePlanar(choice, u, bary));
    sample.position[0] = p.x;
    sample.position[1] = p.y;
    sample.position[2] = p.z;
    sample.params[0] = u[0];
    sample.params[1] = u[1];
    sample.normal = worldPlaneNormal(instance);
    // The density is constant because samplePlanar picks among wedges of equal area, and a linear
    // map keeps their areas equal.
    sample.pdf = 1.0f / area;
    sample.element = 0;
    return true;
}

void PolygonalSurface::computeAreas(const Instance& instance) const {
    const float s = instance.scale;
    // A zero, negative or NaN scale ends here, for polygons as well as disks.
    if (!(s > 0)) {
        clearAreas(instance);
        return;
    }
    if (sides < 3) {
        storeSingleArea(instance, float(kPi) * (s * radius) * (s * radius));
        return;
    }
    const Mat4f& m = instance.transformF;
    const float3 w0 = transformVector(m, vertex(*this, 0));
    const float3 w1 = transformVector(m, vertex(*this, angleStep));
    float area;
    if (sides <= 4) {
        const float3 w2 = transformVector(m, vertex(*this, 2 * angleStep));
        // The cross product spans a parallelogram, which is twice the triangle but exactly the
        // square: at radius 1 the square gives 2.
        const float full = length(cross(w1 - w0, w2 - w0));
        area = sides == 3 ? 0.5f * full : full;
    } else {
        // Every wedge has the area of wedge 0 under a linear map.
        area = float(sides) * 0.5f * length(cross(w1 - w0, float3{} - w0));
    }
    storeSingleArea(instance, area);
}

bool PolygonalSurface::sampleEmission(LightSample& sample, const Instance& instance,
                                      const HitGeometry& at, float choice, const float u[2]) const {
    float bary[2];
    const float3 p = transformPoint(instance.transformF, samplePlanar(choice, u, bary));
    sample.flags |= LightSample::kAreaPdf;
    return sample.setFromPoint(at, p, worldPlaneNormal(instance), bary, inverseAreaOf(instance), 0);
}

void PolygonalSurface::build(KernelDevice* device) { buildUserGeometry(device, &m_geometry); }

}  // namespace hl::korvel
