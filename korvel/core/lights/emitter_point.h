#pragma once

#include "korvel/core/lights/emitter.h"

namespace hl::korvel {

/// The emitter of point lights: the same radiance in every direction.
class EmitterPoint : public Emitter {
public:
    explicit EmitterPoint(const korvel_sdk::Node& lightNode);

    void update();

    /// A point is never hit.
    bool setupShading(ShadingPoint&, RandomManager&, const float3&, const float3&, const Spectral8*,
                      const Spectral8*, unsigned, bool) const override {
        return false;
    }
    double sampleEmission(Spectral8& weight, double3& origin, const double3& point,
                          double3& direction, const Frame& frame, double u0,
                          double u1) const override;
    void hitRadiance(Spectral8&, const ShadingPoint&, const float3&) const override {}
    void sampleRadiance(Spectral8& out, const WavelengthSet& wavelengths,
                        const LightSample& sample) const override;
    void emittedRadiance(Spectral8& out, const WavelengthSet& wavelengths,
                         const EmitterVertex& vertex, const double3& w) const override;
    double emissionPdf(const double3& localDir, const double3& point,
                       const Frame& frame) const override;

    float pointPower = 0;
    float pointR = 1, pointG = 1, pointB = 1;
    /// pointPower over the white reference's power, kept by `update` for the radiance calls.
    float radianceScale = 0;
};

/// Light tracing from a point: the direction is the normal of the frame the point's shape gives
/// for the sample; weight 4 pi, density 1 / (4 pi).
double samplePointEmission(Spectral8& weight, double3& origin, const double3& point,
                           double3& direction, const Frame& frame);
inline constexpr double kPointEmissionPdf = 0.07957747154594767;  // 1 / (4 pi)

}  // namespace hl::korvel
