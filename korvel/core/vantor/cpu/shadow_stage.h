#pragma once

#include <cstdint>

#include "korvel_sdk/vector2d.h"

// The refraction factor of a shadow ray: a first-order stand-in for the caustic a light casts
// through glass. A negative factor −r waits for the light's direction (it becomes |L · d| blended
// toward 1 for nearly index-matched crossings); a non-negative one multiplies directly.
namespace hl::korvel::vantor::cpu {

/// Follows one crossing of a refracting surface with indices `before` and `after` along
/// `direction`; `count` is the number of refracting crossings so far (raised here).
void crossRefractingSurface(float& factor, uint32_t& count, float3& lastDirection, float before,
                            float after, const float3& direction);

/// The factor that multiplies the light arriving along `lightDirection`.
float refractionLightFactor(float factor, const float3& lastDirection,
                            const float3& lightDirection);

struct MediumStack;

/// Leaves the shadow stack's current entry for the one beneath it.
void leaveShadowMedium(MediumStack& stack);

}  // namespace hl::korvel::vantor::cpu
