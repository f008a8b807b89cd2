#pragma once

#include <cstdint>

#include "korvel/core/lights/emitter.h"
#include "korvel/core/lights/environment.h"
#include "korvel/core/lights/ibl_spherical_map.h"

namespace hl::korvel {

/// The image light's emitter.
class IblEmitter : public Emitter {
public:
    IblEmitter() : Emitter(korvel_sdk::Node()) { updateCommon(); }

    double sampleEmission(Spectral8& weight, double3& origin, const double3& point,
                          double3& direction, const Frame& frame, double u0,
                          double u1) const override;
    void hitRadiance(Spectral8& out, const ShadingPoint& sp, const float3& rayDir) const override;
    void emittedRadiance(Spectral8& out, const WavelengthSet& wavelengths,
                         const EmitterVertex& vertex, const double3& w) const override;
};

/// An environment lit by an image.
class Ibl : public Environment {
public:
    bool isAnalytic() const override { return false; }
    int32_t radiance(Spectral8& out, const WavelengthSet& wavelengths, const float3& direction,
                     const float2& filmPosition, EnumTypeIllumination role) const override;

    IblSphericalMap map;
    IblEmitter emitter;
    uint8_t active = 0;  // an image is loaded and lights the dome
};

}  // namespace hl::korvel
