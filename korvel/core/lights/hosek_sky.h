#pragma once

#include <cstdint>

#include "korvel/core/lights/environment.h"

namespace hl::korvel {

/// The analytic daylight sky.
class HosekSky : public Environment {
public:
    bool isAnalytic() const override { return true; }
    int32_t radiance(Spectral8& out, const WavelengthSet& wavelengths, const float3& direction,
                     const float2& filmPosition, EnumTypeIllumination role) const override;
};

}  // namespace hl::korvel
