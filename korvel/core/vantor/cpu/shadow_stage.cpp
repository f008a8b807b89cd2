#include "korvel/core/vantor/cpu/shadow_stage.h"

#include <algorithm>
#include <cmath>

#include "korvel/core/util/vector_ops.h"

namespace hl::korvel::vantor::cpu {

namespace {

// Crossings whose index ratio is this close to 1 barely bend the light.
constexpr float kNearlyMatched = 0.98039216f;

// x blended toward 1 by how close `ratio` is to an index match.
float towardOneNearMatch(float x, float ratio) {
    if (ratio <= kNearlyMatched) return x;
    const float t = std::min((ratio - kNearlyMatched) * 51.000004f, 1.0f);
    return x + (1 - x) * t;
}

}  // namespace

void crossRefractingSurface(float& factor, uint32_t& count, float3& lastDirection, float before,
                            float after, const float3& direction) {
    if (before < after) {
        if (count == 0)
            factor = -before / after;
        else if (factor < 0)
            factor = 1;
    } else if (count == 0) {
        factor = -after / before;
    } else {
        float f = std::min(1000 * std::fabs(dot(direction, lastDirection)), 1.0f);
        f = towardOneNearMatch(f, after / before);
        factor = factor >= 0 ? f * factor : f;
    }
    ++count;
    lastDirection = direction;
}

float refractionLightFactor(float factor, const float3& lastDirection,
                            const float3& lightDirection) {
    if (factor >= 0) return factor;
    return towardOneNearMatch(std::fabs(dot(lightDirection, lastDirection)), -factor);
}

}  // namespace hl::korvel::vantor::cpu
