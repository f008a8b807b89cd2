#pragma once

#include <xmmintrin.h>

#include <cmath>
#include <cstdint>

#include "hl/math.h"
#include "korvel/core/color/spectral8.h"
#include "korvel/core/color/wavelength_set.h"
#include "korvel/core/geometry/frame.h"
#include "korvel/core/geometry/intersector.h"
#include "korvel/core/materials/shading_records.h"
#include "korvel/core/scene/eval_input.h"
#include "korvel/core/util/vector_ops.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/vector2d.h"

namespace hl::korvel {

class Instance;
class RandomManager;
struct EvalRecord;

/// Base of every surface description of the render core, emitters included. One object per
/// material node; the render scene creates, updates and owns it, solvers only read it: the
/// shading operations are const, write only into the records passed to them and allocate
/// nothing, so any number of render threads may call them at once.
class Material {
public:
    /// `flags` bits.
    enum : uint8_t {
        kNotOwnedByList = 0x01,  // the scene's material list does not delete it
        kPrepared = 0x02,
        kEmitter = 0x04,
        kNeedsSceneBounds = 0x10,
        kPartialCoverage = 0x20,
        kSpecularPass = 0x40,
        kAutoBoolean = 0x80,
    };

    /// `sides` bits.
    enum : uint8_t {
        kReflects = 0x1,   // scatters into the hemisphere of the shading normal
        kTransmits = 0x2,  // into the opposite one
        kBothLayered = 0x4,
        kThin = 0x8,  // transmits without a body of its own: what passes stays where it was
    };

    /// Cosines below this count as grazing: no scattering there.
    static constexpr float kCosEpsilon = 1e-6f;
    static constexpr float kInvPi = 0.31830987f;

    Material(const Material&) = delete;
    Material& operator=(const Material&) = delete;
    virtual ~Material();

    /// Caches constant inputs before rendering and sets `kPrepared`.
    virtual void prepare() = 0;

    /// The common set-up every subclass runs first: incident and far-side indices, opacity, the
    /// normal input, and the viewer in the shading frame. False when the viewer is at or below
    /// the shading surface (cos_o < 1e-6); the point is then not used.
    virtual bool setupShading(ShadingPoint& sp, RandomManager& rng, const float3& wo,
                              const float3& faceNormal, const Spectral8* etaFrom,
                              const Spectral8* etaTo, unsigned wavelengthIndex,
                              bool keepNormal) const;

    /// Straight pass-through of the fraction that is not opaque. Returns the medium the path
    /// continues in (`outside` when given, else `inside`), or null when the surface blocks.
    /// An override of 0 or more always blocks with zero transmittance.
    virtual const MediumEntry* transmit(Spectral8& transmittance, void* pathState, double& distance,
                                        const Instance* instance, const double3& direction,
                                        const HitGeometry& hit, const Frame& frame,
                                        const UvSet* uvs, const MediumEntry* inside,
                                        const MediumEntry* outside, const void* unused,
                                        float opacityOverride) const;

    virtual bool interior(Spectral8& etaInside, Spectral8& interiorCoefficients,
                          const ShadingPoint& sp) const;
    /// out[0] = -1 means no medium.
    virtual bool interiorCoefficients(Spectral8& out, EvalRecord* ctx,
                                      const WavelengthSet& wavelengths) const;
    virtual bool interiorIor(Spectral8& eta, const Spectral8& etaOutside, EvalRecord* ctx,
                             const WavelengthSet& wavelengths, bool flag) const;
    /// Coverage in [0, 1] toward a light; tint[0] < 0 means untinted. `etaValues` are the
    /// indices on the side the shadow ray comes from (null: empty space, 1), `etaOverride` those
    /// beyond the surface (null: the material's own), read at wavelength `index`.
    virtual float shadowTransmission(Spectral8& tint, float absCosine, EvalRecord* ctx,
                                     const WavelengthSet* wavelengths, const Spectral8* etaValues,
                                     const Spectral8* etaOverride, unsigned index, bool flag) const;
    virtual void beginSampling(BidirSampleList& list, ShadingPoint& sp) const;
    virtual void completeSetup(ShadingPoint& sp, void* pathVertex) const;
    /// One sampled direction; the base has none (pdf 0).
    virtual void sample(ScatterSample& out, RandomManager& rng, ShadingPoint& sp) const;
    /// Appends at most one sample to the list.
    virtual void sampleBidirectional(BidirSampleList& list, ShadingPoint& sp) const;
    /// Appends the contributions toward wi (world space).
    virtual void evaluate(MaterialEvaluate& list, ShadingPoint& sp, const float3& wi,
                          const float3& faceNormal) const;
    virtual void evaluateBidirectional(BidirEvaluate& list, const double3& wi,
                                       const double3& faceNormal, ShadingPoint& sp) const;
    virtual float4 reservedVectorA() const;
    virtual float4 reservedVectorB() const;
    /// The albedo at the point for the denoiser; false when the material has none.
    virtual bool albedo(Spectral8& out, const ShadingPoint& sp) const;
    virtual float specularPassFraction(EvalRecord* ctx) const;
    virtual bool isVolumetric() const;
    virtual void describeInterior(MediumEntry& entry, EvalRecord* ctx,
                                  const WavelengthSet& wavelengths) const;
    /// True when `shadowTransmission` blocks every shadow ray whatever its direction (coverage
    /// 1, untinted), so the solver may ask the kernel for any hit instead of the closest one.
    /// A class that overrides `shadowTransmission` keeps this in step; the base says no.
    virtual bool blocksEveryShadowRay() const;

