#pragma once

#include <cstdint>

#include "korvel/core/color/spectrum.h"
#include "korvel/core/lights/environment.h"

namespace hl::korvel {

/// What the sky shows below the horizon (and in the last strip above it).
enum SkyLowerDome : uint32_t {
    kLowerDomeBlack = 0,
    kLowerDomeGround = 1,
    kLowerDomeExtend = 2,
    kLowerDomeReflect = 3,
};

/// The analytic daylight sky of a "skyDome" node: a clear sky of the node's turbidity over its
/// ground albedo, with the solar disc.
class HosekSky : public Environment {
public:
    bool isAnalytic() const override { return true; }
    /// Cooks the 256 sky states for the attached sun.
    void prepare(Scene& scene) override;
    int32_t radiance(Spectral8& out, const WavelengthSet& wavelengths, const float3& direction,
                     const float2& filmPosition, EnumTypeIllumination role) const override;
    void sunRadiance(Spectral8& out, const WavelengthSet& wavelengths, const float3& direction,
                     float scale) const override;

    /// Reads turbidity, ground albedo and the lower-dome mode from `nodeIn`; other node types
    /// give a sky of turbidity 3 over albedo 0.2. Always true.
    bool update(const korvel_sdk::Node& nodeIn);

    Spectrum albedoSpectrum;
    float turbidity = 3;
    uint32_t lowerDome = kLowerDomeBlack;
};

}  // namespace hl::korvel
