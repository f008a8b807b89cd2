#pragma once

#include <cstdint>

#include "korvel/core/geometry/intersector.h"

namespace hl::korvel {

/// One sphere: centre and radius in object space.
struct SphereRecord {
    float centre[3] = {0, 0, 0};
    float radius = 0;
};
static_assert(sizeof(SphereRecord) == 16);

/// The shape record of `SphereSurface`.
struct Sphere : SphereRecord {};

/// The ray test of one sphere: a crossing beyond `tnear` and below `t` (the far root when the
/// ray starts inside) sets `t`, the unit normal and the sphere's (u, v).
bool intersectSphere(double& t, float normal[3], float uv[2], const double org[3],
                     const double dir[3], const SphereRecord& sphere, double tnear);

/// Kernel callbacks over an array of sphere records, primitive i being record i.
void sphereBounds(const void* records, uint32_t primId, float lower[3], float upper[3]);
bool sphereIntersect(const void* records, uint32_t primId, const UserRay& ray, UserHit& hit);

/// The hit evaluation of one sphere of a sphere shape.
bool evaluateSphereHit(float3& objectPoint, HitGeometry& geometry, Frame& frame, UvSet& uvs,
                       const SphereRecord& sphere, const RayHit& hit, const Instance& instance);

/// The sphere about `centre`.
class SphereSurface : public AnalyticSurface, public Sphere {
public:
    SphereSurface();

    /// New centre and radius; updates the bounds and marks the shape for a rebuild on change.
    void set(const float3& newCentre, float newRadius);

    bool evaluateHit(float3& objectPoint, HitGeometry& geometry, Frame& frame, UvSet& uvs,
                     const RayHit& hit, const Instance& instance,
                     const Material* material) const override;
    void hitPoint(double point[3], const RayHitD& hit, const RayD& ray,
                  const Instance& instance) const override;
    bool samplePoint(SurfaceSample& sample, const Instance& instance, float choice,
                     const float u[2]) const override;
    void computeAreas(const Instance& instance) const override;
    bool sampleEmission(LightSample& sample, const Instance& instance, const HitGeometry& at,
                        float choice, const float u[2]) const override;
    bool emissionAreaPdf(EmitterHit& hit) const override;
    void build(KernelDevice* device) override;
    void hitUvs(UvSet& uvs, const float3& normal, float u, float v, uint32_t prim) const override;
    void tangent(float4& out, const RayHit& hit, const math::MatT<4, double>& transform,
                 uint32_t channel) const override;
    bool canIlluminate(const float3& point, const float3& normal, const Instance& instance,
                       bool reflectSide, bool twoSided) const override;
    bool canIlluminateSide(const float3& point, const float3& normal, const Instance& instance,
                           bool reflectSide) const override;

private:
    UserGeometry m_geometry;
};

}  // namespace hl::korvel
