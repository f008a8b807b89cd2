// The legacy layered material's light connections: the operations that bring a light direction
// into the stack and combine it with the viewing path the walk cached, the subsurface stack's
// two connections and the opaque base's six.
#include <algorithm>
#include <cmath>

#include "korvel/core/materials/fresnel.h"
#include "korvel/core/materials/layer_connect_math.h"
#include "korvel/core/materials/material_layer.h"
#include "korvel/core/util/vector_ops.h"

namespace hl::korvel {

using namespace layer_connect;

// Adds one connection with its two densities and weights to the list. The call adds nothing when
// either density is below kEps or when append has no slot to give, so callers need not test for
// either.
void MaterialLayer::appendConnection(BidirEvaluate& list, ShadingPoint& sp, double pdfForward,
                                     double pdfReverse, const Spectral8& weightForward,
                                     const Spectral8& weightReverse, float smoothness) {
    // The negated comparisons also reject a NaN density, which a plain less-than test would let
    // through.
    if (!(pdfForward >= kEps) || !(pdfReverse >= kEps)) return;
    BidirContribution* c = list.append();
    if (!c) return;
    c->pdfForward = pdfForward;
    c->pdfReverse = pdfReverse;
    c->weightForward = weightForward;
    c->weightReverse = weightReverse;
    c->shadingPoint = &sp;
    c->smoothness = smoothness;
}

// Samples a half vector for the light in the lobe's rotated frame, weighs it with the Fresnel term
// and refracts through it. Rely on out and l only when the call returns true: F is filled before
// the refraction can fail, and out and l are filled before the last density test.
bool MaterialLayer::refractLightIn(LobeWeights& out, Spectral8& F, double3& l, const double3& wi,
                                   const MsaLobe& lobe, const BsdfMSA& member,
                                   const LobeRandoms& randoms, bool radiance) const {
    const double3 w = rotatedAbout(wi, lobe.rotation);
    double3 m;
    uint32_t tries = 0;
    const double c = member.sampleHalfVector(m, tries, w, lobe, randoms);
    if (c < kEps) return false;
    member.fresnel(F, c, lobe, true);
    LobeSample s;
    // The light runs against the viewing path, so the transport flag goes in inverted.
    if (!member.refractThroughCompensated(s, F, w, m, lobe, !radiance)) return false;
    l = -directionOf(s);
    out = s;
    return s.pdfForward >= kEps;
}

// Counterpart of refractLightIn for light arriving from the other side: wi is negated before
// sampling, and the Fresnel call takes etaTo first and etaFrom second. The lobe is not const
// because its two index pointers are exchanged for the length of the refraction, so nothing else
// may read that lobe meanwhile.
bool MaterialLayer::refractLightUp(LobeWeights& out, Spectral8& F, double3& l, const double3& wi,
                                   MsaLobe& lobe, const BsdfMSA& member, const LobeRandoms& randoms,
                                   bool radiance) const {
    const double3 w = rotatedAbout(-wi, lobe.rotation);
    double3 m;
    uint32_t tries = 0;
    const double c = member.sampleHalfVector(m, tries, w, lobe, randoms);
    if (c < kEps) return false;
    fresnel8(F, float(c), *lobe.etaTo, *lobe.etaFrom, nullptr, nullptr,
             lobe.shadingPoint->wavelengths, lobe.filmThickness, lobe.filmIor,
             member.microfacet.conductor);
    // Seen from inside the layer: the sides exchanged while the light crosses.
    LobeSample s;
    std::swap(lobe.etaFrom, lobe.etaTo);
    const bool ok = member.refractThroughCompensated(s, F, w, m, lobe, !radiance);
    // Exchanged back before the result is tested, so a failed refraction also leaves the lobe as
    // it came in.
    std::swap(lobe.etaFrom, lobe.etaTo);
    if (!ok) return false;
    l = -directionOf(s);
    out = s;
    return s.pdfForward >= kEps;
}

// Lets the light through without bending: both densities are 1 and both weights are one minus
// Fresnel at a sampled half vector. With F = 0.04 the weights are 0.96. If the half vector fails,
// out still holds densities and weights of 1, so the return value must be checked.
bool MaterialLayer::crossStraight(LobeWeights& out, const double3& wi, const MsaLobe& lobe,
                                  const BsdfMSA& member, const LobeRandoms& randoms, bool) const {
    // The light's crossing takes its Fresnel factor on either side, as the sampled exit does.
    out.pdfForward = out.pdfReverse = 1;
    out.weightForward = out.weightReverse = Spectral8::splat(1);
    double3 m;
    uint32_t tries = 0;
    const double c =
        member.sampleHalfVector(m, tries, rotatedAbout(wi, lobe.rotation), lobe, randoms);
    if (c < kEps) return false;
    Spectral8 F;
    const WavelengthSet* set = lobe.shadingPoint->wavelengths;
    const uint8_t mode = member.microfacet.conductor;
    // Extinction takes part only for a member that does not transmit. A transmitting member with a
    // positive fixedIor uses that index in place of the lobe's etaTo.
    if (!member.transmits()) {
        fresnel8(F, float(c), *lobe.etaFrom, *lobe.etaTo, nullptr, lobe.extinction, set,
                 lobe.filmThickness, lobe.filmIor, mode);
    } else if (member.fixedIor > 0) {
        fresnel8(F, float(c), *lobe.etaFrom, Spectral8::splat(member.fixedIor), nullptr, nullptr,
                 set, lobe.filmThickness, lobe.filmIor, mode);
    } else {
        fresnel8(F, float(c), *lobe.etaFrom, *lobe.etaTo, nullptr, nullptr, set, lobe.filmThickness,
                 lobe.filmIor, mode);
    }
    out.weightForward = out.weightReverse = Spectral8::splat(1) - F;
    return true;
}

// Evaluates the lobe's reflection between n and a direction the walk stored, taken from the
// scattered or the far events as fromScatter says. The half vector is rebuilt from the two
// directions, not sampled, and a lobe that is not rough has no such pair.
bool MaterialLayer::farReflectionPair(LobeWeights& out, const ShadingPoint& sp, const MsaLobe& lobe,
                                      const BsdfMSA& member, const double3& n, bool fromScatter,
                                      bool radiance, uint8_t conductorMode) const {
    if (!isRough(lobe)) return false;
    const auto& st = *sp.payloadAs<LayerShadingState>();
    const double3 G = fromScatter ? st.scatterEvents.given : st.farEvents.given;
    const double3 h = normalized({n.x + G.x, n.y + G.y, n.z + G.z});
    const double c = dot(h, G);
    if (c < kEps) return false;
    Spectral8 F = Spectral8::splat(0);
    // F stays zero in one case: the layer was skipped and kNoEtaTo is not set.
    if ((sp.flags & ShadingPoint::kNoEtaTo) || !st.layerSkipped) member.fresnel(F, c, lobe, true);
    return member.evalReflection(out, F, n, G, h, lobe, radiance, conductorMode) &&
           out.pdfForward >= kEps;
}

// Evaluates whichever base is active for the pair n, g, writes it to out and returns a smoothness.
// Zero comes back both for the diffuse base and for a failed microfacet pair, so callers must test
// out.pdfForward instead of the result.
float MaterialLayer::evalBasePair(LobeWeights& out, const double3& n, const double3& g,
                                  const BidirEvaluate& list, const ShadingPoint& sp) const {
    const auto& st = *sp.payloadAs<LayerShadingState>();
    if (activeBsdf == &baseBsdf) {
        const auto& base = *static_cast<const MsaLobe*>(st.baseLobe());
        // The base's rotation is undone on g here, so callers pass g with that rotation still
        // applied.
        baseBsdf.connect(out, n, rotatedAbout(g, -base.rotation), base, list.radiance,
                         list.conductorMode, -1);
        return out.pdfForward >= kEps ? 1 - largest(base.roughness) : 0;
    }
    BidirContribution c;
    orenNayarEvaluateBidir(c, n, g, *static_cast<const OrenNayarLobe*>(st.baseLobe()));
    out = c;
    return 0;
}

// Adds the rough coat's reflection. It needs kNoEtaTo set while connectSubsurfaceBelow needs it
// clear, so one hit gets at most one of the two.
void MaterialLayer::connectSubsurfaceAbove(BidirEvaluate& list, const double3& wi,
                                           ShadingPoint& sp) const {
    const auto& st = *sp.payloadAs<LayerShadingState>();
    if (invalid || !(sp.flags & ShadingPoint::kNoEtaTo) || st.layerSkipped) return;
    if (!isRough(st.coatLobe)) return;
    BidirContribution* c = list.append();
    if (!c) return;
    Spectral8 F;
    if (!surfaceBsdf.connectReflection(*c, F, wi, widened(sp.woLocal), st.coatLobe, list.radiance,
                                       list.conductorMode)) {
        // The slot was taken before the evaluation; lowering the count gives it back, which works
        // because it is still the last entry.
        --list.count;
        return;
    }
    c->shadingPoint = &sp;
    c->smoothness = 1 - largest(st.coatLobe.roughness);
}

void MaterialLayer::connectSubsurfaceBelow(BidirEvaluate& list, const double3& wi,
                                           ShadingPoint& sp) const {
    if (invalid || (sp.flags & ShadingPoint::kNoEtaTo)) return;
    BidirContribution* c = list.append();
    if (!c) return;
    if (!diffuseTransmissionEvaluateBidir(*c, wi, widened(sp.woLocal))) {
        --list.count;
        return;
    }
    c->shadingPoint = &sp;
    c->smoothness = 0;
}

// Computes one minus the coat's Fresnel at a half vector sampled for w. The random numbers come
// from the hit's stored exitRandoms, not from a fresh draw. T is written only on success.
bool MaterialLayer::coatExitTransmission(Spectral8& T, const double3& w,
                                         const ShadingPoint& sp) const {
    const auto& st = *sp.payloadAs<LayerShadingState>();
    double3 m;
    uint32_t tries = 0;
    const double c = surfaceBsdf.sampleHalfVector(m, tries, rotatedAbout(w, st.coatLobe.rotation),
                                                  st.coatLobe, st.exitRandoms);
    if (c < kEps) return false;
    Spectral8 F;
    surfaceBsdf.fresnel(F, c, st.coatLobe, false);
    T = Spectral8::splat(1) - F;
    return true;
}

// Joins the light to the path the walk stored in the shading state, so the walk must have filled
// the entry, scatter and far events and the medium for this hit first. Each density is multiplied
// by the probabilities of the walk's choices that lead to it.
void MaterialLayer::connectOpaqueBase(BidirEvaluate& list, const double3& wi,
                                      ShadingPoint& sp) const {
    if (invalid || !sp.wavelengths) return;
    auto& st = *sp.payloadAs<LayerShadingState>();
    // Skipping the layer takes the medium away only when the medium inherits the layer's opacity;
    // a medium with its own opacity stays.
    const bool removed = st.layerSkipped && mediumOpacity == kInherit;
    const bool absorbs = hasMedium && !removed, scatters = hasScattering && !removed;
    const MsaLobe& coat = st.coatLobe;
    const LayerMedium& medium = st.medium;
    const bool radiance = list.radiance != 0;
    const double3 wo = widened(sp.woLocal);

    // The coat, which does not bend light, takes its transmission once, where the light leaves
    // toward the camera: at the view on a camera path, where its walk took it, and at the new
    // direction on a light path. A coat skipped at this hit lets it through whole.
    Spectral8 Tl = Spectral8::splat(1), Tv = Spectral8::splat(1);
    if (radiance)
        Tv = Spectral8::splat(1) - st.entryEvents.fresnel;
    else if (!st.layerSkipped && !coatExitTransmission(Tl, wi, sp))
        return;
    // wi.z divides the medium's thickness below, so grazing light must stop here.
    if (wi.z < kEps) return;

    // The coat's own reflection, with the walk's choice probability.
    if (isRough(coat) && !st.layerSkipped) {
        BidirContribution* c = list.append();
        if (c) {
            c->shadingPoint = &sp;
            c->smoothness = 1 - largest(coat.roughness);
            surfaceBsdf.connect(*c, wi, wo, coat, radiance, list.conductorMode,
                                st.entryEvents.reflectProbability);
            if (c->pdfForward < kEps) --list.count;
        }
    }

    // t is the chance that the walk went past the coat. Weights are divided by it and densities
    // multiplied by it, so it cancels in their product: a reflectProbability of 0.25 gives t =
    // 0.75, with weights scaled by 4/3. At t near zero nothing under the coat can be connected.
    const double t = 1 - double(st.entryEvents.reflectProbability);
    if (t < kEps) return;
    const Spectral8 A = Tv * float(1 / t);
    // A medium that inherits its opacity is present only as often as the layer, so op scales the
    // densities of the scattering connections. It is 1 for a medium with its own opacity.
    const float op = mediumOpacity != kInherit ? 1 : st.layerOpacity;
    Spectral8 Twi = Spectral8::splat(1), Two = Spectral8::splat(1);
    if (absorbs) {
        // Slant lengths through the slab: a thickness of 0.5 at wi.z = 0.5 gives 1. Lengths near
        // zero leave the transmittance at one.
        const float li = medium.thickness / float(wi.z), lo = medium.thickness / sp.woLocal.z;
        if (std::fabs(li) >= 1e-12f) transmittance8(Twi, medium.absorption, li);
        if (std::fabs(lo) >= 1e-12f) transmittance8(Two, medium.absorption, lo);
    }
    // p is the chance of reaching the base unscattered; pu and ps are the chances of leaving it
    // unscattered, for a path that had not scattered before and one that had. With p = 0.6 and pu
    // = 0.5, the unscattered path splits into 0.3 leaving directly and 0.3 scattering on the way
    // up.
    const double p = medium.passProbability;
    const double pu = medium.passProbabilityFirst, ps = medium.passProbabilitySecond;
    const float g = medium.anisotropy;
    const float phase = phaseSmoothness(g);
    const float3 wif = narrowed(wi);
    LobeWeights b;

    if (scatters) {
        // A scatter in the medium carries no cosine of either direction, on either side: the
        // sampled way through the medium weighs it so, and a white furnace returns all its
        // light only then.
        const LobeSample& Rs = st.scatterEvents.reflection;
        const LobeSample& Rf = st.farEvents.reflection;
        // Applies only to the two connections where the scattered path goes on to the base.
        const double down = 1 - double(medium.downFraction);
        if (1 - p > 1e-6) {
            // The viewing path scatters toward the light.
            const double P = SchlickPhase::pdf(-wif, sp.woLocal, g) * (1 - p);
            Spectral8 S;
            slabSingleScatterPair8(S, medium.absorption, medium.scatterColor, -wif, sp.woLocal);
            const double d = op * t * P;
            appendConnection(list, sp, d, d, S * A * Tl, S * A * Tl, phase);

            // The scattered path, reflected by the base toward the light.
            if (ps > 1e-6) {
                double3 up = widened(medium.upDirection);
                // evalBasePair turns its second direction back by the base's rotation, so the
                // stored direction is turned forward first and the two cancel.
                if (activeBsdf == &baseBsdf)
                    up = rotatedAbout(up, static_cast<const MsaLobe*>(st.baseLobe())->rotation);
                const float Rb = evalBasePair(b, wi, up, list, sp);
                if (b.pdfForward >= kEps) {
                    // Two is absent because the viewing leg scattered and singleScatter carries
                    // its weight; only the light's leg crosses the medium straight.
                    const Spectral8 k = A * medium.singleScatter * Twi * Tl;
                    const double d2 = float(down * op * t * (1 - p) * ps) * b.pdfForward;
                    appendConnection(list, sp, d2, d2, k * b.weightForward, k * b.weightReverse,
                                     std::min(Rb, phase));
                }
            }
            // The scattered path, reflected by the base, scattering again toward the light.
            if (1 - ps > 1e-6) {
                const float3 rs = narrowed(directionOf(Rs));
                const double P2 = SchlickPhase::upwardPdf(directionOf(Rs), wi, g);
                Spectral8 S2;
                slabSingleScatterDirs8(S2, medium.absorption, medium.scatterColor, wif, rs);
                const Spectral8 k = A * medium.singleScatter * S2 * Tl;
                // The base reflection was sampled by the walk, so its weights enter through Rs but
                // its density does not; the only directional density is the phase function's.
                const double d3 = float(down * op * t * (1 - ps) * (1 - p)) * P2;
                appendConnection(list, sp, d3, d3, k * Rs.weightForward, k * Rs.weightReverse,
                                 std::min(Rs.smoothness, phase));
            }
        }
        if (p > 1e-6) {
            // The unscattered path, reflected by the base, scattering toward the light.
            const float3 rf = narrowed(directionOf(Rf));
            const double P = SchlickPhase::upwardPdf(directionOf(Rf), wi, g);
            Spectral8 S;
            slabSingleScatterDirs8(S, medium.absorption, medium.scatterColor, wif, rf);
            // Here the viewing leg is the straight one and takes Two, while the light's leg is
            // inside S, so Twi is left out.
            const Spectral8 k = Two * A * S * Tl;
            const double d = float((1 - pu) * p * op * t) * P;
            appendConnection(list, sp, d, d, k * Rf.weightForward, k * Rf.weightReverse,
                             std::min(Rf.smoothness, phase));
        }
    }

    // The unscattered path, reflected by the base toward the light.
    const float Rb = evalBasePair(b, wi, st.farEvents.given, list, sp);
    // Without scattering both pass probabilities become 1. With p = 0.6, pu = 0.5 and t = 0.75,
    // the base's densities are scaled by 0.225.
    const double a = scatters ? p : 1;
    if (b.pdfForward >= kEps && a > 1e-6) {
        Spectral8 K = Tl;
        if (absorbs) K *= Twi * Two;
        const double q = scatters ? pu : 1;
        appendConnection(list, sp, b.pdfForward * a * t * q, b.pdfReverse * a * t * q,
                         b.weightForward * A * K, b.weightReverse * A * K, Rb);
    }
}

// Brings the light into the local frame and hands it to the stack's connection for its side of the
// surface. Without a layer node the substrate answers alone.
void MaterialLayer::evaluateBidirectional(BidirEvaluate& list, const double3& wi,
                                          const double3& faceNormal, ShadingPoint& sp) const {
    if (!layerNode) return substrate.evaluateBidirectional(list, wi, faceNormal, sp);
    // On a camera path the signed cosine turns away views from below; a light path accepts either
    // side.
    const double cosO = list.radiance ? sp.woLocal.z : std::fabs(sp.woLocal.z);
    if (cosO < kEps) return;
    double3 local;
    if (!localDirection(local, wi, faceNormal, sp) || invalid) return;
    const bool above = local.z >= kEps;
    // Drops directions within kEps of the horizon, and a NaN z as well, since it fails both
    // comparisons.
    if (!above && !(local.z <= -kEps)) return;
    switch (stack()) {
        case Stack::kSubsurface:
            return above ? connectSubsurfaceAbove(list, local, sp)
                         : connectSubsurfaceBelow(list, local, sp);
        case Stack::kRefractive:
            return above ? connectRefractiveAbove(list, local, sp)
                         : connectRefractiveBelow(list, local, sp);
        case Stack::kSheet:
            return above ? connectSheetAbove(list, local, sp) : connectSheetBelow(list, local, sp);
        // The opaque stack has no connection for light from below, so such light adds nothing.
        case Stack::kOpaque:
            if (above) connectOpaqueBase(list, local, sp);
            return;
    }
}

}  // namespace hl::korvel
