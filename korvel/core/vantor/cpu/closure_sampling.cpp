/*
 * Turns a surface vertex into the path's next direction and weight, and a medium into the length
 * of its next segment, with the results written into the PathState. Plain Lambert materials go
 * through an inlined sampler and other materials through their virtual call, inside one shared
 * body that calls collapseWavelength for transmitting lobes. sampleFreeFlight overwrites the ray's
 * far distance, so the ray has to be set up before it runs.
 */
#include "korvel/core/vantor/cpu/closure_sampling.h"

#include <algorithm>
#include <cmath>

#include "korvel/core/color/color_conversions.h"
#include "korvel/core/materials/layer_medium.h"
#include "korvel/core/materials/material.h"
#include "korvel/core/util/vector_ops.h"
#include "korvel/core/vantor/cpu/continuation_stage.h"
#include "korvel/core/vantor/cpu/solver.h"

namespace hl::korvel::vantor::cpu {

float3 featureAlbedo(const Material* material, const ShadingRecord& record) {
    if (!material || !record.point.wavelengths) return {1, 1, 1};
    const WavelengthSet& set = *record.point.wavelengths;
    // A plain Lambert's albedo is its payload: read in place, without the virtual call.
    if (material->plainLambert)
        return xyzToLinearSrgb(spectralToXyz(set, MaterialLambert::albedoAt(record.point)));
    Spectral8 albedo;
    if (!material->albedo(albedo, record.point)) return {1, 1, 1};
    return xyzToLinearSrgb(spectralToXyz(set, albedo));
}

void sampleFreeFlight(PathState& path, const MediumEntry& medium, float a, float b) {
    Spectral8 weights = path.throughput * medium.albedo;
    const float total = sumOf(weights);
    // A total near zero cannot be normalised, so the eight wavelengths become equally likely.
    weights = total > 1e-16f ? weights * (1.0f / total) : Spectral8::splat(0.125f);
    path.selectionWeights = weights;
    path.freeFlight = 0;  // none unless one is sampled below
    int j = 0;
    // Walks the cumulative weights: with 0.5, 0.25, 0.25 and a = 0.6 the sum goes 0.5, 0.75 and
    // stops at j = 1. The bound j < 7 catches a sum that rounding leaves below a.
    for (float running = weights[0]; running < a && j < 7;) running += weights[++j];
    const float sigma = medium.coefficientA[j];
    if (sigma > kSmallestNormal) {
        const float d = -std::log(1.0f - b) / sigma;
        path.freeFlight = d;
        path.ray.ray.tfar = d;
    }
}

float Solver::survivalProbability(const Spectral8& weights, float pathGlossiness, float boost,
                                  uint32_t vertexCount) {
    return survivalOf(weights, pathGlossiness, boost, vertexCount);
}

void Solver::collapseWavelength(PathState& path, const ShadingPoint&) {
    // The closures report a dispersing lobe by its wavelength alone, so it disperses for sure.
    const uint8_t k = path.dispersionWavelength;
    if (k == 255 || k > 7 || (path.flags & kPathSingleWavelength)) return;
    path.flags |= kPathSingleWavelength;
    // The factor 8 makes up for the seven wavelengths set to zero: a weight of 0.5 becomes 4. The
    // flag above keeps a second dispersing vertex from applying it again.
    const float kept = 8.0f * path.weight[k];
    path.weight = Spectral8::splat(0.0f);
    path.weight.set(k, kept);
}

bool Solver::sampleClosure(PathState& path, ShadingRecord& record) {
    const Material* material = path.material;
    if (material->plainLambert) return sampleLambertClosure(*this, path, record);
    return sampleClosureWith(*this, path, record, [&](ScatterSample& s, ShadingPoint& sp) {
        material->sample(s, path.random, sp);
    });
}

}  // namespace hl::korvel::vantor::cpu
