// A coat over a transmitting (dielectric) base: what passes the coat and the medium on the way in
// may enter the base's interior, and a path from inside crosses the base, the medium and the
// coat in that order.
#include <cmath>

#include "korvel/core/materials/half_vector_sampling.h"
#include "korvel/core/materials/material_std.h"
#include "korvel/core/runtime/random_manager.h"

namespace hl::korvel {

namespace {

constexpr float kEps = 1e-6f;

float3 neg(const float3& v) { return {-v.x, -v.y, -v.z}; }

}  // namespace

float baseReflectProbability(const Spectral8& F) {
    float sum = 0;
    for (int i = 0; i < 8; ++i) sum += F[i];
    return reflectChoiceProbability(sum * 0.125f);
}

bool MaterialStd::enterBase(ScatterSample& out, RandomManager& rng, const ShadingPoint& sp,
                            float reflectProbability) const {
    const auto& lobe = *static_cast<const MsaLobe*>(sp.payloadAs<StdLayerPayload>()->baseLobe());
    // The path meets the base along the direction it crossed the medium with.
    const float3 given = rotateAboutNormal(neg(out.direction), lobe.rotation);
    if (given.z < kEps) return false;
    float2 pair;
    rng.sample2Df(pair);
    float3 h;
    uint32_t tries = 0;
    const float c = sampleHalfVectorFloatFromSampler(h, tries, given, lobe.roughness, pair, rng);
    if (c < kEps) return false;
    Spectral8 F;
    baseBsdf.lobeFresnel(F, c, lobe, true);
    // A choice of 1 always takes the transmission branch of the lobe.
    ScatterSample s;
    baseBsdf.sampleLobeFloat(s, F, given, h, lobe, 1.0f, reflectProbability);
    if (s.pdf < kEps || !s.enteredEta) return false;
    // The light evaluation answers only the reflecting side from outside.
    out.unconnected = true;
    out.pdf *= s.pdf;
    out.weight *= s.weight;
    out.direction = s.direction;
    out.enteredEta = s.enteredEta;
    out.wavelengthIndex = s.wavelengthIndex;
    out.smoothness = combineOptionalFactors(out.smoothness, s.smoothness);
    return true;
}

void MaterialStd::sampleFromInside(ScatterSample& out, RandomManager& rng, ShadingPoint& sp) const {
    auto* p = sp.payloadAs<StdLayerPayload>();
    const LayerMedium& m = p->medium;
    const bool off = p->coatSkipped && mediumOpacity == kInherit;
    const bool absorbs = hasMedium && !off, scatters = hasScattering && !off;
    out.shadingPoint = &sp;
    // From inside only point and distant lights are connected: every other light is weighed
    // where the direction lands.
    out.unconnected = true;

    // The base first: a reflection stays inside.
    Spectral8 F;
    baseBsdf.sampleAtHit(out, F, rng, *static_cast<const MsaLobe*>(p->baseLobe()), sp.woLocal);
    if (out.pdf < kEps) {
        out.pdf = 0;
        return;
    }
    if (!out.enteredEta) return;
    // The connections draw the base crossing and a scatter's direction as this does.
    out.drawnPdf = out.pdf;

    // Across the medium toward the coat.
    float3 d = out.direction;
    if (absorbs) {
        float length = 0;
        const float P = mediumPassProbability(length, m, neg(d), scatters);
        if (scatters && rng.sample1Df() >= P) {
            float2 pair;
            rng.sample2Df(pair);
            float3 s;
            const float density = SchlickPhase::sample(s, d, m.anisotropy, pair);
            if (std::fabs(s.z) < kEps) {
                out.pdf = 0;
                return;
            }
            Spectral8 single;
            slabSingleScatter8(single, m.absorption, m.scatterColor, -d.z, std::fabs(s.z));
            out.pdf *= (1 - P) * density;
            out.drawnPdf *= density;
            out.weight *= single;
            out.smoothness = combineOptionalFactors(out.smoothness, phaseSmoothness(m.anisotropy));
            if (s.z > 0) {
                // Scattered back: the path returns into the interior.
                out.direction = s;
                out.enteredEta = nullptr;
                out.wavelengthIndex = 255;
                return;
            }
            d = s;
        } else {
            if (scatters) out.pdf *= P;
            if (std::fabs(length) >= 1e-12f) {
                Spectral8 t;
                out.weight *= transmittance8(t, m.absorption, length);
            }
        }
    }

    // Out through the coat; what it reflects returns into the interior.
    out.direction = d;
    out.enteredEta = p->exitEta;
    if (p->coatSkipped) {
        out.smoothness = -1;
        return;
    }
    ScatterSample c;
    surfaceBsdf.sampleAtHit(c, F, rng, p->coatLobe, neg(d));
    if (c.pdf < kEps) {
        out.pdf = 0;
        return;
    }
    out.pdf *= c.pdf;
    out.weight *= c.weight;
    out.direction = c.direction;
    out.wavelengthIndex = 255;
    out.smoothness = combineOptionalFactors(out.smoothness, c.smoothness);
    if (!c.enteredEta) {
        out.enteredEta = nullptr;
        return;
    }
    // A rough way out is a vertex of its own, which no light sample answers; a smooth one turns
    // the path as glass does, without a vertex.
    if (std::fabs(out.smoothness) > 0.995f) out.smoothness = -1;
}

}  // namespace hl::korvel
