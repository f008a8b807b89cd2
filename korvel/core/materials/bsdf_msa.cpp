/*
 * Turns a microfacet interface's inputs into a per-hit record and answers Fresnel queries from it.
 * BsdfMSA::prepareLobe runs first: it has the embedded microfacet fill roughness, film and
 * indices, then, for a transmissive interface, works out the tint and may hand an interior medium
 * to the shading point. lobeFresnel later reads that record. The record holds pointers into
 * itself, and the shading point can receive pointers into it too, so it must stay at its address
 * while either is in use.
 */
#include "korvel/core/materials/bsdf_msa.h"

#include <algorithm>
#include <cmath>

#include "korvel/core/materials/fresnel.h"
#include "korvel/core/materials/half_vector_sampling.h"
#include "korvel/core/materials/lobe_inputs.h"

namespace hl::korvel {

namespace {

Spectral8 gatherIor(const float* table, const WavelengthSet& set) {
    return gatherSpectral8(set, table);
}

}  // namespace

bool MicrofacetGGX::prepareLobe(MsaLobe& lobe, const ShadingPoint& sp, const Spectral8* etaFrom,
                                const Spectral8* etaTo, uint8_t wavelengthIndex) const {
    const WavelengthSet& set = *sp.wavelengths;
    const float a = sp.minRoughness;
    float2 r = roughness;
    float rot = rotation;
    lobe.roughConductor = 0;
    // A rough conductor returns early with etaTo, extinction, k, the film fields and
    // wavelengthIndex unwritten, so readers must test roughConductor before using them. With a
    // normal map or complex index data the full path still runs, at roughness 1 and rotation 0.
    if (!transmissive && a >= 1) {
        // Fully regularised conductor: a diffuse-like lobe with the reflectance colour.
        lobe.glossiness = 0.00999999f;
        r = {1, 1};
        rot = 0;
        if (sp.normalMapWeight <= 0 && !complexIor.hasData()) {
            lobe.roughConductor = 1;
            lobe.etaFrom = etaFrom;
            lobe.rotation = 0;
            lobe.roughness = r;
            const float3 c = evalColorInput(sp.evalCtx, reflectanceInput);
            lobe.ior = spectralFromRgb8(set, c.x, c.y, c.z);
            return true;
        }
    } else {
        rot = evalRoughness(r, sp.evalCtx);
        // Taken before the roughness is regularised, so it follows the material's own value:
        // roughness (0.2, 0.5) gives 1 - 0.99 * 0.5 = 0.505.
        lobe.glossiness = 1 - 0.99f * std::max(r.x, r.y);
        r = {regularizeRoughness(r.x, a), regularizeRoughness(r.y, a)};
    }
    if (filmColumns == 0 || filmTc.size == 0) {
        lobe.filmThickness = filmThickness;
        // The input blends between the two limits: 0.25 between 100 and 500 gives 0.75 * 100 +
        // 0.25 * 500 = 200.
        if (filmThicknessInput.connected()) {
            const float t = evalScalarInput(sp.evalCtx, filmThicknessInput);
            lobe.filmThickness = (1 - t) * filmMinThickness + t * filmMaxThickness;
        }
        lobe.filmIor = filmIor;
    }
    lobe.roughness = r;
    lobe.wavelengthIndex = wavelengthIndex;
    lobe.rotation = rot;
    lobe.etaFrom = etaFrom;
    if (transmissive) {
        if (complexIor.hasData()) {
            lobe.ior = gatherIor(complexIor.nValues, set);
            lobe.k = gatherIor(complexIor.kValues, set);
        } else {
            // One gather for a dispersive index, else the one value: as iorAt per wavelength.
            lobe.ior = dispersion && abbe < 100 ? gatherIor(iorN, set) : Spectral8::splat(iorN[0]);
            lobe.k = Spectral8::splat(0);
        }
        // A negative index means "no index": match the outside.
        if (lobe.ior[0] < 0) lobe.ior = *etaFrom;
        lobe.extinction = nullptr;
        // A far-side index from the caller wins; otherwise the pointer refers to this record's own
        // ior, which is why ior must be final by now.
        lobe.etaTo = etaTo ? etaTo : &lobe.ior;
        return true;
    }
    // Measured data takes precedence over a connected reflectance, and the stored tables are the
    // last resort.
    if (complexIor.hasData()) {
        lobe.ior = gatherIor(complexIor.nValues, set);
        lobe.k = gatherIor(complexIor.kValues, set);
    } else if (reflectanceInput.connected()) {
        const float3 c = evalColorInput(sp.evalCtx, reflectanceInput);
        const float rgb[3] = {std::min(c.x, 1.0f), std::min(c.y, 1.0f), std::min(c.z, 1.0f)};
        artistConductorIor(set, lobe.ior, lobe.k, rgb);
    } else {
        lobe.ior = gatherIor(iorN, set);
        lobe.k = gatherIor(iorK, set);
    }
    lobe.etaTo = &lobe.ior;
    lobe.extinction = &lobe.k;
    return true;
}

bool BsdfMSA::prepareLobe(BsdfLobe* base, ShadingPoint* sp, const Spectral8* etaFrom,
                          const Spectral8* etaTo, uint8_t wavelengthIndex, bool setInterior) const {
    auto* lobe = static_cast<MsaLobe*>(base);
    lobe->shadingPoint = sp;
    microfacet.prepareLobe(*lobe, *sp, etaFrom, etaTo, wavelengthIndex);
    if (!microfacet.transmissive) return true;
    const WavelengthSet& set = *sp->wavelengths;
    // Here the medium yields a plain tint, white if it is inactive. The absorption below reuses
    // the same field but needs a nonzero invDepth, so the two never overwrite each other.
    if ((sp->flags & ShadingPoint::kNoEtaTo) && medium.invDepth == 0) {
        if (!interiorTint(lobe->tint, sp->evalCtx, set)) lobe->tint = Spectral8::splat(1);
    }
    // Without setInterior the shading point's interior fields keep their previous values.
    if (!setInterior) return true;
    sp->interiorA = nullptr;
    if (!etaTo) {
        if (medium.invDepth != 0 && interiorAbsorption(lobe->tint, sp->evalCtx, set))
            sp->interiorA = &lobe->tint;
        if (interiorScattering(lobe->mediumScattering, set)) {
            // With no absorption, the scattering coefficients also serve as interiorA, so both
            // pointers refer to the same spectrum.
            if (!sp->interiorA) sp->interiorA = &lobe->mediumScattering;
            sp->interiorB = &lobe->mediumScattering;
            sp->interiorKind = 2;
            sp->interiorParam = medium.anisotropy;
            return true;
        }
    }
    // Reached without scattering or when the caller supplied etaTo; interiorA may still point to
    // an absorption spectrum.
    sp->interiorB = nullptr;
    sp->interiorKind = 0;
    sp->interiorParam = 0;
    return true;
}

bool BsdfMSA::interiorScattering(Spectral8& out, const WavelengthSet& set) const {
    if (!medium.scatteringNode) return false;
    out = gatherSpectral8(set, medium.scattering);
    return true;
}

bool BsdfMSA::interiorTint(Spectral8& out, EvalRecord* record, const WavelengthSet& set) const {
    if (!medium.active) return false;
    if (medium.transmittanceInput.connected()) {
        const float3 c = evalColorInput(record, medium.transmittanceInput);
        out = spectralFromRgb8(set, c.x, c.y, c.z);
    } else {
        out = gatherSpectral8(set, medium.extinction);
    }
    return true;
}

// Falls back to the scattering coefficients alone when the medium is inactive or has no depth;
// false then means neither exists.
bool BsdfMSA::interiorAbsorption(Spectral8& out, EvalRecord* record,
                                 const WavelengthSet& set) const {
    if (medium.active && medium.invDepth != 0) {
        if (medium.transmittanceInput.connected() && !medium.transmittanceBaked) {
            const float3 rgb = evalColorInput(record, medium.transmittanceInput);
            const Spectral8 c = spectralFromRgb8(set, rgb.x, rgb.y, rgb.z);
            for (int i = 0; i < 8; ++i) {
                const float ci = c[i];
                // Beer-Lambert inverted: colour 0.5 with invDepth 2 gives 0.693 * 2 = 1.386.
                // Near-black would send the logarithm to infinity, so it gets a huge finite value;
                // the cap just below 1 keeps colours of 1 or more from giving a zero or negative
                // coefficient.
                float v =
                    ci < 1e-24f
                        ? 1e24f
                        : std::max(0.0f, -std::log(std::min(ci, 0.999999f)) * medium.invDepth);
                if (medium.scatteringNode) v += medium.scattering[set.indices[i]];
                out.set(i, v);
            }
        } else {
            out = gatherSpectral8(set, medium.extinction);
        }
        return true;
    }
    return interiorScattering(out, set);
}

void BsdfMSA::lobeFresnel(Spectral8& out, float cosine, const MsaLobe& lobe,
                          bool fromOutside) const {
    const WavelengthSet* set = lobe.shadingPoint->wavelengths;
    if (!microfacet.transmissive) {
        fresnel8(out, cosine, *lobe.etaFrom, *lobe.etaTo, nullptr, lobe.extinction, set,
                 lobe.filmThickness, lobe.filmIor, microfacet.conductor);
    } else if (fixedIor > 0) {
        fresnel8(out, cosine, *lobe.etaFrom, Spectral8::splat(fixedIor), nullptr, nullptr, set,
                 lobe.filmThickness, lobe.filmIor, 0);
    } else if (microfacet.filmTc.size != 0 || microfacet.filmErc.size != 0) {
        // The table is picked by the hit's kNoEtaTo flag, not by fromOutside.
        const bool external = (lobe.shadingPoint->flags & ShadingPoint::kNoEtaTo) != 0;
        microfacet.filmLookup(out, external ? microfacet.filmErc : microfacet.filmIrc, set->indices,
                              cosine);
    } else if (fromOutside) {
        fresnel8(out, cosine, *lobe.etaFrom, *lobe.etaTo, nullptr, nullptr, set, lobe.filmThickness,
                 lobe.filmIor, 0);
    } else {
        fresnel8(out, cosine, *lobe.etaTo, *lobe.etaFrom, nullptr, nullptr, set, lobe.filmThickness,
                 lobe.filmIor, 0);
    }
}

}  // namespace hl::korvel
