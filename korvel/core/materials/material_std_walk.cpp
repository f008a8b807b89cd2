#include <cmath>

#include "korvel/core/materials/fresnel.h"
#include "korvel/core/materials/half_vector_sampling.h"
#include "korvel/core/materials/material_std.h"
#include "korvel/core/runtime/random_manager.h"

namespace hl::korvel {

namespace {

constexpr float kLargestFloat = 3.4028235e38f;
constexpr float kEps = 1e-6f;

// The coat's reflectance at cosine c against its microfacet normal, from the outside.
void coatFresnelAt(Spectral8& out, float c, const BsdfMSA& coat, const MsaLobe& lobe,
                   const Spectral8* extinction, const WavelengthSet* set) {
    const Spectral8 inner = coat.fixedIor > 0 ? Spectral8::splat(coat.fixedIor) : lobe.ior;
    fresnel8(out, c, *lobe.etaFrom, inner, nullptr, extinction, set, lobe.filmThickness,
             lobe.filmIor, coat.microfacet.conductor);
}

// The base's reflectance at cosine c against its microfacet normal.
void baseFresnelAt(Spectral8& out, float c, const BsdfMSA& base, const MsaLobe& lobe,
                   const WavelengthSet* set) {
    fresnel8(out, c, *lobe.etaFrom, *lobe.etaTo, nullptr, lobe.extinction, set, lobe.filmThickness,
             lobe.filmIor, base.microfacet.conductor);
}

// A base reflection that has no density: it adds nothing to sampling or evaluation.
void noReflection(ScatterSample& s) {
    s.pdf = 0;
    s.weight = Spectral8::splat(0);
    s.direction = {0, 0, 1};
    s.smoothness = -1;
    s.enteredEta = nullptr;
}

void sheetReflectance(StdLayerPayload& p, bool absorbs) {
    // A sheet's far face reflects as its near one does, and what it sends back leaves through
    // the near face or turns again: summed, a pane of face reflectance F and crossing
    // transmittance t reflects F + (1 - F)^2 F t^2 / (1 - F^2 t^2), 2F / (1 + F) when clear. The
    // faces being parallel, every inner reflection leaves along the mirror direction. The gain
    // over the near face alone is kept for the light connections of a rough sheet. A medium that
    // scatters every crossing lets nothing reach the far face straight: the near face alone.
    Spectral8 t = Spectral8::splat(p.medium.passProbability > 0 ? 1.0f : 0.0f);
    if (absorbs && p.medium.passProbability > 0) t = straightTransmittance(p);
    Spectral8& F = p.coatFresnel;
    Spectral8& gain = p.walk().baseFresnel;
    for (int i = 0; i < 8; ++i) {
        const float f = F[i], tt = t[i] * t[i];
        const float d = 1 - f * f * tt;
        const float r = d > 0 ? f + (1 - f) * (1 - f) * f * tt / d : f;
        gain.set(i, f > 0 ? r / f : 1.0f);
        F.set(i, r);
    }
}

}  // namespace

void drawPairs8(float2 pairs[8], const float2& first, RandomManager& rng) {
    pairs[0] = first;
    for (int i = 1; i < 8; ++i) rng.sample2Df(pairs[i]);
}

void MaterialStd::completeSetup(ShadingPoint& sp, void* pathVertex) const {
    if (!hasCoat()) return;
    // A path from inside a subsurface or dielectric base draws its numbers as it samples.
    if ((base == Base::kSubsurface || dielectricBase) && !(sp.flags & ShadingPoint::kNoEtaTo)) {
        if (dielectricBase) {
            sp.payloadAs<StdLayerPayload>()->insideRandom = static_cast<RandomManager*>(pathVertex);
            if (pathVertex) markInsideConnections(sp);
        }
        return;
    }
    if (!pathVertex) {
        sp.wavelengths = nullptr;  // no numbers, no walk
        return;
    }
    walkLayer(sp, *static_cast<RandomManager*>(pathVertex));
}

void MaterialStd::walkLayer(ShadingPoint& sp, RandomManager& rng) const {
    auto* p = sp.payloadAs<StdLayerPayload>();
    LayerMedium& medium = p->medium;
    StdBaseWalk& w = p->walk();
    const MsaLobe& coat = p->coatLobe;
    const WavelengthSet* set = sp.wavelengths;
    const float3& wo = sp.woLocal;
    auto fail = [&sp] { sp.wavelengths = nullptr; };

    p->walkOwner = &sp;
    p->pending = 0;
    bool absorbs = hasMedium, scatters = hasScattering;
    if (p->coatSkipped && mediumOpacity == kInherit) absorbs = scatters = false;
    medium.passProbabilityFirst = medium.passProbabilitySecond = kLargestFloat;
    medium.lengthFirst = medium.lengthSecond = kLargestFloat;

    // Coat normal and Fresnel.
    p->coatWo = rotateAboutNormal(wo, coat.rotation);
    float2 first;
    drawPairs8(p->coatPairs, rng.sample2Df(first), rng);
    uint32_t tries = 0;
    const float c =
        sampleHalfVectorFloat(p->coatNormal, tries, p->coatWo, coat.roughness, p->coatPairs);
    if (c < kEps) return fail();
    if (p->coatSkipped) {
        p->coatFresnel = Spectral8::splat(0);
    } else {
        coatFresnelAt(p->coatFresnel, c, surfaceBsdf, coat, &coat.k, set);
    }

    // The base sampled for the viewing direction; B weighs the coat decision.
    const Spectral8* B = nullptr;
    if (!hasSubstrate) {
        // A sheet's second coat sample: only its numbers and failures matter.
        w.baseWo = rotateAboutNormal(wo, coat.rotation);
        if (w.baseWo.z < kEps) return fail();
        drawPairs8(w.basePairs, rng.sample2Df(first), rng);
        if (sampleHalfVectorFloat(w.baseNormal, tries, w.baseWo, coat.roughness, w.basePairs) <
            kEps)
            return fail();
        if (!surfaceBsdf.sampleReflectionForNormal(w.baseSample, Spectral8::splat(0), w.baseWo,
                                                   w.baseNormal, coat))
            return fail();
        w.baseSample.pdf = 0;  // chosen with probability 0
        rng.sample1Df();
    } else if (base == Base::kMicrofacet) {
        const auto& lobe = *static_cast<const MsaLobe*>(p->baseLobe());
        if (lobe.roughConductor) {
            w.baseWo = wo;
            BsdfMSA::sampleCosine(w.baseSample, rng, lobe);
            // The scattered path reuses the coat's pairs: the cosine lobe needs only one.
            for (int i = 0; i < 8; ++i) w.basePairs[i] = p->coatPairs[i];
            w.baseFresnel = lobe.ior;
        } else {
            w.baseWo = rotateAboutNormal(wo, lobe.rotation);
            if (w.baseWo.z < kEps) return fail();
            drawPairs8(w.basePairs, rng.sample2Df(first), rng);
            const float c2 =
                sampleHalfVectorFloat(w.baseNormal, tries, w.baseWo, lobe.roughness, w.basePairs);
            if (c2 < kEps) return fail();
            if (dielectricBase) {
                // Most paths enter a dielectric base: its reflection waits for a reader.
                w.baseCosine = c2;
                w.wavelengths = set;
                p->pending = StdLayerPayload::kPendingBaseFresnel |
                             StdLayerPayload::kPendingBaseSample;
            } else {
                baseFresnelAt(w.baseFresnel, c2, baseBsdf, lobe, set);
                if (!baseBsdf.sampleReflectionForNormal(w.baseSample, w.baseFresnel, w.baseWo,
                                                        w.baseNormal, lobe))
                    return fail();
            }
        }
        B = &w.baseFresnel;
    } else if (base == Base::kOrenNayar) {
        if (wo.z < kEps) return fail();
        const auto& lobe = *static_cast<const OrenNayarLobe*>(p->baseLobe());
        w.baseWo = wo;
        rng.sample2Df(w.basePairs[0]);
        w.baseFresnel = lobe.albedo;
        float2 u;
        rng.sample2Df(u);
        if (!orenNayarSample(w.baseSample, u.x, u.y, wo, lobe)) return fail();
        B = &w.baseFresnel;
    }

    const float u = rng.sample1Df();

    // The view enters the medium bent by the coat where the base refracts too (over an opaque
    // base the stack is taken unbent on both sides). Split about the unbent view, an uneven
    // phase function sent too little light back out at oblique views.
    p->mediumAxis = wo;
    if (dielectricBase && !p->coatSkipped) {
        const float eta = coatEta(*p, surfaceBsdf);
        const float s2 = (1 - wo.z * wo.z) / (eta * eta);
        if (s2 < 1) p->mediumAxis = {wo.x / eta, wo.y / eta, std::sqrt(1 - s2)};
    }
    const float3& axis = p->mediumAxis;

    // The entry path through the medium: straight or scattered once.
    if (!absorbs) {
        medium.straightTransmittance = Spectral8::splat(1);
        medium.passProbability = 1;
        medium.scatterChoice = 0;
    } else {
        medium.scatterChoice = rng.sample1Df();
        medium.exitChoice = rng.sample1Df();
        float length = 0;
        medium.passProbability = mediumPassProbability(length, medium, axis, scatters);
        medium.straightTransmittance = Spectral8::splat(medium.passProbability > 0 ? 1.0f : 0.0f);
        if (medium.passProbability > 0 && std::fabs(length) >= 1e-12f) {
            // Formed where a path crosses straight (`straightTransmittance`).
            p->entryLength = length;
            p->pending |= StdLayerPayload::kPendingStraight;
        }
        if (scatters) {
            float2 pair;
            rng.sample2Df(pair);
            if (!walkScatter(sp, axis, pair)) return fail();
        }
    }

    if (!hasSubstrate && !p->coatSkipped) sheetReflectance(*p, absorbs);

    // The chance of ending at the coat, weighed against what the base gives back (a dielectric
    // base passes the rest on into its interior).
    const Spectral8& F = p->coatFresnel;
    float q = 0;
    if (B && !scatters && !dielectricBase) {
        for (int i = 0; i < 8; ++i) {
            const float d = (1 - F[i]) * (*B)[i] + F[i];
            q += d > 0 ? F[i] / d : 0.0f;
        }
    } else {
        for (int i = 0; i < 8; ++i) q += F[i];
    }
    p->coatProbability = reflectChoiceProbability(q * 0.125f);
    p->reflectAtCoat = u < p->coatProbability;
}

bool MaterialStd::walkScatter(ShadingPoint& sp, const float3& wo, const float2& u) const {
    auto* p = sp.payloadAs<StdLayerPayload>();
    LayerMedium& medium = p->medium;
    StdBaseWalk& w = p->walk();
    const WavelengthSet* set = sp.wavelengths;

    SchlickPhase::sampleSplit(medium, double3{wo.x, wo.y, wo.z}, medium.anisotropy,
                              double2{u.x, u.y});
    const float3 up = medium.upDirection;
    if (!(medium.upPdf >= kEps) || up.z < kEps) return false;
    p->slab.set(medium.absorption, medium.scatterColor);
    medium.singleScatter = p->slab.singleFor(wo.z, up.z);
    if (base == Base::kSubsurface) return true;

    uint32_t tries = 0;
    if (!hasSubstrate) {
        const MsaLobe& coat = p->coatLobe;
        const float3 v = rotateAboutNormal(up, coat.rotation);
        const float c =
            sampleHalfVectorFloat(w.scatterNormal, tries, v, coat.roughness, w.basePairs);
        // Only the search's failure matters: no reader takes a sheet's scattered Fresnel term.
        if (c < kEps) return false;
        medium.passProbabilityFirst = medium.passProbabilitySecond = kLargestFloat;
        medium.lengthFirst = medium.lengthSecond = kLargestFloat;
        return true;
    }

    if (base == Base::kMicrofacet) {
        const auto& lobe = *static_cast<const MsaLobe*>(p->baseLobe());
        if (lobe.roughConductor) {
            w.scatterFresnel = lobe.ior;
            if (!sampleCosinePair(w.scatterSample, w.basePairs[0], lobe.ior)) return false;
        } else {
            const float3 v = rotateAboutNormal(up, lobe.rotation);
            const float c =
                sampleHalfVectorFloat(w.scatterNormal, tries, v, lobe.roughness, w.basePairs);
            if (c < kEps) return false;
            if (dielectricBase) {
                // As the straight branch: formed, with both crossing probabilities, on first use.
                w.scatterWo = v;
                w.scatterCosine = c;
                p->pending |= StdLayerPayload::kPendingScatterFresnel |
                              StdLayerPayload::kPendingScatterSample |
                              StdLayerPayload::kScatteredToBase;
                return true;
            }
            baseFresnelAt(w.scatterFresnel, c, baseBsdf, lobe, set);
            if (!baseBsdf.sampleReflectionForNormal(w.scatterSample, w.scatterFresnel, v,
                                                    w.scatterNormal, lobe))
                return false;
        }
    } else {
        const auto& lobe = *static_cast<const OrenNayarLobe*>(p->baseLobe());
        w.scatterFresnel = lobe.albedo;
        if (!orenNayarSample(w.scatterSample, w.basePairs[0].x, w.basePairs[0].y, up, lobe))
            return false;
    }
    medium.passProbabilityFirst =
        mediumPassProbability(medium.lengthFirst, medium, w.baseSample.direction, true);
    medium.passProbabilitySecond =
        mediumPassProbability(medium.lengthSecond, medium, w.scatterSample.direction, true);
    return true;
}

const Spectral8& straightTransmittance(StdLayerPayload& p) {
    LayerMedium& m = p.medium;
    if (p.pending & StdLayerPayload::kPendingStraight) {
        p.pending = uint8_t(p.pending & ~StdLayerPayload::kPendingStraight);
        transmittance8(m.straightTransmittance, m.absorption, p.entryLength);
    }
    return m.straightTransmittance;
}

const Spectral8& MaterialStd::branchFresnel(StdLayerPayload& p, bool scattered) const {
    StdBaseWalk& w = p.walk();
    const uint8_t bit =
        scattered ? StdLayerPayload::kPendingScatterFresnel : StdLayerPayload::kPendingBaseFresnel;
    Spectral8& F = scattered ? w.scatterFresnel : w.baseFresnel;
    if (p.pending & bit) {
        p.pending = uint8_t(p.pending & ~bit);
        baseFresnelAt(F, scattered ? w.scatterCosine : w.baseCosine, baseBsdf,
                      *static_cast<const MsaLobe*>(p.baseLobe()), w.wavelengths);
    }
    return F;
}

const ScatterSample& MaterialStd::branchSample(StdLayerPayload& p, bool scattered) const {
    StdBaseWalk& w = p.walk();
    const uint8_t bit =
        scattered ? StdLayerPayload::kPendingScatterSample : StdLayerPayload::kPendingBaseSample;
    ScatterSample& s = scattered ? w.scatterSample : w.baseSample;
    if (!(p.pending & bit)) return s;
    const Spectral8& F = branchFresnel(p, scattered);
    p.pending = uint8_t(p.pending & ~bit);
    // A dielectric base may still let the path in.
    if (!baseBsdf.sampleReflectionForNormal(s, F, scattered ? w.scatterWo : w.baseWo,
                                            scattered ? w.scatterNormal : w.baseNormal,
                                            *static_cast<const MsaLobe*>(p.baseLobe())))
        noReflection(s);
    if (p.pending & StdLayerPayload::kScatteredToBase) {
        LayerMedium& m = p.medium;
        if (scattered) {
            m.passProbabilitySecond = mediumPassProbability(m.lengthSecond, m, s.direction, true);
        } else {
            m.passProbabilityFirst = mediumPassProbability(m.lengthFirst, m, s.direction, true);
        }
    }
    return s;
}

}  // namespace hl::korvel
