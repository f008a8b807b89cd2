#pragma once

#include <cmath>
#include <cstdint>

#include "korvel/core/materials/layer_medium.h"
#include "korvel/core/materials/material_layer.h"

// The layered material of the CPU core: at most one coat over a microfacet, diffuse or
// subsurface base, with a thin medium between them. Single precision throughout; every random
// choice of the layer is made once per hit by the walk and read back by sampling and evaluation.
namespace hl::korvel {

/// The walk's state of the base: its pre-sample for the viewing direction and its second sample
/// for the medium's scattered direction. Over a dielectric base the walk keeps only the normals
/// (their search decides whether the hit goes on); Fresnel terms and samples are formed when a
/// reader first asks (`StdLayerPayload::pending`).
struct StdBaseWalk {
    float2 basePairs[8];
    float3 baseWo;
    float3 baseNormal;
    ScatterSample baseSample;
    Spectral8 baseFresnel;
    float3 scatterNormal;
    ScatterSample scatterSample;
    Spectral8 scatterFresnel;
    float3 scatterWo;  ///< the scattered direction in the base's frame
    float baseCosine;  ///< baseWo . baseNormal
    float scatterCosine;
    const WavelengthSet* wavelengths;
};

struct StdLayerPayload;
/// The coat's index over the outside one, averaged over the wavelengths; 1 for a skipped coat.
float coatEta(const StdLayerPayload& p, const BsdfMSA& coat);

/// The payload of a coated standard material's shading point; the base lobe's record follows it
/// (`baseLobe`). A subsurface base keeps its lobe record in place of the base walk.
struct alignas(32) StdLayerPayload {
    enum : uint8_t {
        kPendingBaseFresnel = 1,
        kPendingBaseSample = 2,
        kPendingScatterFresnel = 4,
        kPendingScatterSample = 8,
        /// The walk scattered a direction down to the base: each base sample, once formed,
        /// also gives its direction's crossing probability.
        kScatteredToBase = 16,
        kPendingStraight = 32,  ///< the medium's straight transmittance along the entry
    };
    static constexpr size_t kBaseStateBytes = sizeof(StdBaseWalk) > sizeof(RwLobe)
                                                  ? sizeof(StdBaseWalk)
                                                  : sizeof(RwLobe);

    const Spectral8* layerEtaFrom;
    const Spectral8* exitEta;
    ShadingPoint* walkOwner;
    /// A path from inside a dielectric base: its random manager, for the light connections of
    /// point and distant lights, which draw the way out as sampling does.
    RandomManager* insideRandom;
    MsaLobe coatLobe;
    float3 coatWo;
    float3 coatNormal;
    Spectral8 coatFresnel;
    float coatProbability;
    uint8_t reflectAtCoat;
    float2 coatPairs[8];
    float surfaceOpacityValue;
    uint8_t coatSkipped;
    uint8_t pending;    ///< the parts of the walk still to form (kPending...)
    float entryLength;  ///< the walk's capped path length across the medium along wo
    /// The viewing direction inside the medium: wo, refracted by the coat over a dielectric base.
    float3 mediumAxis;
    LayerMedium medium;
    SlabColors slab;  ///< the medium's slab colours, set by a walk through a scattering medium
    alignas(32) unsigned char baseState[kBaseStateBytes];

    StdBaseWalk& walk() { return *reinterpret_cast<StdBaseWalk*>(baseState); }
    const StdBaseWalk& walk() const { return *reinterpret_cast<const StdBaseWalk*>(baseState); }
    RwLobe* subsurfaceLobe() { return reinterpret_cast<RwLobe*>(baseState); }
    const RwLobe* subsurfaceLobe() const { return reinterpret_cast<const RwLobe*>(baseState); }
    /// The record of the microfacet or diffuse base lobe, right after the payload.
    BsdfLobe* baseLobe() { return reinterpret_cast<BsdfLobe*>(this + 1); }
    const BsdfLobe* baseLobe() const { return reinterpret_cast<const BsdfLobe*>(this + 1); }
};

class alignas(32) MaterialStd final : public LayeredMaterial {
public:
    /// The base lobe, chosen by the update.
    enum class Base : uint8_t { kMicrofacet, kOrenNayar, kSubsurface };

    explicit MaterialStd(const korvel_sdk::Node& materialNode);

    /// Re-reads everything from the node; false (and `invalid` for a node that cannot be one)
    /// when the material cannot render.
    bool update();
    /// Reads a node without a coat into the base lobes.
    bool updateSubstrate();
    void prepare() override;

