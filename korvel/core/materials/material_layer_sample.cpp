// The legacy layered material's sampled direction: the walk that `beginSampling` cached is
// followed down through the stack, completed on the way back up with one more crossing of the
// medium and an exit through an interface, and multiplied out into one bidirectional sample.
#include <algorithm>
#include <cmath>

#include "korvel/core/materials/fresnel.h"
#include "korvel/core/materials/half_vector_sampling.h"
#include "korvel/core/materials/layer_connect_math.h"
#include "korvel/core/materials/material_layer.h"
#include "korvel/core/runtime/random_manager.h"

namespace hl::korvel {

using layer_connect::atMostOne;
using layer_connect::lightSideScatter;
using layer_connect::meanOf;

namespace {

constexpr double kEps = double(1e-6f);

double3 operator-(const double3& a) { return {-a.x, -a.y, -a.z}; }
float3 narrowed(const double3& v) { return {float(v.x), float(v.y), float(v.z)}; }
double3 widened(const float3& v) { return {v.x, v.y, v.z}; }
double3 directionOf(const LobeSample& s) {
    return {s.direction[0], s.direction[1], s.direction[2]};
}
void setDirection(LobeSample& out, const double3& d) {
    out.direction[0] = d.x;
    out.direction[1] = d.y;
    out.direction[2] = d.z;
}

// The crossing of an interface that is not there: unit weights, straight on.
void passStraight(LobeSample& out, const double3& w, const Spectral8* eta) {
    out.pdfForward = out.pdfReverse = 1;
    out.weightForward = out.weightReverse = Spectral8::splat(1);
    setDirection(out, {-w.x, -w.y, -w.z});
    out.enteredEta = eta;
    out.wavelengthIndex = 255;
    out.lobeFlag = 0;
    out.smoothness = 1;
}

// The list's one sample, written by the variants below.
BidirSample& emit(BidirSampleList& list, ShadingPoint& sp, double pdfForward, double pdfReverse,
                  const Spectral8& weightForward, const Spectral8& weightReverse,
                  const double3& direction, const Spectral8* enteredEta, float smoothness,
                  uint8_t wavelengthIndex = 255) {
    BidirSample& s = list.sample;
    s.pdfForward = pdfForward;
    s.pdfReverse = pdfReverse;
    s.weightForward = weightForward;
    s.weightReverse = weightReverse;
    setDirection(s, direction);
    s.enteredEta = enteredEta;
    s.smoothness = smoothness;
    s.wavelengthIndex = wavelengthIndex;
    s.lobeFlag = 0;
    s.shadingPoint = &sp;
    list.count = 1;
    return s;
}

void emitCopy(BidirSampleList& list, ShadingPoint& sp, const LobeSample& v) {
    static_cast<LobeSample&>(list.sample) = v;
    list.sample.shadingPoint = &sp;
    list.count = 1;
}

// An upward cosine sample standing in for light that the stack keeps inside; false when the
// cosine sample fails (nothing appended). With a share in [0, 1], its azimuth's number also
// picks one of two lobes (`first` when it falls below the share) and is stretched back over
// [0, 1), so that the choice takes no draw of its own.
bool diffuseSubstitute(BidirSampleList& list, ShadingPoint& sp, const InterfaceEvents& entry,
                       double share = -1, bool* first = nullptr) {
    double2 s;
    list.sampler->sample2D(s);
    if (first) {
        *first = s.y < share;
        s.y = *first ? s.y / share : (s.y - share) / (1 - share);
    }
    const double u[2] = {s.x, s.y};
    if (!sampleCosineBidirectional(list.sample, entry.given.z, Spectral8::splat(1) - entry.fresnel,
                                   u)) {
        return false;
    }
    list.sample.shadingPoint = &sp;
    list.count = 1;
    return true;
}

}  // namespace

StackInterfaces MaterialLayer::interfacesOf(ShadingPoint& sp) const {
    auto& st = *sp.payloadAs<LayerShadingState>();
    auto* base = static_cast<MsaLobe*>(st.baseLobe());
    if (sp.flags & ShadingPoint::kNoEtaTo) return {&st.coatLobe, base, &surfaceBsdf, &baseBsdf};
    return {base, &st.coatLobe, &baseBsdf, &surfaceBsdf};
}

bool MaterialLayer::takeEntryEvent(BidirSampleList&, LobeSample& out, ShadingPoint& sp) const {
    const InterfaceEvents& entry = sp.payloadAs<LayerShadingState>()->entryEvents;
    if (entry.reflectChosen) {
        if (entry.reflection.pdfForward < kEps) return false;
        out = entry.reflection;
        return true;
    }
    out = entry.transmission;
    return out.pdfForward >= kEps;
}

bool MaterialLayer::exitThroughEntry(BidirSampleList& list, LobeSample& out, Spectral8& F,
                                     const double3& w, ShadingPoint& sp, MsaLobe& lobe,
                                     const BsdfMSA& member) const {
    const auto& st = *sp.payloadAs<LayerShadingState>();
    if (st.layerSkipped) {
        passStraight(out, w, lobe.etaFrom);
        return true;
    }
    const double u = list.sampler->sample1D();
    // The path leaves from inside: the interface seen with its sides exchanged.
    std::swap(lobe.etaFrom, lobe.etaTo);
    const bool ok = member.sampleWithRandoms(out, F, lobe, w, st.exitRandoms, u, list.checkCosine,
                                             list.conductorMode);
    std::swap(lobe.etaFrom, lobe.etaTo);
    return ok;
}

bool MaterialLayer::exitThroughFar(BidirSampleList& list, LobeSample& out, Spectral8& F,
                                   const double3& w, ShadingPoint& sp, MsaLobe& lobe,
                                   const BsdfMSA& member) const {
    if (sp.payloadAs<LayerShadingState>()->layerSkipped) {
        passStraight(out, w, lobe.etaFrom);
        return true;
    }
    double2 p;
    list.sampler->sample2D(p);
    return member.sampleBidirectional(out, F, *list.sampler, lobe, w, p, list.checkCosine,
                                      list.conductorMode);
}

bool MaterialLayer::exitThroughCoat(BidirSampleList& list, LobeSample& out, Spectral8& F,
                                    const double3& w, ShadingPoint& sp, const MsaLobe& lobe,
                                    const BsdfMSA& member) const {
    passStraight(out, w, lobe.etaFrom);
    if (sp.payloadAs<LayerShadingState>()->layerSkipped || !list.checkCosine) return true;
    const float c = float(w.z);
    const WavelengthSet* set = sp.wavelengths;
    const uint8_t mode = member.microfacet.conductor;
    if (!member.transmits()) {
        fresnel8(F, c, *lobe.etaFrom, *lobe.etaTo, nullptr, lobe.extinction, set,
                 lobe.filmThickness, lobe.filmIor, mode);
    } else if (member.fixedIor > 0) {
        fresnel8(F, c, *lobe.etaFrom, Spectral8::splat(member.fixedIor), nullptr, nullptr, set,
                 lobe.filmThickness, lobe.filmIor, mode);
    } else {
        fresnel8(F, c, *lobe.etaTo, *lobe.etaFrom, nullptr, nullptr, set, lobe.filmThickness,
                 lobe.filmIor, mode);
    }
    out.weightForward = out.weightReverse = Spectral8::splat(1) - F;
    return true;
}

bool MaterialLayer::resampleCoat(BidirSampleList& list, LobeSample& out, ShadingPoint& sp,
                                 const MsaLobe& lobe, const BsdfMSA& member) const {
    const InterfaceEvents& entry = sp.payloadAs<LayerShadingState>()->entryEvents;
    BidirSample& s = list.sample;
    const double u = list.sampler->sample1D();
    if (!member.sampleLobeCompensated(s, entry.fresnel, entry.given, entry.halfVector, u, lobe,
                                      list.checkCosine, true, list.conductorMode,
                                      entry.reflectProbability)) {
        return false;
    }
    if (!s.enteredEta) {
        s.shadingPoint = &sp;
        list.count = 1;
        return false;
    }
    out = s;
    return true;
}

bool MaterialLayer::crossMediumUp(MediumCrossing& out, const LayerMedium& m, const double3& w,
                                  double u, const double2& s, bool scatters, bool sheet) const {
    float len;
    const double p = hl::korvel::mediumPassProbability(len, m, narrowed(w), scatters);
    if (u < p) {
        if (std::fabs(len) < 1e-12f) {
            out.transmittance = Spectral8::splat(1);
        } else {
            transmittance8(out.transmittance, m.absorption, len);
        }
        out.weight = p;
        out.scattered = 0;
        out.direction = w;
        return true;
    }
    LayerMedium split;
    if (sheet) {
        SchlickPhase::sampleSheetSplit(split, w, m.anisotropy, s);
    } else {
        SchlickPhase::sampleSplit(split, w, m.anisotropy, s);
    }
    if (split.upPdf < 1e-6f) return false;
    const double t = split.downFraction;
    if ((u - p) / (1 - p) >= t) {
        out.weight = (double(split.upPdf) / (1 - t)) * (1 - p) * (1 - t);
        out.direction = widened(split.upDirection);
        slabSingleScatter8(out.transmittance, m.absorption, m.scatterColor, w.z,
                           split.upDirection.z);
    } else {
        // A sheet's candidate densities already hold their share of the split, as the way
        // up's weight above does.
        out.weight = (sheet ? double(split.downPdf) : double(split.downPdf) / t) * (1 - p);
        out.direction = widened(split.downDirection);
        slabSingleScatterPair8Cos(out.transmittance, m.absorption, m.scatterColor, float(w.z),
                                  std::fabs(split.downDirection.z));
    }
    out.scattered = 1;
    return true;
}

void MaterialLayer::crossMediumDown(MediumCrossing& out, const LayerMedium& m, const double3& w,
                                    double u, const double2& s) const {
    float len;
    const double p = mediumPassProbability(len, m, narrowed(w));
    if (u < p) {
        if (std::fabs(len) < 1e-12f) {
            out.transmittance = Spectral8::splat(1);
        } else {
            transmittance8(out.transmittance, m.absorption, len);
        }
        out.weight = p;
        out.scattered = 0;
        out.direction = w;
        return;
    }
    double3 d;
    const double f = sampleDirectionAround(d, w, m.anisotropy, s);
    out.weight = f * (1 - p);
    if (d.z >= 0) {
        slabSingleScatter8(out.transmittance, m.absorption, m.scatterColor, w.z, d.z);
    } else {
        slabSingleScatterPair8Cos(out.transmittance, m.absorption, m.scatterColor, float(w.z),
                                  float(std::fabs(d.z)));
    }
    out.scattered = 1;
    out.direction = d;
}

void MaterialLayer::sampleSheet(BidirSampleList& list, ShadingPoint& sp) const {
    sampleTwoSided(list, sp, true);
}

void MaterialLayer::sampleRefractive(BidirSampleList& list, ShadingPoint& sp) const {
    sampleTwoSided(list, sp, false);
}

void MaterialLayer::sampleTwoSided(BidirSampleList& list, ShadingPoint& sp, bool sheet) const {
    if (!sp.wavelengths) return;
    auto& st = *sp.payloadAs<LayerShadingState>();
    const StackInterfaces sides = interfacesOf(sp);
    const InterfaceEvents& entry = st.entryEvents;
    const LayerMedium& medium = st.medium;
    LobeSample V;
    if (!takeEntryEvent(list, V, sp)) return;
    if (!V.enteredEta) {
        emitCopy(list, sp, V);
        // The entry's own reflection: its connection gives the same two directions the same
        // densities, whatever the walk below drew.
        if (layer_connect::isRough(*sides.entry)) list.sample.lobeFlag = kLobeDirectionDensities;
        return;
    }

    const bool removed = st.layerSkipped && mediumOpacity == kInherit;
    const bool absorbs = hasMedium && !removed, scatters = hasScattering && !removed;
    const double3 dv = directionOf(V);
    const float te = 1 - entry.reflectProbability;
    const float phase = phaseSmoothness(medium.anisotropy);
    const float sV = V.smoothness;
    // Each scatter in a sheet spreads its light as a two-sided diffuser, alike from either end
    // (`sheetSpread`), and is drawn in proportion to that spread, so it weighs 1 both ways. The
    // scatter whose density the sample's carries is drawn back along the path by the spread of
    // the other end: the reverse density takes their ratio.
    const double given = entry.given.z;
    // For a scatter from `axis` into `out`, reached back from `back`.
    auto ratioOf = [&](double out, double axis, double back) {
        if (!sheet) return 1.0;
        const double f = sheetSpread(out, axis, medium.anisotropy);
        return f > 0 ? sheetSpread(back, out, medium.anisotropy) / f : 0.0;
    };
    // A light path through a refractive stack takes each scatter as the camera's path would
    // cross it the other way (a sheet's scatters are another matter).
    const bool lightSide = !sheet && list.lightPath;
    // A diffuse substitute for light the stack keeps inside: a sheet keeps light inside only
    // where its medium scatters it.
    const bool substitutes =
        (!sheet || scatters) && entry.reflection.pdfForward >= kEps && te >= 1e-6f;
    LobeSample X;
    Spectral8 exitF;
    // A sheet's substitute takes the density of its light connection, the sum over every way
    // of the walk that ends in it, so that the two weigh each other alike.
    auto trappedDensity = [&](bool below) {
        if (!sheet) return;
        const uint8_t bit = below ? 2 : 1;
        if (!(st.trapped.found & bit)) below ? findTrappedBelow(sp) : findTrappedAbove(sp);
        const double k = below ? st.trapped.below : st.trapped.above;
        BidirSample& s = list.sample;
        s.pdfForward = k * std::fabs(s.direction[2]);
        s.pdfReverse = k * entry.given.z;
        // The lobe above follows the share that light from its direction would keep inside.
        if (!below) s.weightForward *= keptLightEnd(sp, s.direction[2]);
        if (s.pdfForward < kEps || s.pdfReverse < kEps) list.count = 0;
    };
    // The substitute leaves through the far side: mirrored below the surface.
    auto mirrorBelow = [&] {
        BidirSample& s = list.sample;
        for (double& x : s.direction) x = -x;
        s.enteredEta = hasSubstrate ? sp.etaTo : sp.etaFrom;
        s.smoothness = 0;
        s.wavelengthIndex = 255;
    };
    // The substitute for light a face (0 the entry, 1 the far face) turned back along a way of
    // height z; `below` tells the side it leaves by. A sheet's medium scatters that light again,
    // and the share its next scatter sends back leaves by the face's side, as its connection
    // pools it (`KeptLight`); another stack sends it out by its own side, `ownBelow`.
    auto keptSubstitute = [&](bool& below, bool ownBelow, int face, double z) {
        bool back = false;
        if (!diffuseSubstitute(list, sp, entry, sheet ? keptTurnedBack(medium, z) : -1,
                               sheet ? &back : nullptr)) {
            return false;
        }
        below = sheet ? back == (face == 1) : ownBelow;
        if (below) mirrorBelow();
        return true;
    };

    // The way down.
    const InterfaceEvents* R = &st.farEvents;
    Spectral8 M = Spectral8::splat(1);
    double q = 1;
    double k = 1;  // the light side's factor for the scatters on the way
    bool downScattered = false;
    if (absorbs) {
        const double pass = medium.passProbability;
        if (pass <= medium.scatterChoice) {
            if ((medium.scatterChoice - pass) / (1 - pass) < medium.downFraction) {
                // The path turns back at the scatter point and leaves through the entry.
                const double a = (1 - pass) * medium.downFraction *
                                 (double(medium.downPdf) / medium.downFraction);
                Spectral8 S;
                slabSingleScatterPair8(S, medium.absorption, medium.scatterColor,
                                       medium.downDirection, narrowed(-dv));
                const double3 e = widened(-medium.downDirection);
                if (e.z < kEps) return;
                if (!exitThroughEntry(list, X, exitF, e, sp, *sides.entry, *sides.entryMember))
                    return;
                if (!X.enteredEta) {
                    bool below;
                    if (!substitutes || !keptSubstitute(below, false, 0, e.z)) return;
                    const float G = reflectChoiceProbability(meanOf(exitF));
                    if (G < 1e-6f) {
                        list.count = 0;
                        return;
                    }
                    list.sample.weightForward *= exitF * atMostOne(S) * (1 / (G * te));
                    return trappedDensity(below);
                }
                // A scatter carries no cosine on the camera's side: a slab that absorbs nothing
                // then returns all the light it receives on camera paths too.
                const float k = float(lightSideScatter(lightSide, e.z, dv.z));
                emit(list, sp, te * a, te * a * ratioOf(e.z, dv.z, given),
                     V.weightForward * S * X.weightForward * k,
                     V.weightReverse * S * X.weightReverse, -directionOf(X), nullptr, phase);
                return;
            }
            if (medium.scatterDirection.z < kEps) return;
            R = &st.scatterEvents;
            M = medium.scatterSingleScatter;
            q = medium.scatterWeight;
            downScattered = true;
            k = lightSideScatter(lightSide, medium.scatterDirection.z, dv.z);
        } else {
            M = medium.straightTransmittance;
            q = medium.passProbability;
        }
    }

    if (!R->reflectChosen) {
        // The far interface lets the path through.
        const LobeSample& T = R->transmission;
        if (T.pdfForward < kEps) return;
        float sm;
        double pf = T.pdfForward, pr = T.pdfReverse;
        if (!downScattered) {
            sm = combineOptionalFactors(sV, T.smoothness);
            if (st.secondIsSharper) {
                pf = entry.transmission.pdfForward;
                pr = entry.transmission.pdfReverse;
            }
        } else {
            sm = combineOptionalFactors(sV, phase);
            pf = te * q;
            pr = pf * ratioOf(medium.scatterDirection.z, dv.z, given);
        }
        emit(list, sp, pf, pr, V.weightForward * T.weightForward * M * float(k),
             V.weightReverse * T.weightReverse * M, directionOf(T),
             hasSubstrate ? T.enteredEta : sp.etaFrom, sm, T.wavelengthIndex);
        return;
    }

    // The far interface reflects the path back up.
    const LobeSample& B = R->reflection;
    if (B.pdfForward < kEps) return;
    float sm = combineOptionalFactors(sV, B.smoothness);
    double3 w = directionOf(B);
    MediumCrossing Q;
    Q.scattered = 0;
    double upRatio = 1;  // ratioOf for the scatter on the way up
    // Light that the far interface keeps inside after a failed or reflected exit there.
    auto farSubstitute = [&](bool reflected) {
        if (!substitutes || R->reflectProbability < 1e-6f) return;
        float K = 1;
        if (reflected) {
            K = reflectChoiceProbability(meanOf(exitF));
            if (K < 1e-6f) return;
        }
        bool below;
        if (!keptSubstitute(below, false, 1, Q.direction.z)) return;
        Spectral8 f = R->fresnel * atMostOne(M) * (1 / (R->reflectProbability * te * K));
        if (reflected) f *= exitF;
        list.sample.weightForward *= f;
        trappedDensity(below);
    };
    if (absorbs) {
        double2 s;
        list.sampler->sample2D(s);
        if (!crossMediumUp(Q, medium, w, medium.exitChoice, s, scatters, sheet)) return;
        if (Q.scattered) {
            sm = combineOptionalFactors(sm, phase);
            upRatio = ratioOf(Q.direction.z, w.z, w.z);
            k *= lightSideScatter(lightSide, Q.direction.z, w.z);
            if (Q.direction.z < 0) {
                // Back down to the far interface and out through it.
                const double3 g = -Q.direction;
                if (!exitThroughFar(list, X, exitF, g, sp, *sides.far, *sides.farMember)) {
                    return farSubstitute(false);
                }
                if (!X.enteredEta) return farSubstitute(true);
                const double d = (1 - medium.downFraction) * te * R->reflectProbability * Q.weight;
                emit(list, sp, d, d * upRatio,
                     V.weightForward * M * Q.transmittance * B.weightForward * X.weightForward *
                         float(k),
                     V.weightReverse * M * Q.transmittance * B.weightReverse * X.weightReverse,
                     directionOf(X), hasSubstrate ? X.enteredEta : sp.etaFrom, sm,
                     X.wavelengthIndex);
                return;
            }
        }
        if (Q.direction.z < kEps) return;
        w = Q.direction;
        M *= Q.transmittance;
    }

    // Out through the entry interface.
    if (!exitThroughEntry(list, X, exitF, w, sp, *sides.entry, *sides.entryMember)) return;
    if (!X.enteredEta) {
        bool below;
        if (!substitutes || !keptSubstitute(below, true, 0, w.z)) return;
        BidirSample& s = list.sample;
        const float K = reflectChoiceProbability(meanOf(exitF));
        if (R->reflectProbability < 1e-6f || K < 1e-6f) {
            list.count = 0;
            return;
        }
        s.weightForward *= exitF * R->fresnel * atMostOne(M) * (1 / (R->reflectProbability * te * K));
        return trappedDensity(below);
    }
    sm = combineOptionalFactors(sm, lobeSharpness(*sides.entry));
    double p = double(te) * R->reflectProbability;
    if (sheet && downScattered) p *= 1 - medium.downFraction;
    double pf, pr;
    if (Q.scattered) {
        pf = (sheet ? 1 : 1 - medium.downFraction) * p * Q.weight;
        pr = pf * upRatio;
    } else {
        pf = p * B.pdfForward;
        pr = p * B.pdfReverse;
    }
    emit(list, sp, pf, pr, B.weightForward * V.weightForward * X.weightForward * M * float(k),
         B.weightReverse * V.weightReverse * X.weightReverse * M, -directionOf(X), nullptr, sm);
}

void MaterialLayer::sampleOpaque(BidirSampleList& list, ShadingPoint& sp, double) const {
    if (!sp.wavelengths) return;
    auto& st = *sp.payloadAs<LayerShadingState>();
    const InterfaceEvents& entry = st.entryEvents;
    const LayerMedium& medium = st.medium;
    MsaLobe& coat = st.coatLobe;
    RandomManager& rng = *list.sampler;
    BidirSample& s = list.sample;
    const double u0 = rng.sample1D();
    if (!surfaceBsdf.sampleLobeCompensated(s, entry.fresnel, entry.given, entry.halfVector, u0,
                                           coat, list.checkCosine, false, list.conductorMode,
                                           entry.reflectProbability)) {
        return;
    }
    if (!s.enteredEta) {
        s.shadingPoint = &sp;
        list.count = 1;
        return;
    }
    // The coat's transmission is taken once, where the path faces the camera, as its
    // connections take it: on entry from the viewer, on the way out from a light.
    const bool fromLight = list.lightPath != 0;
    if (fromLight && !surfaceBsdf.sampleLobeCompensated(
                         s, Spectral8::splat(0), entry.given, entry.halfVector, u0, coat,
                         list.checkCosine, false, list.conductorMode, entry.reflectProbability)) {
        return;
    }
    const Spectral8 Tf = s.weightForward, Tr = s.weightReverse;
    auto leave = [&](LobeSample& X, const double3& w) {
        passStraight(X, w, coat.etaFrom);
        if (!fromLight || st.layerSkipped) return true;
        Spectral8 T;
        if (!coatExitTransmission(T, w, sp)) return false;
        X.weightForward = X.weightReverse = T;
        return true;
    };

    const bool removed = st.layerSkipped && mediumOpacity == kInherit;
    const bool absorbs = hasMedium && !removed, scatters = hasScattering && !removed;
    const double l = 1 - double(entry.reflectProbability);
    const float h = scatters ? phaseSmoothness(medium.anisotropy) : 0;
    Spectral8 M = Spectral8::splat(1);
    double v = 1;
    LobeSample X;
    const double pass = medium.passProbability;
    const bool walkScattered = absorbs && pass <= medium.scatterChoice;
    if (walkScattered) {
        if ((medium.scatterChoice - pass) / (1 - pass) < medium.downFraction) {
            // The path turns back at the scatter point.
            Spectral8 S;
            slabSingleScatterPair8(S, medium.absorption, medium.scatterColor, medium.downDirection,
                                   sp.woLocal);
            const double3 e = widened(-medium.downDirection);
            if (e.z < kEps || !leave(X, e)) return;
            const double d = l * medium.downPdf * (1 - pass);
            emit(list, sp, d, d, Tf * S * X.weightForward, Tr * S * X.weightReverse,
                 -directionOf(X), nullptr, h);
            return;
        }
        M = medium.singleScatter;
        if (medium.upDirection.z < 1e-6f) return;
        v = (1 - pass) * (1 - medium.downFraction);
    } else if (absorbs) {
        M = medium.straightTransmittance;
    }

    // The base's event, then the way back up.
    const LobeSample& B =
        medium.scatterChoice >= pass ? st.scatterEvents.reflection : st.farEvents.reflection;
    float sm = B.smoothness;
    double3 w = directionOf(B);
    bool upScattered = false;
    double Fu = 0;
    if (scatters) {
        const double P = walkScattered ? medium.passProbabilitySecond : medium.passProbabilityFirst;
        const float L = walkScattered ? medium.lengthSecond : medium.lengthFirst;
        if (rng.sample1D() >= P) {
            double2 s2;
            rng.sample2D(s2);
            double density;
            double3 w2;
            const double D = SchlickPhase::sampleUpward(density, w2, w, medium.anisotropy, s2);
            if (w2.z < kEps) return;
            Spectral8 S;
            slabSingleScatter8(S, medium.absorption, medium.scatterColor, w.z, w2.z);
            M *= S;
            Fu = (1 - P) * D;
            sm = combineOptionalFactors(sm, h);
            upScattered = true;
            w = w2;
        } else if (std::fabs(L) >= 1e-12f) {
            Spectral8 T;
            M *= transmittance8(T, medium.absorption, L);
        }
        if (w.z < kEps) return;
    } else if (absorbs) {
        Spectral8 T;
        M *= transmittance8(T, medium.absorption,
                            std::min(medium.thickness / float(w.z), medium.maxLength));
    }

    if (!leave(X, w)) return;
    const double pf = upScattered ? v * l * Fu : B.pdfForward * v * l;
    const double pr = upScattered ? v * l * Fu : B.pdfReverse * v * l;
    emit(list, sp, pf, pr, Tf * B.weightForward * X.weightForward * M,
         Tr * B.weightReverse * X.weightReverse * M, -directionOf(X), nullptr, sm);
}

void MaterialLayer::sampleSubsurface(BidirSampleList& list, ShadingPoint& sp) const {
    if (!sp.wavelengths) return;
    auto& st = *sp.payloadAs<LayerShadingState>();
    // Leaving the random walk from inside: the boundary crossing the walk sampled.
    if (!(sp.flags & ShadingPoint::kNoEtaTo))
        return emitCopy(list, sp, st.entryEvents.transmission);
    LobeSample T;
    if (!resampleCoat(list, T, sp, st.coatLobe, surfaceBsdf)) return;
    const double l = 1 - double(st.entryEvents.reflectProbability);
    const LayerMedium& medium = st.medium;
    Spectral8 M = Spectral8::splat(1);
    float sm = -1;
    if (!(st.layerSkipped && mediumOpacity == kInherit)) {
        const double3 wo = widened(sp.woLocal);
        if (hasScattering) {
            double2 s;
            list.sampler->sample2D(s);
            const double u = list.sampler->sample1D();
            MediumCrossing Q;
            crossMediumDown(Q, medium, wo, u, s);
            M = Q.transmittance;
            if (Q.scattered) {
                sm = phaseSmoothness(medium.anisotropy);
                if (Q.direction.z < 0) {
                    // Turned back up: out through the coat.
                    const double3 e = -Q.direction;
                    if (e.z < kEps) return;
                    LobeSample X;
                    Spectral8 F;
                    if (!exitThroughCoat(list, X, F, e, sp, st.coatLobe, surfaceBsdf)) return;
                    emit(list, sp, l * Q.weight, l * Q.weight,
                         T.weightForward * M * X.weightForward,
                         T.weightReverse * M * X.weightReverse, -directionOf(X), nullptr, sm);
                    return;
                }
            }
        } else if (hasMedium) {
            const float len = std::min(medium.thickness / sp.woLocal.z, medium.maxLength);
            if (std::fabs(len) >= 1e-12f) transmittance8(M, medium.absorption, len);
        }
    }
    // Into the random walk below.
    LobeSample E;
    if (!diffuseTransmissionSampleBidir(E, *static_cast<const RwLobe*>(st.baseLobe()), list.u1,
                                        list.u2, list.checkCosine)) {
        return;
    }
    emit(list, sp, E.pdfForward * l, E.pdfReverse * l, E.weightForward * T.weightForward * M,
         E.weightReverse * T.weightReverse * M, directionOf(E), E.enteredEta,
         combineOptionalFactors(sm, 0), E.wavelengthIndex);
}

}  // namespace hl::korvel
