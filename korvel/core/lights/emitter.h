#pragma once

#include <cstdint>

#include "korvel/core/color/spectral8.h"
#include "korvel/core/color/spectrum.h"
#include "korvel/core/color/wavelength_set.h"
#include "korvel/core/geometry/frame.h"
#include "korvel/core/materials/material.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/node.h"

namespace hl::korvel {

class Instance;
struct ConeFootprint;
struct EvalRecord;
struct LightSample;

/// Power unit of an emitter, from the node's "unit" string.
enum EmitterUnit : uint8_t {
    kUnitLumen = 0,
    kUnitLux = 1,
    kUnitCandela = 2,
    kUnitLuminance = 3,
    kUnitWatts = 4,
    kUnitExitance = 5,
    kUnitIntensity = 6,
    kUnitRadiance = 7,
    kUnitSource = 8,
};

/// Distance fall-off of an emitter's light.
enum EmitterFalloff : int32_t {
    kFalloffQuadratic = 0,
    kFalloffLinear = 1,
    kFalloffConstant = 2,
};

/// The code of a unit string (case ignored); any other string is luminance.
EmitterUnit emitterUnitFromString(const hl::String& unit);

/// A vertex on a light, as the light tracer hands it to `emittedRadiance`.
struct EmitterVertex {
    const Instance* instance = nullptr;
    float3 normal;
    EvalRecord* evalCtx = nullptr;  ///< the vertex's evaluation data; null: constants only
    float uv[2] = {0, 0};           ///< the light's (u, v) at the vertex
    uint32_t element = 0;           ///< the light's element (an image light's cell)
};

/// What an emitter keeps in the payload of a shading point it set up.
struct EmissionPayload {
    Spectral8 emission;
};

/// Base of the light-emitting materials: the common node inputs, the power unit, the flags read
/// by the scene compile and the path tracers, and the light operations. The operations are
/// const and write only the records passed in, so render threads call them concurrently.
class Emitter : public Material {
public:
    /// `emitterFlags` bits.
    enum : uint16_t {
        kNoDirectCaustics = 0x1,
        kNoIndirectCaustics = 0x2,
        kRamped = 0x4,
        kPowerPerLight = 0x8,  // radiance divided by the light's surface area
        kPartialFractions = 0x10,
        kSourceColor = 0x20,
        kNoIlluminate = 0x40,  // an environment emitter of a role other than illumination
        kVaryingEmission = 0x80,
        kIlluminationOff = 0x100,
    };

    ~Emitter() override;

    /// Sets kPrepared; the directional and image emitters compute their power too.
    void prepare() override { prepareFlagOnly(); }
    /// The emitter's hit set-up: opacity, the viewer in the shading frame (false when it
    /// leaves at or below the surface), then the emission kept for `hitRadiance`.
    bool setupShading(ShadingPoint& sp, RandomManager& rng, const float3& wo,
                      const float3& faceNormal, const Spectral8* etaFrom, const Spectral8* etaTo,
                      unsigned wavelengthIndex, bool keepNormal) const override;
    bool blocksEveryShadowRay() const override { return !opacityConnected && opacity >= 1; }

    /// A direction leaving `point` for light tracing; returns its solid-angle density (0:
    /// failed) and writes the weight, the ray origin and the direction.
    virtual double sampleEmission(Spectral8& weight, double3& origin, const double3& point,
                                  double3& direction, const Frame& frame, double u0,
                                  double u1) const = 0;
    /// True when the colour input is connected to another node's output.
    virtual bool isColorConnected() const { return colorInput.connected(); }
    /// Radiance leaving the emitter along a ray (direction `rayDir`) that hit it, after set-up.
    virtual void hitRadiance(Spectral8& out, const ShadingPoint& sp,
                             const float3& rayDir) const = 0;
    /// Radiance arriving from a sampled point of the light; zero in the base.
    virtual void sampleRadiance(Spectral8& out, const WavelengthSet& wavelengths,
                                const LightSample& sample) const;
    /// Radiance leaving a vertex of the light along `w`.
    virtual void emittedRadiance(Spectral8& out, const WavelengthSet& wavelengths,
                                 const EmitterVertex& vertex, const double3& w) const = 0;
    /// Density of `sampleEmission` for a direction in the light's local frame (z along the
    /// normal); 0 in the base.
    virtual double emissionPdf(const double3& localDir, const double3& point,
                               const Frame& frame) const;
    /// The frame `sampleEmission` and `emissionPdf` take for a light at `instance` sampled with
    /// the normal `n`: around the normal, unless the emission has an orientation of its own.
    virtual Frame emissionFrame(const float3& n, const Instance*) const { return Frame(n); }
    /// Cosine bounding the emission cone; 0 unless an area emitter has a projector.
    virtual float emissionConeCos() const { return 0; }
    /// Per-light preparation for a shading point: clears the cone restriction; false when the
    /// light cannot reach the point.
    virtual bool prepareLightSample(ConeFootprint& cone, const float3& point,
                                    const Instance& instance) const;
    /// True for a directional emitter made from a solar context.
    virtual bool isSun() const { return false; }

