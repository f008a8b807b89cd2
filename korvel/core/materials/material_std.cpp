/*
 * Turns a material node into one active base lobe, with or without a coat and medium above it, and
 * answers what paths and shadow rays ask of the result. The constructor runs update, which picks
 * the lobe and sets the base kind and transmission flags that the queries branch on. prepare reads
 * the chosen lobe and the coat state, so it has to follow update. The interior queries apply only
 * to a transmitting microfacet base, while shadow rays combine opacity, Fresnel loss and medium
 * absorption into a coverage and a tint.
 */
#include "korvel/core/materials/material_std.h"

#include <algorithm>
#include <cmath>

#include "hl/log.h"
#include "hl/string.h"
#include "korvel/core/materials/fresnel.h"
#include "korvel/core/materials/lobe_inputs.h"
#include "korvel/core/runtime/assertions.h"

namespace hl::korvel {

namespace {

// Subtracted from the priority, so a priority of 3 becomes -49999997 and the order among automatic
// booleans is kept.
constexpr int32_t kAutoBooleanOffset = 50000000;

// Smooth enough for a shadow ray to pass straight through.
bool isSmooth(const MicrofacetGGX& m, EvalRecord* ctx) {
    float2 r;
    m.evalRoughness(r, ctx);
    // The rougher axis decides, so an anisotropic lobe counts as smooth only if both axes are. The
    // limit works out at a roughness of about 0.00505.
    return std::max(r.x, r.y) * 0.99f <= 0.004999995f;
}

}  // namespace

MaterialStd::MaterialStd(const korvel_sdk::Node& materialNode) : LayeredMaterial(materialNode) {
    update();
}

bool MaterialStd::update() {
    // update can run again on the same object, so the flag is dropped here and set again only if
    // the node still asks for it.
    flags = uint8_t(flags & ~kAutoBoolean);
    switch (readLayer(true)) {
        case LayerRead::kFailed:
            return false;
        case LayerRead::kLayered:
            // readLayer has already chosen activeBsdf. The base kind is derived from that pointer
            // so that the two agree.
            base = activeBsdf == &bssdf       ? Base::kSubsurface
                   : activeBsdf == &orenNayar ? Base::kOrenNayar
                                              : Base::kMicrofacet;
            activeTransmits = activeBsdf->transmits();
            if (dielectricBase) applyAutoBoolean();
            return true;
        case LayerRead::kNoLayer:
            break;
    }
    // Without a coat the node itself is the substrate. dielectricBase stays false even for a bare
    // dielectric, because it is used only for a dielectric underneath a coat.
    scatteringNode = {};
    hasSubstrate = true;
    dielectricBase = false;
    if (!node.isTypeOf(hl::String("substrate"))) {
        logError("No Substrate or Layer defined in the material.");
        invalid = true;
        return false;
    }
    if (!updateSubstrate()) return false;
    if (node.isTypeOf(hl::String("subsurface"))) {
        activeBsdf = &bssdf;
        base = Base::kSubsurface;
    } else if (node.isTypeOf(hl::String("orenNayar"))) {
        activeBsdf = &orenNayar;
        base = Base::kOrenNayar;
    } else {
        activeBsdf = &baseBsdf;
        base = Base::kMicrofacet;
        // Same test as specularPassFraction; a change to one needs the same change in the other.
        if (baseBsdf.transmits() && baseBsdf.fixedIor == 0 && baseBsdf.minSmoothness() >= 0.995f)
            flags |= kSpecularPass;
    }
    activeTransmits = activeBsdf->transmits();
    return true;
}

bool MaterialStd::updateSubstrate() {
    const SubstrateKind kind = substrateKindOf(node);
    if (kind == SubstrateKind::kNone) return false;
    // Fills the lobes only; update selects the active one afterwards from the node type.
    readBareSubstrate(*this, kind, bssdf, baseBsdf, orenNayar);
    applyAutoBoolean();
    return true;
}

void MaterialStd::applyAutoBoolean() {
    if (node.isTypeOf(hl::String("dielectric")) && node.input("autoBoolean").asBool(false)) {
        // Below every ordinary priority.
        flags |= kAutoBoolean;
        priority -= kAutoBooleanOffset;
    }
}

void MaterialStd::prepare() {
    // activeBsdf may be null, in which case no room is reserved for a lobe record.
    const uint32_t lobeBytes = activeBsdf ? activeBsdf->lobeRecordSize() : 0;
    shadingPointSize = uint32_t(ShadingPoint::kHeaderSize + lobeBytes);
    // The base lobe's record sits directly behind the payload, where baseLobe() looks for it, so a
    // coated point needs the sum of both sizes.
    if (hasCoat()) shadingPointSize += uint32_t(sizeof(StdLayerPayload));
    prepareMedium();
}

bool MaterialStd::interior(Spectral8& etaInside, Spectral8& coefficients,
                           const ShadingPoint& sp) const {
    // Under a coat, only a dielectric base has an interior to report.
    if ((hasCoat() && !dielectricBase) || base != Base::kMicrofacet || !activeTransmits ||
        !hasSubstrate)
        return false;
    if (sp.interiorA) {
        coefficients = *sp.interiorA;
    } else {
        // A negative first component means that there are no coefficients; describeInterior tests
        // for it with >= 0.
        coefficients.set(0, -1);
    }
    etaInside = *sp.etaTo;
    return true;
}

bool MaterialStd::interiorCoefficients(Spectral8& out, EvalRecord* ctx,
                                       const WavelengthSet& wavelengths) const {
    if (base != Base::kMicrofacet || !activeTransmits || !hasSubstrate) return false;
    if (!baseBsdf.interiorAbsorption(out, ctx, wavelengths)) out.set(0, -1);
    return true;
}

bool MaterialStd::interiorIor(Spectral8& eta, const Spectral8&, EvalRecord*,
                              const WavelengthSet& wavelengths, bool) const {
    if (base != Base::kMicrofacet || !activeTransmits || !hasSubstrate) return false;
    const MicrofacetGGX& m = baseBsdf.microfacet;
    // A measured table wins over dispersion. With neither, or with an abbe of 100 or more, all
    // eight wavelengths share the first index.
    if (m.complexIor.hasData()) {
        eta = gatherSpectral8(wavelengths, m.complexIor.nValues);
    } else if (m.dispersion && m.abbe < 100) {
        eta = gatherSpectral8(wavelengths, m.iorN);
    } else {
        eta = Spectral8::splat(m.iorN[0]);
    }
    return true;
}

float MaterialStd::shadowTransmission(Spectral8& tint, float absCosine, EvalRecord* ctx,
                                      const WavelengthSet* wavelengths, const Spectral8* etaValues,
                                      const Spectral8* etaOverride, unsigned index, bool) const {
    // The -1 marks "no tint". Returns that leave it in place report the coverage alone, including
    // those where coatShadowTint fails and does not write its output.
    tint.set(0, -1);
    const float coverage = opacityAt(ctx);
    const unsigned k = index < 8 ? index : 0;
    // The faces take the Fresnel of the indices on their two sides: a face between equal
    // indices neither reflects nor bends, and passes the light whole.
    const float near = etaValues ? (*etaValues)[k] : 1.0f;
    // A coat faces the side away from the body: the far side when the ray leaves it.
    const float outer = etaOverride ? (*etaOverride)[k] : near;
    if (!hasSubstrate) {
        coatShadowTint(tint, absCosine, ctx, wavelengths, outer, surfaceBsdf.fixedIor);
        return coverage;
    }
    const MicrofacetGGX& m = baseBsdf.microfacet;
    if (hasCoat()) {
        // A smooth coat over a smooth glass: coat, medium and base each pass their share.
        if (!dielectricBase || !isSmooth(surfaceBsdf.microfacet, ctx) || !isSmooth(m, ctx))
            return coverage;
        const float n = surfaceBsdf.microfacet.iorN[0];
        Spectral8 coat;
        if (!coatShadowTint(coat, absCosine, ctx, wavelengths, outer, n)) return coverage;
        const float e = wavelengths ? m.iorAt(*wavelengths, int(k)) : m.iorN[0];
        float cosT = 0;
        // The indices go in ascending order, so the crossing gives the same loss both ways: 1.5
        // over 1.33 and 1.33 over 1.5 are both passed as 1.33, 1.5.
        const float f = fresnelDielectricCos(cosT, absCosine, std::min(n, e), std::max(n, e));
        tint = coat * (1 - f);
        Spectral8 inner;
        if (wavelengths && baseBsdf.medium.invDepth == 0 &&
            baseBsdf.interiorTint(inner, ctx, *wavelengths)) {
            tint *= inner;
        }
        return coverage;
    }
    if (base != Base::kMicrofacet) return coverage;
    // A tabulated reflectance supplies the tint itself and must be tried before the smoothness
    // test, which would otherwise end the query for a rough lobe.
    if (wavelengths && m.tabulatedReflectance(tint, wavelengths->indices, absCosine))
        return coverage;
    if (!isSmooth(m, ctx)) return coverage;
    const float v = near;
    const float e = etaOverride   ? (*etaOverride)[k]
                    : wavelengths ? m.iorAt(*wavelengths, int(k))
                                  : m.iorN[0];
    float cosT = 0;
    const float f = fresnelDielectricCos(cosT, absCosine, std::min(v, e), std::max(v, e));
    // A face that reflects practically everything keeps the -1 marker instead of a tint near zero.
    if (1 - f < 1e-9f) return coverage;
    // From index 1 into 1.5 at normal incidence f is 0.04, so the tint starts at 0.96 before any
    // interior absorption.
    tint = Spectral8::splat(1 - f);
    Spectral8 inner;
    if (wavelengths && baseBsdf.medium.invDepth == 0 &&
        baseBsdf.interiorTint(inner, ctx, *wavelengths)) {
        tint *= inner;
    }
    return coverage;
}

// In step with shadowTransmission: only the branches that return the constant coverage untinted
// whatever the direction, the point and the wavelengths.
bool MaterialStd::blocksEveryShadowRay() const {
    if (opacityConnected || opacity < 1 || !hasSubstrate) return false;
    // Matches the coated branch of shadowTransmission, which returns plain coverage at once unless
    // the base is dielectric.
    if (hasCoat()) return !dielectricBase;
    if (base != Base::kMicrofacet) return true;
    const MicrofacetGGX& m = baseBsdf.microfacet;
    // With a film table the tint can come from tabulatedReflectance whatever the roughness, so
    // this has to precede the roughness test. That test may pass a null context because
    // constantRoughness is checked first.
    if (m.filmColumns != 0 && m.filmTc.size != 0) return false;
    // A base that could be smooth somewhere lets shadow rays through there.
    return m.constantRoughness && !isSmooth(m, nullptr);
}

bool MaterialStd::coatShadowTint(Spectral8& tint, float absCosine, EvalRecord* ctx,
                                 const WavelengthSet* wavelengths, float outsideEta,
                                 float coatEta) const {
    // The qualifier is needed: the albedo method of this class hides the inherited field.
    const float a = hasScattering ? LayeredMaterial::albedo : 0.0f;
    if (hasScattering && a == 1.0f && mediumOpacity != kInherit) return false;
    const float s = surfaceOpacityInput.connected() ? evalFactorInput(ctx, surfaceOpacityInput)
                                                    : surfaceOpacity;
    // An inheriting medium covers only the share the coat covers; a medium with its own opacity
    // counts as present everywhere.
    const float w = mediumOpacity != kInherit ? 1.0f : s;
    float cosT = 0;
    const float f = fresnelDielectricCos(cosT, absCosine, outsideEta, coatEta);
    Spectral8 tm = Spectral8::splat(1);
    if (hasMedium && wavelengths) {
        const Spectral8 sigma = absorptionAt(ctx, *wavelengths, false);
        // The slanted path through a layer of unit thickness: cosine 0.5 gives 2, while 0.05 would
        // give 20 and is capped at 10.555. The cap also bounds a grazing cosine of zero.
        const float length = std::min(1 / absCosine, 10.555f);
        if (std::fabs(length) >= 1e-12f) transmittance8(tm, sigma, length);
    }
    if (hasSubstrate) {
        // The uncovered share skips the Fresnel loss: f = 0.04 and s = 0.5 give 0.48 + 0.5 = 0.98.
        const float coat = (1 - f) * s + (1 - s);
        tint = (tm * ((1 - a) * w) + Spectral8::splat(1 - w)) * coat;
        return true;
    }
    // A sheet passes light through both its faces, reflecting between them: where it is, a
    // pane of face reflectance f whose crossing passes t lets (1 - f)^2 t / (1 - f^2 t^2)
    // through, (1 - f) / (1 + f) when clear. Where its coat is missing, an inheriting medium is
    // missing too.
    for (int i = 0; i < 8; ++i) {
        const float t = tm[i] * (1 - a);
        const float d = 1 - f * f * t * t;
        // For f = 0.04 and t = 1 this is 0.9216 / 0.9984, about 0.923. The guard covers f = t = 1,
        // where both terms are zero.
        const float pane = d > 0 ? (1 - f) * (1 - f) * t / d : 0.0f;
        tint.set(i, pane * s + (1 - s) * (mediumOpacity != kInherit ? t : 1.0f));
    }
    return true;
}

void MaterialStd::sampleBidirectional(BidirSampleList&, ShadingPoint&) const {
    countAssertion("0");
}

void MaterialStd::evaluateBidirectional(BidirEvaluate&, const double3&, const double3&,
                                        ShadingPoint&) const {
    countAssertion("0");
}

bool MaterialStd::albedo(Spectral8& out, const ShadingPoint& sp) const {
    if (!sp.wavelengths) return false;
    const BsdfLobe* lobe = nullptr;
    if (hasCoat()) {
        // A coated subsurface base keeps its record inside the payload, not behind it, so
        // baseLobe() must not be read for it.
        if (!hasSubstrate || base == Base::kSubsurface) return false;
        const auto* p = sp.payloadAs<StdLayerPayload>();
        const LayerMedium& m = p->medium;
        // From inside a dielectric the base comes first.
        const bool inside = dielectricBase && !(sp.flags & ShadingPoint::kNoEtaTo);
        // A choice below passProbability goes straight through; the rest is rescaled to 0..1 and
        // reused. With passProbability 0.6 and choice 0.8 the rescaled value is 0.5, so the base
        // is reached if downFraction is at most 0.5.
        const bool reachedBase =
            inside || m.scatterChoice < m.passProbability ||
            m.downFraction <= (m.scatterChoice - m.passProbability) / (1 - m.passProbability);
        if (!reachedBase) return false;
        lobe = p->baseLobe();
    } else {
        lobe = sp.payloadAs<BsdfLobe>();
    }
    switch (base) {
        case Base::kOrenNayar:
            out = static_cast<const OrenNayarLobe*>(lobe)->albedo;
            return true;
        case Base::kSubsurface:
            out = static_cast<const RwLobe*>(lobe)->albedo;
            return true;
        case Base::kMicrofacet:
            break;
    }
    if (!hasSubstrate) return false;
    const auto* msa = static_cast<const MsaLobe*>(lobe);
    if (msa->roughConductor) {
        out = msa->ior;
        return true;
    }
    // A bare, nearly smooth lobe reports white; under a coat the same lobe goes on to the Fresnel
    // term.
    if (!hasCoat() && std::max(msa->roughness.x, msa->roughness.y) <= 0.005f) {
        out = Spectral8::splat(1);
        return true;
    }
    // Evaluated at cosine 1, so the result does not depend on the viewing direction.
    fresnel8(out, 1.0f, *msa->etaFrom, *msa->etaTo, nullptr, nullptr, sp.wavelengths,
             msa->filmThickness, msa->filmIor, baseBsdf.microfacet.conductor);
    return true;
}

float MaterialStd::specularPassFraction(EvalRecord*) const {
    if (base != Base::kMicrofacet) return 0;
    return baseBsdf.transmits() && baseBsdf.fixedIor == 0 && baseBsdf.minSmoothness() >= 0.995f
               ? 1.0f
               : 0.0f;
}

void MaterialStd::describeInterior(MediumEntry& entry, EvalRecord* ctx,
                                   const WavelengthSet& wavelengths) const {
    entry.flags = 3;
    // A measured index leaves the plain one unset (a marker far below any index).
    const MicrofacetGGX& m = baseBsdf.microfacet;
    entry.eta =
        gatherSpectral8(wavelengths, m.complexIor.hasData() ? m.complexIor.nValues : m.iorN);
    if (baseBsdf.interiorAbsorption(entry.coefficientA, ctx, wavelengths) &&
        entry.coefficientA[0] >= 0) {
        entry.flags |= 0x80;
        // A medium that scatters, as a path entering through the face finds it.
        if (baseBsdf.interiorScattering(entry.coefficientB, wavelengths)) {
            entry.flags |= 0x100;
            for (int i = 0; i < 8; ++i) {
                // Scattering over the first coefficient, per wavelength: 0.3 over 0.6 gives 0.5. A
                // vanishing coefficient gives 0 instead of a division by zero.
                const float a = entry.coefficientA[i];
                entry.albedo.set(i, a > 1e-24f ? entry.coefficientB[i] / a : 0.0f);
            }
            entry.anisotropy = baseBsdf.medium.anisotropy;
        }
    }
}

}  // namespace hl::korvel
