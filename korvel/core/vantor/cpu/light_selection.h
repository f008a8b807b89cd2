#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "korvel/core/geometry/intersector.h"
#include "korvel/core/lights/light_sample.h"
#include "korvel/core/util/vector_ops.h"
#include "korvel_sdk/vector2d.h"

// Choosing the lights a path vertex samples, and the weights that balance light sampling
// against material sampling. The selection works on any light list through a small adapter
// (count, visibility test, sampling, two-sidedness), so the scene's lights and test lights are
// chosen by the same code.
namespace hl::korvel::vantor::cpu {

/// Light-sampling flags of a vertex (a material's, or all three at a medium vertex).
enum LightSamplingFlag : uint8_t {
    kLightSurfaceTest = 0x1,   ///< sample lights, tested with the vertex's position and normal
    kLightPointTest = 0x2,     ///< sample lights, tested from the position alone
    kLightWhenEmissive = 0x4,  ///< keep sampling when the shading record emits
    kLightMediumVertex = 0x7,
};

/// Above this many lights one light is picked blindly per vertex.
inline constexpr uint32_t kMaxLightCandidates = 64;
/// Light samples per vertex at most.
inline constexpr uint32_t kMaxLightSamples = 8;

/// The vertex lights are chosen for. It refers to the caller's geometry: a copy per vertex
/// would cost more than the selection's own tests.
struct LightVertex {
    explicit LightVertex(const HitGeometry& geometry) : hit(geometry) {}

