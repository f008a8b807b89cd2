#pragma once

#include <cstdint>

#include "korvel/core/geometry/intersector.h"
#include "korvel/core/runtime/core_vector.h"
#include "korvel_sdk/path.h"

namespace hl::korvel {

struct ScatterOutput;

/// Cubic Bezier curves with a radius, one element each, traced by the kernel as round tubes or
/// as flat ribbons that face the ray. The kernel shares the buffers: they must not change until
/// the next build. Curve sets are never lights.
class CurveSet : public AnalyticSurface {
public:
    uint32_t elementCount() const override { return static_cast<uint32_t>(curveStarts.size); }
    void worldNormal(float3& normal, const RayD& ray, const RayHitD& hit,
                     const math::MatT<4, double>& worldToObject) const override;
    /// Round curves: the kernel normal, turned against the ray. Ribbons face the viewer and
    /// are always front.
    bool shadingNormal(float3& normal, UvSet& uvs, const RayHit& hit, const Instance& instance,
                       bool wantUvs) const override;
    bool evaluateHit(float3& objectPoint, HitGeometry& geometry, Frame& frame, UvSet& uvs,
                     const RayHit& hit, const Instance& instance,
                     const Material* material) const override;
    void build(KernelDevice* device) override;
    void hitUvs(UvSet& uvs, const float3& normal, float u, float v, uint32_t prim) const override;
    /// The constant tangent (1, 0, 0), handedness 1.
    void tangent(float4& out, const RayHit& hit, const math::MatT<4, double>& transform,
                 uint32_t channel) const override;

    /// The box over every control point grown by its radius; empty without control points.
    void computeBounds();

    Vector<uint32_t> curveStarts;    // first control vertex of each curve
    Vector<float4> controlVertices;  // position and radius
    Vector<float4> flatVertices;     // the further per-vertex buffer of flat curves
    Vector<float2> curveUvs;         // one (u, v) per curve
    uint8_t flat = 0;
};

/// Grass blades grown on a mesh: one cubic curve of four control points per kept root.
class Grass : public CurveSet {
public:
    /// Stores the grass node and rebuilds the blades from its inputs, evaluating connected ones
    /// at each root of `meshPath`'s mesh. Root lists that disagree in length leave no blades.
    /// Always true.
    bool createOrUpdate(const korvel_sdk::Path& meshPath, const korvel_sdk::Node& grassNode,
                        const ScatterOutput& roots);
    /// Frees every blade buffer.
    void clear();
};

}  // namespace hl::korvel
