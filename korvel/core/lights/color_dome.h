#pragma once

#include <cstdint>

#include "korvel/core/lights/environment.h"

namespace hl::korvel {

/// A dome whose colour blends from the horizon to the zenith with elevation; black until
/// updated from a "colorDome" node.
class ColorDome : public Environment {
public:
    bool isAnalytic() const override { return true; }
    /// Cooks the sky states of a clear sky (turbidity 3, albedo 0.2) for the attached sun.
    void prepare(Scene& scene) override;
    int32_t radiance(Spectral8& out, const WavelengthSet& wavelengths, const float3& direction,
                     const float2& filmPosition, EnumTypeIllumination role) const override;
    void sunRadiance(Spectral8& out, const WavelengthSet& wavelengths, const float3& direction,
                     float scale) const override;

    /// Reads the dome from `nodeIn`; a node of any other type (or none) gives a black dome.
    void update(const korvel_sdk::Node& nodeIn);
    /// Blend weight of the zenith colour for a direction of height |z| (the lower half mirrors).
    float zenithWeight(float z) const;

    float scale = 0;  ///< luminance x multiplier
    float altitudeFraction = 0;
    float gradientPower = 0;  ///< makes the weight 1/2 at the altitude
    float whiteLuminance = 0;
    float horizon[3] = {0, 0, 0};
    float zenith[3] = {0, 0, 0};
    float horizonRadiance[3] = {0, 0, 0};
    float zenithRadiance[3] = {0, 0, 0};
    bool uniform = false;  ///< horizon and zenith radiance equal: no gradient
    bool hemispherical = false;
};

}  // namespace hl::korvel
