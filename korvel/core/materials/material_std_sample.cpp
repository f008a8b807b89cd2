#include <algorithm>
#include <cmath>

#include "korvel/core/materials/fresnel.h"
#include "korvel/core/materials/half_vector_sampling.h"
#include "korvel/core/materials/material_std.h"
#include "korvel/core/materials/sheet_scatter_scale.h"
#include "korvel/core/runtime/random_manager.h"
#include "korvel/core/util/vector_ops.h"

namespace hl::korvel {

namespace {

constexpr float kEps = 1e-6f;
constexpr float kInvPi = 0.31830987f;

// Appends one path's contribution; densities below 1e-6 carry nothing.
void addContribution(MaterialEvaluate& list, float pdf, const Spectral8& weight, float smoothness,
                     ShadingPoint& sp) {
    if (double(pdf) < 1e-6) return;
    Contribution* c = list.append();
    if (!c) return;
    c->pdf = pdf;
    c->weight = weight;
    c->shadingPoint = &sp;
    c->smoothness = smoothness;
}

float roughSmoothness(const MsaLobe& lobe) {
    return 1 - 0.99f * std::max(lobe.roughness.x, lobe.roughness.y);
}

float3 neg(const float3& v) { return {-v.x, -v.y, -v.z}; }

// The faces' Fresnel term of a sheet for light at cosine c against its normal.
void sheetFaceFresnel(Spectral8& out, float c, const BsdfMSA& coat, const MsaLobe& lobe,
                      const WavelengthSet* set) {
    const Spectral8 inner = coat.fixedIor > 0 ? Spectral8::splat(coat.fixedIor) : lobe.ior;
    fresnel8(out, c, *lobe.etaFrom, inner, nullptr, nullptr, set, lobe.filmThickness, lobe.filmIor,
             coat.microfacet.conductor);
}

// A sheet's scatter sends on all that crossed its faces, whatever the light's incidence and the
// phase function, leaving through the faces (1 - r) and scattering again what they reflect back
// inside: the weight the phase density takes toward the light direction l (face term F there)
// is (1 - r(l)) |cos l| s(wo) s(l) (`sheetScatterScale`). The phase function alone gave every
// incidence a normal one's light and lost what the faces turned back.
Spectral8 sheetScatterSpread(const StdLayerPayload& p, const BsdfMSA& coat, const Spectral8& F,
                             float lightCosine, float viewCosine) {
    const float eta = coatEta(p, coat);
    const float k = SchlickPhase::remapAnisotropy(p.medium.anisotropy);
    const float c = std::fabs(lightCosine);
    const float scale =
        c * sheetScatterScale(c, k, eta) * sheetScatterScale(std::fabs(viewCosine), k, eta);
    Spectral8 out;
    for (int i = 0; i < 8; ++i)
        out.set(i, p.coatSkipped ? scale : (1 - F[i]) * scale);
    return out;
}

// The spread toward a sampled light direction l.
Spectral8 sheetScatterSpreadToward(const StdLayerPayload& p, const BsdfMSA& coat, const float3& l,
                                   const ShadingPoint& sp) {
    Spectral8 F = Spectral8::splat(0);
    if (!p.coatSkipped) sheetFaceFresnel(F, std::fabs(l.z), coat, p.coatLobe, sp.wavelengths);
    return sheetScatterSpread(p, coat, F, l.z, sp.woLocal.z);
}

// The density the way up from the base scatters toward `dir` with: the phase function kept
// above the horizon.
float upwardPdf(const float3& axis, const float3& dir, float g) {
    return float(SchlickPhase::upwardPdf({axis.x, axis.y, axis.z}, {dir.x, dir.y, dir.z}, g));
}

// Scattered light leaves a layer's coat from inside: it refracts (sin o = eta sin i), loses the
// exit reflectance and is turned back past the critical angle. What the coat turns back is
// scattered again inside and leaves with the same spread, so the escaping share carries it:
// each exit is divided by the escaping fraction of its spread. Leaving along the phase
// direction unbent spread the light as the phase function does inside: too little near the
// normal, far too much at grazing.

// Unpolarised reflectance of a smooth face seen from inside, at cosine c, relative index eta.
float innerReflectance(float c, float eta) {
    const float s2 = eta * eta * (1 - c * c);
    if (s2 >= 1) return 1;
    const float t = std::sqrt(1 - s2);
    const float rs = (eta * c - t) / (eta * c + t), rp = (c - eta * t) / (c + eta * t);
    return 0.5f * (rs * rs + rp * rp);
}

// The escaping fraction of a spread about an axis of height az: kind 0 the phase function's
// upper half (the way back out), kind 1 the upward phase the way up from the base draws.
class CoatEscape {
public:
    static const CoatEscape& get() {
        static const CoatEscape table;
        return table;
    }

