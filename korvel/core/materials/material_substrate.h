#pragma once

#include "korvel/core/materials/bsdf_msa.h"
#include "korvel/core/materials/bsdf_oren_nayar.h"
#include "korvel/core/materials/bssdf_rw.h"
#include "korvel/core/materials/material.h"

// A bare base (metal, glass, diffuse or subsurface) without a coat: the layered material's
// stand-in when its node has no layer.
namespace hl::korvel {

/// Which base a bare substrate node reads: `kNone` for a node of none of the five kinds.
enum class SubstrateKind { kNone, kMicrofacet, kSubsurface, kOrenNayar };

/// The kind of base of a "conductor", "dielectric", "complexMaterial", "subsurface" or
/// "orenNayar" node.
SubstrateKind substrateKindOf(const korvel_sdk::Node& node);
/// Reads a bare base of `kind` from the material's node into the matching lobe and sets the
/// material's sides, smoothness bounds, priority (clamped to +-1,000,000) and one component.
void readBareSubstrate(Material& m, SubstrateKind kind, BssdfRW& bssdf, BsdfMSA& bsdf,
                       BsdfOrenNayar& orenNayar);

class MaterialSubstrate final : public Material {
public:
    explicit MaterialSubstrate(const korvel_sdk::Node& materialNode);

    /// Reads the base from the node; false (nothing logged) for a node of another kind.
    bool update();
    void prepare() override;

    // Each shading operation hands the hit to the active member; its lobe record is the whole
    // payload of the shading point.
    bool setupShading(ShadingPoint& sp, RandomManager& rng, const float3& wo,
                      const float3& faceNormal, const Spectral8* etaFrom, const Spectral8* etaTo,
                      unsigned wavelengthIndex, bool keepNormal) const override;
    void sample(ScatterSample& out, RandomManager& rng, ShadingPoint& sp) const override;
    void sampleBidirectional(BidirSampleList& list, ShadingPoint& sp) const override;
    void evaluate(MaterialEvaluate& list, ShadingPoint& sp, const float3& wi,
                  const float3& faceNormal) const override;
    void evaluateBidirectional(BidirEvaluate& list, const double3& wi, const double3& faceNormal,
                               ShadingPoint& sp) const override;
    bool albedo(Spectral8& out, const ShadingPoint& sp) const override;

    BssdfRW bssdf;
    BsdfMSA bsdf;
    BsdfOrenNayar orenNayar;
    const Bsdf* activeBsdf = nullptr;
};

}  // namespace hl::korvel
