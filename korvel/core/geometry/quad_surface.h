#pragma once

#include <cstdint>

#include "korvel/core/geometry/intersector.h"
#include "korvel/core/geometry/plane.h"

namespace hl::korvel {

/// The rectangle centred in the object xy plane, facing +z; traced as a one-quad kernel mesh.
/// Parametric (u, v) run along local x and y; texture coordinates are (u, 1 - v).
class QuadSurface : public AnalyticSurface, public Plane {
public:
    QuadSurface();

    /// New sizes; updates the bounds and marks the shape for a rebuild on change.
    void setSize(float x, float y);
    /// The local point of parametric (u, v), and (u, v) as floats.
    static void uvToLocal(double local[3], float uv[2], double sizeX, double sizeY, double u,
                          double v);

    void worldNormal(float3& normal, const RayD& ray, const RayHitD& hit,
                     const math::MatT<4, double>& worldToObject) const override;
    bool shadingNormal(float3& normal, UvSet& uvs, const RayHit& hit, const Instance& instance,
                       bool wantUvs) const override;
    bool evaluateHit(float3& objectPoint, HitGeometry& geometry, Frame& frame, UvSet& uvs,
                     const RayHit& hit, const Instance& instance,
                     const Material* material) const override;
    void hitPoint(double point[3], const RayHitD& hit, const RayD& ray,
                  const Instance& instance) const override;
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
    void build(KernelDevice* device) override;
    void hitUvs(UvSet& uvs, const float3& normal, float u, float v, uint32_t prim) const override;
    bool canIlluminate(const float3& point, const float3& normal, const Instance& instance,
                       bool reflectSide, bool twoSided) const override;
    bool isInFront(const float3& point, const Instance& instance) const override;
    bool canIlluminateSide(const float3& point, const float3& normal, const Instance& instance,
                           bool reflectSide) const override;
    bool withinSpread(ConeFootprint& out, const float3& point, float spread,
                      const Instance& instance) const override;
    void prepareLightRecord(const Instance& instance) const override;

    float sizeX = 0;
    float sizeY = 0;

private:
    // Whether a footprint narrows sampling to an ellipse inside the rectangle.
    bool footprintApplies(const ConeFootprint* footprint) const;

    // Four corners, each 3 floats, and spare room: the kernel reads 16 bytes past the last.
    float m_vertices[16] = {};
    uint32_t m_indices[4] = {0, 1, 3, 2};
};

}  // namespace hl::korvel