    bool setupShading(ShadingPoint& sp, RandomManager& rng, const float3& wo,
                      const float3& faceNormal, const Spectral8* etaFrom, const Spectral8* etaTo,
                      unsigned wavelengthIndex, bool keepNormal) const override;
    bool interior(Spectral8& etaInside, Spectral8& coefficients,
                  const ShadingPoint& sp) const override;
    bool interiorCoefficients(Spectral8& out, EvalRecord* ctx,
                              const WavelengthSet& wavelengths) const override;
    bool interiorIor(Spectral8& eta, const Spectral8& etaOutside, EvalRecord* ctx,
                     const WavelengthSet& wavelengths, bool flag) const override;
    float shadowTransmission(Spectral8& tint, float absCosine, EvalRecord* ctx,
                             const WavelengthSet* wavelengths, const Spectral8* etaValues,
                             const Spectral8* etaOverride, unsigned index,
                             bool flag) const override;
    bool blocksEveryShadowRay() const override;
    /// The path vertex is the path's random manager: the walk draws all its numbers from it.
    void completeSetup(ShadingPoint& sp, void* pathVertex) const override;
    void sample(ScatterSample& out, RandomManager& rng, ShadingPoint& sp) const override;
    void sampleBidirectional(BidirSampleList& list, ShadingPoint& sp) const override;
    void evaluate(MaterialEvaluate& list, ShadingPoint& sp, const float3& wi,
                  const float3& faceNormal) const override;
    void evaluateBidirectional(BidirEvaluate& list, const double3& wi, const double3& faceNormal,
                               ShadingPoint& sp) const override;
    bool albedo(Spectral8& out, const ShadingPoint& sp) const override;
    float specularPassFraction(EvalRecord* ctx) const override;
    void describeInterior(MediumEntry& entry, EvalRecord* ctx,
                          const WavelengthSet& wavelengths) const override;

    /// The walk through coat and medium for a coated point (what `completeSetup` runs).
    void walkLayer(ShadingPoint& sp, RandomManager& rng) const;
    /// The scattering part of the walk around the viewing direction wo.
    bool walkScatter(ShadingPoint& sp, const float3& wo, const float2& u) const;

    bool hasCoat() const { return !layerNode.isNull(); }

    Base base = Base::kMicrofacet;
    bool activeTransmits = false;  ///< the base lobe transmits

private:
    /// A dielectric asked to be an automatic boolean goes below every ordinary priority.
    void applyAutoBoolean();
    /// What a shadow ray keeps crossing the coat (index coatEta) and the medium; false when a
    /// white, fully scattering medium stops it.
    bool coatShadowTint(Spectral8& tint, float absCosine, EvalRecord* ctx,
                        const WavelengthSet* wavelengths, float outsideEta, float coatEta) const;
    bool sampleCoat(ScatterSample& out, RandomManager& rng, Spectral8& mediumWeight,
                    float& mediumProbability, float& smoothness, ShadingPoint& sp) const;
    void sampleLayered(ScatterSample& out, RandomManager& rng, ShadingPoint& sp) const;
    void sampleSheet(ScatterSample& out, RandomManager& rng, ShadingPoint& sp) const;
    void sampleSubsurface(ScatterSample& out, RandomManager& rng, ShadingPoint& sp) const;
    /// Continues a path that crossed coat and medium (out.direction points down into the
    /// base) into a dielectric base's interior; `reflectProbability` is the base's chance of
    /// reflecting, which the caller did not take. False when nothing enters.
    bool enterBase(ScatterSample& out, RandomManager& rng, const ShadingPoint& sp,
                   float reflectProbability) const;
    /// A path from inside a coated dielectric: base, medium, then coat.
    void sampleFromInside(ScatterSample& out, RandomManager& rng, ShadingPoint& sp) const;
    /// A point or distant light's light toward a path inside a coated dielectric, below the
    /// surface along wi: in through the coat and the medium, then the base.
    void evaluateFromInside(MaterialEvaluate& list, ShadingPoint& sp, const float3& wi) const;
    /// Marks a point inside a coated dielectric whose coat takes light connections.
    void markInsideConnections(ShadingPoint& sp) const;
    void evaluateLayered(MaterialEvaluate& list, ShadingPoint& sp, const float3& wi) const;
    void evaluateCoatFront(MaterialEvaluate& list, ShadingPoint& sp, const float3& wi) const;
    void evaluateSheetBack(MaterialEvaluate& list, ShadingPoint& sp, const float3& wi) const;
    void coatReflection(MaterialEvaluate& list, ShadingPoint& sp, const float3& wi) const;
    /// The base's Fresnel term and pre-sample of the straight or the scattered branch of a
    /// walk, formed on first use.
    const Spectral8& branchFresnel(StdLayerPayload& p, bool scattered) const;
    const ScatterSample& branchSample(StdLayerPayload& p, bool scattered) const;
    /// The base lit from wi and seen along d; returns the contribution's smoothness.
    float connectBase(Contribution& out, const float3& wi, const float3& d,
                      const ShadingPoint& sp) const;
};

/// The walk's straight crossing of the medium along the viewing direction, formed on first use.
const Spectral8& straightTransmittance(StdLayerPayload& p);

/// The chance that a path at a dielectric base reflects, from the base's Fresnel term.
float baseReflectProbability(const Spectral8& F);

/// Stores `first` and seven more pairs from the sampler.
void drawPairs8(float2 pairs[8], const float2& first, RandomManager& rng);

/// v turned by phi about the normal (z), with cos and sin formed from the half angle; exactly v
/// for phi = 0. Inline: most lobes have no rotation.
inline float3 rotateAboutNormal(const float3& v, float phi) {
    if (phi == 0) return v;
    const float s = std::sin(0.5f * phi), c = std::cos(0.5f * phi);
    const float cosPhi = 1 - 2 * s * s, sinPhi = 2 * s * c;
    return {v.x * cosPhi - v.y * sinPhi, v.x * sinPhi + v.y * cosPhi, v.z};
}

/// The cosine-weighted direction of the uniform pair with the given weight; false at the
/// grazing limit.
bool sampleCosinePair(ScatterSample& out, const float2& u, const Spectral8& weight);

}  // namespace hl::korvel