    const HitGeometry& hit;     ///< position, the offset points and the normals
    uint8_t flags = 0;          ///< light-sampling flags
    bool emissive = false;      ///< the shading record emits
    bool receivesBack = false;  ///< the material also lets light in from behind
};

/// How many stratified samples `candidates` lights get: one on a glossy path, else one per
/// eight candidates, at most eight.
inline uint32_t lightSampleCount(uint32_t candidates, bool glossyPath) {
    if (candidates == 0) return 0;
    if (glossyPath) return 1;
    return std::min((candidates + 7) / 8, kMaxLightSamples);
}

/// Whether a vertex with these flags samples lights at all.
inline bool vertexSamplesLights(uint8_t flags, bool emissive) {
    if (flags & kLightSurfaceTest) return true;
    return (flags & kLightPointTest) && !(emissive && !(flags & kLightWhenEmissive));
}

/// Chooses up to eight light samples for a vertex into `out`; returns their number. `u` picks
/// the lights, `choice` and `h` the point on each (`choice` is handed to `sample` as it is: a
/// number, or what gives it on demand). With more than 64 lights one light is taken
/// blindly (its pdf times 1 / the light count); otherwise the lights of `mask` that pass the
/// visibility test are the candidates and `lightSampleCount` of them are taken, stratified over
/// the list. A one-sided light whose sample faces away from the vertex cancels the whole
/// selection. A light that refuses to sample adds nothing.
///
/// `Lights` answers `count()`, `canLight(i, vertex, pointOnly)`, `sample(i, LightSample&,
/// vertex, choice, h)` (false: refused) and `twoSided(i)`. `out(i)` gives the record sample i is
/// written to, so that the samples go straight to where their caller keeps them.
template <class Lights, class Out, class Choice>
uint32_t selectLightSamples(Out&& out, const Lights& lights, const LightVertex& vertex,
                            uint64_t mask, bool glossyPath, float u, const Choice& choice,
                            const float h[2]) {
    const uint32_t n = lights.count();
    if (n == 0 || !vertexSamplesLights(vertex.flags, vertex.emissive)) return 0;
    if (n > kMaxLightCandidates) {
        const uint32_t i = std::min(static_cast<uint32_t>(float(n) * u), n - 1);
        LightSample& only = out(0u);
        if (!lights.sample(i, only, vertex, choice, h)) return 0;
        only.pdf *= 1.0f / float(n);
        return 1;
    }
    const bool pointOnly = (vertex.flags & (kLightSurfaceTest | kLightPointTest)) ==
                           (kLightSurfaceTest | kLightPointTest);
    uint8_t candidates[kMaxLightCandidates];
    uint32_t m = 0;
    for (uint32_t i = 0; i < n; ++i)
        if ((mask >> i & 1) && lights.canLight(i, vertex, pointOnly))
            candidates[m++] = static_cast<uint8_t>(i);
    const uint32_t k = lightSampleCount(m, glossyPath);
    if (k == 0) return 0;

    const float3& normal = sideNormal(vertex.hit);
    uint32_t taken = 0;
    for (uint32_t s = 0; s < k; ++s) {
        const uint32_t c =
            std::min(m - 1, static_cast<uint32_t>((float(s) + u) * float(m) / float(k)));
        const uint32_t light = candidates[c];
        LightSample& sample = out(taken);
        if (!lights.sample(light, sample, vertex, choice, h)) continue;
        if (!lights.twoSided(light) && vertex.hit.mode != 2) {
            const float d = dot(sample.direction, normal);
            const bool back = !(sample.flags & LightSample::kLightInFront);
            if (back ? d >= 1e-6f : d < -1e-6f) return 0;
        }
        sample.pdf *= float(k) / float(m);
        ++taken;
    }
    return taken;
}

/// The same into consecutive records from `out`.
template <class Lights, class Choice>
uint32_t selectLightSamples(LightSample* out, const Lights& lights, const LightVertex& vertex,
                            uint64_t mask, bool glossyPath, float u, const Choice& choice,
                            const float h[2]) {
    return selectLightSamples([out](uint32_t i) -> LightSample& { return out[i]; }, lights, vertex,
                              mask, glossyPath, u, choice, h);
}

/// The probability with which a vertex (flags and position in `vertex`) would have chosen light
/// `hitLight` that a material-sampled ray then hit: 0 when the vertex sampled no lights, 1 / the
/// light count above 64 lights, else the samples over the candidates that vertex had (the hit
/// light always counts).
template <class Lights>
float lightSelectionProbabilityFor(const Lights& lights, uint32_t hitLight,
                                   const LightVertex& vertex, uint64_t mask, bool glossyPath) {
    if (!(vertex.flags & (kLightSurfaceTest | kLightPointTest))) return 0;
    const uint32_t n = lights.count();
    if (n > kMaxLightCandidates) return 1.0f / float(n);
    const bool pointOnly = (vertex.flags & (kLightSurfaceTest | kLightPointTest)) ==
                           (kLightSurfaceTest | kLightPointTest);
    uint32_t m = 0;
    for (uint32_t i = 0; i < n; ++i)
        if (i == hitLight || ((mask >> i & 1) && lights.canLight(i, vertex, pointOnly))) ++m;
    return m ? float(lightSampleCount(m, glossyPath)) / float(m) : 0.0f;
}

/// Balance-heuristic weight (squared) of a light sample against the lobe that could have
/// sampled its direction: c² / (a² + c²) with c the light pdf and a the lobe pdf times the
/// survival (converted to area measure for an area sample); 1 when both vanish.
inline float lightMisWeight(const LightSample& sample, float lobePdf, float survival) {
    float a = lobePdf * survival;
    if (sample.flags & LightSample::kAreaPdf) a *= sample.geometryFactor;
    const float c = sample.pdf;
    const float sum = a * a + c * c;
    return sum < 1e-24f ? 1.0f : c * c / sum;
}

/// Weight of emission reached by material sampling: P² / (p² + P²) with p the selection
/// probability times the light's pdf and P the material pdf, taken to area measure with
/// |cos at the light| / distance² for an area light; 0 when both vanish.
float emissionMisWeight(float selectionProbability, float lightPdf, float materialPdf,
                        bool areaLight, float cosAtLight, float distance);

/// The glossy-indirect clamp: for a glossiness strictly inside (0.4, 0.97) a share of `xyz`
/// is limited to a luminance of `clamp` (all of it from 0.73 to 0.93, fading out on both sides).
float3 indirectClamp(const float3& xyz, float glossiness, float clamp);

/// The shadow-terminator factor of a lobe with shading normal `n` at a surface with geometric
/// normal `ng`, lit from `l`: G² + G − G³ with G = min(|ng·l / ((n·l)(ng·n))|, 1); 1 when the
/// denominator vanishes.
inline float shadowTerminator(const float3& l, const float3& ng, const float3& n) {
    const float g = dot(n, l) * dot(ng, n);
    if (g == 0.0f) return 1.0f;
    const float G = std::min(std::fabs(dot(ng, l) / g), 1.0f);
    return G * G + G - G * G * G;
}

/// Whether a surface of presence `presence` (probability that it is there) is there for the
/// uniform number `u`: never below 1e-9, always from 1 on, else when u < presence.
inline bool surfacePresent(float presence, float u) {
    if (presence < 1e-9f) return false;
    return presence >= 1.0f || u < presence;
}

}  // namespace hl::korvel::vantor::cpu
