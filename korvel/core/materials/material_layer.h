#pragma once

#include <cstdint>

#include "korvel/core/materials/bsdf_msa.h"
#include "korvel/core/materials/bsdf_oren_nayar.h"
#include "korvel/core/materials/bssdf_rw.h"
#include "korvel/core/materials/layer_medium.h"
#include "korvel/core/materials/material.h"
#include "korvel/core/materials/material_substrate.h"

// The layered materials of the node kinds "conductor", "dielectric", "orenNayar", "subsurface",
// "sheet", "complexMaterial" and "complexSheet": a base with at most one coat on top and a thin
// medium between the two.
namespace hl::korvel {

/// A grazing path through the layer medium is capped at this many thicknesses.
constexpr float kMaxLengthPerThickness = 10.555f;

/// The node's layer: the node itself when it is a layer (a sheet), else its "layer" input; empty
/// (with one logged line for a node that is neither a material nor a layer) otherwise.
korvel_sdk::Node layerOf(const korvel_sdk::Node& node);

/// What the two layered classes read alike from their node: the coat, the medium and the base.
class alignas(32) LayeredMaterial : public Material {
public:
    /// `mediumOpacity` values.
    enum : int32_t { kInherit = 0, kIgnore = 1, kDisabled = 2, kOpaque = 3 };

    korvel_sdk::Node substrateNode;
    korvel_sdk::Node layerNode;
    korvel_sdk::Node scatteringNode;
    korvel_sdk::Input surfaceOpacityInput;
    korvel_sdk::Input thicknessInput;
    korvel_sdk::Input transmittanceInput;
    korvel_sdk::Input scatteringColorInput;
    korvel_sdk::Input albedoInput;
    korvel_sdk::Input anisotropyInput;
    float surfaceOpacity = 0;
    float anisotropy = 0;
    float albedo = 0;
    float meanAbsorption = 0;
    float absorption[256] = {};
    float scatteringColor[256] = {};
    bool dielectricBase = false;
    bool hasMedium = false;
    bool hasScattering = false;
    bool hasSubstrate = false;
    int32_t mediumOpacity = kInherit;
    const Bsdf* activeBsdf = nullptr;
    BsdfMSA surfaceBsdf;
    BsdfMSA baseBsdf;
    BsdfOrenNayar orenNayar;
    BssdfRW bssdf;

protected:
    explicit LayeredMaterial(const korvel_sdk::Node& materialNode) : Material(materialNode) {}

    enum class LayerRead { kFailed, kNoLayer, kLayered };

