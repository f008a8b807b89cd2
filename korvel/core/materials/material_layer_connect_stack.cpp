// The light connections of the two stacks that let light through: a coat over a refracting
// base, and a sheet whose two interfaces do not bend light. Each is entered from either side.
#include <algorithm>
#include <cmath>

#include "korvel/core/materials/fresnel.h"
#include "korvel/core/materials/layer_connect_math.h"
#include "korvel/core/materials/material_layer.h"
#include "korvel/core/util/vector_ops.h"

namespace hl::korvel {

using namespace layer_connect;

void MaterialLayer::connectRefractiveAbove(BidirEvaluate& list, const double3& wi,
                                           ShadingPoint& sp) const {
    connectTwoSidedAbove(list, wi, sp, false);
}

void MaterialLayer::connectSheetAbove(BidirEvaluate& list, const double3& wi,
                                      ShadingPoint& sp) const {
    connectTwoSidedAbove(list, wi, sp, true);
}

void MaterialLayer::connectTwoSidedAbove(BidirEvaluate& list, const double3& wi, ShadingPoint& sp,
                                         bool sheet) const {
    if (!sp.wavelengths) return;
    auto& st = *sp.payloadAs<LayerShadingState>();
    const StackInterfaces sides = interfacesOf(sp);
    const MsaLobe& E = *sides.entry;
    const MsaLobe& Fl = *sides.far;
    const bool removed = st.layerSkipped && mediumOpacity == kInherit;
    const bool absorbs = hasMedium && !removed, scatters = hasScattering && !removed;
    const bool radiance = list.radiance != 0;
    const bool noEtaTo = (sp.flags & ShadingPoint::kNoEtaTo) != 0;
    const float op = mediumOpacity != kInherit ? 1 : st.layerOpacity;
    const double3 wo = widened(sp.woLocal);
    const LayerMedium& medium = st.medium;

    // The entry interface's own reflection.
    const bool entryRough = isRough(E);
    if (entryRough && (sheet ? !st.layerSkipped : !noEtaTo || !st.layerSkipped)) {
        BidirContribution* c = list.append();
        if (c) {
            c->shadingPoint = &sp;
            c->smoothness = 1 - largest(E.roughness);
            c->directionDensities = 1;
            Spectral8 F;
            if (!sides.entryMember->connectReflection(*c, F, wi, wo, E, radiance,
                                                      list.conductorMode)) {
                --list.count;
            }
        }
    }

    const LobeSample& V = st.entryEvents.transmission;
    if (V.pdfForward < kEps) return;
    const double3 dv = directionOf(V);
    const float u = 1 - st.entryEvents.reflectProbability;

    // The light into the layer.
    LobeWeights Le;
    Le.pdfForward = Le.pdfReverse = 1;
    Le.weightForward = Le.weightReverse = Spectral8::splat(1);
    double3 l = wi;
    // A coat skipped at the hit lets the walk through straight; any other entry of a refractive
    // stack bends the light in, a smooth one along its single refracted direction.
    const bool entryPassed = !sheet && st.layerSkipped && noEtaTo;
    if (sheet) {
        if (!crossStraight(Le, wi, E, *sides.entryMember, st.exitRandoms, radiance)) return;
    } else if (!entryPassed) {
        Spectral8 F;
        if (!refractLightIn(Le, F, l, wi, E, *sides.entryMember, st.exitRandoms, radiance)) return;
    }

    // The medium along the viewing and the light directions.
    double tv = 1, tl = 1;
    Spectral8 Tl = Spectral8::splat(1);
    const Spectral8 Tv = absorbs ? medium.straightTransmittance : Spectral8::splat(1);
    bool scatterTerms = false;
    if (absorbs) {
        float Ll;
        if (scatters) {
            // The walk's straight way down, along the refracted viewing direction.
            float lo;
            tv = sheet ? mediumPassProbability(lo, medium, sp.woLocal) : medium.passProbability;
            scatterTerms = tv < 0.999999999;
        }
        tl = mediumPassProbability(Ll, medium, narrowed(l));
        if ((tl > 0 || !scatters) && std::fabs(Ll) >= 1e-12f)
            transmittance8(Tl, medium.absorption, Ll);
    }

    // The far interface's reflection between the light and the viewing path.
    if (tv > 0 && tl > 0 && isRough(Fl) && (!sheet || !st.layerSkipped)) {
        LobeWeights r;
        bool ok;
        float k = u;
        if (sheet) {
            ok = farReflectionPair(r, sp, Fl, *sides.farMember, wi, false, radiance,
                                   list.conductorMode);
        } else {
            const double3 G = st.farEvents.given;
            const double3 h = normalized({G.x + l.x, G.y + l.y, G.z + l.z});
            const double c = dot(h, G);
            ok = c >= kEps;
            if (ok) {
                Spectral8 F = Spectral8::splat(0);
                if (noEtaTo || !st.layerSkipped) sides.farMember->fresnel(F, c, Fl, true);
                ok = sides.farMember->evalReflection(r, F, l, G, h, Fl, radiance,
                                                     list.conductorMode) &&
                     r.pdfForward >= kEps;
            }
            k = float(u * wi.z / l.z);
        }
        if (ok) {
            const Spectral8 m = Le.weightForward * Tl * Tv * k;
            appendConnection(list, sp, r.pdfForward * tl * tv, r.pdfReverse * tl * tv,
                             r.weightForward * V.weightForward * m,
                             r.weightReverse * V.weightReverse * Le.weightReverse * Tl * Tv * k,
                             1 - largest(Fl.roughness));
        }
    }
    // A smooth far interface mirrors the walk's path: its cached reflection leaves through the
    // rough entry toward the light.
    if (!sheet && !isRough(Fl) && entryRough && !entryPassed) connectMirroredFar(list, wi, sp);
    if (!scatterTerms) return;

    const float g = medium.anisotropy;
    const float phase = phaseSmoothness(g);
    const float3 lf = narrowed(l), dvf = narrowed(dv);
    // A refractive stack's terms follow the sampled walk way by way.
    if (!sheet) return connectRefractiveScatters(list, wi, sp, l, Le);
    // Each scatter spreads its light as a two-sided diffuser (`sheetSpread`), and the sampled
    // way draws it in proportion to that spread: a scatter toward the light takes it in its
    // density, toward the light (forward) and back toward the view (reverse), and weighs 1, as
    // the walk's own cached scatters do.
    // The viewing path scatters toward the light.
    if (1 - tv > 1e-6) {
        const double P = SchlickPhase::pdf(-lf, -dvf, g);
        Spectral8 S;
        slabSingleScatterPair8(S, medium.absorption, medium.scatterColor, -lf, -dvf);
        const double d = float(u * op) * P * (1 - tv);
        appendConnection(list, sp, d * sheetSpread(wi.z, dv.z, g), d * sheetSpread(wo.z, wi.z, g),
                         Le.weightForward * V.weightForward * S,
                         Le.weightReverse * V.weightReverse * S, phase);
    }
    // The light scatters toward the viewing path's cached scatter.
    const LobeSample& Rs = st.scatterEvents.reflection;
    if (1 - tl > 1e-6 && Rs.pdfForward >= kEps) {
        const float3 rs = narrowed(directionOf(Rs));
        const double P = SchlickPhase::pdf(lf, rs, g) * (1 - tl);
        Spectral8 S;
        slabSingleScatterDirs8(S, medium.absorption, medium.scatterColor, lf, rs);
        const Spectral8 M = S * medium.scatterSingleScatter;
        // The walk scattered on the way down too.
        const double d =
            float((1 - medium.downFraction) * u * st.scatterEvents.reflectProbability * op) * P *
            (1 - double(medium.passProbability));
        appendConnection(list, sp, d * sheetSpread(wi.z, rs.z, g), d * sheetSpread(rs.z, wi.z, g),
                         Rs.weightForward * V.weightForward * Le.weightForward * M,
                         Rs.weightReverse * V.weightReverse * Le.weightReverse * M, phase);
    }
    if (st.layerSkipped) return;
    // The ways of the sheet's walk with one scatter: straight down, reflected by the far
    // interface and scattered up toward the light; scattered down, reflected toward the light
    // and straight up.
    const LobeSample& Rf = st.farEvents.reflection;
    const double pass = medium.passProbability, pu = medium.passProbabilityFirst;
    if (pass > 1e-6 && pu < 1 && Rf.pdfForward >= kEps) {
        const float3 rf = narrowed(directionOf(Rf));
        Spectral8 S;
        slabSingleScatterDirs8(S, medium.absorption, medium.scatterColor, lf, rf);
        const Spectral8 M = S * Tv;
        const double d = float(u * op * st.farEvents.reflectProbability) * pass * (1 - pu) *
                         SchlickPhase::pdf(lf, rf, g);
        appendConnection(list, sp, d * sheetSpread(wi.z, rf.z, g), d * sheetSpread(rf.z, wi.z, g),
                         Rf.weightForward * V.weightForward * Le.weightForward * M,
                         Rf.weightReverse * V.weightReverse * Le.weightReverse * M, phase);
    }
    LobeWeights r;
    if (pass < 1 && tl > 0 && medium.upPdf > 0 &&
        farReflectionPair(r, sp, Fl, *sides.farMember, wi, true, radiance, list.conductorMode)) {
        const Spectral8 M = medium.scatterSingleScatter * Tl * Le.weightForward;
        const double d = float(u * op) * (1 - pass) * (1 - medium.downFraction) * tl;
        appendConnection(list, sp, d * r.pdfForward, d * r.pdfReverse,
                         r.weightForward * V.weightForward * M,
                         r.weightReverse * V.weightReverse * medium.scatterSingleScatter * Tl *
                             Le.weightReverse,
                         phase);
    }
    connectTrappedAbove(list, wi, sp);
}

void MaterialLayer::connectRefractiveBelow(BidirEvaluate& list, const double3& wi,
                                           ShadingPoint& sp) const {
    if (!baseBsdf.transmits() || baseBsdf.fixedIor != 0 || !sp.wavelengths) return;
    auto& st = *sp.payloadAs<LayerShadingState>();
    const LobeSample& V = st.entryEvents.transmission;
    if (V.pdfForward < kEps || wi.z > -kEps) return;
    const StackInterfaces sides = interfacesOf(sp);
    const bool removed = st.layerSkipped && mediumOpacity == kInherit;
    const bool scatters = hasScattering && !removed;
    const bool radiance = list.radiance != 0;
    const float op = mediumOpacity != kInherit ? 1 : st.layerOpacity;
    const LayerMedium& medium = st.medium;
    const double3 dv = directionOf(V);
    const float u = 1 - st.entryEvents.reflectProbability;
    const Spectral8 Tv = hasMedium && !removed ? medium.straightTransmittance : Spectral8::splat(1);
    LobeWeights Le;
    Spectral8 F;
    double3 l;

    if (scatters) {
        if (!refractLightUp(Le, F, l, wi, *sides.far, *sides.farMember, st.exitRandoms, radiance))
            return;
        const float g = medium.anisotropy;
        const float phase = phaseSmoothness(g);
        const float3 lf = narrowed(l), up = narrowed(-dv);
        float len;
        const double tv = mediumPassProbability(len, medium, up);
        const float f = float(std::fabs(wi.z) / l.z);
        // The viewing path scatters toward the light.
        if (1 - tv > 1e-6) {
            const double P = SchlickPhase::pdf(lf, up, g);
            Spectral8 S;
            slabSingleScatterDirs8(S, medium.absorption, medium.scatterColor, lf, up);
            const double d = float(op * u * (1 - tv)) * P;
            // A light path takes the scatter as the camera's path crosses it the other way.
            const float k = float(lightSideScatter(!radiance, l.z, dv.z));
            appendConnection(list, sp, d, d, Le.weightForward * V.weightForward * S * (f * k),
                             Le.weightReverse * V.weightReverse * S, phase);
        }
        connectTurnedDownBelow(list, sp, l, Le, f);
    }

    connectTrappedBelow(list, wi, sp);

    // Straight through the medium: the walk's pass probability when it can scatter.
    const double straight = scatters ? medium.passProbability : 1;
    if (straight < 1e-6) return;
    LobeWeights r;
    if (st.secondIsSharper) {
        // The light refracts up through the far interface and leaves by the entry's lobe.
        if (!scatters &&
            !refractLightUp(Le, F, l, wi, *sides.far, *sides.farMember, st.exitRandoms, radiance))
            return;
        const MsaLobe& E = *sides.entry;
        if (!isRough(E)) return;
        if (!sides.entryMember->connectTransmission(r, F, -l, st.entryEvents.given, E, radiance) ||
            r.pdfForward < kEps) {
            return;
        }
        // The light crosses the medium along its own refracted direction.
        double pass = 1;
        Spectral8 Tl = Spectral8::splat(1);
        if (hasMedium && !removed) {
            float len;
            pass = mediumPassProbability(len, medium, narrowed(l));
            if (std::fabs(len) >= 1e-12f) transmittance8(Tl, medium.absorption, len);
        }
        const float kc = float(std::fabs(wi.z) / l.z);
        appendConnection(list, sp, r.pdfForward * pass, r.pdfReverse * pass,
                         r.weightForward * Le.weightForward * Tl * kc,
                         r.weightReverse * Le.weightReverse * Tl * kc, 1 - largest(E.roughness));
        return;
    }
    sides.farMember->connect(r, wi, -dv, *sides.far, radiance, list.conductorMode, -1);
    if (r.pdfForward < kEps) return;
    appendConnection(list, sp, r.pdfForward * straight, r.pdfReverse * straight,
                     r.weightForward * V.weightForward * Tv * u,
                     r.weightReverse * V.weightReverse * Tv * u, 1 - largest(sides.far->roughness));
}

void MaterialLayer::connectSheetBelow(BidirEvaluate& list, const double3& wi,
                                      ShadingPoint& sp) const {
    if (!sp.wavelengths) return;
    auto& st = *sp.payloadAs<LayerShadingState>();
    const LobeSample& V = st.entryEvents.transmission;
    if (V.pdfForward < kEps || (st.layerSkipped && mediumOpacity == kInherit) || !hasScattering ||
        wi.z > -kEps) {
        return;
    }
    connectTrappedBelow(list, wi, sp);
    const StackInterfaces sides = interfacesOf(sp);
    const MsaLobe& Fl = *sides.far;
    const float op = mediumOpacity != kInherit ? 1 : st.layerOpacity;
    const LayerMedium& medium = st.medium;
    const double3 dv = directionOf(V);
    const float u = 1 - st.entryEvents.reflectProbability;

    // The light crosses the far interface straight.
    double3 m;
    uint32_t tries = 0;
    const double c = sides.farMember->sampleHalfVector(m, tries, -rotatedAbout(wi, Fl.rotation), Fl,
                                                       st.exitRandoms);
    if (c < kEps) return;
    Spectral8 F;
    fresnel8(F, float(c), *Fl.etaFrom, Spectral8::splat(sides.farMember->fixedIor), nullptr,
             nullptr, sp.wavelengths, Fl.filmThickness, Fl.filmIor,
             sides.farMember->microfacet.conductor);
    const Spectral8 Tl = Spectral8::splat(1) - F;

    const float g = medium.anisotropy;
    const float phase = phaseSmoothness(g);
    const float3 w = narrowed(wi), up = narrowed(-dv);
    float len;
    const double tv = mediumPassProbability(len, medium, up);
    // Each scatter spreads its light as a two-sided diffuser, drawn as above.
    const double wo = sp.woLocal.z;
    // The viewing path scatters toward the light.
    if (1 - tv > 1e-6) {
        const double P = SchlickPhase::pdf(-w, up, g);
        Spectral8 S;
        slabSingleScatterDirs8(S, medium.absorption, medium.scatterColor, -w, up);
        const double d = float(op * u * (1 - tv)) * P;
        appendConnection(list, sp, d * sheetSpread(wi.z, dv.z, g), d * sheetSpread(wo, wi.z, g),
                         Tl * V.weightForward * S, Tl * V.weightReverse * S, phase);
    }
    // The light scatters toward the viewing path's cached scatter.
    const LobeSample& Rs = st.scatterEvents.reflection;
    if (Rs.pdfForward >= kEps) {
        const double P = SchlickPhase::pdf(w, narrowed(directionOf(Rs)), g);
        Spectral8 S;
        slabSingleScatterPair8(S, medium.absorption, medium.scatterColor, w, up);
        const Spectral8 M = S * medium.scatterSingleScatter;
        // Scattered on the way down and turned back down on the way up, as the walk draws it.
        const double d =
            float((1 - medium.downFraction) * u * st.scatterEvents.reflectProbability * op) * P *
            (1 - double(medium.passProbability)) * (1 - double(medium.passProbabilitySecond));
        // Two scatters: the walk's on its way down and the turn toward the light.
        const double rz = Rs.direction[2];
        appendConnection(list, sp, d * sheetSpread(wi.z, rz, g), d * sheetSpread(rz, wi.z, g),
                         V.weightForward * Rs.weightForward * Tl * M,
                         V.weightReverse * Rs.weightReverse * Tl * M, phase);
    }
}

}  // namespace hl::korvel
