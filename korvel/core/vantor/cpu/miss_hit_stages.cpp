#include "korvel/core/vantor/cpu/miss_hit_stages.h"

#include <algorithm>
#include <cmath>

#include "korvel/core/materials/layer_medium.h"
#include "korvel/core/vantor/cpu/medium_stack.h"

namespace hl::korvel::vantor::cpu {

void regularizePath(float& pathGlossiness, float& causticLimit, float glossiness, bool sharpen,
                    float sharpness) {
    const float q = pathGlossiness;
    pathGlossiness = combineOptionalFactors(glossiness, q);
    if (!sharpen || glossiness < 0) return;
    float r = 1 - glossiness;
    const float u = (std::fabs(q) - 0.73f) * 3.7037039f;
    if (u > 0) r = std::min(r, 1 - std::min(u, 1.0f) * sharpness);
    causticLimit = std::max(causticLimit, r);
}

float detailWeight(float pathGlossiness) {
    return std::clamp((std::fabs(pathGlossiness) - 0.4f) * 1.8867923f, 0.0f, 1.0f);
}

namespace {

float weightedSum(const Spectral8& a, const Spectral8& b) {
    float s = 0;
    for (int i = 0; i < 8; ++i) s += a[i] * b[i];
    return s;
}

}  // namespace

bool absorb(Spectral8& throughput, const MediumEntry& medium, const Spectral8& selectionWeights,
            float distance, bool shortHop) {
    if (!(medium.flags & MediumStack::kAbsorbing)) return true;
    Spectral8 t;
    transmittance8(t, medium.coefficientA, distance);
    if (medium.flags & MediumStack::kParticipating) {
        const float s = weightedSum(t, selectionWeights);
        if (s < 1e-24f) return false;
        if (shortHop && (medium.flags & MediumStack::kSubsurface) && distance < 0.0015f)
            transmittance8(t, medium.coefficientA, std::pow(distance, 0.35f) * 0.0146036f);
        t *= 1.0f / s;
    }
    throughput *= t;
    return true;
}

bool scatterInMedium(Spectral8& throughput, const MediumEntry& medium,
                     const Spectral8& selectionWeights, const Spectral8& weight, float distance) {
    Spectral8 t;
    transmittance8(t, medium.coefficientA, distance);
    const float s = weightedSum(t * medium.coefficientA, selectionWeights);
    if (s < 1e-24f) return false;
    throughput *= t * weight * (1.0f / s);
    return true;
}

float3 toXyz(const Spectral8& value, const WavelengthSet& set) {
    return {weightedSum(value, set.xBar), weightedSum(value, set.yBar),
            weightedSum(value, set.zBar)};
}

}  // namespace hl::korvel::vantor::cpu
