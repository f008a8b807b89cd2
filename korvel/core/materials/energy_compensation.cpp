#include "korvel/core/materials/energy_compensation.h"

#include <algorithm>
#include <cmath>

#include "korvel/core/materials/bsdf_tables.h"
#include "korvel/core/materials/internal_bsdf_data.h"
#include "korvel/core/util/numeric.h"

namespace hl::korvel {

namespace {

constexpr float kMinRoughness = 0.00390625f;  // 1/256: below it the lobe is near mirror
constexpr uint32_t kCells = 65536;

bool compensates(const float2& r) {
    return r.x >= kMinRoughness && r.y >= kMinRoughness && g_internalBsdfTables.energyTableA;
}

bool indexMatched(float eta) { return eta >= 0.990099f && eta <= 1.01f; }

float meanOf(const Spectral8& s) {
    float sum = 0;
    for (int i = 0; i < 8; ++i) sum += s[i];
    return sum / 8;
}

}  // namespace

float2 compensateConductor(Spectral8& weight, Spectral8& weightReverse, double pdf,
                           double pdfReverse, const Spectral8& f0, const double3& wNew,
                           const double3& wGiven, const float2& r, bool radiance, bool variant) {
    if (!compensates(r)) return {1, 1};
    const float er = effectiveRoughness(r.x, r.y);
    const float2* table =
        variant ? g_internalBsdfTables.energyTableA : g_internalBsdfTables.energyTableB;
    const float2 g = table[bsdfTableIndex(er, float(wGiven.z))];
    const float2 n = table[bsdfTableIndex(er, float(wNew.z))];
    // One lobe for both ends of a path: the single-scattering one renormalised, with the term
    // read at the camera's direction, as the CPU core has it. The camera's side (radiance) adds
    // the term to its own weight; a light path's vertex takes the same value seen from its end.
    // With the term read at each end's given direction, a camera's light connections evaluated
    // the lobe a light path draws, through which a white conductor of roughness 80 returns 0.86
    // of the light at normal incidence and 1.5 times it at a cosine of 0.2, and the renders that
    // weigh them against sampled paths read it 3 to 12 % dark.
    const double cameraZ = radiance ? wGiven.z : wNew.z, lightZ = radiance ? wNew.z : wGiven.z;
    const float2 camera = radiance ? g : n;
    const float term = variant ? camera.y * float(lightZ) : camera.y;
    // The density with which the camera's side draws the light's direction over the one with
    // which the light's side draws the camera's, each times its given direction's cosine.
    const double cameraPdf = radiance ? pdf : pdfReverse, lightPdf = radiance ? pdfReverse : pdf;
    const double ratio = lightPdf > 0 && lightZ > 0 ? cameraPdf * cameraZ / (lightPdf * lightZ) : 0;
    Spectral8& cameraWeight = radiance ? weight : weightReverse;
    Spectral8& lightWeight = radiance ? weightReverse : weight;
    cameraWeight += f0 * term;
    const float scale = radiance ? n.x / g.x : g.x / n.x;
    lightWeight = (lightWeight + f0 * float(term * ratio)) * scale;
    return {1 / g.x, 1 / n.x};
}

float compensateConductorFloat(Spectral8& weight, const Spectral8& f0, const float3& otherDir,
                               const float3& indexDir, const float2& r, float blend) {
    if (!compensates(r)) return 1;
    const uint32_t i = bsdfTableIndex(effectiveRoughness(r.x, r.y), indexDir.z);
    const float2 a = g_internalBsdfTables.energyTableA[i];
    const float vb = g_internalBsdfTables.energyTableB[i].y;
    float term;
    if (blend >= 1) {
        term = a.y * otherDir.z;
    } else if (blend <= 0) {
        term = vb;
    } else {
        term = (1 - blend) * vb + blend * a.y * otherDir.z;
    }
    weight += f0 * term;
    return 1 / a.x;
}

float2 compensateDielectric(Spectral8& weight, Spectral8& weightReverse, const double3& wNew,
                            const double3& wGiven, const float2& r, float etaFrom, float etaTo,
                            float fixedIor, float scale, bool radiance, bool mode) {
    float eta = 1;
    bool on = compensates(r);
    if (fixedIor <= 0) {
        eta = etaFrom / etaTo;
    } else if (wNew.z > 0 && on) {
        // A reflection off an interface of one fixed index (a coat, a sheet) is only
        // renormalised, as in single precision: the dielectric tables' multiple-scattering term
        // belongs to an interface that also refracts, and added to a coat's reflection alone it
        // made a rough coat a third brighter than its lobe.
        const float er = effectiveRoughness(r.x, r.y);
        const float2* table = g_internalBsdfTables.energyTableA;
        weight *= scale;
        weightReverse *= scale;
        return {1 / table[bsdfTableIndex(er, float(wGiven.z))].x,
                1 / table[bsdfTableIndex(er, float(wNew.z))].x};
    } else {
        on = false;
    }
    on = on && !indexMatched(eta);
    float2 g{}, n{};
    const float m = scale * meanOf(weightReverse);
    if (on) {
        const bool above = eta >= 1;
        const uint32_t base = iorBin(above ? eta : 1 / eta) * kCells;
        const float2* same = above ? g_internalBsdfTables.dielectricTableAbove
                                   : g_internalBsdfTables.dielectricTableBelow;
        const float2* other = above ? g_internalBsdfTables.dielectricTableBelow
                                    : g_internalBsdfTables.dielectricTableAbove;
        const float er = effectiveRoughness(r.x, r.y);
        g = same[base + bsdfTableIndex(er, float(wGiven.z))];
        // A refracted direction reads the table of the other side.
        n = wNew.z > 0 ? same[base + bsdfTableIndex(er, float(wNew.z))]
                       : other[base + bsdfTableIndex(er, float(std::fabs(wNew.z)))];
        on = m > 1e-9f;
    }
    if (!on) {
        weight *= scale;
        weightReverse *= scale;
        return {1, 1};
    }
    // The multiple-scattering term is the one of the camera's side, as in single precision:
    // the term of the light's side is not reciprocal, and a furnace, which reads the camera's
    // side, showed rough glass 6.7 % dark at roughness 90 with it. A refraction compresses the
    // camera side's weight by the squared index ratio; the term added to it is compressed alike.
    // The light path's weight of the same pair takes the term by the ratio of the camera side's
    // weight with it to that weight without it, the term compressed as there: with the term
    // uncompressed, or that ratio taken over the light side's own weight, the two ends of one
    // path disagreed on it (at roughness 90 by 5 % entering and 14 % leaving the glass), and the
    // renders that join both kinds of path read rough glass up to 10 % dark.
    const float ratio = etaFrom / etaTo;
    const float compression = wNew.z > 0 ? 1.0f : ratio * ratio;
    if (radiance) {
        weight *= scale;
        const float camera = meanOf(weight);
        if (mode) weight += Spectral8::splat(g.y * compression);
        weightReverse = weightReverse * (n.x / g.x * scale);
        if (mode && camera > 1e-9f)
            weightReverse *= std::min((g.y * compression + camera) / camera, 16.0f);
    } else {
        weight = weight * (g.x / n.x * scale);
        if (mode) weight *= std::min((n.y / compression + m) / m, 16.0f);
        weightReverse *= scale;
        if (mode) weightReverse += Spectral8::splat(n.y / compression);
    }
    return {1 / g.x, 1 / n.x};
}

float compensateDielectricFloat(Spectral8& weight, const float3& cosineDir, const float2& r,
                                float etaA, float etaB, float fixedIor, float scale, bool addTerm) {
    const float c = cosineDir.z;
    const InternalBsdfTables& t = g_internalBsdfTables;
    if (fixedIor > 0 && t.energyTableA) {
        weight *= scale;
        return 1 / t.energyTableA[bsdfTableIndex(effectiveRoughness(r.x, r.y), c)].x;
    }
    const float eta = etaA / etaB;
    if (compensates(r) && !indexMatched(eta)) {
        const bool above = eta >= 1;
        const float2* table = above ? t.dielectricTableAbove : t.dielectricTableBelow;
        const float2 e = table[iorBin(above ? eta : 1 / eta) * kCells +
                               bsdfTableIndex(effectiveRoughness(r.x, r.y), c)];
        weight *= scale;
        if (addTerm) weight += Spectral8::splat(e.y);
        return 1 / e.x;
    }
    weight *= scale;
    return 1;
}

}  // namespace hl::korvel
