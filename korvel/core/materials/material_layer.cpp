/*
 * Turns the node of a layered material into a coat, a base and a thin medium between them, in the
 * form the shading code reads. readLayer picks the base BSDF and stores the inputs, and
 * prepareMedium then tabulates the constant ones as spectra, so it has to run second. Connected
 * inputs have no constant value to tabulate; readCoatAtHit evaluates them at each hit, with
 * setAbsorption and absorptionAt supplying the medium's absorption. MaterialLayer drives the first
 * two steps from update and prepare, and falls back to its embedded substrate material when the
 * node has no coat.
 */
#include "korvel/core/materials/material_layer.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "hl/log.h"
#include "hl/string.h"
#include "korvel/core/color/spectral_tables.h"
#include "korvel/core/materials/lobe_inputs.h"
#include "korvel/core/runtime/random_manager.h"

namespace hl::korvel {

namespace {

// Stands in for the logarithm of a transmittance below 1e-12, which would grow without bound and
// reach infinity at zero.
constexpr float kOpaqueAbsorption = 27.631021f;  // -ln 1e-12

bool isType(const korvel_sdk::Node& node, const char* type) {
    return node.isTypeOf(hl::String(type));
}

// A NaN fails the first comparison and comes out as 0.
float clamp01(float x) { return x > 0 ? (x < 1 ? x : 1) : 0; }

// Case is ignored. Text that matches none of the three names, an empty one included, counts as
// disabled, which leaves the layer without a medium.
int32_t mediumOpacityOf(const hl::String& text) {
    if (text.compareNoCase(hl::String("inherit")) == 0) return LayeredMaterial::kInherit;
    if (text.compareNoCase(hl::String("ignore")) == 0) return LayeredMaterial::kIgnore;
    if (text.compareNoCase(hl::String("opaque")) == 0) return LayeredMaterial::kOpaque;
    return LayeredMaterial::kDisabled;
}

}  // namespace

korvel_sdk::Node layerOf(const korvel_sdk::Node& node) {
    if (isType(node, "layer")) return node;
    if (node.isNull()) {
        logError("Cannot retrieve layer from null material.");
        return {};
    }
    if (isType(node, "material")) return node.input("layer").asNode(false);
    logError("Cannot retrieve layer from node of type %s.", node.type().buf());
    return {};
}

// On kFailed and kNoLayer it returns before the BSDF set-up, so activeBsdf, hasSubstrate and
// dielectricBase still hold what an earlier call left there. A caller that carries on after
// kNoLayer has to set them itself.
LayeredMaterial::LayerRead LayeredMaterial::readLayer(bool forCpuCore) {
    invalid = false;
    surfaceOpacity = 0;
    mediumOpacity = kInherit;
    substrateNode = {};
    layerNode = {};
    scatteringNode = {};
    surfaceOpacityInput = korvel_sdk::Input();
    transmittanceInput = korvel_sdk::Input();
    scatteringColorInput = korvel_sdk::Input();
    albedoInput = korvel_sdk::Input();
    anisotropyInput = korvel_sdk::Input();

    if (isType(node, "emitter")) {
        logError("Cannot create MaterialLayerOld from an emitter.");
        invalid = true;
        return LayerRead::kFailed;
    }
    if (isType(node, "lambert")) {
        logError("Cannot create MaterialLayerOld from a lambert.");
        invalid = true;
        return LayerRead::kFailed;
    }
    updateBase(node);
    if (isType(node, "substrate")) substrateNode = node;
    layerNode = layerOf(node);

    // A coat that is fully transparent and lends its opacity to the medium is not there at all;
    // a sheet keeps it, since the sheet is its layer.
    const bool sheet = isType(node, "sheet") || isType(node, "complexSheet");
    if (layerNode) {
        // The node stores opacity in percent: 40 becomes 0.4, and anything above 100 is clamped to
        // 1.
        const korvel_sdk::Input s = layerNode.input("surfaceOpacity");
        const float opacityValue = clamp01(float(s.asReal(false) * 0.01));
        const hl::String mode = layerNode.input("mediumOpacity").asString(false);
        if (!sheet && !s.connected() && opacityValue < 1e-6f &&
            mode.compareNoCase(hl::String("inherit")) == 0) {
            // Emptying the node makes the check below report kNoLayer, so the base renders alone.
            // A connected opacity never gets here, since its value is known only at a hit.
            layerNode = {};
        }
    }
    // A layer needs a base below it unless it is a sheet.
    if (!layerNode || (!sheet && !substrateNode)) return LayerRead::kNoLayer;

    scatteringNode = layerNode.input("scattering").asNode(false);
    if (scatteringNode) {
        albedoInput = scatteringNode.input("albedo");
        anisotropyInput = scatteringNode.input("anisotropy");
    }
    surfaceOpacityInput = layerNode.input("surfaceOpacity");
    transmittanceInput = layerNode.input("transmittance");
    hasSubstrate = !substrateNode.isNull();
    dielectricBase = false;
    surfaceOpacity = clamp01(float(surfaceOpacityInput.asReal(false) * 0.01));
    mediumOpacity = mediumOpacityOf(layerNode.input("mediumOpacity").asString(false));
    // Neither mode reads the node's transmittance or scattering. They part in prepareMedium:
    // disabled yields no medium at all, while opaque yields a fully absorbing one. albedoInput and
    // anisotropyInput stay set, so test scatteringNode to learn whether the medium scatters.
    if (mediumOpacity == kDisabled || mediumOpacity == kOpaque) {
        transmittanceInput = korvel_sdk::Input();
        scatteringNode = {};
    }
    if (isType(layerNode, "complexIor")) thicknessInput = layerNode.input("thickness");

    if (sheet) {
        // Both faces of a sheet are set up from the same layer node, as no separate base node lies
        // below it.
        surfaceBsdf.setup(layerNode, 2);
        baseBsdf.setup(layerNode, 4);
        activeBsdf = &baseBsdf;
        sides = kReflects | kTransmits | kBothLayered | kThin;
        // A sheet covers fully only when its coat is opaque and its medium scatters every path.
        const bool opaqueCoat =
            (!surfaceOpacityInput.connected() && surfaceOpacity >= 1) || mediumOpacity != kInherit;
        const bool whiteMedium = scatteringNode && !scatteringNode.input("albedo").connected() &&
                                 scatteringNode.input("albedo").asReal(false) >= 1;
        if (!(opaqueCoat && whiteMedium)) flags |= kPartialCoverage;
    } else if (isType(node, "subsurface")) {
        surfaceBsdf.setup(layerNode, 1);
        bssdf.setup(node);
        activeBsdf = &bssdf;
        sides = kReflects | kTransmits;
        if (forCpuCore && surfaceBsdf.minSmoothness() >= 0.995f) sides = kTransmits;
    } else if (isType(node, "orenNayar")) {
        surfaceBsdf.setup(layerNode, 1);
        orenNayar.setup(substrateNode);
        activeBsdf = &orenNayar;
        sides = kReflects;
    } else if (substrateNode &&
               substrateNode.hasInput(hl::String("depth"), korvel_sdk::AttrType::Real)) {
        // A base with a real-valued depth input is taken as refractive, so light can also leave
        // through its far side. The subsurface and orenNayar tests come first, so such an input
        // has no influence on those kinds.
        surfaceBsdf.setup(layerNode, 0);
        dielectricBase = true;
        baseBsdf.setup(substrateNode, 3);
        activeBsdf = &baseBsdf;
        sides = kReflects | kTransmits | kBothLayered;
    } else {
        surfaceBsdf.setup(layerNode, 1);
        baseBsdf.setup(substrateNode, 3);
        activeBsdf = &baseBsdf;
        sides = kReflects;
    }
    // The range of the stack is the product of both interfaces: a coat of 0.8 over a base of 0.5
    // gives 0.4, so the stack never counts as smoother than its rougher part when both lie in
    // 0..1.
    minSmoothness = surfaceBsdf.minSmoothness() * activeBsdf->minSmoothness();
    maxSmoothness = surfaceBsdf.maxSmoothness() * activeBsdf->maxSmoothness();
    componentCount = 2;
    return LayerRead::kLayered;
}

// Needs the inputs, mediumOpacity and activeBsdf that readLayer leaves. The flags are cleared
// first, so a repeated call after an update does not keep a medium the node no longer has.
void LayeredMaterial::prepareMedium() {
    flags |= kPrepared;
    hasMedium = false;
    hasScattering = false;
    anisotropy = 0;
    // Without a coat there is no medium between coat and base.
    if (!layerNode) return;

    if (transmittanceInput.connected()) {
        hasMedium = true;  // absorption evaluated at each hit
    } else if (mediumOpacity != kDisabled) {
        // Black is the starting value, so an opaque medium or a missing transmittance input ends
        // up with the largest absorption in every sample.
        float3 rgb{0, 0, 0};
        if (transmittanceInput && mediumOpacity != kOpaque) {
            const korvel_sdk::Rgba c = transmittanceInput.asRgba(false);
            rgb = {float(c.r), float(c.g), float(c.b)};
        }
        // Pure white absorbs nothing, so it needs a medium only when there is something to
        // scatter.
        if (!(rgb.x == 1 && rgb.y == 1 && rgb.z == 1) || scatteringNode) {
            hasMedium = true;
            float t[kSpectralSamples];
            // Halving makes the round trip match the node's colour: a transmittance of 0.25 gives
            // 1.386, stored as 0.693, and two crossings of unit thickness return exp(-1.386) =
            // 0.25.
            rgbToSpectrum(t, rgb);
            // Over an opaque base the path crosses the medium twice.
            const float scale = activeBsdf && activeBsdf->transmits() ? 1.0f : 0.5f;
            double sum = 0;
            for (int i = 0; i < kSpectralSamples; ++i) {
                // The lower bound of 0 catches spectrum samples slightly above 1, whose negative
                // absorption would amplify light.
                const float a = t[i] < 1e-12f ? kOpaqueAbsorption : std::max(0.0f, -std::log(t[i]));
                absorption[i] = a * scale;
                sum += absorption[i];
            }
            meanAbsorption = float(sum / kSpectralSamples);
        }
    }

    if (!hasMedium || !scatteringNode) return;
    scatteringColorInput = scatteringNode.input("color");
    anisotropy = std::clamp(float(anisotropyInput.asReal(false)), -1.0f, 1.0f);
    albedo = clamp01(float(albedoInput.asReal(false)));
    // With inherit, a constant opacity of zero also switches the scattering off. Only sheets reach
    // this case, because readLayer has already dropped any other coat like that.
    const bool visible =
        !(mediumOpacity == kInherit && !surfaceOpacityInput.connected() && surfaceOpacity == 0);
    if ((albedoInput.connected() || albedo != 0) && visible) {
        hasScattering = true;
        if (!scatteringColorInput.connected()) {
            const korvel_sdk::Rgba c = scatteringColorInput.asRgba(false);
            rgbToSpectrum(scatteringColor, {float(c.r), float(c.g), float(c.b)});
        }
    }
}

Spectral8 LayeredMaterial::absorptionAt(EvalRecord* ctx, const WavelengthSet& set,
                                        bool halve) const {
    // The table already holds the halving for an opaque base, so `halve` is not applied here;
    // doing so would halve twice.
    if (!transmittanceInput.connected()) return gatherSpectral8(set, absorption);
    const float3 c = evalColorInput(ctx, transmittanceInput);
    const Spectral8 t = spectralFromRgb8(set, c.x, c.y, c.z);
    Spectral8 a;
    for (int i = 0; i < 8; ++i) {
        const float v = t[i] >= 1e-12f ? -std::log(t[i]) : kOpaqueAbsorption;
        a.set(i, std::max(0.0f, v) * (halve ? 0.5f : 1.0f));
    }
    return a;
}

void LayeredMaterial::setAbsorption(LayerMedium& medium, EvalRecord* ctx, const WavelengthSet& set,
                                    bool halve) const {
    medium.absorption = absorptionAt(ctx, set, halve);
    // A constant transmittance uses the mean over the whole table, the same at every hit; a
    // connected one has only the hit's eight wavelengths to average.
    if (!transmittanceInput.connected()) {
        medium.meanAbsorption = meanAbsorption;
        return;
    }
    float sum = 0;
    for (int i = 0; i < 8; ++i) sum += medium.absorption[i];
    medium.meanAbsorption = sum * 0.125f;
}

float LayeredMaterial::readCoatAtHit(LayerMedium& medium, uint8_t& skipped, ShadingPoint& sp,
                                     RandomManager& rng, bool opaqueBase) const {
    EvalRecord* ctx = sp.evalCtx;
    // Stochastic coat opacity: one number, only when the coat may be absent.
    const float opacityValue = surfaceOpacityInput.connected()
                                   ? evalFactorInput(ctx, surfaceOpacityInput)
                                   : surfaceOpacity;
    // The number is drawn only if the opacity is below 1, so drawing it unconditionally would
    // shift every later number of the path. At an opacity of 0.3, a draw of 0.25 keeps the coat
    // and one of 0.3 skips it.
    skipped = opacityValue < 1 && rng.sample1D() >= opacityValue;

    // A connected factor is remapped from 0..1 to -1..1, so 0.75 becomes 0.5 and 0.5 means even
    // scattering. The constant is already in the signed range.
    medium.anisotropy = anisotropyInput.connected()
                            ? std::clamp(2 * evalFactorInput(ctx, anisotropyInput) - 1, -1.0f, 1.0f)
                            : anisotropy;

    // Only a coat with a complex index has a physical thickness (micrometres on the node).
    float thickness = 1;
    if (surfaceBsdf.microfacet.complexIor.hasData()) {
        // The constant is scaled from micrometres to metres, so 250 becomes 0.00025; both branches
        // share the upper limit of 0.01.
        thickness = thicknessInput.connected()
                        ? std::clamp(evalScalarInput(ctx, thicknessInput), 1e-8f, 0.01f)
                        : std::clamp(float(thicknessInput.asReal(false)), 0.0f, 10000.0f) * 1e-6f;
    }
    medium.thickness = thickness;
    medium.maxLength = kMaxLengthPerThickness * thickness;

    const WavelengthSet& set = *sp.wavelengths;
    // These defaults are written before the early return so that a hit without a medium reads as
    // clear and non-scattering. scatterColor gets no default and is valid only when hasScattering
    // is set.
    medium.absorption = Spectral8::splat(0);
    medium.meanAbsorption = 0;
    medium.albedo = 0;
    if (!hasMedium) return opacityValue;
    setAbsorption(medium, ctx, set, opaqueBase);
    if (hasScattering) {
        medium.albedo =
            albedoInput.connected() ? evalFactorInput(ctx, albedoInput) : LayeredMaterial::albedo;
        if (scatteringColorInput.connected()) {
            const float3 c = evalColorInput(ctx, scatteringColorInput);
            medium.scatterColor = spectralFromRgb8(set, c.x, c.y, c.z);
        } else {
            medium.scatterColor = gatherSpectral8(set, scatteringColor);
        }
    }
    return opacityValue;
}

MaterialLayer::MaterialLayer(const korvel_sdk::Node& materialNode)
    : LayeredMaterial(materialNode), substrate(materialNode) {
    update();
}

bool MaterialLayer::update() {
    subsurfaceBase = false;
    switch (readLayer(false)) {
        case LayerRead::kFailed:
            return false;
        case LayerRead::kLayered:
            subsurfaceBase = isType(node, "subsurface");
            break;
        case LayerRead::kNoLayer:
            // Clears what an earlier update with a coat may have left, since the stack is now the
            // substrate alone.
            activeBsdf = nullptr;
            scatteringNode = {};
            hasSubstrate = !substrateNode.isNull();
            dielectricBase = false;
            if (!isType(node, "substrate")) {
                logError("Cannot render base material with no layers.");
                invalid = true;
                return false;
            }
            if (!substrate.update()) return false;
            // Takes over only the coverage bit from the substrate and keeps this material's other
            // flags.
            flags = uint8_t((flags & ~kPartialCoverage) | (substrate.flags & kPartialCoverage));
            sides = substrate.sides;
            minSmoothness = substrate.minSmoothness;
            maxSmoothness = substrate.maxSmoothness;
            componentCount = 1;
            break;
    }
    // The legacy material keeps the priority as given.
    priority =
        int32_t(std::clamp<int64_t>(node.input("priority").asInt(false), INT32_MIN, INT32_MAX));
    return true;
}

// Call it only after update has returned true: a refused node can leave layerNode set with
// activeBsdf null, which the size computation dereferences.
void MaterialLayer::prepare() {
    if (!layerNode) {
        substrate.prepare();
        shadingPointSize = substrate.shadingPointSize;
    } else {
        // The base lobe record starts right after LayerShadingState, which may be smaller than the
        // reserved bytes; the rest is slack. A 512-byte record thus asks for the header plus 2560
        // bytes.
        shadingPointSize = uint32_t(ShadingPoint::kHeaderSize + kLegacyLayerStateBytes +
                                    activeBsdf->lobeRecordSize());
    }
    // Runs without a layer too, where it only marks the material prepared and clears the medium
    // flags.
    prepareMedium();
}

}  // namespace hl::korvel
