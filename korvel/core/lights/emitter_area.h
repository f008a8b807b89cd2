#pragma once

#include <cstdint>

#include "hl/math.h"
#include "korvel/core/lights/emitter.h"

namespace hl::korvel {

/// The emitter of "emitter" materials and area lights: the shape is the instance's surface; this
/// class gives the emitted spectrum, the power and the optional projector cone.
class EmitterArea : public Emitter {
public:
    explicit EmitterArea(const korvel_sdk::Node& emitterNode);
    ~EmitterArea() override;

    /// Re-reads the node; run again by the scene when the node changes.
    void update();

    void prepare() override { prepareFlagOnly(); }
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
    float emissionConeCos() const override;
    bool prepareLightSample(ConeFootprint& cone, const float3& point,
                            const Instance& instance) const override;

    /// The projector factor for a leaving direction of cosine `cosW` to the normal: 0 outside
    /// the cone, 1 / (1 - projectorCos) inside with focused energy, else 1.
    double projectorFactor(double cosW) const;

    int32_t projectorOn = 0;
    float projectorCos = 0;
    bool focusEnergy = false;
    korvel_sdk::Node temperatureNode;
    korvel_sdk::Node spdNode;
    korvel_sdk::Input energyInput;
    bool energyConnected = false;
    float spectralTable[256] = {};
    float energy = 0;
    /// The spectrum comes from the emission table (a temperature or spd node), not the colour.
    bool tabulatedSpectrum = false;

protected:
    void storeHitEmission(ShadingPoint& sp, const float3& wo) const override;

private:
    // The spectrum at a point for the sample's wavelengths; `ctx` evaluates a connected colour.
    Spectral8 spectrumAt(const WavelengthSet& wavelengths, EvalRecord* ctx) const;
    // Energy x unit factor, over the light's area when the power is per light; no projector.
    float powerAt(const Instance* instance, EvalRecord* ctx) const;
    // The sample radiance after the projector factor `p`, and its form with connected inputs.
    void sampleRadianceWith(Spectral8& out, const WavelengthSet& wavelengths,
                            const Instance* instance, EvalRecord* ctx, float p) const;
    void connectedSampleRadiance(Spectral8& out, const WavelengthSet& wavelengths,
                                 const LightSample& sample, float p) const;
    // The sample radiance of a light with a projector, a table or inputs to evaluate.
    void otherSampleRadiance(Spectral8& out, const WavelengthSet& wavelengths,
                             const LightSample& sample) const;
};

/// Fills the 256-bin emission table from (wavelength, value) pairs: resampled onto the grid
/// over 380-725 nm and, unless `unscaled`, rescaled to the luminance of the white emitter's own
/// spectrum (RGB 1, 1, 1 through the emission rows), both by the render's colour-matching y-bar,
/// so that it renders as bright as a white emitter of the same energy. Empty pairs give a black
/// table. False when allocation fails (table black).
bool buildEmissionTable(float table[256], const math::Vec2d* pairs, uint64_t count,
                        bool unscaled);

}  // namespace hl::korvel
