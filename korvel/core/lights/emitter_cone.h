#pragma once

#include "korvel/core/lights/emitter.h"

namespace hl::korvel {

/// The emitter of spot lights: a cone of light with a soft penumbra between the inner and the
/// outer cone; a connected colour is projected through the cone.
class EmitterCone : public Emitter {
public:
    explicit EmitterCone(const korvel_sdk::Node& lightNode);

    void update();

    double sampleEmission(Spectral8& weight, double3& origin, const double3& point,
                          double3& direction, const Frame& frame, double u0,
                          double u1) const override;
    void hitRadiance(Spectral8& out, const ShadingPoint& sp, const float3& rayDir) const override;
    void sampleRadiance(Spectral8& out, const WavelengthSet& wavelengths,
                        const LightSample& sample) const override;
    void emittedRadiance(Spectral8& out, const WavelengthSet& wavelengths,
                         const EmitterVertex& vertex, const double3& w) const override;
    double emissionPdf(const double3& localDir, const double3& point,
                       const Frame& frame) const override;
    bool prepareLightSample(ConeFootprint& cone, const float3& point,
                            const Instance& instance) const override;

    /// The penumbra factor for a leaving direction of cosine `t` to the normal: 0 outside the
    /// outer cone, 1 inside the inner one, the squared ramp between.
    float penumbra(float t) const;

    float outerCos = 0;
    float innerCos = 0;
    float conePower = 0;

protected:
    void storeHitEmission(ShadingPoint& sp, const float3& wo) const override;

private:
    // Radiance leaving along `w` from a light point with normal `n`.
    void coneRadiance(Spectral8& out, const WavelengthSet& wavelengths, const float3& w,
                      const float3& n, const Instance* instance, EvalRecord* ctx) const;
    bool insideOuterCone(float t) const;
};

}  // namespace hl::korvel
