#include "korvel/core/lights/hosek_sky.h"

namespace hl::korvel {

int32_t HosekSky::radiance(Spectral8& out, const WavelengthSet&, const float3&, const float2&,
                           EnumTypeIllumination) const {
    out = Spectral8::splat(0.0f);
    return -1;
}

}  // namespace hl::korvel
