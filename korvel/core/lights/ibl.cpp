#include "korvel/core/lights/ibl.h"

namespace hl::korvel {

int32_t Ibl::radiance(Spectral8& out, const WavelengthSet&, const float3&, const float2&,
                      EnumTypeIllumination) const {
    out = Spectral8::splat(0.0f);
    return -1;
}

double IblEmitter::sampleEmission(Spectral8& weight, double3&, const double3&, double3&,
                                  const Frame&, double, double) const {
    weight = Spectral8::splat(0.0f);
    return 0;
}

void IblEmitter::hitRadiance(Spectral8& out, const ShadingPoint&, const float3&) const {
    out = Spectral8::splat(0.0f);
}

void IblEmitter::emittedRadiance(Spectral8& out, const WavelengthSet&, const EmitterVertex&,
                                 const double3&) const {
    out = Spectral8::splat(0.0f);
}

}  // namespace hl::korvel