    /// True only for a directional emitter whose own flag is set; a plain read, so that the
    /// renderer can ask it per light sample.
    bool isDirectionalEmitter() const { return directional != 0; }

    /// The common update every concrete emitter runs first. Always true.
    bool updateCommon();
    /// Reads the common inputs of an emitter or light node.
    void updateFromNode(const korvel_sdk::Node& source);

    /// The spectral form of an RGB colour with the emission rows (no upper clamp).
    static Spectral8 spectralColor(const WavelengthSet& wavelengths, float r, float g, float b) {
        const Spectral8 s = wavelengths.emissionRed * r + wavelengths.emissionGreen * g +
                            wavelengths.emissionBlue * b;
        return maxZero(s);
    }

    korvel_sdk::Input colorInput;
    uint8_t unit = kUnitLuminance;
    uint16_t emitterFlags = 0;
    double rampInStart = 0, rampInEnd = 0, rampOutStart = 1, rampOutEnd = 1;
    double whiteLuminance = 0;
    double whitePower = 0;
    double sceneCenter[3] = {0, 0, 0};
    double sceneRadius = 0;
    double sceneDiskDensity = 0;
    double sceneDiagonal = 0;
    float unitFactor = 1;
    float diffuse = 1, specular = 1;
    float colorR = 1, colorG = 1, colorB = 1;
    int32_t falloff = kFalloffQuadratic;
    /// The directional emitter's own flag; the other kinds never set it.
    uint8_t directional = 0;

protected:
    /// The Material base with the node, an empty colour input and no flags; each concrete
    /// emitter's update then starts with `updateCommon`.
    explicit Emitter(const korvel_sdk::Node& lightNode);

    /// Keeps the emission of a set-up hit in its payload; nothing in the base.
    virtual void storeHitEmission(ShadingPoint& sp, const float3& wo) const;
    /// The emission payload size and no lobes.
    void setShadingRecordSize(bool keepsEmission);
    /// 1 / the light's surface area when the power is per light, else 1. An instance without a
    /// light-list entry (one that lights nothing) has no area: its power is not divided. Inline
    /// for the common case of power per unit area.
    float perLightScale(const Instance* instance) const {
        return (emitterFlags & kPowerPerLight) ? perLightAreaScale(instance) : 1.0f;
    }
    float perLightAreaScale(const Instance* instance) const;
    /// Evaluates the colour input through `ctx`, or the constant colour. Inline: without a
    /// record it is the constant.
    float3 colorAt(EvalRecord* ctx) const {
        return ctx && colorInput.connected() ? connectedColor(*ctx)
                                             : float3{colorR, colorG, colorB};
    }
    /// The connected colour input evaluated in `ctx`.
    float3 connectedColor(EvalRecord& ctx) const;
};

/// Reads `colour` from a node input's constant RGBA, each channel at most 1 (no lower limit).
void readLimitedColor(const korvel_sdk::Input& input, float& r, float& g, float& b);

/// Samples a direction uniformly inside the cone of cosine `c` around `frame.normal`. Returns
/// the density (0 when the cone is degenerate or the cosine falls below 1e-6) and writes the
/// weight cos / density in all eight entries.
double sampleUniformCone(Spectral8& weight, double3& direction, const Frame& frame, double c,
                         double u0, double u1);

/// The concentric square-to-disk mapping in doubles.
double2 concentricDiskD(double u0, double u1);

/// Fills 256 floats from a spectrum on the 380-725 nm grid: linear between its samples, held at
/// its ends.
void fillSpectralTable(float table[256], const Spectrum& spectrum);

}  // namespace hl::korvel
