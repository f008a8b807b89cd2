#pragma once

#include <cstdint>

#include "korvel/core/geometry/intersector.h"
#include "korvel/core/lights/light_sample.h"

namespace hl::korvel {

/// The shape of point and IES lights: the translation of its instance, without kernel
/// geometry. Rays never hit it; it takes part in light sampling like the area lights.
class PointSurface : public AnalyticSurface {
public:
    PointSurface() { emitsWhenNonUniform = 1; }

    bool shadingNormal(float3& normal, UvSet& uvs, const RayHit& hit, const Instance& instance,
                       bool wantUvs) const override;
    bool evaluateHit(float3& objectPoint, HitGeometry& geometry, Frame& frame, UvSet& uvs,
                     const RayHit& hit, const Instance& instance,
                     const Material* material) const override;
    double areaPdf(uint32_t element, const Instance& instance) const override;
    bool samplePoint(SurfaceSample& sample, const Instance& instance, float choice,
                     const float u[2]) const override;
    void computeAreas(const Instance& instance) const override;
    bool samplePointFrom(SurfaceSample& sample, const Instance& instance, const float3& from,
                         const ConeFootprint* footprint, float choice,
                         const float u[2]) const override;
    double pdfFrom(const Instance& instance, const float3& from, const float3& point,
                   uint32_t element, const ConeFootprint* footprint) const override;
    bool sampleEmission(LightSample& sample, const Instance& instance, const HitGeometry& at,
                        float choice, const float u[2]) const override;
    bool emissionAreaPdf(EmitterHit& hit) const override;
    bool isPoint() const override { return true; }
    /// The spherical (u, v) of the direction `normal` (y up).
    void hitUvs(UvSet& uvs, const float3& normal, float u, float v, uint32_t prim) const override;
    bool canIlluminate(const float3& point, const float3& normal, const Instance& instance,
                       bool reflectSide, bool twoSided) const override;
    bool canIlluminateSide(const float3& point, const float3& normal, const Instance& instance,
                           bool reflectSide) const override;
};

/// Which side of the plane through `point` with normal `normal` the point light at the
/// translation of `transform` lies on: positive above. In double precision, as the light's
/// position is kept.
inline double pointLightSide(const math::MatT<4, double>& transform, const float3& point,
                             const float3& normal) {
    return (transform(0, 3) - point.x) * normal.x + (transform(1, 3) - point.y) * normal.y +
           (transform(2, 3) - point.z) * normal.z;
}

/// The light sample of the point light at the translation of `transform` (the instance's float
/// transform) toward `at`; inline, as the renderer's light selection calls it directly.
inline bool samplePointLight(LightSample& sample, const math::MatT<4, float>& transform,
                             const HitGeometry& at) {
    const float3 l{transform(0, 3), transform(1, 3), transform(2, 3)};
    const float3 d{at.position.x - l.x, at.position.y - l.y, at.position.z - l.z};
    const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (!(len >= 1e-24f)) return false;
    sample.flags |= LightSample::kAreaPdf | LightSample::kPointLight;
    const float uv[2] = {0, 0};
    return sample.setFromPoint(at, l, float3{d.x / len, d.y / len, d.z / len}, uv, 1.0f, 0);
}

}  // namespace hl::korvel
