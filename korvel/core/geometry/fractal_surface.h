#pragma once

#include <cstdint>

#include "korvel/core/geometry/intersector.h"

namespace hl::korvel {

/// The quaternion Julia set q -> q³ + c, sphere traced inside its box.
struct JuliaSet {
    float box[6] = {-2, -2, -2, 2, 2, 2};  // min xyz, max xyz
    uint32_t cutEnabled = 0;
    float cutPoint[3] = {0, 0, 0};
    float cutNormal[3] = {0, 1, 0};  // the set is cut away on this side
    float c[4] = {-0.117f, 0.263f, 0.727f, -0.227f};
    uint32_t maxIterations = 256;
    float maxDistance = 0.01f;
    uint32_t maxSteps = 4096;
    uint32_t bailout = 32;
};

/// The shape record of `FractalSurface`: only kind 1, the Julia set, is ever hit.
struct Fractal {
    JuliaSet julia;
    uint32_t kind = 0;
    float activeBox[6] = {0, 0, 0, 0, 0, 0};

    /// The distance estimate of the Julia set at `p`, at most `maxDistance`.
    float distance(const float p[3]) const;
    /// Sphere tracing from `org` along `dir` between tnear and `t`: true sets `t` and the unit
    /// normal.
    bool intersect(float& t, float normal[3], const float org[3], const float dir[3],
                   float tnear) const;
};

/// The quaternion Julia fractal.
class FractalSurface : public AnalyticSurface, public Fractal {
public:
    FractalSurface();

    /// Selects the Julia set and its box; the node has no inputs that change it.
    bool update(const korvel_sdk::Node& from);

    bool evaluateHit(float3& objectPoint, HitGeometry& geometry, Frame& frame, UvSet& uvs,
                     const RayHit& hit, const Instance& instance,
                     const Material* material) const override;
    double areaPdf(uint32_t element, const Instance& instance) const override;
    void build(KernelDevice* device) override;

private:
    UserGeometry m_geometry;
};

}  // namespace hl::korvel
