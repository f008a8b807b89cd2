#pragma once

#include <cstdint>

#include "korvel/core/materials/bsdf_msa.h"
#include "korvel/core/materials/bsdf_oren_nayar.h"
#include "korvel/core/materials/bssdf_rw.h"
#include "korvel/core/materials/material.h"
#include "korvel/core/materials/material_substrate.h"

// The layered materials of the node kinds "conductor", "dielectric", "orenNayar", "subsurface",
// "sheet", "complexMaterial" and "complexSheet": a base with at most one coat on top and a thin
// medium between the two.
namespace hl::korvel {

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
    /// rules: a coated dielectric loses its coat, a coated subsurface base keeps its back side
    /// only under a rough coat.
    LayerRead readLayer(bool forCpuCore);
    /// The medium's constant absorption and scattering; `prepared` set, the flags recomputed.
    void prepareMedium();
};

/// The layered material of the legacy solver.
class alignas(32) MaterialLayer final : public LayeredMaterial {
public:
    explicit MaterialLayer(const korvel_sdk::Node& materialNode);

    /// Re-reads everything from the node; false (and `invalid` for a node that cannot be one)
    /// when the material cannot render.
    bool update();
    void prepare() override;

    bool subsurfaceBase = false;
    MaterialSubstrate substrate;  ///< the whole material when there is no layer
};

}  // namespace hl::korvel
