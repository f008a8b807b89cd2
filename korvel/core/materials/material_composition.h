#pragma once

#include <cstdint>
#include <vector>

#include "korvel/core/materials/material.h"
#include "korvel/core/scene/scene.h"

namespace hl::korvel {

/// One leaf material of a blend with its weight factors and the normal inputs met on its way.
struct CompositionEntry {
    Material* material = nullptr;  ///< owned by the render scene
    uint32_t offset = 0;           ///< of the leaf's nested shading point in the blend's
    float effectiveWeight = 0;     ///< prepared weight of a constant entry; -1 when varying
    float constantWeight = 1;      ///< product of the constant factors
    bool isConstant = true;
    std::vector<korvel_sdk::Input> factorInputs;  ///< connected opacity factors
    std::vector<korvel_sdk::Input> normalInputs;  ///< connected normal inputs
    bool hasNormals = false;
};

/// A weighted combination of up to seven layered materials. The update flattens nested blends
/// and smart nodes into leaves; every shading operation forwards to the leaves, each with its
/// own shading point nested in the blend's payload, and combines their answers by the weights.
class MaterialComposition : public Material {
public:
    static constexpr uint32_t kMaxEntries = 7;
    using MaterialMap = hl::ds::HashMap<NodeKey, Material*>;

    /// One leaf found by the resolution, before it is matched with its material.
    struct ResolvedLeaf {
        korvel_sdk::Node node;
        std::vector<korvel_sdk::Input> factors;
        std::vector<korvel_sdk::Input> normals;
    };

    explicit MaterialComposition(const korvel_sdk::Node& materialNode);

    /// Rebuilds the entries from the node; `materials` maps nodes to the render scene's
    /// materials built for them.
    void update(const MaterialMap& materials);
    /// Flattens `n` (met under the blend node `blend`) into leaves appended to `leaves`.
    /// `path` holds the nodes being resolved, to cut cycles.
    void resolveBlendEntry(const korvel_sdk::Node& blend, const korvel_sdk::Node& n,
                           const std::vector<korvel_sdk::Input>& factors,
                           const std::vector<korvel_sdk::Input>& normals,
                           std::vector<ResolvedLeaf>& leaves, std::vector<const void*>& path) const;
    /// The entry's weight at a hit (constant factors times the connected ones at `ctx`).
    float entryWeight(const CompositionEntry& entry, EvalRecord* ctx) const;
    /// The weights of all entries at `ctx`; returns their total (before normalisation).
    float mixWeights(float weights[kMaxEntries], EvalRecord* ctx) const;

    void prepare() override;
    bool setupShading(ShadingPoint& sp, RandomManager& rng, const float3& wo,
                      const float3& faceNormal, const Spectral8* etaFrom, const Spectral8* etaTo,
                      unsigned wavelengthIndex, bool keepNormal) const override;
    const MediumEntry* transmit(Spectral8& transmittance, void* pathState, double& distance,
                                const Instance* instance, const double3& direction,
                                const HitGeometry& hit, const Frame& frame, const UvSet* uvs,
                                const MediumEntry* inside, const MediumEntry* outside,
                                const void* unused, float opacityOverride) const override;
    bool interior(Spectral8& etaInside, Spectral8& interiorCoefficients,
                  const ShadingPoint& sp) const override;
    bool interiorCoefficients(Spectral8& out, EvalRecord* ctx,
                              const WavelengthSet& wavelengths) const override;
    bool interiorIor(Spectral8& eta, const Spectral8& etaOutside, EvalRecord* ctx,
                     const WavelengthSet& wavelengths, bool flag) const override;
    float shadowTransmission(Spectral8& tint, float absCosine, EvalRecord* ctx,
                             const WavelengthSet* wavelengths, const Spectral8* etaValues,
                             const Spectral8* etaOverride, unsigned index,
                             bool flag) const override;
    void beginSampling(BidirSampleList& list, ShadingPoint& sp) const override;
    void completeSetup(ShadingPoint& sp, void* pathVertex) const override;
    void sample(ScatterSample& out, RandomManager& rng, ShadingPoint& sp) const override;
    void sampleBidirectional(BidirSampleList& list, ShadingPoint& sp) const override;
    void evaluate(MaterialEvaluate& list, ShadingPoint& sp, const float3& wi,
                  const float3& faceNormal) const override;
    void evaluateBidirectional(BidirEvaluate& list, const double3& wi, const double3& faceNormal,
                               ShadingPoint& sp) const override;
    bool albedo(Spectral8& out, const ShadingPoint& sp) const override;
    float specularPassFraction(EvalRecord* ctx) const override;

    /// The nested shading point of entry i inside the blend's.
    static ShadingPoint& nested(ShadingPoint& sp, const CompositionEntry& entry) {
        return *reinterpret_cast<ShadingPoint*>(reinterpret_cast<unsigned char*>(&sp) +
                                                entry.offset);
    }
    static const ShadingPoint& nested(const ShadingPoint& sp, const CompositionEntry& entry) {
        return *reinterpret_cast<const ShadingPoint*>(reinterpret_cast<const unsigned char*>(&sp) +
                                                      entry.offset);
    }
    /// The seven weights at the start of the payload, written by setupShading.
    static float* payloadWeights(ShadingPoint& sp) { return sp.payloadAs<float>(); }
    static const float* payloadWeights(const ShadingPoint& sp) { return sp.payloadAs<float>(); }

    /// Of the entries `takes` accepts, the one with the largest weight (first of equals): the
    /// one a path entering the blend most often enters through; null for none.
    template <typename Takes>
    const Material* heaviestEntry(Takes takes) const {
        const Material* best = nullptr;
        float most = 0;
        for (uint32_t i = 0; i < count && i < kMaxEntries; ++i) {
            const CompositionEntry& e = entries[i];
            const float w = e.effectiveWeight >= 0 ? e.effectiveWeight : e.constantWeight;
            if (e.material && w > most && takes(*e.material)) {
                best = e.material;
                most = w;
            }
        }
        return best;
    }

    bool varying = false;
    bool ordered = false;
    float coverage = 0;
    CompositionEntry entries[kMaxEntries];
    uint32_t count = 0;

private:
    // Cascades (ordered) or normalises (mixing) the weights; returns the covered total.
    float combineWeights(float weights[kMaxEntries], float sum) const;
    // Weights for a transmit call at an instance.
    float transmitWeights(float weights[kMaxEntries], const Instance* instance,
                          const UvSet* uvs) const;
    // Each entry's chance among the entries in use at sp (payload weights over their sum; 0 for
    // an entry not in use); false when no entry with weight is in use.
    bool shares(float out[kMaxEntries], const ShadingPoint& sp) const;
    // The entry whose span of the shares holds u.
    uint32_t chosen(const float shares[kMaxEntries], double u) const;
};

}  // namespace hl::korvel
