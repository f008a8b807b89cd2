#pragma once

#include <cstdint>

#include "korvel/core/lights/emitter.h"

namespace hl::korvel {

class Environment;

/// Light from one direction: directional lights, suns, and the sun an environment set makes for
/// a sky. Its disc is placed far along the sun direction by the scene compile.
class EmitterDirectional : public Emitter {
public:
    explicit EmitterDirectional(const korvel_sdk::Node& lightNode = korvel_sdk::Node());

    /// Reads a "directionalLight", "sun" or "skyDome" node; any other node leaves the emitter
    /// without one.
    void update(const korvel_sdk::Node& source);

    /// Computes the power from the scene bounds and the light's size, and sets kPrepared.
    void prepare() override;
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
    bool isSun() const override { return isSolar; }

    /// The sun's radiance toward `towardSun` (unit, world space).
    void radiance(Spectral8& out, const WavelengthSet& wavelengths, const float3& towardSun) const;

    const Environment* skyModel = nullptr;
    float sunPower = 0;
    float sunMultiplier = 1;
    float sunR = 1, sunG = 1, sunB = 1;
    bool isSolar = false;

protected:
    void storeHitEmission(ShadingPoint& sp, const float3& wo) const override;
};

/// The angular diameter in radians of a directional emitter's light: a "directionalLight"
/// node's "size" in degrees within [1e-4, 120], else the sun's 0.5327457906377089 degrees.
double directionalLightSize(const Emitter& emitter);

}  // namespace hl::korvel