    bool isEmitter() const { return (flags & kEmitter) != 0; }
    bool isPrepared() const { return (flags & kPrepared) != 0; }

    /// The common update from the material node: identifier colour, priority, opacity, bevel,
    /// normal input and UV channel.
    void updateBase(const korvel_sdk::Node& materialNode);
    /// The `prepare` of materials with nothing to cache.
    void prepareFlagOnly() { flags |= kPrepared; }

    /// wi in sp's frame, normalised into `out` (written in every case). True when the material
    /// scatters to that side and the shading and geometric hemispheres agree.
    bool localDirection(double3& out, const double3& w, const double3& faceNormal,
                        const ShadingPoint& sp) const;
    /// The same in single precision.
    bool localDirection(float3& out, const float3& w, const float3& faceNormal,
                        const ShadingPoint& sp) const {
        out = normalize(float3{dot(sp.tangent, w), dot(sp.bitangent, w), dot(sp.normal, w)});
        const float c = out.z;
        return scattersToward(sides, c, kCosEpsilon) && dot(faceNormal, w) * c >= 0.0f;
    }
    /// Replaces sp's frame with the normal input's normal and bends a normal that faces away
    /// from the viewer back toward it. True when it bent the normal.
    bool applyShadingNormal(ShadingPoint& sp, EvalRecord* ctx, const float3& wo,
                            const float3& faceNormal, bool keepNormal) const;
    /// The shading frame of a surface without a normal map: an interpolated normal (a mesh's
    /// vertex normals) that faces away from a viewer the surface itself faces is bent back
    /// toward it, so the lit surface does not shade black. True when it bent the normal.
    static bool bendTowardViewer(ShadingPoint& sp, const float3& wo, const float3& faceNormal,
                                 bool keepNormal) {
        // A viewer behind the surface itself is not a shading-normal matter.
        if (keepNormal || dot(sp.normal, wo) >= kCosEpsilon || dot(faceNormal, wo) < kCosEpsilon)
            return false;
        bendFrame(sp, wo, faceNormal);
        return true;
    }
    static void bendFrame(ShadingPoint& sp, const float3& wo, const float3& faceNormal);

    korvel_sdk::Node node;
    /// The smart material node that generated `node`, when one did (what a pick reports).
    korvel_sdk::Node smartNode;
    korvel_sdk::Node uvNode;
    korvel_sdk::Input normalInput;
    korvel_sdk::Input opacityInput;
    bool opacityConnected = false;  // opacityInput.connected() when last updated: asked per hit
    int64_t uvChannel = -1;
    int32_t tableIndex = -1;  // position in the render scene's material list
    uint8_t bevelSamples = 0;
    float bevelRadius = 0;
    bool bevelSelfOnly = false;
    float idColor[4] = {0, 0, 0, 1};
    int32_t priority = 0;
    float minSmoothness = -1;
    float maxSmoothness = -1;
    uint32_t componentCount = 0xFFFFFFFFu;
    uint32_t shadingPointSize = 0xFFFFFFFFu;
    uint8_t flags = 0;
    uint8_t sides = 0;
    bool invalid = false;
    bool dirty = true;
    float opacity = 1;
    /// Set by `prepare` when the object is a MaterialLambert and nothing derived from it, so a
    /// solver may call its inline `sampleWith` in place of the virtual `sample`.
    bool plainLambert = false;

protected:
    /// Keeps the node and, for a "material" node, its identifier colour (RGB at most 1).
    explicit Material(const korvel_sdk::Node& materialNode);

