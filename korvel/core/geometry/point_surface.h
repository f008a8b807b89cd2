#pragma once

#include <cstdint>

#include "korvel/core/geometry/intersector.h"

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

}  // namespace hl::korvel