    float at(int kind, float az, float g, float eta) const {
        float fa, fg, fe;
        const int ia = cell(az, -1, 1, kAz, fa), ig = cell(g, -kG0, kG0, kG, fg),
                  ie = cell(eta, kEta0, kEta1, kEta, fe);
        float r = 0;
        for (int a = 0; a < 2; ++a)
            for (int b = 0; b < 2; ++b)
                for (int c = 0; c < 2; ++c)
                    r += (a ? fa : 1 - fa) * (b ? fg : 1 - fg) * (c ? fe : 1 - fe) *
                         v[kind][ie + c][ig + b][ia + a];
        return r;
    }

private:
    static constexpr int kAz = 33, kG = 21, kEta = 21;
    static constexpr float kG0 = 0.95f, kEta0 = 0.5f, kEta1 = 2.5f;
    float v[2][kEta][kG][kAz];

    static float node(int i, float lo, float hi, int n) { return lo + (hi - lo) * i / (n - 1); }
    static int cell(float x, float lo, float hi, int n, float& f) {
        const float t = std::clamp((x - lo) / (hi - lo), 0.0f, 1.0f) * (n - 1);
        const int i = std::min(int(t), n - 2);
        f = t - i;
        return i;
    }

    CoatEscape() {
        constexpr int kMu = 96, kPhi = 24, kStrata = 40;
        for (int ie = 0; ie < kEta; ++ie)
            for (int ig = 0; ig < kG; ++ig)
                for (int ia = 0; ia < kAz; ++ia) {
                    const float eta = node(ie, kEta0, kEta1, kEta), g = node(ig, -kG0, kG0, kG);
                    const float az = node(ia, -1, 1, kAz);
                    const float3 axis{std::sqrt(std::max(0.0f, 1 - az * az)), 0, az};
                    double sum = 0, kept = 0;
                    for (int i = 0; i < kMu; ++i) {
                        const float mu = (i + 0.5f) / kMu, s = std::sqrt(1 - mu * mu);
                        const float t = 1 - innerReflectance(mu, eta);
                        for (int j = 0; j < kPhi; ++j) {
                            const float phi = 3.1415927f * (j + 0.5f) / kPhi;
                            const float3 e{s * std::cos(phi), s * std::sin(phi), mu};
                            const double p = SchlickPhase::pdf(axis, e, g);
                            sum += p;
                            kept += p * t;
                        }
                    }
                    v[0][ie][ig][ia] = sum > 0 ? float(kept / sum) : 1.0f;
                    // The upward phase is renormalised per azimuth: averaged over its own
                    // stratified draws.
                    const float uz = std::max(az, 1e-3f);
                    const double3 upAxis{std::sqrt(1 - uz * uz), 0, uz};
                    double up = 0;
                    int count = 0;
                    for (int i = 0; az >= 0 && i < kStrata; ++i)
                        for (int j = 0; j < kStrata; ++j) {
                            double pdf;
                            double3 w;
                            if (SchlickPhase::sampleUpward(pdf, w, upAxis, g,
                                                           {(i + 0.5) / kStrata,
                                                            (j + 0.5) / kStrata}) <= 0)
                                continue;
                            up += 1 - innerReflectance(float(w.z), eta);
                            ++count;
                        }
                    v[1][ie][ig][ia] = count > 0 ? float(up / count) : 1.0f;
                }
    }
};

// The way out of the coat for the inside direction d (z > 0): `out` and the density's factor
// per outside solid angle; false when the coat turns it back. `escape` is its spread's
// escaping fraction.
bool leaveCoat(float3& out, float& jacobian, float& transmit, const float3& d, float eta,
               float escape) {
    const float s2 = eta * eta * (1 - d.z * d.z);
    if (s2 >= 1 || escape < kEps) return false;
    out = {eta * d.x, eta * d.y, std::sqrt(1 - s2)};
    if (out.z < kEps) return false;
    jacobian = out.z / (eta * eta * d.z);
    transmit = (1 - innerReflectance(d.z, eta)) / escape;
    return true;
}

// The inside direction that leaves the coat along the outside direction w (z > 0), with the
// same factors as `leaveCoat`; false when no inside direction reaches w.
bool reachCoat(float3& d, float& jacobian, float& transmit, const float3& w, float eta,
               float escape) {
    const float s2 = (1 - w.z * w.z) / (eta * eta);
    if (s2 >= 1 || escape < kEps) return false;
    d = {w.x / eta, w.y / eta, std::sqrt(1 - s2)};
    if (d.z < kEps) return false;
    jacobian = w.z / (eta * eta * d.z);
    transmit = (1 - innerReflectance(d.z, eta)) / escape;
    return true;
}

// What the walk leaves on for this point: a skipped coat takes an inheriting medium with it.
struct MediumUse {
    bool absorbs;
    bool scatters;
};

}  // namespace

float coatEta(const StdLayerPayload& p, const BsdfMSA& coat) {
    if (p.coatSkipped) return 1;
    const MsaLobe& lobe = p.coatLobe;
    float outside = 0, inside = 0;
    for (int i = 0; i < 8; ++i) {
        outside += (*lobe.etaFrom)[i];
        inside += coat.fixedIor > 0 ? coat.fixedIor : lobe.ior[i];
    }
    return outside > 0 ? inside / outside : 1.0f;
}

bool sampleCosinePair(ScatterSample& out, const float2& u, const Spectral8& weight) {
    const float cosT = std::sqrt(std::max(0.0f, 1 - u.x));
    if (cosT < kEps) {
        out.pdf = 0;
        return false;
    }
    const float sinT = std::sqrt(u.x), phi = 6.2831855f * u.y;
    out.pdf = cosT * kInvPi;
    out.weight = weight;
    out.direction = {sinT * std::cos(phi), sinT * std::sin(phi), cosT};
    out.enteredEta = nullptr;
    out.smoothness = 0;
    out.wavelengthIndex = 255;
    return true;
}

void MaterialStd::sample(ScatterSample& out, RandomManager& rng, ShadingPoint& sp) const {
    out.pdf = 0;
    if (!sp.wavelengths) return;
    if (hasCoat()) {
        if (base == Base::kSubsurface) {
            sampleSubsurface(out, rng, sp);
        } else if (dielectricBase && !(sp.flags & ShadingPoint::kNoEtaTo)) {
            sampleFromInside(out, rng, sp);
        } else if (hasSubstrate) {
            sampleLayered(out, rng, sp);
        } else {
            sampleSheet(out, rng, sp);
        }
        return;
    }
    float2 u;
    switch (base) {
        case Base::kMicrofacet: {
            Spectral8 scratch;
            baseBsdf.sampleAtHit(out, scratch, rng, *sp.payloadAs<MsaLobe>(), sp.woLocal);
            break;
        }
        case Base::kOrenNayar:
            rng.sample2Df(u);
            if (!orenNayarSample(out, u.x, u.y, sp.woLocal, *sp.payloadAs<OrenNayarLobe>()))
                out.pdf = 0;
            break;
        case Base::kSubsurface:
            rng.sample2Df(u);
            diffuseTransmissionSample(out, *sp.payloadAs<RwLobe>(), u.x, u.y);
            break;
    }
    out.shadingPoint = &sp;
}

bool MaterialStd::sampleCoat(ScatterSample& out, RandomManager& rng, Spectral8& mediumWeight,
                             float& mediumProbability, float& smoothness, ShadingPoint& sp) const {
    out.pdf = 0;
    smoothness = -1;
    if (!sp.wavelengths) return false;
    auto* p = sp.payloadAs<StdLayerPayload>();
    const LayerMedium& m = p->medium;
    const bool absorbs = hasMedium && !(p->coatSkipped && mediumOpacity == kInherit);

    const float u = rng.sample1Df();
    surfaceBsdf.sampleLobeCompensatedFloat(out, p->coatFresnel, p->coatWo, p->coatNormal, u,
                                           p->coatLobe, p->coatProbability);
    if (out.pdf < kEps) return false;
    if (!out.enteredEta) {
        // Reflected at the coat: the sample is final.
        out.shadingPoint = &sp;
        out.smoothness = roughSmoothness(p->coatLobe);
        return false;
    }

    mediumProbability = 1;
    if (!absorbs) {
        mediumWeight = Spectral8::splat(1);
        return true;
    }
    const float P = m.passProbability;
    if (m.scatterChoice < P) {
        mediumWeight = straightTransmittance(*p);
        mediumProbability = P;
        return true;
    }
    smoothness = phaseSmoothness(m.anisotropy);
    mediumProbability = 1 - P;
    const float t = m.downFraction;
    if (t <= (m.scatterChoice - P) / (1 - P)) {
        // On toward the base.
        mediumProbability = (1 - t) * (1 - P);
        mediumWeight = m.singleScatter;
        if (m.upDirection.z >= kEps) {
            out.direction = neg(m.upDirection);
            return true;
        }
        out.pdf = 0;
        return false;
    }
    // Back out after one scattering event.
    p->slab.pair(mediumWeight, m.scatterColor, std::fabs(m.downDirection.z), p->mediumAxis.z);
    if (-m.downDirection.z < kEps) {
        out.pdf = 0;
        return false;
    }
    out.enteredEta = nullptr;
    out.pdf = (1 - P) * m.downPdf * (1 - p->coatProbability);
    out.weight *= mediumWeight;
    out.direction = neg(m.downDirection);
    if (!hasSubstrate) out.weight *= sheetScatterSpreadToward(*p, surfaceBsdf, out.direction, sp);
    if (hasSubstrate && base != Base::kSubsurface && !p->coatSkipped) {
        const float eta = coatEta(*p, surfaceBsdf);
        float jacobian, transmit;
        const float3 d = out.direction;
        if (!leaveCoat(out.direction, jacobian, transmit, d, eta,
                       CoatEscape::get().at(0, -p->mediumAxis.z, m.anisotropy, eta))) {
            out.pdf = 0;
            return false;
        }
        out.pdf *= jacobian;
        out.weight *= transmit;
    }
    out.smoothness = smoothness;
    out.wavelengthIndex = 255;
    out.shadingPoint = &sp;
    return false;
}

void MaterialStd::sampleLayered(ScatterSample& out, RandomManager& rng, ShadingPoint& sp) const {
    Spectral8 mediumWeight;
    float mediumProbability = 1, smoothness = -1;
    if (!sampleCoat(out, rng, mediumWeight, mediumProbability, smoothness, sp)) return;
    auto* p = sp.payloadAs<StdLayerPayload>();
    const LayerMedium& m = p->medium;
    const bool off = p->coatSkipped && mediumOpacity == kInherit;
    const bool absorbs = hasMedium && !off, scatters = hasScattering && !off;

    const bool straight = m.scatterChoice < m.passProbability;
    float reflects = 1;
    if (dielectricBase) {
        reflects = baseReflectProbability(branchFresnel(*p, !straight));
        if (rng.sample1Df() >= reflects) {
            out.pdf = (1 - p->coatProbability) * mediumProbability;
            out.weight *= mediumWeight;
            out.smoothness = combineOptionalFactors(smoothness, out.smoothness);
            out.shadingPoint = &sp;
            if (!enterBase(out, rng, sp, reflects)) out.pdf = 0;
            return;
        }
    }
    const ScatterSample& B = branchSample(*p, !straight);
    smoothness = combineOptionalFactors(smoothness, B.smoothness);
    float3 d = B.direction;
    float q = B.pdf;
    if (scatters) {
        MediumStep step;
        if (!stepThroughMedium(step, rng, m, d, &p->slab)) {
            out.pdf = 0;
            return;
        }
        if (step.scattered) {
            smoothness = combineOptionalFactors(smoothness, phaseSmoothness(m.anisotropy));
            q = step.probability;
        }
        mediumWeight *= step.weight;
        if (step.scattered && !p->coatSkipped) {
            const float eta = coatEta(*p, surfaceBsdf);
            float jacobian, transmit;
            if (!leaveCoat(d, jacobian, transmit, step.direction, eta,
                           CoatEscape::get().at(1, d.z, m.anisotropy, eta))) {
                out.pdf = 0;
                return;
            }
            q *= jacobian;
            mediumWeight *= transmit;
        } else {
            d = step.direction;
        }
        if (d.z < kEps) {
            out.pdf = 0;
            return;
        }
    } else if (absorbs) {
        const float length = std::min(m.thickness / d.z, m.maxLength);
        if (std::fabs(length) >= 1e-12f) {
            Spectral8 t;
            mediumWeight *= transmittance8(t, m.absorption, length);
        }
    }
    // The exit through the coat adds a unit weight along the same direction.
    out.pdf = (1 - p->coatProbability) * mediumProbability * q * reflects;
    out.enteredEta = nullptr;
    out.weight = B.weight * out.weight * mediumWeight * (1 / reflects);
    out.direction = d;
    out.smoothness = smoothness;
    out.wavelengthIndex = 255;
    out.shadingPoint = &sp;
}

void MaterialStd::sampleSheet(ScatterSample& out, RandomManager& rng, ShadingPoint& sp) const {
    Spectral8 mediumWeight;
    float mediumProbability = 1, smoothness = -1;
    if (!sampleCoat(out, rng, mediumWeight, mediumProbability, smoothness, sp)) return;
    const auto* p = sp.payloadAs<StdLayerPayload>();
    const LayerMedium& m = p->medium;
    out.weight *= mediumWeight;
    if (m.passProbability > m.scatterChoice) {
        out.smoothness = -1;  // straight through the sheet
    } else {
        // Scattered on through the sheet: the direction is the phase sample's, so its density
        // is the phase density of the scattered share (1 - P) p(c), not the branch's
        // probability (1 - t)(1 - P).
        out.pdf *= (1 - m.passProbability) * m.upPdf;
        out.weight *= sheetScatterSpreadToward(*p, surfaceBsdf, out.direction, sp);
        out.smoothness = smoothness;
    }
    out.enteredEta = sp.etaFrom;  // behind a sheet is the incident medium
    out.wavelengthIndex = 255;
    out.shadingPoint = &sp;
}

void MaterialStd::sampleSubsurface(ScatterSample& out, RandomManager& rng, ShadingPoint& sp) const {
    auto* p = sp.payloadAs<StdLayerPayload>();
    const RwLobe& lobe = *p->subsurfaceLobe();
    ScatterSample s;
    float2 u;
    if (sp.flags & ShadingPoint::kNoEtaTo) {
        Spectral8 mediumWeight;
        float mediumProbability = 1, smoothness = -1;
        if (!sampleCoat(out, rng, mediumWeight, mediumProbability, smoothness, sp)) return;
        rng.sample2Df(u);
        diffuseTransmissionSample(s, lobe, u.x, u.y);
        if (s.pdf < kEps) {
            out.pdf = 0;
        } else {
            out.pdf = (1 - p->coatProbability) * s.pdf;
            out.weight = out.weight * s.weight * mediumWeight;
            out.enteredEta = s.enteredEta;
        }
    } else {
        rng.sample2Df(u);
        diffuseTransmissionSample(s, lobe, u.x, u.y);
        out.pdf = s.pdf;
        out.weight = s.weight;
        out.enteredEta = sp.etaTo;
    }
    out.direction = s.direction;
    out.wavelengthIndex = s.wavelengthIndex;
    out.smoothness = 0;
    out.shadingPoint = &sp;
}

void MaterialStd::evaluate(MaterialEvaluate& list, ShadingPoint& sp, const float3& w,
                           const float3& faceNormal) const {
    if (std::fabs(sp.woLocal.z) < kEps || !sp.wavelengths) return;
    float3 wi;
    if (!localDirection(wi, w, faceNormal, sp)) return;
    const float c = wi.z;

    Contribution e;
    if (hasCoat()) {
        if (base == Base::kSubsurface) {
            const bool noEtaTo = (sp.flags & ShadingPoint::kNoEtaTo) != 0;
            if (c >= kEps && noEtaTo) {
                evaluateCoatFront(list, sp, wi);
            } else if (c <= -kEps && !noEtaTo) {
                diffuseTransmissionEvaluate(e, wi);
                addContribution(list, e.pdf, e.weight, 0, sp);
            }
        } else if (!hasSubstrate) {
            if (c >= kEps) {
                evaluateCoatFront(list, sp, wi);
            } else {
                evaluateSheetBack(list, sp, wi);
            }
        } else if (!(dielectricBase && !(sp.flags & ShadingPoint::kNoEtaTo))) {
            if (c >= kEps) evaluateLayered(list, sp, wi);
        } else if (c <= -kEps && (sp.flags & (ShadingPoint::kPointLightSample |
                                              ShadingPoint::kDistantLightSample))) {
            // From inside a coated dielectric only point and distant lights are connected:
            // sampling brings every other light a path can meet.
            evaluateFromInside(list, sp, wi);
        }
        return;
    }
    switch (base) {
        case Base::kMicrofacet: {
            const auto& lobe = *sp.payloadAs<MsaLobe>();
            baseBsdf.connectFloat(e, wi, sp.woLocal, lobe, -1);
            addContribution(list, e.pdf, e.weight, 1 - std::max(lobe.roughness.x, lobe.roughness.y),
                            sp);
            break;
        }
        case Base::kOrenNayar:
            orenNayarEvaluate(e, wi, sp.woLocal, *sp.payloadAs<OrenNayarLobe>());
            addContribution(list, e.pdf, e.weight, 0, sp);
            break;
        case Base::kSubsurface:
            diffuseTransmissionEvaluate(e, wi);
            addContribution(list, e.pdf, e.weight, 0, sp);
            break;
    }
}

void MaterialStd::coatReflection(MaterialEvaluate& list, ShadingPoint& sp, const float3& wi) const {
    const auto* p = sp.payloadAs<StdLayerPayload>();
    const float s = roughSmoothness(p->coatLobe);
    if (std::fabs(s) > 0.995f || p->coatSkipped) return;
    Contribution e;
    surfaceBsdf.connectFloat(e, wi, sp.woLocal, p->coatLobe, p->coatProbability);
    // A sheet's far face adds its reflections to the near one's (the walk's gain).
    if (!hasSubstrate) e.weight *= p->walk().baseFresnel;
    addContribution(list, e.pdf, e.weight, s, sp);
}

void MaterialStd::evaluateCoatFront(MaterialEvaluate& list, ShadingPoint& sp,
                                    const float3& wi) const {
    if (wi.z < kEps) return;
    const auto* p = sp.payloadAs<StdLayerPayload>();
    const LayerMedium& m = p->medium;
    const bool scatters = hasScattering && !(p->coatSkipped && mediumOpacity == kInherit);
    coatReflection(list, sp, wi);

    const float mc = 1 - p->coatProbability;
    if (mc < kEps || !scatters || 1 - m.passProbability <= kEps) return;
    const float ws = mediumOpacity != kInherit ? 1.0f : p->surfaceOpacityValue;
    const float3 in = neg(wi);
    Spectral8 single;
    p->slab.pair(single, m.scatterColor, std::fabs(in.z), sp.woLocal.z);
    const float pdf =
        SchlickPhase::pdf(in, sp.woLocal, m.anisotropy) * (1 - m.passProbability) * ws * mc;
    Spectral8 weight = single * (Spectral8::splat(1) - p->coatFresnel) * (1 / mc);
    if (!hasSubstrate) weight *= sheetScatterSpreadToward(*p, surfaceBsdf, wi, sp);
    addContribution(list, pdf, weight, phaseSmoothness(m.anisotropy), sp);
}

void MaterialStd::evaluateSheetBack(MaterialEvaluate& list, ShadingPoint& sp,
                                    const float3& wi) const {
    const auto* p = sp.payloadAs<StdLayerPayload>();
    const LayerMedium& m = p->medium;
    const bool scatters = hasScattering && !(p->coatSkipped && mediumOpacity == kInherit);
    if (!scatters) return;
    const MsaLobe& coat = p->coatLobe;
    const float3 in = neg(wi);
    const float l = SchlickPhase::pdf(in, p->coatWo, m.anisotropy);
    const Spectral8& single = p->slab.singleFor(p->coatWo.z, in.z);
    const float mc = 1 - p->coatProbability;
    if (mc < 1e-24f) return;

    // The light enters through the sheet's back face. The density is the one the sampled way
    // reaches wi with: a choice of the light's entry in it gave the balance with the light's own
    // samples a density the sampling never has, and light under a sampled dome gained by it.
    Spectral8 F2 = Spectral8::splat(0);
    if (!p->coatSkipped) sheetFaceFresnel(F2, -wi.z, surfaceBsdf, coat, sp.wavelengths);
    const float ws = mediumOpacity != kInherit ? 1.0f : p->surfaceOpacityValue;
    addContribution(list, (1 - m.passProbability) * ws * l * mc,
                    sheetScatterSpread(*p, surfaceBsdf, F2, wi.z, p->coatWo.z) *
                        (Spectral8::splat(1) - p->coatFresnel) * (1 / mc) * single,
                    phaseSmoothness(m.anisotropy), sp);
}

float MaterialStd::connectBase(Contribution& out, const float3& wi, const float3& d,
                               const ShadingPoint& sp) const {
    const auto* p = sp.payloadAs<StdLayerPayload>();
    if (base == Base::kOrenNayar) {
        orenNayarEvaluate(out, wi, d, *static_cast<const OrenNayarLobe*>(p->baseLobe()));
        return 0;
    }
    const auto& lobe = *static_cast<const MsaLobe*>(p->baseLobe());
    baseBsdf.connectFloat(out, wi, rotateAboutNormal(d, -lobe.rotation), lobe, -1);
    return out.pdf < kEps ? 0.0f : 1 - std::max(lobe.roughness.x, lobe.roughness.y);
}

void MaterialStd::evaluateLayered(MaterialEvaluate& list, ShadingPoint& sp,
                                  const float3& wi) const {
    auto* p = sp.payloadAs<StdLayerPayload>();
    const LayerMedium& m = p->medium;
    const StdBaseWalk& w = p->walk();
    const float3& wo = sp.woLocal;
    const bool off = p->coatSkipped && mediumOpacity == kInherit;
    const bool absorbs = hasMedium && !off, scatters = hasScattering && !off;
    coatReflection(list, sp, wi);

    const float mc = 1 - p->coatProbability;
    if (mc < kEps) return;
    // Every path below reads both branches of the base.
    branchSample(*p, false);
    branchSample(*p, true);
    const Spectral8 K = (Spectral8::splat(1) - p->coatFresnel) * (1 / mc);
    Spectral8 To = Spectral8::splat(1), Ti = Spectral8::splat(1);
    if (absorbs) {
        const float lo = m.thickness / wo.z, li = m.thickness / wi.z;
        if (lo <= m.maxLength && m.passProbability > 0) {
            To = straightTransmittance(*p);  // the walk's crossing along wo, uncapped
        } else if (std::fabs(lo) >= 1e-12f) {
            transmittance8(To, m.absorption, lo);
        }
        if (std::fabs(li) >= 1e-12f) transmittance8(Ti, m.absorption, li);
    }
    const float P = m.passProbability, P1 = m.passProbabilityFirst, P2 = m.passProbabilitySecond;
    const float ws = mediumOpacity != kInherit ? 1.0f : p->surfaceOpacityValue;
    const float v = phaseSmoothness(m.anisotropy);
    const float g = m.anisotropy;
    Contribution e;
    Spectral8 single;
    // A dielectric base reflects only the share the sampling gives its reflection.
    auto addOffBase = [&](float pdf, const Spectral8& weight, float smoothness, bool scattered) {
        const float r = !dielectricBase
                            ? 1.0f
                            : baseReflectProbability(scattered ? w.scatterFresnel : w.baseFresnel);
        if (r > 0) addContribution(list, pdf * r, weight * (1 / r), smoothness, sp);
    };
    // A scattered path reaches wi from the inside direction l, out through the coat.
    const float eta = coatEta(*p, surfaceBsdf);
    const CoatEscape& escape = CoatEscape::get();
    auto reach = [&](float3& l, float& jacobian, float& transmit, int kind, float az) {
        if (p->coatSkipped) {
            l = wi;
            jacobian = transmit = 1;
            return true;
        }
        return reachCoat(l, jacobian, transmit, wi, eta, escape.at(kind, az, g, eta));
    };
    float3 l;
    float jacobian, transmit;
    if (scatters) {
        const float3& axis = p->mediumAxis;
        if (1 - P > kEps && reach(l, jacobian, transmit, 0, -axis.z)) {
            const float3 in = neg(l);
            // Single scattering in the medium straight back to the viewer.
            p->slab.pair(single, m.scatterColor, std::fabs(in.z), axis.z);
            addContribution(list, SchlickPhase::pdf(in, axis, g) * (1 - P) * ws * mc * jacobian,
                            single * K * transmit, v, sp);
        }
        if (1 - P > kEps) {
            const float t = m.downFraction;
            // Scattered down to the base, which the light reaches straight.
            if (P2 > kEps) {
                float3 d = m.upDirection;
                if (base == Base::kMicrofacet)
                    d = rotateAboutNormal(d, static_cast<const MsaLobe*>(p->baseLobe())->rotation);
                const float s = connectBase(e, wi, d, sp);
                if (e.pdf >= kEps) {
                    addOffBase((1 - t) * ws * mc * (1 - P) * P2 * e.pdf,
                               K * m.singleScatter * e.weight * Ti, std::min(s, v), true);
                }
            }
            // Scattered down, off the base, and scattered again toward the light.
            const ScatterSample& S = w.scatterSample;
            if (1 - P2 > kEps && reach(l, jacobian, transmit, 1, S.direction.z)) {
                addOffBase((1 - t) * ws * mc * (1 - P) * (1 - P2) * upwardPdf(S.direction, l, g) *
                               jacobian,
                           K * m.singleScatter * S.weight * p->slab.singleFor(S.direction.z, l.z) *
                               transmit,
                           std::min(S.smoothness, v), true);
            }
        }
        // Straight to the base, then scattered toward the light on the way back.
        const ScatterSample& S = w.baseSample;
        if (P > kEps && reach(l, jacobian, transmit, 1, S.direction.z)) {
            addOffBase(upwardPdf(S.direction, l, g) * P * (1 - P1) * ws * mc * jacobian,
                       To * K * S.weight * p->slab.singleFor(S.direction.z, l.z) * transmit,
                       std::min(S.smoothness, v), false);
        }
    }
    // Straight to the base and straight back to the light.
    const float s = connectBase(e, wi, w.baseWo, sp);
    if (e.pdf >= kEps && P > kEps) {
        const float Q = scatters ? P1 : 1.0f;
        addOffBase(P * mc * Q * e.pdf, absorbs ? e.weight * K * Ti * To : e.weight * K, s, false);
    }
}

void MaterialStd::markInsideConnections(ShadingPoint& sp) const {
    const auto* p = sp.payloadAs<StdLayerPayload>();
    // A skipped or smooth coat turns the path as glass does: no light is connected through it,
    // and what the path meets beyond keeps its whole weight.
    if (!p->coatSkipped && std::fabs(roughSmoothness(p->coatLobe)) <= 0.995f)
        sp.flags |= ShadingPoint::kConnectsFromInside;
}

void MaterialStd::evaluateFromInside(MaterialEvaluate& list, ShadingPoint& sp,
                                     const float3& wi) const {
    auto* p = sp.payloadAs<StdLayerPayload>();
    RandomManager* rng = p->insideRandom;
    if (!rng || !(sp.flags & ShadingPoint::kConnectsFromInside)) return;
    const LayerMedium& m = p->medium;
    const bool absorbs = hasMedium, scatters = hasScattering;

    // The way from the viewer to the coat, drawn as sampling draws it; the coat is connected.
    ScatterSample b;
    Spectral8 F;
    baseBsdf.sampleAtHit(b, F, *rng, *static_cast<const MsaLobe*>(p->baseLobe()), sp.woLocal);
    if (b.pdf < kEps || !b.enteredEta) return;
    const float3 d = b.direction;
    float length = 0;
    const float P = absorbs ? mediumPassProbability(length, m, neg(d), scatters) : 1.0f;
    auto throughCoat = [&](const float3& from, float share, const Spectral8& weight,
                           float smoothness) {
        Contribution e;
        surfaceBsdf.connectFloat(e, wi, neg(from), p->coatLobe, -1);
        if (e.pdf < kEps) return;
        addContribution(list, e.pdf * share, b.weight * weight * e.weight,
                        combineOptionalFactors(smoothness, roughSmoothness(p->coatLobe)), sp);
    };
    // Straight across the medium.
    if (P > kEps) {
        Spectral8 t = Spectral8::splat(1);
        if (absorbs && std::fabs(length) >= 1e-12f) transmittance8(t, m.absorption, length);
        throughCoat(d, P, t, b.smoothness);
    }
    // Scattered once on the way, by a direction the phase function draws.
    if (scatters && 1 - P > kEps) {
        float2 pair;
        rng->sample2Df(pair);
        float3 s;
        SchlickPhase::sample(s, d, m.anisotropy, pair);
        if (s.z > -kEps) return;
        Spectral8 single;
        slabSingleScatter8(single, m.absorption, m.scatterColor, -d.z, std::fabs(s.z));
        throughCoat(s, 1 - P, single,
                    combineOptionalFactors(b.smoothness, phaseSmoothness(m.anisotropy)));
    }
}

}  // namespace hl::korvel