    /// Clears what an update owns, refuses emitters and lamberts, runs the common update and
    /// reads the coat with its configuration. `forCpuCore` selects the standard material's
    /// rules: a coated subsurface base keeps its back side only under a rough coat.
    LayerRead readLayer(bool forCpuCore);
    /// The medium's constant absorption and scattering; `prepared` set, the flags recomputed.
    void prepareMedium();
    /// Absorption of the layer medium at the hit, per unit thickness; `halve` for a connected
    /// transmittance that the path crosses twice.
    Spectral8 absorptionAt(EvalRecord* ctx, const WavelengthSet& set, bool halve) const;
    /// The coat and the medium at a hit: the coat's opacity (returned) and whether it is
    /// skipped (one number, only when it may be absent), and the medium's per-hit values.
    /// `opaqueBase`: a connected transmittance is crossed twice.
    float readCoatAtHit(LayerMedium& medium, uint8_t& skipped, ShadingPoint& sp, RandomManager& rng,
                        bool opaqueBase) const;
    /// The medium's absorption at the hit and its mean over the eight wavelengths.
    void setAbsorption(LayerMedium& medium, EvalRecord* ctx, const WavelengthSet& set,
                       bool halve) const;
    /// Makes a skipped coat invisible: the indices of `eta` on both of its sides.
    static void hideCoat(MsaLobe& coat, const Spectral8& eta, bool clearExtinction) {
        coat.ior = eta;
        coat.filmIor = eta[coat.wavelengthIndex < 8 ? coat.wavelengthIndex : 0];
        if (clearExtinction) coat.k = Spectral8::splat(0);
    }
};

/// One interface of the stack crossed in one direction, as the sampling walk met it.
struct InterfaceEvents {
    double3 given;            ///< the arriving direction in the interface's frame
    double3 halfVector;       ///< the sampled microfacet normal
    LobeSample reflection;    ///< pdfForward below 1e-6: none
    LobeSample transmission;  ///< likewise
    Spectral8 fresnel;        ///< at the half vector; zero when the coat is skipped
    float reflectProbability = 0;
    uint8_t reflectChosen = 0;
    uint32_t status = 0;  ///< bits of BsdfMSA::sampleEvents
};

/// The payload of a layered shading point of the legacy solver: what the hit set-up and the
/// sampling walk leave for the sampling and the light connections. The base lobe follows it.
struct alignas(32) LayerShadingState {
    uint8_t secondIsSharper = 0;
    InterfaceEvents entryEvents;
    LobeRandoms entryRandoms;
    LobeRandoms exitRandoms;  ///< for leaving through the entry interface after a scatter
    float layerOpacity = 1;
    float entrySharpness = 1;
    uint8_t layerSkipped = 0;  ///< the coat is absent at this hit
    LayerMedium medium;
    LobeRandoms farRandoms;
    InterfaceEvents farEvents;      ///< the far interface on the unscattered path
    InterfaceEvents scatterEvents;  ///< the far interface after one medium scatter
    float farSharpness = 1;
    /// The light the entry keeps inside, which leaves as the walk's diffuse substitute: found at
    /// the first connection of a hit, as it does not depend on the light's direction.
    struct TrappedLight {
        uint8_t found = 0;                   ///< bit 0: above, bit 1: below
        double above = 0, below = 0;         ///< density of each cosine lobe over its cosine
        Spectral8 aboveWeight, belowWeight;  ///< their weights (below: over the squared cosine)
    } trapped;
    MsaLobe coatLobe;

    /// The active base's lobe record, right after the state.
    BsdfLobe* baseLobe() {
        return reinterpret_cast<BsdfLobe*>(reinterpret_cast<unsigned char*>(this) +
                                           sizeof(LayerShadingState));
    }
    const BsdfLobe* baseLobe() const {
        return reinterpret_cast<const BsdfLobe*>(reinterpret_cast<const unsigned char*>(this) +
                                                 sizeof(LayerShadingState));
    }
};

/// The bytes a layered shading point of the legacy solver reserves before its base lobe.
constexpr uint32_t kLegacyLayerStateBytes = 2048;
static_assert(sizeof(LayerShadingState) <= kLegacyLayerStateBytes);

/// How sharp (1 mirror .. 0 diffuse) an interface looks: its roughness counts in full only from
/// an index ratio of 1.5. -1 for an index-matched interface.
float lobeSharpness(const MsaLobe& lobe);

/// One crossing of the layer medium on a path's way back.
struct MediumCrossing {
    double weight = 0;  ///< pass probability straight; the scattering density term scattered
    double3 direction;  ///< after the crossing
    Spectral8 transmittance;
    uint8_t scattered = 0;
};

/// The two interfaces of a hit in the order a path from the viewer meets them.
struct StackInterfaces {
    MsaLobe* entry;
    MsaLobe* far;
    const BsdfMSA* entryMember;
    const BsdfMSA* farMember;
};

/// Light a hit's faces keep inside, pooled by the lobe that sends it out.
struct KeptLight;

/// The layered material of the legacy solver.
class alignas(32) MaterialLayer final : public LayeredMaterial {
public:
    /// The four stacks, each with its own walk.
    enum class Stack { kSubsurface, kRefractive, kOpaque, kSheet };

    explicit MaterialLayer(const korvel_sdk::Node& materialNode);

    /// Re-reads everything from the node; false (and `invalid` for a node that cannot be one)
    /// when the material cannot render.
    bool update();
    void prepare() override;

