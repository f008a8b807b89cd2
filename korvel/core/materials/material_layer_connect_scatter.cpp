// The refractive stack's light connections through a scattering medium under a rough entry:
// each follows one way of the sampled walk, takes the walk's choice probabilities and cached
// directions as they are, and evaluates the exit the walk would sample, so that a connection and
// the sampled direction describe the same light. Light that the entry keeps inside leaves, as in
// the sampled way, as a diffuse substitute.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "korvel/core/materials/half_vector_sampling.h"
#include "korvel/core/materials/layer_connect_math.h"
#include "korvel/core/materials/material_layer.h"
#include "korvel/core/materials/sheet_scatter_scale.h"
#include "korvel/core/runtime/random_manager.h"
#include "korvel/core/util/vector_ops.h"

namespace hl::korvel {

using namespace layer_connect;

namespace {

// Contributions of one kind pooled into one entry: the densities add up (the density of the
// mixture) and the weights average by them, so that density times weight is the sum. Keeps a
// connection within its six entries.
struct Pool {
    double pdfForward = 0, pdfReverse = 0;
    Spectral8 weightForward = Spectral8::splat(0), weightReverse = Spectral8::splat(0);

    void add(double pf, double pr, const Spectral8& wf, const Spectral8& wr) {
        if (!(pf >= kEps) || !(pr >= kEps)) return;
        pdfForward += pf;
        pdfReverse += pr;
        weightForward += wf * float(pf);
        weightReverse += wr * float(pr);
    }
    void flush(BidirEvaluate& list, ShadingPoint& sp, float smoothness) const {
        if (pdfForward <= 0) return;
        MaterialLayer::appendConnection(list, sp, pdfForward, pdfReverse,
                                        weightForward * float(1 / pdfForward),
                                        weightReverse * float(1 / pdfReverse), smoothness);
    }
};

// The way down the walk cached: straight (with the far events) or scattered once and going on
// (with the scatter's far events).
struct WayDown {
    const InterfaceEvents* far;
    double probability;  ///< of the way down, the entry crossing excluded
    Spectral8 medium;    ///< its transmittance or single-scatter colour
    double passUp;       ///< of crossing back up straight after the far reflection
    float lengthUp;
};

int waysDown(WayDown out[2], const LayerShadingState& st) {
    const LayerMedium& m = st.medium;
    out[0] = {&st.farEvents, m.passProbability, m.straightTransmittance, m.passProbabilityFirst,
              m.lengthFirst};
    if (m.upPdf <= 0) return 1;
    out[1] = {&st.scatterEvents, (1 - double(m.passProbability)) * (1 - m.downFraction),
              m.scatterSingleScatter, m.passProbabilitySecond, m.lengthSecond};
    return 2;
}

}  // namespace

// The light a hit's faces keep inside, by the cosine lobe it leaves by: above (0), below (1).
// A sheet's face turns it back into a medium that scatters it again: the share its next
// scatter sends back leaves by the face's own side, the rest by the other. Another stack sends
// it out by one lobe.
struct KeptLight {
    const MaterialLayer& material;
    const LayerMedium& medium;
    const Spectral8& reverse;  ///< every way's reverse weight
    Pool lobe[2];

