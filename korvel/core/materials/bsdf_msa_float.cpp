/*
 * Draws and evaluates light directions at one rough interface in single precision, with a pdf of
 * zero standing for no result. A sample turns the given direction into the interface frame, draws
 * a half vector, takes Fresnel for it, picks reflection or refraction with one random number and
 * then applies energy compensation to weight and pdf. A connection starts from two known
 * directions, rebuilds the half vector between them and works out the same choice probability.
 * Sampling and connection must therefore change together, or their pdfs stop describing the same
 * choice. Sampled directions are turned back into the shading frame before they leave.
 */
#include <algorithm>
#include <cmath>

#include "korvel/core/materials/bsdf_msa.h"
#include "korvel/core/materials/energy_compensation.h"
#include "korvel/core/materials/fresnel.h"
#include "korvel/core/materials/half_vector_sampling.h"
#include "korvel/core/runtime/random_manager.h"
#include "korvel/core/util/vector_ops.h"

// The single-precision sampling and evaluation of a rough interface for the CPU core.
namespace hl::korvel {

namespace {

constexpr float kInvPi = 0.31830987f;
constexpr float kTwoPi = 6.2831855f;

// The shading frame turned by phi about z: the interface's own frame of an anisotropy angle.
float3 rotateZ(const float3& v, float phi) {
    if (phi == 0) return v;
    // Both functions of phi come from the half angle: cos = 1 - 2 sin^2(phi/2) and sin = 2
    // sin(phi/2) cos(phi/2). At phi = pi/2, sh * sh is 0.5, so c is 0 and s is 1.
    const float sh = std::sin(0.5f * phi), ch = std::cos(0.5f * phi);
    const float c = 1 - 2 * sh * sh, s = 2 * sh * ch;
    return {v.x * c - v.y * s, v.x * s + v.y * c, v.z};
}

// Needs a unit h. Both v and the result point away from the surface: with h = (0, 0, 1), (x, y, z)
// becomes (-x, -y, z).
float3 mirror(const float3& v, const float3& h) { return h * (2 * dot(v, h)) - v; }

float meanOf(const Spectral8& x) {
    float sum = 0;
    for (int i = 0; i < 8; ++i) sum += x[i];
    return sum * 0.125f;
}

float largest(const float2& r) { return std::max(r.x, r.y); }

// The factor 0.99 keeps the value above zero at full roughness: roughness 1 gives 0.01, while
// (0.3, 0.5) gives 0.505. Exactly 0 is what sampleCosine writes, and -1 marks a path that goes on
// without a vertex of its own.
float smoothnessOf(const MsaLobe& lobe) { return 1 - 0.99f * largest(lobe.roughness); }

// An index of 8 or more, such as the 255 written for samples tied to no single wavelength, falls
// back to the first of the eight.
int etaIndex(const MsaLobe& lobe) { return lobe.wavelengthIndex < 8 ? lobe.wavelengthIndex : 0; }

bool indexMatched(float a, float b) { return std::fabs(a - b) <= 1e-6f; }

bool hasNoEtaTo(const MsaLobe& lobe) {
    return (lobe.shadingPoint->flags & ShadingPoint::kNoEtaTo) != 0;
}

bool isSmooth(const MsaLobe& lobe) { return lobe.glossiness >= 0.995f; }

// A zero pdf is the whole failure signal; the other fields may hold leftovers and must not be
// read.
void fail(ScatterSample& out) { out.pdf = 0; }

// How `given` refracts through the normal h at the index ratio eta, tested as the refraction
// lobe tests it.
enum class Refraction { kKept, kRefused, kGrazing };
Refraction refractionThrough(const float3& given, const float3& h, float eta) {
    const float c = dot(given, h);
    // k is the squared cosine on the far side, negative on total internal reflection. With eta =
    // 1.5, c = 0.6 gives 1 - 0.64 * 2.25 = -0.44 and is refused, while c = 0.8 gives 0.19 and goes
    // on.
    const float k = 1 - (1 - c * c) * eta * eta;
    if (k < 0) return Refraction::kRefused;
    const float s = std::sqrt(k);
    const float3 q = h * (c * eta - s) - given * eta;
    // Grazing is tested before the other refusals because it earns a different share in
    // reflectionShare.
    if (q.z >= -1e-6f) return Refraction::kGrazing;
    if (s <= 1e-6f || dot(given, q) > 0 || mirror(q, h).z > -1e-6f) return Refraction::kRefused;
    return Refraction::kKept;
}

// A normal that cannot refract reflects with certainty (e = 1) when the lobe chooses for
// itself: the compensation tables count the energy of its refused refractions as missing, so
// its reflections carry the term that makes it up. A grazing refraction reflects instead and
// keeps its share (2 - e, as the tables count it). Returns the reflected weight's factor.
float reflectionShare(float& e, const float3& given, const float3& h, float eta) {
    const Refraction how = refractionThrough(given, h, eta);
    if (how == Refraction::kKept) return 1;
    // The share must be read before e is overwritten. A grazing normal with e = 0.3 yields the
    // factor 1.7 and leaves e at 1.
    const float share = how == Refraction::kGrazing ? 2 - e : 1;
    e = 1;
    return share;
}

}  // namespace

bool BsdfMSA::refractionLobeFloat(ScatterSample& out, const Spectral8& /*F*/, const Spectral8& T,
                                  float etaGiven, float etaNew, const float3& newDir,
                                  const float3& given, const float3& h, const float2& roughness) {
    out.pdf = 0;
    // Written as a negated comparison so that a NaN direction is refused too.
    if (!(newDir.z <= -1e-6f) || h.z < 0 || dot(newDir, h) > 0) return false;
    // With equal indices the crossing is a certain event of weight 1, and T is not applied here.
    // The test comes before the microfacet evaluation, whose half vector has no meaning when
    // nothing bends.
    if (indexMatched(etaGiven, etaNew)) {
        out.pdf = 1;
        out.weight = Spectral8::splat(1);
        return true;
    }
    if (dot(given, newDir) > 0) return false;
    const float c = dot(given, h), ratio = etaGiven / etaNew;
    if ((1 - c * c) * ratio * ratio > 1) return false;
    // Both mirror images must stay on their own side of the surface, which also keeps the normal
    // usable when the path is followed backwards.
    if (mirror(given, h).z < 1e-6f || mirror(newDir, h).z > -1e-6f) return false;
    out.pdf = ggxEvalTransmission(out.weight, T, newDir, given, h, roughness, etaGiven, etaNew);
    if (out.pdf < 1e-6f) {
        out.pdf = 0;
        return false;
    }
    return true;
}

// Takes given and h in the interface frame. A negative e0 derives the reflection probability from
// F; zero or more imposes that probability instead. The pdf carries the probability of the chosen
// lobe and the weight its inverse, so the average over u stays the same.
void BsdfMSA::sampleLobeFloat(ScatterSample& out, Spectral8& F, const float3& given,
                              const float3& h, const MsaLobe& lobe, float u, float e0) const {
    const float3 r = mirror(given, h);
    const ShadingPoint& sp = *lobe.shadingPoint;
    const bool tinted = hasNoEtaTo(lobe) && medium.invDepth == 0;
    float e = 1, share = 1;
    if (microfacet.transmissive) {
        const int w = etaIndex(lobe);
        const float etaA = (*lobe.etaFrom)[w], etaB = (*lobe.etaTo)[w];
        e = e0 >= 0 ? e0 : reflectChoiceProbability(meanOf(F));
        // Only an index-matched interface lets the path through undeviated: a smooth one
        // between two indices reflects and refracts as the rough one does in its limit. The
        // thin kinds (sheets, coats over an opaque base) are set up index-matched.
        const bool passes = indexMatched(etaA, etaB);
        const bool smooth = isSmooth(lobe) && sp.normalMapWeight == 0;
        // The transmitted energy: the film's table when there is one, else 1 - F.
        auto transmitted = [&](float cosine) {
            Spectral8 t;
            if (!microfacet.tabulatedReflectance(t, sp.wavelengths->indices, cosine))
                t = Spectral8::splat(1) - F;
            return t;
        };
        // Decided before the mirrored direction is tested, so a path can pass straight through
        // even where its reflection would fall below the surface. For u below 1, reaching this
        // branch means 1 - e is positive and the division is defined.
        if (passes && u >= e) {
            out.pdf = 1 - e;
            out.weight = transmitted(dot(given, h)) * (1 / (1 - e));
            if (tinted) out.weight *= lobe.tint;
            out.direction = rotateZ(-given, -lobe.rotation);
            out.enteredEta = lobe.etaTo;
            out.smoothness = -1;
            out.wavelengthIndex = 255;
            return;
        }
        if (r.z < 1e-6f) return fail(out);
        // A refused normal leaves here with e = 1, so any u below 1 goes to reflection.
        if (e0 < 0 && !passes) share = reflectionShare(e, given, h, etaA / etaB);
        if (u >= e) {
            const float eta = etaA / etaB, c = dot(given, h);
            const float k = 1 - (1 - c * c) * eta * eta;
            // An e derived from F is already 1 for such a normal, so with u below 1 this failure
            // belongs to an imposed e0.
            if (k < 0) return fail(out);
            const float3 q = h * (c * eta - std::sqrt(k)) - given * eta;
            if (q.z < -1e-6f) {
                if (!refractionLobeFloat(out, F, transmitted(c), etaA, etaB, q, given, h,
                                         lobe.roughness))
                    return fail(out);
                out.direction = rotateZ(q, -lobe.rotation);
                if (tinted) out.weight *= lobe.tint;
                out.weight *= 1 / (1 - e);
                out.pdf *= 1 - e;
                out.enteredEta = lobe.etaTo;
                out.wavelengthIndex = microfacet.dispersion ? lobe.wavelengthIndex : 255;
                // A smooth refraction starts no vertex of its own, as a pass-through does: the
                // shadow ray that looks through the body carries the light behind it, and the
                // vertex before stays the one that light is balanced against.
                out.smoothness = smooth ? -1 : smoothnessOf(lobe);
                return;
            }
            // With an imposed e0, reflections weigh W / e with probability e and W with
            // probability 1 - e, which averages to W (2 - e), the same factor reflectionShare
            // gives.
            e = 1;  // grazing refraction: reflect instead
        }
    } else if (r.z < 1e-6f) {
        return fail(out);
    }
    out.pdf = ggxEvalReflection(out.weight, F, r, given, h, lobe.roughness);
    if (out.pdf < 1e-6f) return fail(out);
    out.direction = rotateZ(r, -lobe.rotation);
    // With e = 0.25 and share 1 the weight grows fourfold and the pdf shrinks to a quarter.
    out.weight *= share / e;
    out.pdf *= e;
    out.enteredEta = nullptr;
    out.wavelengthIndex = 255;
    out.smoothness = smoothnessOf(lobe);
}

// Runs the lobe choice, then multiplies in the compensation. The factor 1.0f is passed because the
// choice probability is already in the weight; connectFloat passes its inverse instead. A
// smoothness of -1, for pass-through and smooth refraction, skips the dielectric step.
void BsdfMSA::sampleLobeCompensatedFloat(ScatterSample& out, const Spectral8& F,
                                         const float3& given, const float3& h, float u,
                                         const MsaLobe& lobe, float e0) const {
    Spectral8 f = F;
    sampleLobeFloat(out, f, given, h, lobe, u, e0);
    if (out.pdf < 1e-6f) return;
    const float2 r = lobe.roughness;
    if (!microfacet.transmissive) {
        Spectral8 f0;
        conductorF0(f0, lobe.ior, lobe.k);
        out.pdf *= compensateConductorFloat(out.weight, f0, out.direction, given, r,
                                            lobe.shadingPoint->normalMapWeight);
    } else if (out.smoothness != -1) {
        const int w = etaIndex(lobe);
        out.pdf *= compensateDielectricFloat(out.weight, given, r, (*lobe.etaFrom)[w],
                                             (*lobe.etaTo)[w], fixedIor, 1.0f, multiScattering);
    }
}

// The order of draws is fixed: the pair, then u, then whatever the half vector sampler takes from
// rng. Swapping them changes the random sequence of everything that follows. F is filled for the
// caller except on the cosine route and on failure.
void BsdfMSA::sampleAtHit(ScatterSample& out, Spectral8& F, RandomManager& rng, const MsaLobe& lobe,
                          const float3& wo) const {
    if (lobe.roughConductor) return sampleCosine(out, rng, lobe);
    const float3 given = rotateZ(wo, lobe.rotation);
    float2 pair;
    rng.sample2Df(pair);
    const float u = rng.sample1Df();
    float3 h;
    uint32_t tries = 0;
    const float c = sampleHalfVectorFloatFromSampler(h, tries, given, lobe.roughness, pair, rng);
    if (c < 1e-6f) return fail(out);
    lobeFresnel(F, c, lobe, true);
    sampleLobeCompensatedFloat(out, F, given, h, u, lobe, -1);
}

// Cosine-weighted hemisphere: u.x = 0.36 gives cosine 0.8, sine 0.6 and pdf 0.8 / pi, about 0.255.
// The distribution is symmetric about z, so no turn by the lobe's rotation is needed. The weight
// is the colour that a rough conductor keeps in lobe.ior.
void BsdfMSA::sampleCosine(ScatterSample& out, RandomManager& rng, const MsaLobe& lobe) {
    float2 u;
    rng.sample2Df(u);
    const float cosTheta = std::sqrt(1 - u.x);
    if (cosTheta < 1e-6f) return fail(out);
    const float sinTheta = std::sqrt(u.x), phi = kTwoPi * u.y;
    out.pdf = cosTheta * kInvPi;
    out.weight = lobe.ior;
    out.direction = {sinTheta * std::cos(phi), sinTheta * std::sin(phi), cosTheta};
    out.enteredEta = nullptr;
    out.smoothness = 0;
    out.wavelengthIndex = 255;
}

// Reflection for a normal the caller has already chosen. No choice probability enters, so the pdf
// is that of the reflection lobe alone and a caller that picks between lobes must account for that
// itself.
bool BsdfMSA::sampleReflectionForNormal(ScatterSample& out, const Spectral8& F, const float3& given,
                                        const float3& h, const MsaLobe& lobe) const {
    const float3 r = mirror(given, h);
    out.pdf = 0;
    if (r.z < 1e-6f) return false;
    out.pdf = ggxEvalReflection(out.weight, F, r, given, h, lobe.roughness);
    if (out.pdf < 1e-6f) {
        out.pdf = 0;
        return false;
    }
    out.direction = rotateZ(r, -lobe.rotation);
    out.enteredEta = nullptr;
    out.wavelengthIndex = 255;
    out.smoothness = smoothnessOf(lobe);
    if (microfacet.transmissive) {
        const int w = etaIndex(lobe);
        out.pdf *= compensateDielectricFloat(out.weight, given, lobe.roughness, (*lobe.etaFrom)[w],
                                             (*lobe.etaTo)[w], fixedIor, 1.0f, multiScattering);
    } else {
        Spectral8 f0;
        conductorF0(f0, lobe.ior, lobe.k);
        out.pdf *= compensateConductorFloat(out.weight, f0, out.direction, given, lobe.roughness,
                                            lobe.shadingPoint->normalMapWeight);
    }
    return true;
}

void BsdfMSA::connectFloat(Contribution& out, const float3& newDir, const float3& givenDir,
                           const MsaLobe& lobe, float e0) const {
    out.pdf = 0;
    if (lobe.roughConductor) {
        if (newDir.z >= 1e-6f) {
            out.pdf = newDir.z * kInvPi;
            out.weight = lobe.ior;
        }
        return;
    }
    const float3 wi = rotateZ(newDir, lobe.rotation), wo = rotateZ(givenDir, lobe.rotation);
    const float2 r = lobe.roughness;
    // So narrow a lobe acts as a delta: two independently chosen directions practically never meet
    // it, and the pdf stays 0.
    if (largest(r) <= 0.005f) return;
    const ShadingPoint& sp = *lobe.shadingPoint;
    const WavelengthSet* set = sp.wavelengths;
    Spectral8 F;
    if (!microfacet.transmissive) {
        if (wi.z < 1e-6f) return;
        const float3 h = normalize(wi + wo);
        fresnel8(F, dot(h, wo), *lobe.etaFrom, *lobe.etaTo, nullptr, lobe.extinction, set,
                 lobe.filmThickness, lobe.filmIor, microfacet.conductor);
        const float pdf = ggxEvalReflection(out.weight, F, wi, wo, h, r);
        if (pdf < 1e-6f) return;
        Spectral8 f0;
        conductorF0(f0, lobe.ior, lobe.k);
        out.pdf = pdf * compensateConductorFloat(out.weight, f0, wi, wo, r, sp.normalMapWeight);
        return;
    }
    const int w = etaIndex(lobe);
    const float etaA = (*lobe.etaFrom)[w], etaB = (*lobe.etaTo)[w];
    const bool smooth = isSmooth(lobe) && sp.normalMapWeight == 0;
    const Spectral8 inner = fixedIor > 0 ? Spectral8::splat(fixedIor) : *lobe.etaTo;
    auto fresnelAt = [&](float cosine) {
        fresnel8(F, cosine, *lobe.etaFrom, inner, nullptr, lobe.extinction, set, lobe.filmThickness,
                 lobe.filmIor, 0);
    };
    if (wi.z >= 1e-6f) {
        if (smooth && !hasNoEtaTo(lobe)) return;
        const float3 h = normalize(wi + wo);
        fresnelAt(dot(h, wo));
        float e = e0 >= 0 ? e0 : reflectChoiceProbability(meanOf(F)), share = 1;
        // Mirrors the condition in sampleLobeFloat. Without it the pdf would still hold the
        // reduced e for normals that sampling reflects with certainty.
        if (e0 < 0 && !indexMatched(etaA, etaB)) share = reflectionShare(e, wo, h, etaA / etaB);
        if (e < 1e-6f) return;
        const float pdf = ggxEvalReflection(out.weight, F, wi, wo, h, r);
        if (pdf < 1e-6f) return;
        out.pdf = e * pdf *
                  compensateDielectricFloat(out.weight, wo, r, etaA, etaB, fixedIor, share / e,
                                            multiScattering);
        return;
    }
    if (wi.z > -1e-6f || smooth) return;
    float3 h = normalize(wi * etaB + wo * etaA);
    // The half vector must lie on wo's side. Straight through from index 1 to 1.5 the sum is -1.5
    // + 1 = -0.5 along z and needs the flip; from 1.5 to 1 it is +0.5 already.
    if (etaA < etaB) h = -h;
    if (dot(h, wo) < 1e-6f) return;
    fresnelAt(dot(h, wo));
    // The probability of refraction, the complement of the reflection choice. It is checked before
    // use because 1 / t is handed to the compensation.
    const float t = 1 - (e0 >= 0 ? e0 : reflectChoiceProbability(meanOf(F)));
    if (t < 1e-6f) return;
    ScatterSample s;
    if (!refractionLobeFloat(s, F, Spectral8::splat(1) - F, etaA, etaB, wi, wo, h, r)) return;
    out.weight = s.weight;
    if (hasNoEtaTo(lobe) && medium.invDepth == 0) out.weight *= lobe.tint;
    out.pdf =
        t * s.pdf *
        compensateDielectricFloat(out.weight, wo, r, etaA, etaB, fixedIor, 1 / t, multiScattering);
}

}  // namespace hl::korvel