    bool setupShading(ShadingPoint& sp, RandomManager& rng, const float3& wo,
                      const float3& faceNormal, const Spectral8* etaFrom, const Spectral8* etaTo,
                      unsigned wavelengthIndex, bool keepNormal) const override;
    /// With a layer, `pathState` is the path's `const WavelengthSet*` (null: the stack blocks
    /// and only the material's transparency passes).
    const MediumEntry* transmit(Spectral8& transmittance, void* pathState, double& distance,
                                const Instance* instance, const double3& direction,
                                const HitGeometry& hit, const Frame& frame, const UvSet* uvs,
                                const MediumEntry* inside, const MediumEntry* outside,
                                const void* unused, float opacityOverride) const override;
    void beginSampling(BidirSampleList& list, ShadingPoint& sp) const override;
    void sample(ScatterSample& out, RandomManager& rng, ShadingPoint& sp) const override;
    void sampleBidirectional(BidirSampleList& list, ShadingPoint& sp) const override;
    void evaluate(MaterialEvaluate& list, ShadingPoint& sp, const float3& wi,
                  const float3& faceNormal) const override;
    void evaluateBidirectional(BidirEvaluate& list, const double3& wi, const double3& faceNormal,
                               ShadingPoint& sp) const override;
    bool albedo(Spectral8& out, const ShadingPoint& sp) const override;

    Stack stack() const {
        if (subsurfaceBase) return Stack::kSubsurface;
        if (dielectricBase) return Stack::kRefractive;
        if (hasSubstrate) return Stack::kOpaque;
        return Stack::kSheet;
    }

    /// The straight crossing of the whole stack along `direction` (local, above) for the
    /// medium, the entry lobe and the far lobe of a prepared record; false when nothing
    /// crosses. `coatOpacity` is the coat's opacity at the point.
    bool stackTransmittance(Spectral8& out, const LayerMedium& medium, const MsaLobe& entryLobe,
                            const MsaLobe& farLobe, const double3& direction,
                            float coatOpacity) const;
    /// The probability of crossing the medium along w without scattering; `length` receives
    /// the capped path length.
    float mediumPassProbability(float& length, const LayerMedium& medium, const float3& w) const {
        return hl::korvel::mediumPassProbability(length, medium, w, hasScattering);
    }

    // The sampling walk of each stack (the opaque walk also takes the solver's number, which it
    // does not read), and the planning of one medium scatter toward the far interface.
    void beginSamplingSheet(BidirSampleList& list, ShadingPoint& sp) const;
    void beginSamplingRefractive(BidirSampleList& list, ShadingPoint& sp) const;
    void beginSamplingOpaque(BidirSampleList& list, ShadingPoint& sp, double x) const;
    void beginSamplingSubsurface(BidirSampleList& list, ShadingPoint& sp) const;
    bool planScatterSheet(ShadingPoint& sp, const double3& a, double p, double u, const double2& s,
                          bool radiance) const;
    bool planScatterRefractive(ShadingPoint& sp, const double3& a, double p, double u,
                               const double2& s, bool radiance) const;
    bool planScatterOpaque(ShadingPoint& sp, const double3& a, const double2& s, bool radiance,
                           uint8_t conductorMode) const;
    /// The transport flag of the opaque base's sampling: a conductor's compensation takes the
    /// path's side, as its connections do; another base takes the list's own flag.
    bool baseRadiance(const BidirSampleList& list) const {
        return baseBsdf.microfacet.transmissive ? list.checkCosine != 0 : !list.lightPath;
    }

    /// The share of the light a sheet's face turns back inside along a way of height z that its
    /// next scatter sends back to that face; the rest goes on to the other face.
    double keptTurnedBack(const LayerMedium& medium, double z) const;

    /// The interfaces of a refractive-base or sheet stack (both microfacet interfaces): the coat
    /// first for a path from outside, the base first for one that arrives from the far side.
    StackInterfaces interfacesOf(ShadingPoint& sp) const;

