#include "korvel/core/vantor/cpu/shade_stage.h"

#include <algorithm>
#include <cmath>

#include "korvel/core/lights/emitter.h"

namespace hl::korvel::vantor::cpu {

EmissionTraits emissionTraits(const Emitter& emitter) {
    EmissionTraits e;
    // The emitter's fall-off says how its light dims with distance; the path tracer's
    // inverse-square law is undone by the distance (linear) or its square (constant).
    e.falloff = emitter.falloff == kFalloffLinear ? 1 : emitter.falloff == kFalloffConstant ? 2 : 0;
    e.diffuse = emitter.diffuse;
    e.specular = emitter.specular;
    e.splitMultipliers = emitter.diffuse != 1 || emitter.specular != 1;
    return e;
}

float emissionShaping(const EmissionTraits& e, float glossiness, float distance) {
    float w = 1;
    if (e.falloff == 1)
        w = distance;
    else if (e.falloff == 2)
        w = distance * distance;
    if (e.splitMultipliers) {
        float m = e.specular;
        if (glossiness < 0.93f) {
            m = e.diffuse;
            if (glossiness > 0.73f) {
                const float t = (glossiness - 0.73f) * (glossiness - 0.73f) * 25.000006f;
                m += (e.specular - e.diffuse) * std::min(t, 1.0f);
            }
        }
        w *= m;
    }
    return w;
}

float emissionPathWeight(const EmissionTraits& e, uint32_t bounce, float previousGlossiness,
                         float distance, float misWeight) {
    float w = 1;
    if (bounce >= 3 && !e.noMis) {
        if (std::fabs(previousGlossiness) > 0.995f)
            w = 1;
        else if (e.nearSpecularOnly)
            w = std::clamp((previousGlossiness - 0.975f) * 40.00004f, 0.0f, 1.0f);
        else
            w = misWeight;
    }
    return w * emissionShaping(e, previousGlossiness, distance);
}

float lightVisibility(const EmissionTraits& e, uint32_t rayKind, float g) {
    const bool hidden = (e.hiddenFromReflection && rayKind == 2) ||
                        (e.hiddenFromRefraction && (rayKind == 3 || rayKind == 0));
    if (!hidden || g <= 0.73f) return 1;
    if (g >= 0.995f) return 0;
    return 1 - (g - 0.73f) * 3.773585f;
}

}  // namespace hl::korvel::vantor::cpu
