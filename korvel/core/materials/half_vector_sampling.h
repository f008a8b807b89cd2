#pragma once

#include <cstdint>

#include "korvel/core/materials/microfacet.h"

// The retrying visible-normal samplers of a rough interface and the choice between its
// reflection and refraction.
namespace hl::korvel {

class RandomManager;

/// Up to eight attempts at a visible normal m for wo whose mirrored direction lies above the
/// surface; attempt i uses uniform pair i. On success writes m and tries (1..8) and returns
/// wo . m; after eight rejections returns 0, leaves tries alone and m holds the last candidate.
double sampleHalfVector(double3& m, uint32_t& tries, const double3& wo, const float2& roughness,
                        const double2 pairs[8]);
/// The same with the first pair given and each further pair drawn from the path's sampler.
double sampleHalfVectorFromSampler(double3& m, uint32_t& tries, const double3& wo,
                                   const float2& roughness, const double2& first,
                                   RandomManager& sampler);
float sampleHalfVectorFloat(float3& m, uint32_t& tries, const float3& wo, const float2& roughness,
                            const float2 pairs[8]);
float sampleHalfVectorFloatFromSampler(float3& m, uint32_t& tries, const float3& wo,
                                       const float2& roughness, const float2& first,
                                       RandomManager& sampler);

/// The probability of choosing reflection at an interface whose mean Fresnel is p: p itself in
/// [0.125, 0.875], else kept at least 1/32 away from 0 and 1 unless p is (nearly) 0 or 1.
float reflectChoiceProbability(float p);

/// Path regularisation: raises the roughness r of one axis toward the floor a.
float regularizeRoughness(float r, float a);

}  // namespace hl::korvel