    // One sampled direction of each stack from the walk that `beginSampling` cached; at most
    // one sample is appended (the opaque variant takes the solver's number, which it ignores).
    void sampleSheet(BidirSampleList& list, ShadingPoint& sp) const;
    void sampleRefractive(BidirSampleList& list, ShadingPoint& sp) const;
    void sampleOpaque(BidirSampleList& list, ShadingPoint& sp, double x) const;
    void sampleSubsurface(BidirSampleList& list, ShadingPoint& sp) const;
    /// The walk's event at the entry interface; false when it has no density.
    bool takeEntryEvent(BidirSampleList& list, LobeSample& out, ShadingPoint& sp) const;
    /// Leaves the layer upward along w (travelling toward the entry interface) through the
    /// entry interface seen from inside; out.direction is in the mirrored frame (negate it).
    bool exitThroughEntry(BidirSampleList& list, LobeSample& out, Spectral8& F, const double3& w,
                          ShadingPoint& sp, MsaLobe& lobe, const BsdfMSA& member) const;
    /// Leaves through the far interface; w points back into the layer.
    bool exitThroughFar(BidirSampleList& list, LobeSample& out, Spectral8& F, const double3& w,
                        ShadingPoint& sp, MsaLobe& lobe, const BsdfMSA& member) const;
    /// Leaves through a coat that does not bend light: its transmission factor only.
    bool exitThroughCoat(BidirSampleList& list, LobeSample& out, Spectral8& F, const double3& w,
                         ShadingPoint& sp, const MsaLobe& lobe, const BsdfMSA& member) const;
    /// The transmission of a coat that does not bend light for light leaving the layer along
    /// w (local, above), with a microfacet normal drawn from the walk's exit numbers; false
    /// when none is found.
    bool coatExitTransmission(Spectral8& T, const double3& w, const ShadingPoint& sp) const;
    /// Completes the coat's cached normal; true with a transmission in out, false otherwise (a
    /// reflection is then the list's sample).
    bool resampleCoat(BidirSampleList& list, LobeSample& out, ShadingPoint& sp, const MsaLobe& lobe,
                      const BsdfMSA& member) const;
    /// Crosses the medium from the far interface toward the entry along w; a sheet draws its
    /// scatter by `SchlickPhase::sampleSheetSplit`.
    bool crossMediumUp(MediumCrossing& out, const LayerMedium& m, const double3& w, double u,
                       const double2& s, bool scatters, bool sheet = false) const;
    /// Crosses the medium from the entry toward the base for the viewing direction w.
    void crossMediumDown(MediumCrossing& out, const LayerMedium& m, const double3& w, double u,
                         const double2& s) const;

    // The light connections of each stack and side; wi is local. They append to `list`.
    void connectSubsurfaceAbove(BidirEvaluate& list, const double3& wi, ShadingPoint& sp) const;
    void connectSubsurfaceBelow(BidirEvaluate& list, const double3& wi, ShadingPoint& sp) const;
    void connectRefractiveAbove(BidirEvaluate& list, const double3& wi, ShadingPoint& sp) const;
    void connectRefractiveBelow(BidirEvaluate& list, const double3& wi, ShadingPoint& sp) const;
    void connectSheetAbove(BidirEvaluate& list, const double3& wi, ShadingPoint& sp) const;
    void connectSheetBelow(BidirEvaluate& list, const double3& wi, ShadingPoint& sp) const;
    void connectOpaqueBase(BidirEvaluate& list, const double3& wi, ShadingPoint& sp) const;

    /// Appends one contribution unless a density is below 1e-6 (or the list is full).
    static void appendConnection(BidirEvaluate& list, ShadingPoint& sp, double pdfForward,
                                 double pdfReverse, const Spectral8& weightForward,
                                 const Spectral8& weightReverse, float smoothness);
    /// Brings the light direction wi (above) into the layer through the entry interface; l
    /// points back toward it in the interface's rotated frame.
    bool refractLightIn(LobeWeights& out, Spectral8& F, double3& l, const double3& wi,
                        const MsaLobe& lobe, const BsdfMSA& member, const LobeRandoms& randoms,
                        bool radiance) const;
    /// The same for a light below the stack through the far interface.
    bool refractLightUp(LobeWeights& out, Spectral8& F, double3& l, const double3& wi,
                        MsaLobe& lobe, const BsdfMSA& member, const LobeRandoms& randoms,
                        bool radiance) const;
    /// The light's crossing of an interface that does not bend it.
    bool crossStraight(LobeWeights& out, const double3& wi, const MsaLobe& lobe,
                       const BsdfMSA& member, const LobeRandoms& randoms, bool radiance) const;
    /// The far interface's reflection between n and the cached arriving direction.
    bool farReflectionPair(LobeWeights& out, const ShadingPoint& sp, const MsaLobe& lobe,
                           const BsdfMSA& member, const double3& n, bool fromScatter, bool radiance,
                           uint8_t conductorMode) const;
    /// The opaque base between n and g (g in the base's frame); the contribution's smoothness.
    float evalBasePair(LobeWeights& out, const double3& n, const double3& g,
                       const BidirEvaluate& list, const ShadingPoint& sp) const;

