/*
 * Turns a medium node into a surface that scatters nothing itself and reports the coefficients of
 * the medium behind it. The constructor runs update, which caches constants and input handles;
 * mediumCoefficients combines the two at a hit. setupShading, interiorCoefficients and
 * describeInterior take their coefficients from it, so they agree for the same record and
 * wavelengths. Update writes members that the const methods read without a lock, so it has to
 * finish before rendering uses the material.
 */
#include "korvel/core/materials/material_volumetric.h"

#include <algorithm>

#include "korvel/core/materials/lobe_inputs.h"

namespace hl::korvel {

namespace {

// A volume outranks every surface material in the medium stacks.
int32_t volumePriority(int64_t p) {
    // The range is limited before the narrowing to 32 bits, so a huge 64-bit input cannot wrap. A
    // priority of 5 gives 100000005, and anything from -1000000 down gives 99000000.
    if (p < -999999) return 99000000;
    if (p >= 1000000) return 101000000;
    return int32_t(100000000 + p);
}

}  // namespace

// The scale is set in the initialiser list because update, called from the body, multiplies both
// densities by it.
MaterialVolumetric::MaterialVolumetric(const korvel_sdk::Node& materialNode)
    : Material(materialNode), densityScale(materialNode.isNull() ? 1.0f : 0.1f) {
    update();
}

void MaterialVolumetric::update() {
    updateBase(node);
    sides = 0;
    priority = volumePriority(node.input("priority").asInt());
    minSmoothness = maxSmoothness = 0;
    flags = uint8_t((flags | kPartialCoverage) & ~kSpecularPass);

    scatteringColorInput = node.input("scatteringColor");
    scatteringDensityInput = node.input("scatteringDensity");
    absorptionColorInput = node.input("absorptionColor");
    absorptionDensityInput = node.input("absorptionDensity");

    const korvel_sdk::Rgba s = scatteringColorInput.asRgba();
    scatteringColor[0] = float(std::min(s.r, 1.0));
    scatteringColor[1] = float(std::min(s.g, 1.0));
    scatteringColor[2] = float(std::min(s.b, 1.0));
    // The floor keeps the scattering density above zero: with a scale of 0.1 an input of 2 becomes
    // 0.2, while an input of 0 becomes 1e-5.
    scatteringDensity = std::max(float(scatteringDensityInput.asReal()) * densityScale, 1e-5f);
    anisotropy = std::clamp(float(node.input("anisotropy").asReal()), -1.0f, 1.0f);
    const korvel_sdk::Rgba a = absorptionColorInput.asRgba();
    // The complement is what weights the absorption density: a channel of 0.8 absorbs with weight
    // 0.2, white absorbs nothing and black absorbs at the full density.
    absorptionComplement[0] = 1 - std::clamp(float(a.r), 0.0f, 1.0f);
    absorptionComplement[1] = 1 - std::clamp(float(a.g), 0.0f, 1.0f);
    absorptionComplement[2] = 1 - std::clamp(float(a.b), 0.0f, 1.0f);
    // A negative absorption would make extinction smaller than scattering: a medium that adds
    // energy.
    absorptionDensity = std::max(float(absorptionDensityInput.asReal()) * densityScale, 0.0f);

    componentCount = 1;
    shadingPointSize = uint32_t(ShadingPoint::kHeaderSize + sizeof(Payload));
}

void MaterialVolumetric::mediumCoefficients(Spectral8& scattering, Spectral8& extinction,
                                            EvalRecord* ctx, const WavelengthSet& set) const {
    float3 sc{scatteringColor[0], scatteringColor[1], scatteringColor[2]};
    // An input is evaluated at the hit only with both a record and a connection; otherwise the
    // constant cached by update is used.
    if (ctx && scatteringColorInput.connected()) sc = evalColorInput(ctx, scatteringColorInput);
    float ds = scatteringDensity;
    if (ctx && scatteringDensityInput.connected())
        ds = std::max(evalScalarInput(ctx, scatteringDensityInput) * densityScale, 1e-5f);
    float3 ac{absorptionComplement[0], absorptionComplement[1], absorptionComplement[2]};
    if (ctx && absorptionColorInput.connected()) {
        const float3 c = evalColorInput(ctx, absorptionColorInput);
        ac = {1 - std::clamp(c.x, 0.0f, 1.0f), 1 - std::clamp(c.y, 0.0f, 1.0f),
              1 - std::clamp(c.z, 0.0f, 1.0f)};
    }
    float da = absorptionDensity;
    if (ctx && absorptionDensityInput.connected())
        da = std::max(evalScalarInput(ctx, absorptionDensityInput) * densityScale, 0.0f);
    scattering = spectralFromRgb8(set, sc.x, sc.y, sc.z) * ds;
    // Scattering must be ready first because it is part of the sum. With scattering colour 0.5 and
    // density 0.2 against complement 0.2 and density 0.1, a channel has 0.1 scattering and 0.02 +
    // 0.1 = 0.12 extinction before the spectral conversion.
    extinction = spectralFromRgb8(set, ac.x, ac.y, ac.z) * da + scattering;
}

void MaterialVolumetric::prepare() { prepareFlagOnly(); }

bool MaterialVolumetric::setupShading(ShadingPoint& sp, RandomManager& rng, const float3& wo,
                                      const float3& faceNormal, const Spectral8* etaFrom,
                                      const Spectral8* etaTo, unsigned wavelengthIndex,
                                      bool keepNormal) const {
    if (!Material::setupShading(sp, rng, wo, faceNormal, etaFrom, etaTo, wavelengthIndex,
                                keepNormal)) {
        return false;
    }
    sp.flags |= ShadingPoint::kVolumeBoundary;
    if (etaTo) {
        sp.interiorA = nullptr;
        return true;
    }
    Payload* p = sp.payloadAs<Payload>();
    // With no far index given, the far side takes the incident one, so the boundary does not bend
    // the ray. etaFrom is dereferenced here and must not be null.
    p->etaCopy = *etaFrom;
    sp.etaTo = &p->etaCopy;
    mediumCoefficients(p->scattering, p->extinction, sp.evalCtx, *sp.wavelengths);
    // These pointers lead into this shading point's own payload and are valid only as long as it
    // is.
    sp.interiorA = &p->extinction;
    sp.interiorB = &p->scattering;
    sp.interiorParam = anisotropy;
    sp.interiorKind = 3;
    return true;
}

bool MaterialVolumetric::interiorCoefficients(Spectral8& out, EvalRecord* ctx,
                                              const WavelengthSet& set) const {
    Spectral8 scattering;
    mediumCoefficients(scattering, out, ctx, set);
    return true;
}

bool MaterialVolumetric::interiorIor(Spectral8& eta, const Spectral8& etaOutside, EvalRecord*,
                                     const WavelengthSet&, bool) const {
    eta = etaOutside;
    return true;
}

float MaterialVolumetric::shadowTransmission(Spectral8& tint, float, EvalRecord* ctx,
                                             const WavelengthSet*, const Spectral8*,
                                             const Spectral8*, unsigned, bool) const {
    tint = Spectral8::splat(1);
    return opacityAt(ctx);
}

// The tint is white, so the covered share passes as the uncovered one does.
const MediumEntry* MaterialVolumetric::transmit(Spectral8& transmittance, void*, double& distance,
                                                const Instance*, const double3&,
                                                const HitGeometry&, const Frame&, const UvSet*,
                                                const MediumEntry* inside,
                                                const MediumEntry* outside, const void*,
                                                float opacityOverride) const {
    distance = 0;
    // An override of zero or more stops the ray here with no medium to follow. A negative one lets
    // it through, and the outside entry wins over the inside one when both exist.
    if (opacityOverride >= 0.0f) {
        transmittance = Spectral8::splat(0.0f);
        return nullptr;
    }
    transmittance = Spectral8::splat(1.0f);
    return outside ? outside : inside;
}

void MaterialVolumetric::sample(ScatterSample& out, RandomManager&, ShadingPoint& sp) const {
    samplePassThrough(out, sp);
}

// The legacy solver's paths cross the boundary as the main solver's do; with no sample there
// they ended on it, and the medium drew black.
void MaterialVolumetric::sampleBidirectional(BidirSampleList& list, ShadingPoint& sp) const {
    samplePassThroughBidirectional(list, sp);
}

bool MaterialVolumetric::isVolumetric() const { return true; }

void MaterialVolumetric::describeInterior(MediumEntry& entry, EvalRecord* ctx,
                                          const WavelengthSet& set) const {
    entry.flags = 387;
    // coefficientA receives the extinction and coefficientB the scattering, the reverse of the
    // parameter order.
    mediumCoefficients(entry.coefficientB, entry.coefficientA, ctx, set);
    for (int i = 0; i < 8; ++i) {
        const float a = entry.coefficientA[i];
        // Scattering over extinction, for example 0.1 / 0.12 = 0.83; the threshold avoids a
        // division by zero where there is practically no extinction.
        entry.albedo.set(i, a > 1e-24f ? entry.coefficientB[i] / a : 0.0f);
    }
    entry.anisotropy = anisotropy;
    entry.eta = Spectral8::splat(1);
}

}  // namespace hl::korvel
