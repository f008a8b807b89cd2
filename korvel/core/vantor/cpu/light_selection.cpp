/*
 * Computes the weight for emission hit by material sampling and the clamp for glossy indirect
 * light.
 */
#include "korvel/core/vantor/cpu/light_selection.h"

#include <cmath>

namespace hl::korvel::vantor::cpu {

float emissionMisWeight(float selectionProbability, float lightPdf, float materialPdf,
                        bool areaLight, float cosAtLight, float distance) {
    const float p = selectionProbability * lightPdf;
    float m = materialPdf;
    if (areaLight) m *= std::fabs(cosAtLight) / (distance * distance);
    const float sum = p * p + m * m;
    return sum < 1e-24f ? 0.0f : m * m / sum;
}

float3 indirectClamp(const float3& xyz, float g, float clamp) {
    if (g <= 0.4f || g >= 0.97f) return xyz;
    // kept is the share that escapes the limit: g = 0.565 gives about 0.5, 0.8 gives 0, and 0.95
    // gives 0.5 squared, 0.25.
    float kept;
    if (g < 0.73f) {
        kept = 1.0f - (g - 0.4f) * 3.0303025f;
    } else {
        const float t = std::min(std::max((g - 0.93f) * 24.999987f, 0.0f), 1.0f);
        kept = t * t;
    }
    float3 limited = xyz * (1.0f - kept);
    // Scaling all three components keeps the colour while lowering luminance.
    if (limited.y > clamp) limited = limited * (clamp / limited.y);
    return xyz * kept + limited;
}

}  // namespace hl::korvel::vantor::cpu