    bool subsurfaceBase = false;
    MaterialSubstrate substrate;  ///< the whole material when there is no layer

private:
    // The two-sided walks share all but their Fresnel terms and far pairs.
    void beginSamplingTwoSided(BidirSampleList& list, ShadingPoint& sp, bool sheet) const;
    bool planScatterTwoSided(ShadingPoint& sp, const double3& a, double p, double u,
                             const double2& s, bool radiance, bool sheet) const;
    void sampleTwoSided(BidirSampleList& list, ShadingPoint& sp, bool sheet) const;
    void connectTwoSidedAbove(BidirEvaluate& list, const double3& wi, ShadingPoint& sp,
                              bool sheet) const;
    /// The crossing of the entry interface from inside, from the in-layer direction `from`
    /// (pointing back into the layer, in the frame of the walk) out to wi, evaluated as the
    /// sampled exit draws it.
    /// The scattering terms of a refractive stack under a rough entry; l and Le: the light
    /// refracted in.
    void connectRefractiveScatters(BidirEvaluate& list, const double3& wi, ShadingPoint& sp,
                                   const double3& l, const LobeWeights& Le) const;
    /// The viewing path reflected by the far interface, after either way down, turned back
    /// down by a scatter toward the light below; l and Le: the light refracted in, f its change
    /// of measure.
    void connectTurnedDownBelow(BidirEvaluate& list, ShadingPoint& sp, const double3& l,
                                const LobeWeights& Le, float f) const;
    /// A smooth far interface's mirror of the walk's straight path, leaving through the rough
    /// entry toward wi.
    void connectMirroredFar(BidirEvaluate& list, const double3& wi, ShadingPoint& sp) const;
    /// Light the entry or the far interface keeps inside on the way back up, which the sampled
    /// way sends out through the entry as a diffuse substitute (a sheet: its share of all the
    /// light its faces keep inside, `KeptLight`).
    void connectTrappedAbove(BidirEvaluate& list, const double3& wi, ShadingPoint& sp) const;
    /// Light the entry keeps inside after the far interface reflected it, which the sampled
    /// way sends out through the far side as a diffuse substitute (a sheet: as above).
    void connectTrappedBelow(BidirEvaluate& list, const double3& wi, ShadingPoint& sp) const;
    /// The two substitutes' densities and weights of a hit, into its state.
    void findTrappedAbove(ShadingPoint& sp) const;
    /// The share a camera path seen from `view` would keep inside and send out as the cosine
    /// lobe above (density over the cosine, weight); false when that walk gives none.
    bool trappedAboveSeenFrom(double& k, Spectral8& weight, const double3& view,
                              ShadingPoint& sp) const;
    void findTrappedBelow(ShadingPoint& sp) const;
    /// Those of `lobes` (bit 0: above, bit 1: below).
    void findTrappedLobes(ShadingPoint& sp, uint8_t lobes) const;
    /// The ways each substitute gathers, into `kept`: a sheet's kept light scatters again and
    /// goes to both lobes.
    void keepTrappedAbove(ShadingPoint& sp, KeptLight& kept) const;
    void keepTrappedBelow(ShadingPoint& sp, KeptLight& kept) const;
    /// A sheet's factor on the weight of the lobe above toward a direction of |cos| `cosine`:
    /// the share of a light from there that its faces keep inside over a diffuse light's (1 for
    /// other stacks and for an even phase function).
    float keptLightEnd(ShadingPoint& sp, double cosine) const;
    /// The Fresnel factor of that exit at the half vector its stored randoms give; false when
    /// they give none.
    bool exitFresnel(Spectral8& F, const double3& from, MsaLobe& lobe, const BsdfMSA& member,
                     const LobeRandoms& randoms) const;
    bool exitToLight(LobeWeights& out, const double3& from, const double3& wi, MsaLobe& lobe,
                     const BsdfMSA& member, const BidirEvaluate& list) const;
};

}  // namespace hl::korvel