    /// Records the indices on both sides of the hit; without a far side the incident index holds
    /// there too and kNoEtaTo says so.
    static void setSideIndices(ShadingPoint& sp, const Spectral8* etaFrom, const Spectral8* etaTo) {
        sp.etaFrom = etaFrom;
        if (etaTo) {
            sp.etaTo = etaTo;
            sp.flags &= ~ShadingPoint::kNoEtaTo;
        } else {
            sp.etaTo = etaFrom;
            sp.flags |= ShadingPoint::kNoEtaTo;
        }
    }
    /// The viewer in sp's frame; false when it is at or below the shading surface.
    static bool viewerInFrame(ShadingPoint& sp, const float3& wo) {
        const float cosO = dot(sp.normal, wo);
        if (cosO < kCosEpsilon) return false;
        sp.woLocal = {dot(sp.tangent, wo), dot(sp.bitangent, wo), cosO};
        return true;
    }
    /// The opacity at the point: the constant, or the connected input evaluated in `ctx`.
    /// Inline: without a record or a connection it is the constant.
    float opacityAt(EvalRecord* ctx) const {
        return opacityConnected && ctx ? connectedOpacity(*ctx) : opacity;
    }
    /// The connected opacity input evaluated in `ctx`.
    float connectedOpacity(EvalRecord& ctx) const;
    /// The correctly rounded root of a draw in [0, 1], without the library call's branch for a
    /// negative argument.
    static float rootOf(float x) { return _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(x))); }
    /// Cosine-weighted sampling of the hemisphere above sp with the given weight. A caller that
    /// knows its manager's concrete type gets the draws inline.
    template <class Rng>
    static void sampleCosine(ScatterSample& out, Rng& rng, ShadingPoint& sp,
                             const Spectral8& weight) {
        float2 u;
        rng.sample2Df(u);
        const float cosT = rootOf(1.0f - u.x);
        if (cosT < kCosEpsilon) {
            out.pdf = 0;
            return;
        }
        const float sinT = rootOf(u.x);
        const float phi = 6.2831855f * u.y;
        out.pdf = cosT * kInvPi;
        out.weight = weight;
        out.direction = {std::cos(phi) * sinT, std::sin(phi) * sinT, cosT};
        out.enteredEta = nullptr;
        out.smoothness = 0;
        out.wavelengthIndex = 255;
        out.shadingPoint = &sp;
    }
    /// The cosine lobe toward wi with the given weight. Inline, for the solver's plain Lambert.
    void evaluateCosine(MaterialEvaluate& list, ShadingPoint& sp, const float3& wi,
                        const float3& faceNormal, const Spectral8& weight) const {
        if (std::fabs(sp.woLocal.z) < kCosEpsilon) return;
        float3 local;
        if (!localDirection(local, wi, faceNormal, sp)) return;
        const float c = local.z;
        if (c < kCosEpsilon) return;
        const float pdf = c * kInvPi;
        if (pdf < kCosEpsilon) return;
        Contribution* entry = list.append();
        if (!entry) return;
        entry->pdf = pdf;
        entry->weight = weight;
        entry->shadingPoint = &sp;
        entry->smoothness = 0;
    }
    /// Whether a material of these sides scatters to the hemisphere of cosine c; the band
    /// between the two hemispheres is refused.
    template <class T>
    static bool scattersToward(uint8_t sides, T c, T epsilon) {
        if (c >= epsilon) return (sides & kReflects) != 0;
        if (c <= -epsilon) return (sides & kTransmits) != 0;
        return false;
    }
};

/// Cosine-weighted sampling in double precision for a diffuse lobe with the given weight and
/// reverse cosine; false (nothing written) when the sampled cosine is below 1e-6. The caller
/// sets the sample's shading point.
bool sampleCosineBidirectional(BidirSample& out, double cosOut, const Spectral8& weight,
                               const double u[2]);

/// Ideal diffuse reflector with one RGB reflectance, constant or connected.
class MaterialLambert : public Material {
public:
    /// The payload of its shading points.
    struct Payload {
        Spectral8 albedo;
    };

    explicit MaterialLambert(const korvel_sdk::Node& materialNode);
    /// Re-binds the reflectance input from the node and keeps `rgb` as the constant reflectance.
    void update(float r, float g, float b);

