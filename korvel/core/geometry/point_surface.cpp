/*
 * Answers the surface queries for a light without extent, whose position is the translation of the
 * instance transform. With no area to sample, the densities are the constant 1, and the sampling
 * methods return that one position with a normal that is either random or aimed at the receiver.
 * The two illumination tests ask on which side of the receiver's plane the light lies. What
 * differs from light to light comes from the Instance passed in.
 */
#include "korvel/core/geometry/point_surface.h"

#include <cmath>

#include "korvel/core/geometry/surface_helpers.h"
#include "korvel/core/lights/light_sample.h"

namespace hl::korvel {

namespace {

void lightPosition(double out[3], const Instance& instance) {
    for (int r = 0; r < 3; ++r) out[r] = instance.transform(r, 3);
}

float3 lightPositionF(const Instance& instance) {
    const Mat4f& m = instance.transformF;
    return {m(0, 3), m(1, 3), m(2, 3)};
}

}  // namespace

bool PointSurface::shadingNormal(float3&, UvSet&, const RayHit&, const Instance&, bool) const {
    return false;
}

bool PointSurface::evaluateHit(float3&, HitGeometry&, Frame&, UvSet&, const RayHit&,
                               const Instance&, const Material*) const {
    return false;
}

// There is no area to divide by, so 1 serves as the density; samplePoint, samplePointFrom, pdfFrom
// and emissionAreaPdf use the same value and have to change together.
double PointSurface::areaPdf(uint32_t, const Instance&) const { return 1.0; }

bool PointSurface::samplePoint(SurfaceSample& sample, const Instance& instance, float,
                               const float u[2]) const {
    lightPosition(sample.position, instance);
    // A uniform direction on the unit sphere: z is uniform in [-1, 1] and r equals sqrt(1 - z *
    // z). For u[1] = 0.25, z is 0.5 and r is 2 * sqrt(0.1875) = 0.866.
    const double z = 1.0 - 2.0 * u[1];
    const double r = 2.0 * std::sqrt(std::fmax(0.0, u[1] * (1.0 - u[1])));
    const double phi = 2.0 * kPi * u[0];
    sample.normal = {float(r * std::cos(phi)), float(r * std::sin(phi)), float(z)};
    sample.pdf = 1.0;
    sample.params[0] = sample.params[1] = 0;
    sample.element = 0;
    return true;
}

void PointSurface::computeAreas(const Instance& instance) const { clearAreas(instance); }

bool PointSurface::samplePointFrom(SurfaceSample& sample, const Instance& instance,
                                   const float3& from, const ConeFootprint*, float,
                                   const float[2]) const {
    double l[3];
    lightPosition(l, instance);
    const double d[3] = {from.x - l[0], from.y - l[1], from.z - l[2]};
    const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // The normal is divided by len, so a receiver on top of the light, or a NaN distance, gives no
    // sample.
    if (!(len >= 1e-32)) return false;
    for (int k = 0; k < 3; ++k) sample.position[k] = l[k];
    sample.normal = {float(d[0] / len), float(d[1] / len), float(d[2] / len)};
    sample.pdf = 1.0;
    sample.params[0] = sample.params[1] = 0;
    sample.element = 0;
    return true;
}

double PointSurface::pdfFrom(const Instance&, const float3&, const float3&, uint32_t,
                             const ConeFootprint*) const {
    return 1.0;
}

bool PointSurface::sampleEmission(LightSample& sample, const Instance& instance,
                                  const HitGeometry& at, float, const float[2]) const {
    return samplePointLight(sample, instance.transformF, at);
}

bool PointSurface::emissionAreaPdf(EmitterHit& hit) const {
    hit.flags |= EmitterHit::kAreaPdf;
    hit.pdf = 1.0f;
    return true;
}

void PointSurface::hitUvs(UvSet& uvs, const float3& d, float, float, uint32_t) const {
    // atan2 lies in [-pi, pi], so u starts in [0.5, 1.5] and the part above 1 wraps: -z gives 1.25
    // and then 0.25, +z gives 0.75.
    double u = 1.0 - std::atan2(double(d.z), double(d.x)) * kInvTwoPi;
    if (u > 1.0) u -= 1.0;
    // The clamp keeps asin defined when rounding leaves d.y just outside [-1, 1]; d.y = 1 gives v
    // = 1.
    const double v = 0.5 + std::asin(std::fmin(1.0, std::fmax(-1.0, double(d.y)))) * kInvPi;
    fillUvs(uvs, float(u), float(v));
}

bool PointSurface::canIlluminate(const float3& point, const float3& normal,
                                 const Instance& instance, bool reflectSide, bool twoSided) const {
    if (reflectSide && twoSided) return true;
    const double s = pointLightSide(instance.transform, point, normal);
    // A light exactly in the receiver's plane has s = 0 and fails for both sides.
    return reflectSide ? s > 0 : s < 0;
}

bool PointSurface::canIlluminateSide(const float3& point, const float3& normal,
                                     const Instance& instance, bool reflectSide) const {
    const float3 l = lightPositionF(instance);
    const float s =
        (l.x - point.x) * normal.x + (l.y - point.y) * normal.y + (l.z - point.z) * normal.z;
    return reflectSide ? s > 0 : s < 0;
}

}  // namespace hl::korvel
