#pragma once

#include "korvel/core/color/spectral8.h"
#include "korvel_sdk/vector2d.h"

// Multiple-scattering energy compensation of the rough interfaces from the internal tables: the
// weights (f cos / pdf) gain the energy a single-scattering lobe loses, and the returned factors
// (1 / E) multiply the caller's densities. A roughness pair with either value below 1/256, or
// tables that were never loaded, leave everything unchanged (factors 1). Directions are local.
namespace hl::korvel {

/// Conductor, both directions of a bidirectional pair, whose densities (before compensation)
/// are `pdf` and `pdfReverse`. The term (VB, or with `variant` VA times the light side's cosine)
/// is read at the camera's direction: the given one when `radiance` is set, else the new one.
/// Returns (1 / E_given, 1 / E_new).
float2 compensateConductor(Spectral8& weight, Spectral8& weightReverse, double pdf,
                           double pdfReverse, const Spectral8& f0, const double3& wNew,
                           const double3& wGiven, const float2& roughness, bool radiance,
                           bool variant);
/// Conductor, one direction: the term blends from VB (blend 0) to VA * otherDir.z (blend 1);
/// E is read at indexDir. Returns 1 / E.
float compensateConductorFloat(Spectral8& weight, const Spectral8& f0, const float3& otherDir,
                               const float3& indexDir, const float2& roughness, float blend);
/// Dielectric, both directions: scales both weights by `scale` and, with `mode`, adds the
/// missing energy of the index ratio etaFrom / etaTo (or etaFrom / fixedIor). Ratios within
/// [0.990099, 1.01] are not compensated.
float2 compensateDielectric(Spectral8& weight, Spectral8& weightReverse, const double3& wNew,
                            const double3& wGiven, const float2& roughness, float etaFrom,
                            float etaTo, float fixedIor, float scale, bool radiance, bool mode);
/// Dielectric, one direction at cosine cosineDir.z; returns 1 / E (1 when not compensated).
float compensateDielectricFloat(Spectral8& weight, const float3& cosineDir, const float2& roughness,
                                float etaA, float etaB, float fixedIor, float scale, bool addTerm);

}  // namespace hl::korvel