    void prepare() override;
    bool setupShading(ShadingPoint& sp, RandomManager& rng, const float3& wo,
                      const float3& faceNormal, const Spectral8* etaFrom, const Spectral8* etaTo,
                      unsigned wavelengthIndex, bool keepNormal) const override;
    /// `setupShading` inline, for a caller that knows the material is a plain Lambert (whose
    /// `completeSetup` does nothing). The common hit stays lean: constant opacity and
    /// reflectance, no normal input to apply.
    bool setupShadingInline(ShadingPoint& sp, RandomManager& rng, const float3& wo,
                            const float3& faceNormal, const Spectral8* etaFrom,
                            const Spectral8* etaTo, unsigned wavelengthIndex,
                            bool keepNormal) const {
        if (!opacityConnected && !reflectanceConnected && !(sp.normalMapWeight > 0.0f)) [[likely]] {
            setSideIndices(sp, etaFrom, etaTo);
            sp.opacity = opacity;
            if (bendTowardViewer(sp, wo, faceNormal, keepNormal))
                sp.flags |= ShadingPoint::kFrameChanged;
            if (!viewerInFrame(sp, wo)) return false;
            sp.payloadAs<Payload>()->albedo = spectralFromRgb8(
                *sp.wavelengths, reflectanceColor[0], reflectanceColor[1], reflectanceColor[2]);
            return true;
        }
        return setupConnected(sp, rng, wo, faceNormal, etaFrom, etaTo, wavelengthIndex, keepNormal);
    }
    void sample(ScatterSample& out, RandomManager& rng, ShadingPoint& sp) const override;
    /// `sample` drawing from a random manager of known type: the same draws and arithmetic.
    template <class Rng>
    void sampleWith(ScatterSample& out, Rng& rng, ShadingPoint& sp) const {
        sampleCosine(out, rng, sp, sp.payloadAs<Payload>()->albedo);
    }
    void sampleBidirectional(BidirSampleList& list, ShadingPoint& sp) const override;
    void evaluate(MaterialEvaluate& list, ShadingPoint& sp, const float3& wi,
                  const float3& faceNormal) const override;
    /// `evaluate` inline, for a caller that knows the material is a plain Lambert.
    void evaluateInline(MaterialEvaluate& list, ShadingPoint& sp, const float3& wi,
                        const float3& faceNormal) const {
        evaluateCosine(list, sp, wi, faceNormal, albedoAt(sp));
    }
    void evaluateBidirectional(BidirEvaluate& list, const double3& wi, const double3& faceNormal,
                               ShadingPoint& sp) const override;
    bool albedo(Spectral8& out, const ShadingPoint& sp) const override;
    /// The albedo that `setupShading` left in sp's payload.
    static const Spectral8& albedoAt(const ShadingPoint& sp) {
        return sp.payloadAs<Payload>()->albedo;
    }
    bool blocksEveryShadowRay() const override { return !opacityConnected && opacity >= 1; }

    float reflectanceColor[3] = {0, 0, 0};
    korvel_sdk::Input reflectanceInput;
    bool reflectanceConnected = false;  // reflectanceInput.connected() at update and prepare
    EvalInput reflectanceBinding;       // reflectanceInput as connected at update and prepare

private:
    // setupShading with a connected opacity or reflectance, or a normal input to apply.
    [[gnu::noinline]] bool setupConnected(ShadingPoint& sp, RandomManager& rng, const float3& wo,
                                          const float3& faceNormal, const Spectral8* etaFrom,
                                          const Spectral8* etaTo, unsigned wavelengthIndex,
                                          bool keepNormal) const;
};

/// A surface rays pass straight through, into an index-matched interior without a medium.
class MaterialBoolean : public Material {
public:
    struct Payload {
        Spectral8 eta;  // a copy of the incident index when the solver gave no far side
    };

    explicit MaterialBoolean(const korvel_sdk::Node& materialNode);

    void prepare() override;
    bool setupShading(ShadingPoint& sp, RandomManager& rng, const float3& wo,
                      const float3& faceNormal, const Spectral8* etaFrom, const Spectral8* etaTo,
                      unsigned wavelengthIndex, bool keepNormal) const override;
    float shadowTransmission(Spectral8& tint, float absCosine, EvalRecord* ctx,
                             const WavelengthSet* wavelengths, const Spectral8* etaValues,
                             const Spectral8* etaOverride, unsigned index,
                             bool flag) const override;
    void sample(ScatterSample& out, RandomManager& rng, ShadingPoint& sp) const override;
    void sampleBidirectional(BidirSampleList& list, ShadingPoint& sp) const override;
};

/// A fully transparent surface that still answers light evaluation as a white diffuse one.
class MaterialShadow : public Material {
public:
    MaterialShadow();

    void prepare() override;
    void sample(ScatterSample& out, RandomManager& rng, ShadingPoint& sp) const override;
    void evaluate(MaterialEvaluate& list, ShadingPoint& sp, const float3& wi,
                  const float3& faceNormal) const override;
};

/// The straight pass-through sample shared with the volumetric material: the ray goes on
/// unchanged into sp's far side with pdf 1 and weight 1.
void samplePassThrough(ScatterSample& out, ShadingPoint& sp);
/// The same pass-through as the legacy solver's one sample in `list`.
void samplePassThroughBidirectional(BidirSampleList& list, ShadingPoint& sp);

}  // namespace hl::korvel
