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

    BssdfRW bssdf;
    BsdfMSA bsdf;
    BsdfOrenNayar orenNayar;
    const Bsdf* activeBsdf = nullptr;
};

}  // namespace hl::korvel
