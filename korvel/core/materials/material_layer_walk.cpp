// The legacy layered material's sampling walk: before a direction is sampled, the viewing
// direction goes once through the stack with all its random choices, and every event on the way
// is kept in the hit's state for the sampling and the light connections to assemble.
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>

#include "korvel/core/materials/fresnel.h"
#include "korvel/core/materials/half_vector_sampling.h"
#include "korvel/core/materials/material_layer.h"
#include "korvel/core/runtime/random_manager.h"

namespace hl::korvel {

namespace {

// The float constant is widened, so double comparisons cut off at the same value as those written
// with 1e-6f.
constexpr double kEps = double(1e-6f);

double3 widened(const float3& v) { return {v.x, v.y, v.z}; }
float3 narrowed(const double3& v) { return {float(v.x), float(v.y), float(v.z)}; }
float3 narrowed(const double d[3]) { return {float(d[0]), float(d[1]), float(d[2])}; }
double3 negated(const double d[3]) { return {-d[0], -d[1], -d[2]}; }

// Draws seven pairs after the given one. The walk takes its numbers from the sampler in sequence,
// so moving or adding a draw changes which number feeds which later decision.
void fillLobeRandomsFrom(LobeRandoms& r, const float2& first, RandomManager& sampler) {
    r.pairs[0] = first;
    for (int i = 1; i < 8; ++i) sampler.random2Df(r.pairs[i]);
}

void fillLobeRandoms(LobeRandoms& r, RandomManager& sampler) {
    float2 first;
    sampler.sample2Df(first);
    fillLobeRandomsFrom(r, first, sampler);
}

// Nothing will be sampled at this hit.
void invalidate(ShadingPoint& sp) { sp.wavelengths = nullptr; }

// Matched indices do not bend the path, so the -1 marker of lobeSharpness counts as fully sharp
// here.
float sharpnessOrOne(const MsaLobe& lobe) {
    const float s = lobeSharpness(lobe);
    return s == -1 ? 1 : s;
}

// A length of practically zero passes everything, without a call to transmittance8.
void setStraightTransmittance(LayerMedium& medium, float length) {
    if (std::fabs(length) < 1e-12f) {
        medium.straightTransmittance = Spectral8::splat(1);
    } else {
        transmittance8(medium.straightTransmittance, medium.absorption, length);
    }
}

// Records a certain and lossless pass, so the fields hold usable values at a hit without a medium.
void noMediumCrossing(LayerMedium& medium) {
    medium.passProbability = 1;
    medium.scatterChoice = 0;
    medium.straightTransmittance = Spectral8::splat(1);
}

// F / (F + (1 - F) R) per wavelength through the approximate reciprocal and one Newton step.
Spectral8 coatShare(const Spectral8& F, const Spectral8& R) {
    Float4v out[2];
    const Float4v one = {1, 1, 1, 1}, two = {2, 2, 2, 2};
    for (int h = 0; h < 2; ++h) {
        // A coat reflecting 0.04 over a base reflecting 0.5 has g = 0.04 + 0.96 * 0.5 = 0.52, and
        // so a share of 0.077.
        const Float4v g = F.half(h) + (one - F.half(h)) * R.half(h);
        // The approximation is good to about 12 bits, and the step r * (2 - r * g) squares its
        // relative error.
        Float4v r = reinterpret_cast<Float4v>(_mm_rcp_ps(reinterpret_cast<__m128>(g)));
        r = r * (two - r * g);
        out[h] = F.half(h) * r;
    }
    return Spectral8::fromHalves(out[0], out[1]);
}

// The entry and the far interface of a two-sided stack: the coat first for a path from
// outside, the base first for one that arrives from the far side.
struct StackSides {
    // The pointers are borrowed from the hit's state and the material, for the length of one call.
    const MsaLobe* entry;
    const MsaLobe* far;
    const BsdfMSA* entryInterface;
    const BsdfMSA* farInterface;
    // Lets the refractive walk tell whether a skipped coat stands at the entry, where its
    // reflectance is forced to zero.
    bool entryIsCoat;
};

}  // namespace

// Scores how little an interface spreads light: 1 without roughness, less as the rougher axis and
// the index step grow. Equal indices return the marker -1, which callers must treat separately.
// Roughness 0.3 between indices 1.3 and 1 has the weight 0.2 * 2.25 + 0.1 = 0.55 and scores 0.835.
float lobeSharpness(const MsaLobe& lobe) {
    const int i = lobe.wavelengthIndex < 8 ? lobe.wavelengthIndex : 0;
    const float a = (*lobe.etaFrom)[i], b = (*lobe.etaTo)[i];
    if (std::fabs(a - b) <= 1e-6f) return -1;
    float r = a / b;
    // Folding the ratio to 1 or more gives the same score from either side of the interface.
    if (r < 1) r = 1 / r;
    const float d = std::max(lobe.roughness.x, lobe.roughness.y);
    if (r >= 1.5f) return 1 - d;
    // The weight runs from 0.1 at a ratio of 1.1 to 1 at 1.5, so it joins the branches on both
    // sides without a jump.
    if (r >= 1.1f) return 1 - d * ((r - 1.1f) * 2.25f + 0.1f);
    return 1 - d * (r - 1);
}

// Sheet and refractive stacks share one walk; the flag selects Fresnel terms from the fixed index
// for a sheet and from the pair of indices otherwise.
void MaterialLayer::beginSamplingSheet(BidirSampleList& list, ShadingPoint& sp) const {
    beginSamplingTwoSided(list, sp, true);
}

void MaterialLayer::beginSamplingRefractive(BidirSampleList& list, ShadingPoint& sp) const {
    beginSamplingTwoSided(list, sp, false);
}

bool MaterialLayer::planScatterSheet(ShadingPoint& sp, const double3& a, double p, double u,
                                     const double2& s, bool radiance) const {
    return planScatterTwoSided(sp, a, p, u, s, radiance, true);
}

bool MaterialLayer::planScatterRefractive(ShadingPoint& sp, const double3& a, double p, double u,
                                          const double2& s, bool radiance) const {
    return planScatterTwoSided(sp, a, p, u, s, radiance, false);
}

// Plans the entry event, the far event, the medium crossing and then the scattered path, each from
// the results before it. A plain return keeps what is recorded so far, while invalidate nulls the
// wavelengths and drops the whole hit.
void MaterialLayer::beginSamplingTwoSided(BidirSampleList& list, ShadingPoint& sp,
                                          bool sheet) const {
    if (!sp.wavelengths) return;
    auto& st = *sp.payloadAs<LayerShadingState>();
    RandomManager& rng = *list.sampler;
    const auto* baseLobe = static_cast<const MsaLobe*>(st.baseLobe());
    const bool fromOutside = (sp.flags & ShadingPoint::kNoEtaTo) != 0;
    const StackSides sides =
        fromOutside ? StackSides{&st.coatLobe, baseLobe, &surfaceBsdf, &baseBsdf, true}
                    : StackSides{baseLobe, &st.coatLobe, &baseBsdf, &surfaceBsdf, false};
    const MsaLobe& E = *sides.entry;
    const MsaLobe& F = *sides.far;
    const bool skipped = st.layerSkipped != 0;
    st.trapped.found = 0;
    bool scatters = hasScattering, absorbs = hasMedium;

    st.entrySharpness = sharpnessOrOne(E);
    st.farSharpness = sharpnessOrOne(F);
    // The comparison is strict, so two equally sharp interfaces leave this false.
    st.secondIsSharper = st.farSharpness > st.entrySharpness;
    // A medium with an opacity of its own stays in place even where the coat is skipped.
    if (skipped && mediumOpacity == kInherit) scatters = absorbs = false;

    // The entry interface.
    InterfaceEvents& entry = st.entryEvents;
    entry.given = rotatedAbout(widened(sp.woLocal), E.rotation);
    fillLobeRandoms(st.entryRandoms, rng);
    uint32_t tries = 0;
    // The returned cosine also feeds the Fresnel term, and a value below kEps leaves nothing to
    // sample, so the hit is dropped.
    const double c = sides.entryInterface->sampleHalfVector(entry.halfVector, tries, entry.given, E,
                                                            st.entryRandoms);
    if (c < kEps) return invalidate(sp);
    // From outside, a sheet's faces are set up with the same index on both sides, so their
    // reflectance has to come from the fixed index. Skipping the coat turns off reflection at both
    // faces of a sheet, but in a refractive stack only at the coat.
    if (sheet) {
        if (skipped) {
            entry.fresnel = Spectral8::splat(0);
        } else {
            sides.entryInterface->fixedIorFresnel(entry.fresnel, c, E);
        }
    } else if (skipped && sides.entryIsCoat) {
        entry.fresnel = Spectral8::splat(0);
    } else {
        sides.entryInterface->dielectricFresnel(entry.fresnel, c, E, true);
    }
    entry.status =
        sides.entryInterface->sampleEvents(entry.reflection, entry.transmission, entry.fresnel,
                                           entry.given, entry.halfVector, E, list.checkCosine);
    entry.reflectProbability = reflectChoiceOf(entry.fresnel);
    // Both the choice and its probability are recorded before the early returns below, so they
    // hold even when nothing enters the medium.
    entry.reflectChosen = rng.sample1D() < entry.reflectProbability;

    // Only the entry reflection is left when nothing enters the medium.
    if (entry.transmission.pdfForward < kEps) return;
    // Without an entered index there is nothing to follow. The zeroed pdf states this in the same
    // form as a transmission below the threshold above.
    if (!entry.transmission.enteredEta) {
        entry.transmission.pdfForward = 0;
        return;
    }

    // The far interface, in the frame flipped so that z points away from the entry.
    const double3 into = negated(entry.transmission.direction);
    InterfaceEvents& farEvents = st.farEvents;
    // The coat and the base each have their own rotation, so the unrotated direction is turned
    // afresh for the far lobe instead of being derived from entry.given.
    const double3 d = rotatedAbout(into, F.rotation);
    if (d.z < kEps) return invalidate(sp);
    farEvents.given = d;
    // In a refractive stack the far interface takes the solver's own u1 and u2 as its first pair;
    // a sheet draws all of its pairs from the sampler.
    if (sheet) {
        fillLobeRandoms(st.farRandoms, rng);
    } else {
        fillLobeRandomsFrom(st.farRandoms, {float(list.u1), float(list.u2)}, rng);
    }
    // These are only stored, as no step of the walk reads exitRandoms.
    fillLobeRandoms(st.exitRandoms, rng);
    const double c2 =
        sides.farInterface->sampleHalfVector(farEvents.halfVector, tries, d, F, st.farRandoms);
    if (c2 < kEps) return invalidate(sp);
    // The skipped flag is not tested for the far side of a refractive stack: setupShading has
    // already given a hidden coat the same index on both sides.
    if (!sheet) {
        sides.farInterface->dielectricFresnel(farEvents.fresnel, c2, F, true);
    } else if (skipped) {
        farEvents.fresnel = Spectral8::splat(0);
    } else {
        sides.farInterface->fixedIorFresnel(farEvents.fresnel, c2, F);
    }
    farEvents.status = sides.farInterface->sampleEvents(
        farEvents.reflection, farEvents.transmission, farEvents.fresnel, d, farEvents.halfVector, F,
        list.checkCosine);
    farEvents.reflectProbability = reflectChoiceOf(farEvents.fresnel);
    farEvents.reflectChosen = rng.sample1D() < farEvents.reflectProbability;

    // The crossing of the medium between the two.
    LayerMedium& medium = st.medium;
    if (!absorbs) return noMediumCrossing(medium);
    // Both numbers are kept as drawn. The walk plans the straight pass and the scattering alike,
    // whatever their values.
    medium.scatterChoice = float(rng.sample1D());
    medium.exitChoice = float(rng.sample1D());
    float length;
    const float p = mediumPassProbability(length, medium, narrowed(into));
    medium.passProbability = p;
    // At p = 0 straightTransmittance is not written, so passProbability has to be looked at first.
    if (p > 0) setStraightTransmittance(medium, length);
    if (!scatters) return;
    double2 s;
    rng.sample2D(s);
    // This number and s are drawn here and handed over, because the planning below draws none
    // itself.
    const double u = rng.sample1D();
    if (!planScatterTwoSided(sp, into, p, u, s, list.checkCosine, sheet)) invalidate(sp);
}

// Plans the path that scatters once in the medium and then meets the far interface. Here a is the
// direction in the medium, p its pass probability, s picks the scattered direction and u the event
// at the far interface. It needs farRandoms and farEvents filled in, and on false the caller drops
// the hit.
bool MaterialLayer::planScatterTwoSided(ShadingPoint& sp, const double3& a, double p, double u,
                                        const double2& s, bool radiance, bool sheet) const {
    auto& st = *sp.payloadAs<LayerShadingState>();
    LayerMedium& medium = st.medium;
    if (sheet) {
        SchlickPhase::sampleSheetSplit(medium, a, medium.anisotropy, s);
    } else {
        SchlickPhase::sampleSplit(medium, a, medium.anisotropy, s);
    }
    if (medium.upPdf < 1e-6f) return false;
    slabSingleScatter8(medium.scatterSingleScatter, medium.absorption, medium.scatterColor, a.z,
                       medium.upDirection.z);
    medium.scattered = 1;
    const double t = medium.downFraction;
    // Combines the chance of not passing, the upward share and the density within that share: p =
    // 0.6, t = 0.25 and upPdf = 0.3 give 0.4 * 0.75 * 0.4 = 0.12.
    medium.scatterWeight = (1 - p) * (1 - t) * (double(medium.upPdf) / (1 - t));
    medium.scatterDirection = widened(medium.upDirection);
    if (medium.upDirection.z < 1e-6f) return false;

    const bool fromOutside = (sp.flags & ShadingPoint::kNoEtaTo) != 0;
    // Must select the same far lobe and interface as beginSamplingTwoSided does: the base for a
    // path from outside, the coat otherwise.
    const MsaLobe& F = fromOutside ? *static_cast<const MsaLobe*>(st.baseLobe()) : st.coatLobe;
    const BsdfMSA& farInterface = fromOutside ? baseBsdf : surfaceBsdf;
    InterfaceEvents& ev = st.scatterEvents;
    ev.given = rotatedAbout(medium.scatterDirection, F.rotation);
    uint32_t tries = 0;
    // The scattered path reuses the numbers of the unscattered far event, so both see the same
    // draws.
    const double c =
        farInterface.sampleHalfVector(ev.halfVector, tries, ev.given, F, st.farRandoms);
    if (c >= kEps) {
        if (!sheet) {
            // Seen from the layer, as the unscattered far event is.
            farInterface.dielectricFresnel(ev.fresnel, c, F, true);
        } else if (st.layerSkipped) {
            ev.fresnel = Spectral8::splat(0);
        } else {
            farInterface.fixedIorFresnel(ev.fresnel, c, F);
        }
        ev.status = farInterface.sampleEvents(ev.reflection, ev.transmission, ev.fresnel, ev.given,
                                              ev.halfVector, F, radiance);
        ev.reflectProbability = reflectChoiceOf(ev.fresnel);
        ev.reflectChosen = u < ev.reflectProbability;
    } else {
        // A missing half vector does not fail the plan here. Both pdfs go to zero, and a sheet
        // also records reflection as certain.
        ev.reflection.pdfForward = ev.transmission.pdfForward = 0;
        if (sheet) {
            ev.reflectProbability = 1;
            ev.reflectChosen = 1;
        }
    }

    // The crossings back up after a reflection at the far interface.
    if (st.farEvents.reflection.pdfForward >= kEps) {
        // The first pair of fields belongs to the unscattered path's reflection, the second to the
        // scattered one's. The call also writes the length it finds.
        medium.passProbabilityFirst = mediumPassProbability(
            medium.lengthFirst, medium, narrowed(st.farEvents.reflection.direction));
    } else {
        medium.passProbabilityFirst = 1;
        medium.lengthFirst = 0;
    }
    if (ev.reflection.pdfForward >= kEps) {
        medium.passProbabilitySecond =
            mediumPassProbability(medium.lengthSecond, medium, narrowed(ev.reflection.direction));
    } else {
        medium.passProbabilitySecond = 1;
        // Falls back on the first length, which must therefore be settled before this point.
        medium.lengthSecond = medium.lengthFirst;
    }
    return true;
}

// Plans the coat's reflection, the base's reflection and the medium between them. The choice at
// the coat is made last, because without scattering it depends on what the base reflects.
void MaterialLayer::beginSamplingOpaque(BidirSampleList& list, ShadingPoint& sp, double) const {
    if (!sp.wavelengths) return;
    auto& st = *sp.payloadAs<LayerShadingState>();
    RandomManager& rng = *list.sampler;
    const bool skipped = st.layerSkipped != 0;
    bool scatters = hasScattering, absorbs = hasMedium;
    if (skipped && mediumOpacity == kInherit) scatters = absorbs = false;

    // The coat does not bend the path: the base sees the viewing direction itself.
    const MsaLobe& coat = st.coatLobe;
    InterfaceEvents& entry = st.entryEvents;
    const double3 wo = widened(sp.woLocal);
    entry.given = rotatedAbout(wo, coat.rotation);
    fillLobeRandoms(st.entryRandoms, rng);
    uint32_t tries = 0;
    const double c =
        surfaceBsdf.sampleHalfVector(entry.halfVector, tries, entry.given, coat, st.entryRandoms);
    if (c < kEps) return invalidate(sp);
    if (skipped) {
        entry.fresnel = Spectral8::splat(0);
    } else {
        fresnel8(entry.fresnel, float(c), *coat.etaFrom, Spectral8::splat(surfaceBsdf.fixedIor),
                 nullptr, coat.extinction, sp.wavelengths, coat.filmThickness, coat.filmIor,
                 surfaceBsdf.microfacet.conductor);
    }
    // Drawn ahead of the base's numbers but compared only at the end, once the reflect probability
    // is known.
    const double v = rng.random1D();

    InterfaceEvents& farEvents = st.farEvents;
    // The base's first pair: the solver's own numbers unless the medium scatters.
    auto firstPair = [&] {
        float2 first{float(list.u1), float(list.u2)};
        if (scatters) rng.sample2Df(first);
        return first;
    };
    if (activeBsdf == &baseBsdf) {
        const auto& base = *static_cast<const MsaLobe*>(st.baseLobe());
        const double3 d = rotatedAbout(wo, base.rotation);
        if (d.z < kEps) return invalidate(sp);
        farEvents.given = d;
        fillLobeRandomsFrom(st.farRandoms, firstPair(), rng);
        fillLobeRandoms(st.exitRandoms, rng);
        const double c2 =
            baseBsdf.sampleHalfVector(farEvents.halfVector, tries, d, base, st.farRandoms);
        if (c2 < kEps) return invalidate(sp);
        baseBsdf.opaqueFresnel(farEvents.fresnel, c2, base);
        // An opaque base has reflection as its only event, so a failed sample leaves nothing to
        // plan and the hit is dropped.
        if (!baseBsdf.finishReflectionSample(farEvents.reflection, farEvents.fresnel, d,
                                             farEvents.halfVector, base, baseRadiance(list),
                                             list.conductorMode)) {
            return invalidate(sp);
        }
    } else {
        const auto& base = *static_cast<const OrenNayarLobe*>(st.baseLobe());
        if (wo.z < kEps) return invalidate(sp);
        farEvents.given = wo;
        // The diffuse base needs a single pair. It is kept for the scattered path in
        // planScatterOpaque, while the direct reflection below uses a fresh one.
        st.farRandoms.pairs[0] = firstPair();
        fillLobeRandoms(st.exitRandoms, rng);
        // The albedo stands in for a Fresnel term, so coatShare can weigh the coat against either
        // kind of base.
        farEvents.fresnel = base.albedo;
        double2 s;
        rng.sample2D(s);
        if (!orenNayarSampleBidir(farEvents.reflection, s.x, s.y, wo, base)) return invalidate(sp);
    }

    LayerMedium& medium = st.medium;
    float p;
    if (absorbs) {
        medium.scatterChoice = float(rng.sample1D());
        medium.exitChoice = float(rng.sample1D());
        float length;
        // The medium gets the unrotated viewing direction, since the coat does not bend it and the
        // rotations belong to the lobes.
        medium.passProbability = mediumPassProbability(length, medium, sp.woLocal);
        if (medium.passProbability > 0) setStraightTransmittance(medium, length);
        if (scatters) {
            double2 s;
            rng.sample2D(s);
            if (!planScatterOpaque(sp, wo, s, baseRadiance(list), list.conductorMode))
                return invalidate(sp);
            // With a scattering medium the choice rests on the coat's reflectance alone, and the
            // method returns before the share of the base is used.
            p = reflectChoiceOf(entry.fresnel);
            entry.reflectChosen = v < p;
            entry.reflectProbability = p;
            return;
        }
    } else {
        noMediumCrossing(medium);
    }
    // Reflect at the coat in proportion to its share of what the stack reflects.
    const Spectral8 share = coatShare(entry.fresnel, farEvents.fresnel);
    float sum = 0;
    for (int i = 0; i < 8; ++i) sum += share[i];
    // The factor 0.125 turns the sum over eight wavelengths into their mean: a share of 0.077 in
    // each gives 0.077.
    p = reflectChoiceProbability(sum * 0.125f);
    entry.reflectChosen = v < p;
    entry.reflectProbability = p;
}

// Plans the scattered path's reflection at the base. The unscattered one must already be in
// farEvents and its numbers in farRandoms, as both are read here. On false the caller drops the
// hit.
bool MaterialLayer::planScatterOpaque(ShadingPoint& sp, const double3& a, const double2& s,
                                      bool radiance, uint8_t conductorMode) const {
    auto& st = *sp.payloadAs<LayerShadingState>();
    LayerMedium& medium = st.medium;
    SchlickPhase::sampleSplit(medium, a, medium.anisotropy, s);
    // The scattered direction must have a usable density and rise clear of the surface, since its
    // z enters the single scattering term below.
    if (medium.upPdf < 1e-6f || medium.upDirection.z < 1e-6f) return false;
    slabSingleScatter8(medium.singleScatter, medium.absorption, medium.scatterColor, a.z,
                       medium.upDirection.z);
    InterfaceEvents& ev = st.scatterEvents;
    const double3 up = widened(medium.upDirection);
    bool ok;
    if (activeBsdf == &baseBsdf) {
        const auto& base = *static_cast<const MsaLobe*>(st.baseLobe());
        // The microfacet base works in its own rotated frame, while the diffuse branch below takes
        // the unrotated direction.
        const double3 r = rotatedAbout(up, base.rotation);
        uint32_t tries = 0;
        const double c = baseBsdf.sampleHalfVector(ev.halfVector, tries, r, base, st.farRandoms);
        if (c < kEps) return false;
        baseBsdf.opaqueFresnel(ev.fresnel, c, base);
        ok = baseBsdf.finishReflectionSample(ev.reflection, ev.fresnel, r, ev.halfVector, base,
                                             radiance, conductorMode);
    } else {
        const auto& base = *static_cast<const OrenNayarLobe*>(st.baseLobe());
        ev.fresnel = base.albedo;
        ok = orenNayarSampleBidir(ev.reflection, st.farRandoms.pairs[0].x, st.farRandoms.pairs[0].y,
                                  up, base);
    }
    if (!ok) return false;
    // Both reflections exist by now, so unlike in the two-sided plan no fallback values are needed
    // for the ways back up.
    medium.passProbabilityFirst = mediumPassProbability(
        medium.lengthFirst, medium, narrowed(st.farEvents.reflection.direction));
    medium.passProbabilitySecond =
        mediumPassProbability(medium.lengthSecond, medium, narrowed(ev.reflection.direction));
    return true;
}

// The two sides share little: a path from outside plans only the coat's choice, and one from
// inside plans its way out through the diffuse boundary and then its meeting with the coat.
void MaterialLayer::beginSamplingSubsurface(BidirSampleList& list, ShadingPoint& sp) const {
    if (!sp.wavelengths) return;
    auto& st = *sp.payloadAs<LayerShadingState>();
    RandomManager& rng = *list.sampler;
    const MsaLobe& coat = st.coatLobe;
    InterfaceEvents& entry = st.entryEvents;
    const double3 wo = widened(sp.woLocal);
    if (sp.flags & ShadingPoint::kNoEtaTo) {
        // From outside: the coat's choice; the medium below is the solver's walk.
        entry.given = rotatedAbout(wo, coat.rotation);
        fillLobeRandoms(st.entryRandoms, rng);
        uint32_t tries = 0;
        const double c = surfaceBsdf.sampleHalfVector(entry.halfVector, tries, entry.given, coat,
                                                      st.entryRandoms);
        if (c < kEps) return invalidate(sp);
        if (st.layerSkipped) {
            entry.fresnel = Spectral8::splat(0);
            // A skipped coat cannot reflect, so the choice is settled without drawing a number.
            entry.reflectProbability = 0;
            entry.reflectChosen = 0;
        } else {
            surfaceBsdf.fixedIorFresnel(entry.fresnel, c, coat);
            entry.reflectProbability = reflectChoiceOf(entry.fresnel);
            entry.reflectChosen = entry.reflectProbability > rng.sample1D();
        }
        // The coat does not bend the path, so what lies below it is given the viewing direction
        // itself.
        st.farEvents.given = wo;
        if (hasScattering) fillLobeRandoms(st.exitRandoms, rng);
        return;
    }
    // From inside: the path leaves the subsurface medium through its diffuse boundary.
    entry.given = wo;
    double2 s;
    rng.sample2D(s);
    // Without a transmitted direction the path cannot reach the coat, so a failure here drops the
    // hit.
    if (!diffuseTransmissionSampleBidir(entry.transmission,
                                        *static_cast<const RwLobe*>(st.baseLobe()), s.x, s.y,
                                        list.checkCosine)) {
        return invalidate(sp);
    }
    // From inside, the coat is the far interface. The direction is negated to look back from the
    // coat and then turned by the coat's rotation.
    st.farEvents.given = rotatedAbout(negated(entry.transmission.direction), coat.rotation);
}

}  // namespace hl::korvel
