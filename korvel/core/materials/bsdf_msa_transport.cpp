/*
 * Evaluates and samples the same interface in double precision and gives each result a forward and
 * a reverse pdf and weight, as a bidirectional path needs both. Connections rebuild the half
 * vector from two directions; samples get one from a sampler or from supplied random numbers, then
 * choose a lobe, scale it by the choice probability and apply compensation. The radiance flag says
 * which kind of quantity is carried and thereby which weight takes the squared index ratio at a
 * refraction. Many helpers leave the output partly written when they return false, so the return
 * value has to be checked before any field is read.
 */
#include <algorithm>
#include <cmath>

#include "korvel/core/materials/bsdf_msa.h"
#include "korvel/core/materials/energy_compensation.h"
#include "korvel/core/materials/fresnel.h"
#include "korvel/core/materials/half_vector_sampling.h"
#include "korvel/core/runtime/random_manager.h"
#include "korvel/core/util/vector_ops.h"

// Light across one rough interface in double precision, with both directions of a
// bidirectional path: the lobes through a known normal, connections between two directions and
// the completion of a sampled normal.
namespace hl::korvel {

namespace {

// Widened from the float constant on purpose: 1e-6f is slightly below 1e-6. A float probability
// that just passes a test against 1e-6f also passes one against kEps after widening, as
// sampleBothLobes relies on.
constexpr double kEps = double(1e-6f);

double3 operator+(const double3& a, const double3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
double3 operator-(const double3& a) { return {-a.x, -a.y, -a.z}; }
double3 operator*(const double3& a, double s) { return {a.x * s, a.y * s, a.z * s}; }

// Needs a nonzero vector: for opposite directions of equal length the sum is zero and the division
// yields no usable normal.
double3 normalized(const double3& v) { return v * (1 / std::sqrt(dot(v, v))); }

double3 mirror(const double3& v, const double3& h) { return h * (2 * dot(v, h)) + -v; }

double3 rotated(const double3& v, float phi) { return rotatedAbout(v, phi); }

void setDirection(LobeSample& out, const double3& d) {
    out.direction[0] = d.x;
    out.direction[1] = d.y;
    out.direction[2] = d.z;
}

double3 directionOf(const LobeSample& s) {
    return {s.direction[0], s.direction[1], s.direction[2]};
}

float meanOf(const Spectral8& x) {
    float sum = 0;
    for (int i = 0; i < 8; ++i) sum += x[i];
    return sum * 0.125f;
}

int etaIndex(const MsaLobe& lobe) { return lobe.wavelengthIndex < 8 ? lobe.wavelengthIndex : 0; }

float etaFromAt(const MsaLobe& lobe) { return (*lobe.etaFrom)[etaIndex(lobe)]; }
float etaToAt(const MsaLobe& lobe) { return (*lobe.etaTo)[etaIndex(lobe)]; }

bool indexMatched(const MsaLobe& lobe) {
    return std::fabs(etaFromAt(lobe) - etaToAt(lobe)) <= 1e-6f;
}

float largest(const float2& r) { return std::max(r.x, r.y); }

float smoothnessOf(const MsaLobe& lobe) { return 1 - largest(lobe.roughness); }

// Refraction of given (its side's index eta1) through h into eta2; false on total internal
// reflection.
bool refract(double3& out, const double3& given, const double3& h, float eta1, float eta2) {
    // Divides after widening so that the ratio keeps double precision. For c = 1 and indices 1 to
    // 1.5, k is 1 and the result is h * (0.667 - 1) - given * 0.667, which is -h.
    const double eta = double(eta1) / double(eta2), c = dot(given, h);
    const double k = 1 - (1 - c * c) * eta * eta;
    if (k < 0) return false;
    out = h * (c * eta - std::sqrt(k)) + -(given * eta);
    return true;
}

// The reflection choice e for the normal h, as in single precision: 1 when h cannot refract
// (by the refraction lobe's tests), whose reflections then carry the compensation of the
// refractions the tables count as missing; a grazing refraction keeps its share in the
// returned factor of the reflected weight (2 - e).
float reflectionShare(float& e, const double3& given, const double3& h, float eta1, float eta2) {
    const double eta = double(eta1) / double(eta2), c = dot(given, h);
    const double k = 1 - (1 - c * c) * eta * eta;
    float share = 1;
    if (k >= 0) {
        const double s = std::sqrt(k);
        const double3 q = h * (c * eta - s) + -(given * eta);
        // Grazing is recognised before the other tests, as in single precision, so both versions
        // sort a normal into the same case. For e = 0.3 the factor is 1.7.
        if (q.z >= -kEps) {
            share = 2 - e;
        } else if (s > kEps && dot(given, q) <= 0 && mirror(q, h).z <= -kEps) {
            return 1;
        }
    }
    e = 1;
    return share;
}

// Callers pass p with 1 / p, times any reflection share in the weight, so that pdf times weight
// keeps its value however the choice is split.
void scaleLobe(LobeWeights& s, double pdfFactor, float weightFactor) {
    s.pdfForward *= pdfFactor;
    s.pdfReverse *= pdfFactor;
    s.weightForward *= weightFactor;
    s.weightReverse *= weightFactor;
}

// The straight continuation through an index-matched interface with probability p.
void passThrough(LobeSample& out, const Spectral8& F, const double3& given, const MsaLobe& lobe,
                 double p) {
    // The event is discrete, so both directions of travel have the same probability p and no
    // microfacet density enters. With p = 1 - e the weight becomes (1 - F) / (1 - e).
    out.pdfForward = out.pdfReverse = p;
    const Spectral8 w = (Spectral8::splat(1) - F) * float(1 / p);
    out.weightForward = out.weightReverse = w;
    setDirection(out, rotated(-given, -lobe.rotation));
    out.enteredEta = lobe.etaTo;
    out.wavelengthIndex = 255;
    out.lobeFlag = 0;
    // Marks that the path goes on undeviated, as opposed to a real scattering vertex, whose
    // smoothness is never negative for roughness up to 1.
    out.smoothness = -1;
}

// A crossing into an interior of no depth takes the interior's colour as a tint, on the light
// side as on the camera side.
void tintCrossing(LobeWeights& s, const MsaLobe& lobe, float invDepth) {
    // An interior set up from a complex index has an inverse depth of -1 and is left untinted
    // here, as its colour comes from extinction along the path.
    if (invDepth != 0 || !(lobe.shadingPoint->flags & ShadingPoint::kNoEtaTo)) return;
    s.weightForward *= lobe.tint;
    s.weightReverse *= lobe.tint;
}

}  // namespace

double3 rotatedAbout(const double3& v, float phi) {
    if (phi == 0) return v;
    // Works through the half angle like the single-precision rotateZ, but widens phi first.
    // Turning by phi and then by -phi restores the vector up to rounding, which is how directions
    // enter and leave the interface frame.
    const double sh = std::sin(0.5 * double(phi)), ch = std::cos(0.5 * double(phi));
    const double c = 1 - 2 * sh * sh, s = 2 * sh * ch;
    return {v.x * c - v.y * s, v.y * c + v.x * s, v.z};
}

float reflectChoiceOf(const Spectral8& F) { return reflectChoiceProbability(meanOf(F)); }

// Picks the index pair for the interface. An opaque one uses its extinction, and a fixed index
// replaces the inner side whatever fromOutside says. Otherwise fromOutside = false swaps the two
// indices, for light that arrives from within.
void BsdfMSA::fresnel(Spectral8& out, double cosine, const MsaLobe& lobe, bool fromOutside) const {
    const WavelengthSet* set = lobe.shadingPoint->wavelengths;
    const float c = float(cosine);
    if (!microfacet.transmissive) {
        fresnel8(out, c, *lobe.etaFrom, *lobe.etaTo, nullptr, lobe.extinction, set,
                 lobe.filmThickness, lobe.filmIor, microfacet.conductor);
    } else if (fixedIor > 0) {
        fresnel8(out, c, *lobe.etaFrom, Spectral8::splat(fixedIor), nullptr, nullptr, set,
                 lobe.filmThickness, lobe.filmIor, microfacet.conductor);
    } else if (fromOutside) {
        fresnel8(out, c, *lobe.etaFrom, *lobe.etaTo, nullptr, nullptr, set, lobe.filmThickness,
                 lobe.filmIor, microfacet.conductor);
    } else {
        fresnel8(out, c, *lobe.etaTo, *lobe.etaFrom, nullptr, nullptr, set, lobe.filmThickness,
                 lobe.filmIor, microfacet.conductor);
    }
}

// Uses fixedIor without testing it, so the caller must know that it is set.
void BsdfMSA::fixedIorFresnel(Spectral8& out, double cosine, const MsaLobe& lobe) const {
    fresnel8(out, float(cosine), *lobe.etaFrom, Spectral8::splat(fixedIor), nullptr, nullptr,
             lobe.shadingPoint->wavelengths, lobe.filmThickness, lobe.filmIor,
             microfacet.conductor);
}

// Reads the lobe's own two indices even if a fixedIor is set, and leaves extinction out; fresnel
// is the variant that takes both into account.
void BsdfMSA::dielectricFresnel(Spectral8& out, double cosine, const MsaLobe& lobe,
                                bool fromOutside) const {
    const Spectral8& a = fromOutside ? *lobe.etaFrom : *lobe.etaTo;
    const Spectral8& b = fromOutside ? *lobe.etaTo : *lobe.etaFrom;
    fresnel8(out, float(cosine), a, b, nullptr, nullptr, lobe.shadingPoint->wavelengths,
             lobe.filmThickness, lobe.filmIor, microfacet.conductor);
}

// A rough conductor has no index to evaluate: its colour, kept in lobe.ior, serves at every angle.
void BsdfMSA::opaqueFresnel(Spectral8& out, double cosine, const MsaLobe& lobe) const {
    if (lobe.roughConductor) {
        out = lobe.ior;
        return;
    }
    fresnel8(out, float(cosine), *lobe.etaFrom, *lobe.etaTo, nullptr, lobe.extinction,
             lobe.shadingPoint->wavelengths, lobe.filmThickness, lobe.filmIor,
             microfacet.conductor);
}

bool BsdfMSA::reflectionLobe(LobeWeights& out, const Spectral8& F, const double3& newDir,
                             const double3& given, const double3& h, const float2& roughness) {
    double pdf[2];
    MicrofacetGGX::evalReflection(pdf, out.weightForward, out.weightReverse, F, newDir, given, h,
                                  roughness);
    // On failure the pdfs keep their earlier values although the weights may have been
    // overwritten. Callers that signal through pdfForward must clear it themselves, as connect
    // does.
    if (pdf[0] < kEps) return false;
    out.pdfForward = pdf[0];
    out.pdfReverse = pdf[1];
    return true;
}

bool BsdfMSA::refractionLobe(LobeWeights& out, const Spectral8& F, float etaG, float etaN,
                             const double3& newDir, const double3& given, const double3& h,
                             const float2& roughness, bool radiance) {
    // The negated comparison also refuses NaN. The new direction must be below the surface and on
    // the far side of h, and h must not point downwards.
    if (!(newDir.z <= -kEps) || h.z < 0 || dot(newDir, h) > 0) return false;
    // Equal indices make the crossing certain, with weight 1 both ways. It leaves before the index
    // scaling, which would be a factor of 1 anyway.
    if (std::fabs(etaG - etaN) <= 1e-6f) {
        out.pdfForward = out.pdfReverse = 1;
        out.weightForward = out.weightReverse = Spectral8::splat(1);
        return true;
    }
    if (dot(given, newDir) > 0) return false;
    const double c = dot(given, h), q = double(etaG) / double(etaN);
    // Total internal reflection: the squared sine on the far side would exceed 1. From 1.5 to 1 at
    // c = 0.6 it is 0.64 * 2.25 = 1.44.
    if ((1 - c * c) * q * q > 1) return false;
    if (mirror(given, h).z < kEps || mirror(newDir, h).z > -kEps) return false;
    double pdf[2];
    MicrofacetGGX::evalTransmission(pdf, out.weightForward, out.weightReverse, F, newDir, given, h,
                                    roughness, etaG, etaN);
    if (pdf[0] < kEps) return false;
    out.pdfForward = pdf[0];
    out.pdfReverse = pdf[1];
    // Radiance is compressed by the squared index ratio on entering the denser side.
    const float ratio = etaG / etaN;
    const float r = float(double(ratio) * double(ratio));
    // One of the two weights is scaled, never both, since forward and reverse carry opposite
    // quantities. From index 1 to 1.5, r is about 0.444: radiance multiplies the forward weight by
    // 0.444, otherwise the reverse weight is multiplied by 2.25.
    if (radiance) {
        out.weightForward *= r;
    } else {
        out.weightReverse *= 1 / r;
    }
    return true;
}

// Expects directions and normal in the interface frame, and F already evaluated for this h. For a
// transmissive interface the lobe's pdf is multiplied by the choice probability p, while 1 / p
// goes to the compensation as weight factor; an opaque one has no choice to account for.
bool BsdfMSA::evalReflection(LobeWeights& out, const Spectral8& F, const double3& newDir,
                             const double3& given, const double3& h, const MsaLobe& lobe,
                             bool radiance, uint8_t conductorMode) const {
    if (newDir.z < kEps || !reflectionLobe(out, F, newDir, given, h, lobe.roughness)) return false;
    if (microfacet.transmissive) {
        const float p = reflectChoiceOf(F);
        // Stops before 1 / p can overflow or blow up the weight.
        if (p < 1e-6f) return false;
        const float2 u = compensateDielectric(out.weightForward, out.weightReverse, newDir, given,
                                              lobe.roughness, etaFromAt(lobe), etaToAt(lobe),
                                              fixedIor, 1 / p, radiance, multiScattering);
        out.pdfForward *= double(u.x) * p;
        out.pdfReverse *= double(u.y) * p;
        return true;
    }
    Spectral8 f0;
    conductorF0(f0, lobe.ior, lobe.k);
    const float2 u =
        compensateConductor(out.weightForward, out.weightReverse, out.pdfForward, out.pdfReverse,
                            f0, newDir, given, lobe.roughness, radiance, conductorMode);
    out.pdfForward *= u.x;
    out.pdfReverse *= u.y;
    return true;
}

// Rebuilds the half vector from shading-frame directions and hands F back for the caller's use.
// The value of F is meaningful once the cosine test has passed, even if the lobe itself then
// fails.
bool BsdfMSA::connectReflection(LobeWeights& out, Spectral8& F, const double3& newDir,
                                const double3& givenDir, const MsaLobe& lobe, bool radiance,
                                uint8_t conductorMode) const {
    const double3 wi = rotated(newDir, lobe.rotation), wo = rotated(givenDir, lobe.rotation);
    const double3 h = normalized(wi + wo);
    const double c = dot(h, wo);
    if (c < kEps) return false;
    fresnel(F, c, lobe, true);
    return evalReflection(out, F, wi, wo, h, lobe, radiance, conductorMode);
}

bool BsdfMSA::connectTransmission(LobeWeights& out, Spectral8& F, const double3& newDir,
                                  const double3& givenDir, const MsaLobe& lobe,
                                  bool radiance) const {
    const double3 wi = rotated(newDir, lobe.rotation), wo = rotated(givenDir, lobe.rotation);
    // Turns away NaN as well as directions above the surface or in its plane.
    if (!(wi.z < 0)) return false;
    // An index-matched crossing is a delta: it has no density here.
    if (indexMatched(lobe)) return false;
    const float etaA = etaFromAt(lobe), etaB = etaToAt(lobe);
    double3 h = normalized(wi * etaB + wo * etaA);
    // Puts the half vector on wo's side. For indices 1 and 1.5 straight through, the sum is -0.5
    // along z and is flipped; with the indices exchanged it is +0.5 and is kept.
    if (etaA < etaB) h = -h;
    const double c = dot(h, wo);
    if (c < kEps) return false;
    fresnel8(F, float(c), *lobe.etaFrom, *lobe.etaTo, nullptr, lobe.extinction,
             lobe.shadingPoint->wavelengths, lobe.filmThickness, lobe.filmIor,
             microfacet.conductor);
    if (!microfacet.transmissive || fixedIor != 0) return false;
    if (!refractionLobe(out, F, etaA, etaB, wi, wo, h, lobe.roughness, radiance)) return false;
    tintCrossing(out, lobe, medium.invDepth);
    // The refraction probability is what the reflection choice leaves over: F averaging to a
    // choice of 0.2 gives k = 0.8, so the pdfs shrink by 0.8 and the compensation receives 1.25.
    const float k = 1 - reflectChoiceOf(F);
    if (k < 1e-6f) return false;
    const float2 u =
        compensateDielectric(out.weightForward, out.weightReverse, wi, wo, lobe.roughness, etaA,
                             etaB, fixedIor, 1 / k, radiance, multiScattering);
    out.pdfForward *= double(u.x) * k;
    out.pdfReverse *= double(u.y) * k;
    return true;
}

// Handles both sides in one call and reports through pdfForward, which stays 0 if nothing
// connects. A non-negative m imposes the reflection probability; a negative one derives it from F,
// with the correction for normals that cannot refract. The sampler must be given the same m, or
// the two pdfs describe different choices.
void BsdfMSA::connect(LobeWeights& out, const double3& newDir, const double3& givenDir,
                      const MsaLobe& lobe, bool radiance, uint8_t conductorMode, float m) const {
    out.pdfForward = 0;
    const double3 wi = rotated(newDir, lobe.rotation), wo = rotated(givenDir, lobe.rotation);
    // At this roughness the lobe is close to a delta, so a connection carries no usable density
    // and the light is left to sampling.
    if (largest(lobe.roughness) <= 0.005f) return;
    Spectral8 F;
    if (!microfacet.transmissive) {
        if (wi.z < kEps) return;
        const double3 h = normalized(wi + wo);
        if (lobe.roughConductor) {
            F = lobe.ior;
        } else {
            fresnel8(F, float(dot(h, wo)), *lobe.etaFrom, *lobe.etaTo, nullptr, lobe.extinction,
                     lobe.shadingPoint->wavelengths, lobe.filmThickness, lobe.filmIor,
                     microfacet.conductor);
        }
        if (!reflectionLobe(out, F, wi, wo, h, lobe.roughness)) {
            out.pdfForward = 0;
            return;
        }
        Spectral8 f0;
        conductorF0(f0, lobe.ior, lobe.k);
        const float2 u = compensateConductor(out.weightForward, out.weightReverse, out.pdfForward,
                                             out.pdfReverse, f0, wi, wo, lobe.roughness, radiance,
                                             conductorMode);
        out.pdfForward *= u.x;
        out.pdfReverse *= u.y;
        return;
    }
    const float etaA = etaFromAt(lobe), etaB = etaToAt(lobe);
    // From here on p is the probability of the lobe that was taken: the reflection choice above
    // the surface, its complement below.
    float p;
    if (wi.z >= kEps) {
        const double3 h = normalized(wi + wo);
        fresnel(F, dot(h, wo), lobe, true);
        p = m >= 0 ? m : reflectChoiceOf(F);
        float share = 1;
        // A normal that cannot refract sets p to 1, as sampleLobe does for the same normal. With
        // equal indices nothing is refused, so the correction does not apply.
        if (m < 0 && !indexMatched(lobe)) share = reflectionShare(p, wo, h, etaA, etaB);
        if (p < 1e-6f || !reflectionLobe(out, F, wi, wo, h, lobe.roughness)) {
            out.pdfForward = 0;
            return;
        }
        // The share has to go into the weights here, because the compensation call shared by both
        // branches receives just 1 / p.
        out.weightForward *= share;
        out.weightReverse *= share;
    } else if (wi.z <= -kEps) {
        double3 h = normalized(wi * etaB + wo * etaA);
        if (etaA < etaB) h = -h;
        const double c = dot(h, wo);
        if (c < kEps) return;
        fresnel(F, c, lobe, true);
        p = 1 - (m >= 0 ? m : reflectChoiceOf(F));
        if (p < 1e-6f || !refractionLobe(out, F, etaA, etaB, wi, wo, h, lobe.roughness, radiance)) {
            out.pdfForward = 0;
            return;
        }
        // The tint touches the weights alone; a colour does not change how likely the direction
        // is.
        tintCrossing(out, lobe, medium.invDepth);
    } else {
        // Directions within kEps of the surface plane belong to neither lobe, and the zero pdf set
        // at the start stands.
        return;
    }
    const float2 u =
        compensateDielectric(out.weightForward, out.weightReverse, wi, wo, lobe.roughness, etaA,
                             etaB, fixedIor, 1 / p, radiance, multiScattering);
    out.pdfForward *= double(u.x) * p;
    out.pdfReverse *= double(u.y) * p;
}

// Follows one given normal without any choice probability. On total internal reflection it
// reflects instead and still returns true, with enteredEta null, so callers must look at that
// field to learn which event took place. The direction stays in the interface frame, unlike that
// of the sampling methods.
bool BsdfMSA::refractThrough(LobeSample& out, const Spectral8& F, const double3& given,
                             const double3& h, const MsaLobe& lobe, bool radiance) const {
    if (!microfacet.transmissive || fixedIor != 0 || dot(given, h) < kEps) return false;
    if (indexMatched(lobe)) {
        passThrough(out, F, given, lobe, 1);
        tintCrossing(out, lobe, medium.invDepth);
        setDirection(out, -given);  // the caller works in the interface frame
        return true;
    }
    const double3 r = mirror(given, h);
    // Applies to refraction as well: a normal whose mirrored direction falls below the surface is
    // not used for either event.
    if (r.z < kEps) return false;
    out.wavelengthIndex = 255;
    out.lobeFlag = 0;
    out.smoothness = smoothnessOf(lobe);
    double3 q;
    if (refract(q, given, h, etaFromAt(lobe), etaToAt(lobe))) {
        if (!refractionLobe(out, F, etaFromAt(lobe), etaToAt(lobe), q, given, h, lobe.roughness,
                            radiance)) {
            return false;
        }
        tintCrossing(out, lobe, medium.invDepth);
        setDirection(out, q);
        out.enteredEta = lobe.etaTo;
        if (microfacet.dispersion) out.wavelengthIndex = lobe.wavelengthIndex;
        return true;
    }
    if (!reflectionLobe(out, F, r, given, h, lobe.roughness)) return false;
    setDirection(out, r);
    out.enteredEta = nullptr;
    return true;
}

bool BsdfMSA::refractThroughCompensated(LobeSample& out, const Spectral8& F, const double3& given,
                                        const double3& h, const MsaLobe& lobe,
                                        bool radiance) const {
    if (!refractThrough(out, F, given, h, lobe, radiance)) return false;
    if (!out.enteredEta) {
        // A pdf of -1 tells a total internal reflection apart from an ordinary failure, both of
        // which return false.
        out.pdfForward = -1;
        return false;
    }
    // The refracted direction and given are both in the interface frame here, so neither has to be
    // turned. The factor is 1 as no lobe was chosen at random.
    const float2 u = compensateDielectric(out.weightForward, out.weightReverse, directionOf(out),
                                          given, lobe.roughness, etaFromAt(lobe), etaToAt(lobe),
                                          fixedIor, 1.0f, radiance, multiScattering);
    out.pdfForward *= u.x;
    out.pdfReverse *= u.y;
    return true;
}

// Completes a normal that the caller has already decided to reflect. The compensation works with r
// in the interface frame, while the stored direction is turned back. The result holds no choice
// probability, so a caller that chose reflection at random must multiply it in.
bool BsdfMSA::finishReflectionSample(LobeSample& out, const Spectral8& F, const double3& given,
                                     const double3& h, const MsaLobe& lobe, bool radiance,
                                     uint8_t conductorMode) const {
    const double3 r = mirror(given, h);
    if (r.z < kEps || !reflectionLobe(out, F, r, given, h, lobe.roughness)) return false;
    setDirection(out, rotated(r, -lobe.rotation));
    out.enteredEta = nullptr;
    out.wavelengthIndex = 255;
    out.lobeFlag = 0;
    out.smoothness = smoothnessOf(lobe);
    float2 u;
    if (microfacet.transmissive) {
        u = compensateDielectric(out.weightForward, out.weightReverse, r, given, lobe.roughness,
                                 etaFromAt(lobe), etaToAt(lobe), fixedIor, 1.0f, radiance,
                                 multiScattering);
    } else {
        Spectral8 f0;
        conductorF0(f0, lobe.ior, lobe.k);
        u = compensateConductor(out.weightForward, out.weightReverse, out.pdfForward,
                                out.pdfReverse, f0, r, given, lobe.roughness, radiance,
                                conductorMode);
    }
    out.pdfForward *= u.x;
    out.pdfReverse *= u.y;
    return true;
}

// Fills reflection and refraction for the same normal instead of picking one, each scaled as if it
// had been picked: e = 0.2 gives the reflection a pdf factor of 0.2 and weight factor 5, the
// refraction 0.8 and 1.25. A lobe with nothing to offer is recognised by its pdfForward, since
// true can come back with both empty.
bool BsdfMSA::sampleBothLobes(LobeSample& refl, LobeSample& trans, const Spectral8& F,
                              const double3& given, const double3& h, const MsaLobe& lobe,
                              bool radiance) const {
    const float e = reflectChoiceOf(F), d = 1 - e;
    refl.pdfForward = trans.pdfForward = 0;
    const double3 r = mirror(given, h);
    // An index-matched crossing needs no valid mirror direction, so it is settled before the test
    // on r.
    if (indexMatched(lobe) && d >= 1e-6f) {
        passThrough(trans, F, given, lobe, d);
        tintCrossing(trans, lobe, medium.invDepth);
    }
    // With the reflection below the surface, the call counts as a success if the straight crossing
    // was already stored.
    if (r.z < kEps) return trans.pdfForward >= kEps;
    double3 q;
    // The pdf test keeps a stored pass-through from being overwritten by a refraction.
    if (trans.pdfForward < kEps && d >= 1e-6f &&
        refract(q, given, h, etaFromAt(lobe), etaToAt(lobe)) &&
        refractionLobe(trans, F, etaFromAt(lobe), etaToAt(lobe), q, given, h, lobe.roughness,
                       radiance)) {
        setDirection(trans, rotated(q, -lobe.rotation));
        scaleLobe(trans, d, 1 / d);
        tintCrossing(trans, lobe, medium.invDepth);
        trans.enteredEta = lobe.etaTo;
        trans.wavelengthIndex = microfacet.dispersion ? lobe.wavelengthIndex : 255;
        trans.lobeFlag = 0;
        trans.smoothness = smoothnessOf(lobe);
    }
    if (e >= 1e-6f && reflectionLobe(refl, F, r, given, h, lobe.roughness)) {
        setDirection(refl, rotated(r, -lobe.rotation));
        scaleLobe(refl, e, 1 / e);
        refl.enteredEta = nullptr;
        refl.wavelengthIndex = 255;
        refl.lobeFlag = 0;
        refl.smoothness = smoothnessOf(lobe);
    }
    return true;
}

// Picks one lobe with u: values below e reflect, the others cross. Say e = 0.2 and u = 0.7: the
// path refracts, the pdf is multiplied by 0.8 and the weight by 1.25. On failure out may be partly
// written. An opaque interface keeps e = 1 and ignores u.
bool BsdfMSA::sampleLobe(LobeSample& out, const Spectral8& F, const double3& given,
                         const double3& h, const MsaLobe& lobe, double u, bool radiance,
                         bool zeroSheetFresnel, float m) const {
    const double3 r = mirror(given, h);
    float e = 1, share = 1;
    if (microfacet.transmissive) {
        e = m >= 0 ? m : reflectChoiceOf(F);
        // The pass-through comes first because it does not depend on r; a mirrored direction below
        // the surface must not cancel it.
        if (indexMatched(lobe) && u >= e) {
            passThrough(out, F, given, lobe, 1 - e);
            tintCrossing(out, lobe, medium.invDepth);
            return (1 - e) >= 1e-6f;
        }
        if (r.z < kEps) return false;
        // Comes before the comparison with u, so that a normal that cannot refract reflects
        // whatever u below 1 was drawn.
        if (m < 0 && !indexMatched(lobe))
            share = reflectionShare(e, given, h, etaFromAt(lobe), etaToAt(lobe));
        if (u >= e) {
            double3 q;
            if (!refract(q, given, h, etaFromAt(lobe), etaToAt(lobe))) return false;
            if (q.z < -kEps) {
                // On request, an interface with a fixed index refracts radiance with Fresnel taken
                // as zero; in all other cases the lobe gets the real F.
                const Spectral8 f =
                    fixedIor > 0 && radiance && zeroSheetFresnel ? Spectral8::splat(0) : F;
                if (!refractionLobe(out, f, etaFromAt(lobe), etaToAt(lobe), q, given, h,
                                    lobe.roughness, radiance)) {
                    return false;
                }
                setDirection(out, rotated(q, -lobe.rotation));
                scaleLobe(out, 1 - e, 1 / (1 - e));
                tintCrossing(out, lobe, medium.invDepth);
                out.enteredEta = lobe.etaTo;
                out.wavelengthIndex = microfacet.dispersion ? lobe.wavelengthIndex : 255;
                out.lobeFlag = 0;
                out.smoothness = smoothnessOf(lobe);
                return out.pdfForward >= kEps;
            }
            // With an imposed m no share was computed. Reflections then weigh W / e with
            // probability e and W with probability 1 - e, an average of W (2 - e), equal to the
            // factor reflectionShare returns.
            e = 1;  // a grazing refraction reflects instead
        }
    } else if (r.z < kEps) {
        return false;
    }
    if (!reflectionLobe(out, F, r, given, h, lobe.roughness)) return false;
    setDirection(out, rotated(r, -lobe.rotation));
    // The share enters the weight but not the pdf, which describes just how often the direction is
    // drawn.
    scaleLobe(out, e, share / e);
    out.enteredEta = nullptr;
    out.wavelengthIndex = 255;
    out.lobeFlag = 0;
    out.smoothness = smoothnessOf(lobe);
    return out.pdfForward >= kEps;
}

bool BsdfMSA::sampleLobeCompensated(LobeSample& out, const Spectral8& F, const double3& given,
                                    const double3& h, double u, const MsaLobe& lobe, bool radiance,
                                    bool zeroSheetFresnel, uint8_t conductorMode, float m) const {
    if (!sampleLobe(out, F, given, h, lobe, u, radiance, zeroSheetFresnel, m)) return false;
    float2 k;
    if (microfacet.transmissive) {
        k = compensateDielectric(out.weightForward, out.weightReverse, directionOf(out), given,
                                 lobe.roughness, etaFromAt(lobe), etaToAt(lobe), fixedIor, 1.0f,
                                 radiance, multiScattering);
    } else {
        Spectral8 f0;
        conductorF0(f0, lobe.ior, lobe.k);
        k = compensateConductor(out.weightForward, out.weightReverse, out.pdfForward,
                                out.pdfReverse, f0, directionOf(out), given, lobe.roughness,
                                radiance, conductorMode);
    }
    out.pdfForward *= k.x;
    out.pdfReverse *= k.y;
    return true;
}

bool BsdfMSA::sampleLobeForNormal(LobeSample& out, Spectral8& F, const double3& given,
                                  const double3& h, double u, const MsaLobe& lobe, bool radiance,
                                  uint8_t conductorMode) const {
    // Rounding can push the dot product of two unit vectors slightly above 1, which would make 1 -
    // c * c negative, so it is capped.
    const double c = std::min(dot(given, h), 1.0);
    if (c < kEps) return false;
    fresnel(F, c, lobe, true);
    // The trailing -1 lets the reflection probability follow from F, and the true before the
    // conductor mode asks for zero Fresnel on fixed-index refraction.
    return sampleLobeCompensated(out, F, given, h, u, lobe, radiance, true, conductorMode, -1);
}

// Compensates both lobes and returns a status: 0 if both are present, bit 1 for a missing
// reflection, bit 2 for a missing refraction, 4 if neither could be built because the mirrored
// direction fell below the surface, and 5 if the normal faces away from given. Both lobes missing
// above the surface gives 3.
uint32_t BsdfMSA::sampleEvents(LobeSample& refl, LobeSample& trans, const Spectral8& F,
                               const double3& given, const double3& h, const MsaLobe& lobe,
                               bool radiance) const {
    if (dot(given, h) < kEps) {
        // sampleBothLobes is not reached on this path, so the pdfs are cleared here to keep stale
        // values from being read.
        refl.pdfForward = trans.pdfForward = 0;
        return 5;
    }
    const bool ok = sampleBothLobes(refl, trans, F, given, h, lobe, radiance);
    uint32_t status = ok ? 0 : 4;
    auto compensate = [&](LobeSample& s) {
        const float2 u = compensateDielectric(s.weightForward, s.weightReverse, directionOf(s),
                                              given, lobe.roughness, etaFromAt(lobe), etaToAt(lobe),
                                              fixedIor, 1.0f, radiance, multiScattering);
        s.pdfForward *= u.x;
        s.pdfReverse *= u.y;
    };
    if (refl.pdfForward < kEps) {
        if (ok) status |= 1;
    } else {
        compensate(refl);
    }
    // A status of 4 already says that both are missing and is returned without the extra bit.
    // Otherwise bit 2 is added, and the reflection, if present, has been compensated by now.
    if (trans.pdfForward < kEps) return status == 4 ? status : status | 2;
    compensate(trans);
    return status;
}

// Takes its randomness from eight prepared pairs instead of a sampler, so the same randoms
// reproduce the same normal.
double BsdfMSA::sampleHalfVector(double3& h, uint32_t& tries, const double3& given,
                                 const MsaLobe& lobe, const LobeRandoms& randoms) const {
    double2 pairs[8];
    for (int i = 0; i < 8; ++i) pairs[i] = {randoms.pairs[i].x, randoms.pairs[i].y};
    // The namespace has to be spelled out: inside the class the plain name finds this member,
    // which hides the free function.
    return hl::korvel::sampleHalfVector(h, tries, given, lobe.roughness, pairs);
}

// Draws nothing itself: the pairs and u come from the caller, so a path can be replayed exactly.
// The direction w is in the shading frame, and a false return can leave F unwritten.
bool BsdfMSA::sampleWithRandoms(LobeSample& out, Spectral8& F, const MsaLobe& lobe,
                                const double3& w, const LobeRandoms& randoms, double u,
                                bool radiance, uint8_t conductorMode) const {
    const double3 given = rotated(w, lobe.rotation);
    double3 h;
    uint32_t tries = 0;
    const double c = sampleHalfVector(h, tries, given, lobe, randoms);
    if (c < kEps) return false;
    return sampleLobeForNormal(out, F, given, h, u, lobe, radiance, conductorMode);
}

// The first pair is supplied by the caller, and further numbers come from the sampler as the half
// vector needs them.
bool BsdfMSA::sampleBidirectional(LobeSample& out, Spectral8& F, RandomManager& sampler,
                                  const MsaLobe& lobe, const double3& w, const double2& first,
                                  bool radiance, uint8_t conductorMode) const {
    const double3 given = rotated(w, lobe.rotation);
    double3 h;
    uint32_t tries = 0;
    const double c = sampleHalfVectorFromSampler(h, tries, given, lobe.roughness, first, sampler);
    if (c < kEps) return false;
    // Drawn after the half vector and not at all if that failed, so the count of numbers used
    // varies from call to call. Moving the draw would shift the sequence for the rest of the path.
    const double u = sampler.sample1D();
    return sampleLobeForNormal(out, F, given, h, u, lobe, radiance, conductorMode);
}

}  // namespace hl::korvel