    /// A way of density k (over the lobe's cosine) and weight wf that the face of side `face`
    /// turned back along a way of height z; `own`: the lobe of a stack that sends it on whole.
    void add(int own, int face, double z, double k, const Spectral8& wf) {
        if (material.stack() != MaterialLayer::Stack::kSheet) {
            lobe[own].add(k, k, wf, reverse);
            return;
        }
        const double back = material.keptTurnedBack(medium, z);
        lobe[face].add(k * back, k * back, wf, reverse);
        lobe[1 - face].add(k * (1 - back), k * (1 - back), wf, reverse);
    }
    void store(LayerShadingState::TrappedLight& out, uint8_t lobes) const {
        if (lobes & 1) {
            out.above = lobe[0].pdfForward;
            out.aboveWeight = lobe[0].pdfForward > 0
                                  ? lobe[0].weightForward * float(1 / lobe[0].pdfForward)
                                  : reverse;
        }
        if (lobes & 2) {
            out.below = lobe[1].pdfForward;
            out.belowWeight = lobe[1].pdfForward > 0
                                  ? lobe[1].weightForward * float(1 / lobe[1].pdfForward)
                                  : reverse;
        }
        out.found |= lobes;
    }
};

double MaterialLayer::keptTurnedBack(const LayerMedium& medium, double z) const {
    float len;
    const double pass = mediumPassProbability(len, medium, {0, 0, float(std::fabs(z))});
    return (1 - pass) * sheetBackShare(z, medium.anisotropy);
}

bool MaterialLayer::exitFresnel(Spectral8& F, const double3& from, MsaLobe& lobe,
                                const BsdfMSA& member, const LobeRandoms& randoms) const {
    double3 m;
    uint32_t tries = 0;
    const double c =
        member.sampleHalfVector(m, tries, rotatedAbout(from, lobe.rotation), lobe, randoms);
    if (c < kEps) return false;
    std::swap(lobe.etaFrom, lobe.etaTo);
    member.fresnel(F, c, lobe, true);
    std::swap(lobe.etaFrom, lobe.etaTo);
    return true;
}

bool MaterialLayer::exitToLight(LobeWeights& out, const double3& from, const double3& wi,
                                MsaLobe& lobe, const BsdfMSA& member,
                                const BidirEvaluate& list) const {
    if (from.z < kEps || !isRough(lobe)) return false;
    // Seen from inside: the sides exchanged, as the sampled exit has them.
    std::swap(lobe.etaFrom, lobe.etaTo);
    member.connect(out, -wi, from, lobe, list.radiance, list.conductorMode, -1);
    std::swap(lobe.etaFrom, lobe.etaTo);
    return out.pdfForward >= kEps;
}

void MaterialLayer::connectMirroredFar(BidirEvaluate& list, const double3& wi,
                                       ShadingPoint& sp) const {
    auto& st = *sp.payloadAs<LayerShadingState>();
    const StackInterfaces sides = interfacesOf(sp);
    const InterfaceEvents& far = st.farEvents;
    const LobeSample& B = far.reflection;
    const LobeSample& V = st.entryEvents.transmission;
    if (B.pdfForward < kEps) return;
    const double3 b = directionOf(B);
    LobeWeights x;
    if (!exitToLight(x, b, wi, *sides.entry, *sides.entryMember, list)) return;
    const bool removed = st.layerSkipped && mediumOpacity == kInherit;
    const LayerMedium& medium = st.medium;
    // Straight down and straight back up along the mirrored direction, as the walk crosses.
    double pass = 1;
    Spectral8 M = Spectral8::splat(1);
    if (hasMedium && !removed) {
        float len;
        if (hasScattering) {
            pass = double(medium.passProbability) * medium.passProbabilityFirst;
            len = medium.lengthFirst;
        } else {
            mediumPassProbability(len, medium, narrowed(b));
        }
        M = medium.straightTransmittance;
        Spectral8 T;
        if (std::fabs(len) >= 1e-12f) M *= transmittance8(T, medium.absorption, len);
    }
    const double d = double(1 - st.entryEvents.reflectProbability) * far.reflectProbability * pass;
    if (d < 1e-6) return;
    appendConnection(list, sp, d * x.pdfForward, d * x.pdfReverse,
                     V.weightForward * B.weightForward * M * x.weightForward,
                     V.weightReverse * B.weightReverse * M * x.weightReverse,
                     1 - largest(sides.entry->roughness));
}

void MaterialLayer::connectTurnedDownBelow(BidirEvaluate& list, ShadingPoint& sp, const double3& l,
                                           const LobeWeights& Le, float f) const {
    auto& st = *sp.payloadAs<LayerShadingState>();
    const LayerMedium& medium = st.medium;
    const LobeSample& V = st.entryEvents.transmission;
    const float op = mediumOpacity != kInherit ? 1 : st.layerOpacity;
    const float u = 1 - st.entryEvents.reflectProbability;
    const float3 down = -narrowed(l);
    const bool lightSide = !list.radiance;
    const double dz = st.entryEvents.transmission.direction[2];
    WayDown ways[2];
    const int n = waysDown(ways, st);
    Pool turned;
    for (int i = 0; i < n; ++i) {
        const WayDown& w = ways[i];
        const LobeSample& B = w.far->reflection;
        if (B.pdfForward < kEps || w.probability < 1e-6 || w.passUp >= 1) continue;
        const double3 b = directionOf(B);
        const float k =
            float(lightSideScatter(lightSide, down.z, b.z) *
                  (i == 1 ? lightSideScatter(lightSide, medium.scatterDirection.z, dz) : 1));
        // The walk's turn back down at b, with its single-scatter factor.
        Spectral8 S;
        slabSingleScatterPair8Cos(S, medium.absorption, medium.scatterColor, float(b.z),
                                  std::fabs(down.z));
        const double d = double(float(u * op)) * w.probability * w.far->reflectProbability *
                         (1 - w.passUp) * SchlickPhase::pdf(down, narrowed(b), medium.anisotropy);
        const Spectral8 M = S * w.medium;
        turned.add(d, d, B.weightForward * V.weightForward * Le.weightForward * M * (f * k),
                   B.weightReverse * V.weightReverse * Le.weightReverse * M);
    }
    turned.flush(list, sp, phaseSmoothness(medium.anisotropy));
}

void MaterialLayer::connectRefractiveScatters(BidirEvaluate& list, const double3& wi,
                                              ShadingPoint& sp, const double3& l,
                                              const LobeWeights& Le) const {
    auto& st = *sp.payloadAs<LayerShadingState>();
    const StackInterfaces sides = interfacesOf(sp);
    const InterfaceEvents& entry = st.entryEvents;
    const LayerMedium& medium = st.medium;
    const LobeSample& V = entry.transmission;
    const float op = mediumOpacity != kInherit ? 1 : st.layerOpacity;
    const float u = 1 - entry.reflectProbability;
    const float g = medium.anisotropy;
    const float phase = phaseSmoothness(g);
    const double pass = medium.passProbability;
    const double3 dv = directionOf(V);
    const float3 up = narrowed(-dv);
    // Through a smooth entry, or a skipped coat, the walk leaves along one direction for each
    // direction inside: only the light's own way in, l, reaches wi, with the light's crossing
    // weight and the change of measure wi.z / l.z.
    const bool delta =
        !isRough(*sides.entry) || (st.layerSkipped && (sp.flags & ShadingPoint::kNoEtaTo));
    const Spectral8 Lf = Le.weightForward * float(wi.z / l.z), Lr = Le.weightReverse;
    const float3 lf = narrowed(l);
    // A light path takes each scatter as the camera's path crosses it the other way.
    const bool lightSide = !list.radiance;
    Pool ups;
    // The viewing path turns back at its scatter and leaves through the entry.
    if (delta && medium.downPdf > 0 && pass < 1) {
        Spectral8 S;
        slabSingleScatterPair8(S, medium.absorption, medium.scatterColor, -lf, up);
        const double d = float(u * op) * (1 - pass) * SchlickPhase::pdf(up, -lf, g);
        const float k = float(lightSideScatter(lightSide, l.z, dv.z));
        appendConnection(list, sp, d, d, Lf * V.weightForward * S * k, Lr * V.weightReverse * S,
                         phase);
    } else if (medium.downPdf > 0 && pass < 1) {
        // The rough entry's exit lobe toward the light is far narrower than the phase function:
        // the turn is taken along the light's own way in, l, drawn from that lobe, and the phase
        // function evaluated there. The walk's cached turn met the lobe only by chance, and then
        // with a weight hundreds of times the mean.
        LobeWeights x;
        if (exitToLight(x, l, wi, *sides.entry, *sides.entryMember, list)) {
            Spectral8 S;
            slabSingleScatterPair8(S, medium.absorption, medium.scatterColor, -lf, up);
            const double d =
                float(u * op) * (1 - pass) * SchlickPhase::pdf(up, -lf, g) / Le.pdfForward;
            const float k = float(lightSideScatter(lightSide, l.z, dv.z));
            appendConnection(list, sp, d * x.pdfForward, d * x.pdfReverse,
                             x.weightForward * V.weightForward * S * k,
                             x.weightReverse * V.weightReverse * S, phase);
        }
    }

    WayDown ways[2];
    const int n = waysDown(ways, st);
    for (int i = 0; i < n; ++i) {
        const WayDown& w = ways[i];
        // The scatter on the way down, for the way that took one.
        const float kd =
            float(i == 1 ? lightSideScatter(lightSide, medium.scatterDirection.z, dv.z) : 1);
        if (delta && i == 1 && w.probability >= 1e-6) {
            // Scattered down, reflected by the far interface toward l and straight up.
            float len;
            const double tl = mediumPassProbability(len, medium, lf);
            Spectral8 T = Spectral8::splat(1);
            if (std::fabs(len) >= 1e-12f) transmittance8(T, medium.absorption, len);
            LobeWeights r;
            if (tl > 0 && farReflectionPair(r, sp, *sides.far, *sides.farMember, l, true,
                                            list.radiance, list.conductorMode)) {
                const double d = double(float(u * op)) * w.probability * tl;
                const Spectral8 M = w.medium * T;
                ups.add(d * r.pdfForward, d * r.pdfReverse,
                        V.weightForward * M * r.weightForward * Lf * kd,
                        V.weightReverse * M * r.weightReverse * Lr);
            }
        }
        const LobeSample& B = w.far->reflection;
        const float Pr = w.far->reflectProbability;
        if (B.pdfForward < kEps || w.probability < 1e-6) continue;
        const double3 b = directionOf(B);
        const double base = double(float(u * op)) * w.probability * Pr;
        const Spectral8 VB = V.weightForward * B.weightForward * w.medium * kd;
        const Spectral8 VBr = V.weightReverse * B.weightReverse * w.medium;
        LobeWeights x;
        // Back up through the medium, scattered toward the light, and out.
        if (delta && w.passUp < 1) {
            const float3 bf = narrowed(b);
            const double d = base * SchlickPhase::pdf(lf, bf, g) * (1 - w.passUp);
            Spectral8 S;
            slabSingleScatterDirs8(S, medium.absorption, medium.scatterColor, lf, bf);
            const float k = float(lightSideScatter(lightSide, l.z, b.z));
            ups.add(d, d, VB * S * Lf * k, VBr * S * Lr);
        } else if (w.passUp < 1 && exitToLight(x, l, wi, *sides.entry, *sides.entryMember, list)) {
            const float3 bf = narrowed(b);
            const double P = SchlickPhase::pdf(lf, bf, g) * (1 - w.passUp) / Le.pdfForward;
            Spectral8 S;
            slabSingleScatterDirs8(S, medium.absorption, medium.scatterColor, lf, bf);
            const float k = float(lightSideScatter(lightSide, l.z, b.z));
            ups.add(base * P * x.pdfForward, base * P * x.pdfReverse, VB * x.weightForward * S * k,
                    VBr * x.weightReverse * S);
        }
        // Back up straight after a scatter on the way down (the straight way is the far
        // reflection's own connection).
        Spectral8 T = Spectral8::splat(1);
        if (std::fabs(w.lengthUp) >= 1e-12f) transmittance8(T, medium.absorption, w.lengthUp);
        if (!delta && i == 1 && exitToLight(x, b, wi, *sides.entry, *sides.entryMember, list)) {
            const double d = base * w.passUp;
            ups.add(d * x.pdfForward, d * x.pdfReverse, VB * T * x.weightForward,
                    VBr * T * x.weightReverse);
        }
    }
    ups.flush(list, sp, phase);
    connectTrappedAbove(list, wi, sp);
}

void MaterialLayer::connectTrappedAbove(BidirEvaluate& list, const double3& wi,
                                        ShadingPoint& sp) const {
    auto& st = *sp.payloadAs<LayerShadingState>();
    const InterfaceEvents& entry = st.entryEvents;
    if (entry.reflection.pdfForward < kEps || 1 - entry.reflectProbability < 1e-6f) return;
    // What the entry keeps inside leaves as a cosine lobe.
    if (!(st.trapped.found & 1)) findTrappedAbove(sp);
    double k = st.trapped.above;
    Spectral8 weight = st.trapped.aboveWeight;
    // The camera's lobe leaves by the share its own view keeps inside whatever the light's
    // direction; a light path takes that lobe read the other way, the share of the view wi.
    if (!list.radiance && stack() == Stack::kRefractive && !trappedAboveSeenFrom(k, weight, wi, sp))
        return;
    // A sheet's lobe keeps the light end a lamp at wi gives it.
    appendConnection(list, sp, k * wi.z, k * entry.given.z, weight * keptLightEnd(sp, wi.z),
                     Spectral8::splat(1) - entry.fresnel, 0);
}

float MaterialLayer::keptLightEnd(ShadingPoint& sp, double cosine) const {
    auto& st = *sp.payloadAs<LayerShadingState>();
    // The lobe's density stays the cosine's, which the sampled way draws; its weight follows
    // the light's own share. An even phase function keeps about the same share of every light
    // (R + T within 0.5 % down to a cosine of 0.25) and keeps the cosine alone.
    if (stack() != Stack::kSheet || st.layerSkipped || st.medium.anisotropy == 0) return 1;
    const StackInterfaces sides = interfacesOf(sp);
    const float inside = sides.entryMember->fixedIor, outside = meanOf(*sides.entry->etaFrom);
    if (!(inside > 0) || !(outside > 0)) return 1;
    return sheetKeptLightEnd(float(std::fabs(cosine)),
                             SchlickPhase::remapAnisotropy(st.medium.anisotropy),
                             inside / outside);
}

bool MaterialLayer::trappedAboveSeenFrom(double& k, Spectral8& weight, const double3& view,
                                         ShadingPoint& sp) const {
    auto& st = *sp.payloadAs<LayerShadingState>();
    const LayerShadingState kept = st;
    const float3 wo = sp.woLocal;
    const WavelengthSet* wavelengths = sp.wavelengths;
    // The walk a camera path seen from `view` would cache, drawn from numbers the hit's own
    // walk fixed.
    const float2 a = st.exitRandoms.pairs[0], b = st.exitRandoms.pairs[2];
    uint32_t bits[4];
    std::memcpy(&bits[0], &a.x, 4);
    std::memcpy(&bits[1], &a.y, 4);
    std::memcpy(&bits[2], &b.x, 4);
    std::memcpy(&bits[3], &b.y, 4);
    StandardRandomManager rng((uint64_t(bits[0]) << 32) ^ bits[1] ^ 0x9e3779b97f4a7c15ULL,
                              ((uint64_t(bits[2]) << 32) ^ bits[3]) | 1);
    BidirSampleList walk;
    walk.sampler = &rng;
    walk.checkCosine = 1;
    walk.u1 = rng.sample1D();
    walk.u2 = rng.sample1D();
    sp.woLocal = narrowed(view);
    beginSamplingTwoSided(walk, sp, false);
    bool ok = sp.wavelengths != nullptr && st.entryEvents.transmission.pdfForward >= kEps &&
              st.entryEvents.reflection.pdfForward >= kEps &&
              1 - st.entryEvents.reflectProbability >= 1e-6f;
    if (ok) {
        findTrappedAbove(sp);
        k = st.trapped.above;
        weight = st.trapped.aboveWeight;
    }
    st = kept;
    sp.woLocal = wo;
    sp.wavelengths = wavelengths;
    return ok;
}

void MaterialLayer::findTrappedAbove(ShadingPoint& sp) const { findTrappedLobes(sp, 1); }

void MaterialLayer::findTrappedBelow(ShadingPoint& sp) const { findTrappedLobes(sp, 2); }

void MaterialLayer::findTrappedLobes(ShadingPoint& sp, uint8_t lobes) const {
    auto& st = *sp.payloadAs<LayerShadingState>();
    const Spectral8 W = Spectral8::splat(1) - st.entryEvents.fresnel;
    KeptLight kept{*this, st.medium, W, {}};
    // A sheet's two lobes share every way: both are found at once.
    if (stack() == Stack::kSheet) lobes = 3;
    if (lobes & 1) keepTrappedAbove(sp, kept);
    if (lobes & 2) keepTrappedBelow(sp, kept);
    kept.store(st.trapped, lobes);
}

void MaterialLayer::keepTrappedAbove(ShadingPoint& sp, KeptLight& kept) const {
    auto& st = *sp.payloadAs<LayerShadingState>();
    // The walk's own scatters weigh 1 in a sheet (drawn by their spread); the one drawn here
    // from the phase function takes the spread it applies.
    const bool sheet = stack() == Stack::kSheet;
    const float g = st.medium.anisotropy;
    auto keptSpread = [sheet, g](double out, double axis) {
        return sheet ? sheetSpread(out, axis, g) : 1.0f;
    };
    const StackInterfaces sides = interfacesOf(sp);
    const InterfaceEvents& entry = st.entryEvents;
    const LayerMedium& medium = st.medium;
    const float op = mediumOpacity != kInherit ? 1 : st.layerOpacity;
    const float u = 1 - entry.reflectProbability;
    const double pass = medium.passProbability;
    const Spectral8& W = kept.reverse;
    // The viewing path's turn back, reflected by the entry.
    Spectral8 F;
    if (medium.downPdf > 0 && pass < 1 &&
        exitFresnel(F, -widened(medium.downDirection), *sides.entry, *sides.entryMember,
                    st.exitRandoms)) {
        const float G = reflectChoiceProbability(meanOf(F));
        Spectral8 S;
        slabSingleScatterPair8(S, medium.absorption, medium.scatterColor, medium.downDirection,
                               narrowed(-directionOf(entry.transmission)));
        const double k = float(u * op) * (1 - pass) * medium.downFraction * G * kInvPi;
        if (G >= 1e-6f)
            kept.add(0, 0, medium.downDirection.z, k, W * F * atMostOne(S) * (1 / (G * u)));
    }
    // Turned back down to the far interface after its reflection and kept inside by it, with
    // one turn drawn from the stored randoms.
    WayDown ways[2];
    const int n = waysDown(ways, st);
    for (int i = 0; i < n; ++i) {
        const WayDown& w = ways[i];
        const LobeSample& B = w.far->reflection;
        const float Pr = w.far->reflectProbability;
        if (B.pdfForward < kEps || w.probability < 1e-6 || w.passUp >= 1 || Pr < 1e-6f) continue;
        LayerMedium split;
        const float2 r = st.exitRandoms.pairs[1];
        SchlickPhase::sampleSplit(split, directionOf(B), medium.anisotropy, {r.x, r.y});
        if (split.downPdf <= 0) continue;
        const double3 gd = -widened(split.downDirection);
        MsaLobe& far = *sides.far;
        double3 h;
        uint32_t tries = 0;
        const double c = sides.farMember->sampleHalfVector(h, tries, rotatedAbout(gd, far.rotation),
                                                           far, st.farRandoms);
        Spectral8 inside = Spectral8::splat(1);
        if (c >= kEps) sides.farMember->fresnel(inside, c, far, true);
        const double k = double(float(u * op)) * w.probability * Pr * (1 - w.passUp) *
                         split.downFraction * kInvPi;
        const float s = keptSpread(gd.z, B.direction[2]);
        kept.add(0, 1, gd.z, k, W * w.far->fresnel * atMostOne(w.medium) * inside * (s / (Pr * u)));
    }
}

void MaterialLayer::connectTrappedBelow(BidirEvaluate& list, const double3& wi,
                                        ShadingPoint& sp) const {
    auto& st = *sp.payloadAs<LayerShadingState>();
    const InterfaceEvents& entry = st.entryEvents;
    if (entry.reflection.pdfForward < kEps || entry.reflectProbability > 1 - 1e-6f ||
        st.layerSkipped) {
        return;
    }
    // What the entry keeps inside leaves through the far side as a mirrored cosine lobe.
    if (!(st.trapped.found & 2)) findTrappedBelow(sp);
    const double c = std::fabs(wi.z), k = st.trapped.below;
    appendConnection(list, sp, k * c, k * entry.given.z, st.trapped.belowWeight,
                     Spectral8::splat(1) - entry.fresnel, 0);
}

void MaterialLayer::keepTrappedBelow(ShadingPoint& sp, KeptLight& kept) const {
    auto& st = *sp.payloadAs<LayerShadingState>();
    // The walk's own scatters weigh 1 in a sheet (drawn by their spread); the one drawn here
    // from the phase function takes the spread it applies.
    const bool sheet = stack() == Stack::kSheet;
    const float g = st.medium.anisotropy;
    auto keptSpread = [sheet, g](double out, double axis) {
        return sheet ? sheetSpread(out, axis, g) : 1.0f;
    };
    const InterfaceEvents& entry = st.entryEvents;
    const StackInterfaces sides = interfacesOf(sp);
    const float te = 1 - entry.reflectProbability;
    const bool removed = st.layerSkipped && mediumOpacity == kInherit;
    const bool absorbs = hasMedium && !removed, scatters = hasScattering && !removed;
    const LayerMedium& medium = st.medium;
    const float op = mediumOpacity != kInherit ? 1 : st.layerOpacity;
    const Spectral8& W = kept.reverse;
    // Reflected by the far interface, back up (straight, or scattered once with a scatter
    // drawn from the stored randoms) and reflected again by the entry.
    WayDown ways[2];
    const int n = scatters ? waysDown(ways, st) : 1;
    if (!scatters) {
        ways[0] = {&st.farEvents, 1, absorbs ? medium.straightTransmittance : Spectral8::splat(1),
                   1, 0};
    }
    for (int i = 0; i < n; ++i) {
        const WayDown& w = ways[i];
        const LobeSample& B = w.far->reflection;
        const float Pr = w.far->reflectProbability;
        if (B.pdfForward < kEps || Pr < 1e-6f || B.direction[2] < kEps) continue;
        const double3 b = directionOf(B);
        // The entry reflects the way up leaving along `out` with probability `path`.
        auto trapped = [&](double path, const Spectral8& M, const double3& out, float spread) {
            Spectral8 F;
            if (path < 1e-6 ||
                !exitFresnel(F, out, *sides.entry, *sides.entryMember, st.exitRandoms))
                return;
            const float K = reflectChoiceProbability(meanOf(F));
            if (K < 1e-6f) return;
            const double d = double(float(te * op)) * path * Pr * K * kInvPi;
            kept.add(1, 0, out.z, d,
                     W * F * w.far->fresnel * atMostOne(M) * (spread / (Pr * te * K)));
        };
        Spectral8 M = w.medium, T;
        if (!scatters) {
            if (absorbs) {
                M *= transmittance8(T, medium.absorption,
                                    std::min(medium.thickness / float(b.z), medium.maxLength));
            }
            trapped(w.probability, M, b, 1);
            continue;
        }
        if (std::fabs(w.lengthUp) >= 1e-12f)
            transmittance8(T, medium.absorption, w.lengthUp);
        else
            T = Spectral8::splat(1);
        trapped(w.probability * w.passUp, M * T, b, 1);
        if (w.passUp >= 1) continue;
        LayerMedium split;
        const float2 r = st.exitRandoms.pairs[1];
        SchlickPhase::sampleSplit(split, b, medium.anisotropy, {r.x, r.y});
        if (split.upPdf <= 0) continue;
        Spectral8 S;
        slabSingleScatter8(S, medium.absorption, medium.scatterColor, b.z, split.upDirection.z);
        trapped(w.probability * (1 - w.passUp) * (1 - split.downFraction), M * S,
                widened(split.upDirection),
                keptSpread(split.upDirection.z, b.z));
    }
}

}  // namespace hl::korvel
