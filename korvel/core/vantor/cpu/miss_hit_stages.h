#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "korvel/core/color/spectral8.h"
#include "korvel/core/materials/layer_medium.h"
#include "korvel/core/materials/shading_records.h"
#include "korvel/core/vantor/cpu/path_state.h"
#include "korvel_sdk/vector2d.h"

// The per-path rules of the miss, hit and medium stages that do not need the wavefront: which
// instances a ray sees, how a path's glossiness is regularised, and what a medium absorbs.
namespace hl::korvel::vantor::cpu {

/// Whether an instance with render flags `renderFlags` is seen by a ray of kind `rayKind`
/// (0 camera, 1 diffuse, 2 reflection, 3 refraction).
inline bool visibleToRay(uint32_t renderFlags, uint32_t rayKind) {
    static constexpr uint32_t kFlagOfKind[4] = {0x4, 0x20, 0x8, 0x10};
    return (renderFlags & kFlagOfKind[rayKind & 3]) != 0;
}

/// Regularisation at a shaded vertex from the third on: the path's glossiness merges the lobe's
/// `glossiness` (-1 none), and with caustic sharpening on (`sharpness` > 0 enables it) the
/// caustic limit rises for rough vertices seen along glossy paths. Inline: most hits take it.
inline void regularizePath(float& pathGlossiness, float& causticLimit, float glossiness,
                           bool sharpen, float sharpness) {
    const float q = pathGlossiness;
    pathGlossiness = combineOptionalFactors(glossiness, q);
    if (!sharpen || glossiness < 0) return;
    float r = 1 - glossiness;
    const float u = (std::fabs(q) - 0.73f) * 3.7037039f;
    if (u > 0) r = std::min(r, 1 - std::min(u, 1.0f) * sharpness);
    causticLimit = std::max(causticLimit, r);
}

/// How much of a shading point's fine detail (bevels) a path resolves: 0 on rough paths, 1 on
/// glossy ones.
float detailWeight(float pathGlossiness);

/// A bevel probe's normal `n` as it enters the normal sum, for a shaded hit of shading normal
/// `ns` and normal `kernelNormal` as the kernel reports it (unit vectors). One with
/// n · (-N) < 1e-6 is replaced by the direction in which the blend of `ns` toward it crosses the
/// plane perpendicular to N, turned a tenth of a degree about (-N) × that direction.
float3 correctedProbeNormal(const float3& n, const float3& ns, const float3& kernelNormal);

/// Applies what the medium `medium` absorbs over `distance` to `throughput`. In a participating
/// medium the transmittance is renormalised by the wavelength-selection weights of the free
/// flight; `shortHop` (a path that just left a subsurface medium's surface) takes a short
/// distance through a softer curve so thin features do not go dark. False when the path's weight
/// vanished.
bool absorb(Spectral8& throughput, const MediumEntry& medium, const Spectral8& selectionWeights,
            float distance, bool shortHop);

/// The scattering event at the end of a free flight of length `distance` through `medium`:
/// throughput *= T × weight / s with s the selection-weighted extinction the distance was
/// sampled with. False when s vanishes.
bool scatterInMedium(Spectral8& throughput, const MediumEntry& medium,
                     const Spectral8& selectionWeights, const Spectral8& weight, float distance);

/// Takes a batch from `ring` (a full one, or with `flush` any) and calls `body(number)` for each
/// of its path numbers in order; true when there was a batch.
template <class Body>
bool forEachInBatch(PathPool& pool, Ring ring, bool flush, Body&& body) {
    uint16_t batch[kBatchSize];
    const uint32_t n = pool.takeBatch(ring, flush, batch);
    for (uint32_t b = 0; b < n; ++b) body(uint32_t(batch[b]));
    return n != 0;
}

}  // namespace hl::korvel::vantor::cpu
