#pragma once

#include "korvel/core/tonemap/tonemapping.h"

// The film-like operators; the vision tone and the camera response curves have their own files.
namespace hl::korvel {

/// L = exposure * Y compressed by (L * burn + 1) / (L + 1): burn 0 is L / (1 + L), burn 1 is a
/// plain scale by the exposure (the linear operator).
class Reinhard final : public Tonemapping {
public:
    float3 map(float3& out, const float3& in) const override;

    float exposure = 1.0f;
    float burn = 0.75f;
};

/// Luminance as a hue: black through blue (0.1), cyan and green to yellow (1) and red (2 and
/// above).
class FalseColor final : public Tonemapping {
public:
    float3 map(float3& out, const float3& in) const override;

    float exposureBias = 1.0f;
    float gamma = 1.0f;
};

/// A rational fit of the ACES reference rendering and output transforms; no clamping.
class Aces2 final : public Tonemapping {
public:
    float3 map(float3& out, const float3& in) const override;

    float exposureBias = 1.0f;
};

/// The filmic curve h(x) = ((A x + C B) x + D E) / ((A x + B) x + D F) - E / F per linear sRGB
/// channel, normalised so that the white point maps to 1.
class FilmicHable final : public Tonemapping {
public:
    float3 map(float3& out, const float3& in) const override;

    /// Stores the six constants and the bias; whiteScale = 1 / h(whitePoint).
    void setCurve(float a, float b, float c, float d, float e, float f, float whitePoint,
                  float bias);
    /// The curve itself, before the white scale.
    float curve(float x) const;

    float shoulderStrength = 0;  // A
    float linearStrength = 0;    // B
    float linearAngle = 0;       // C
    float toeStrength = 0;       // D
    float toeNumerator = 0;      // E
    float toeDenominator = 0;    // F
    float exposureBias = 1.0f;
    float whiteScale = 0;
};

}  // namespace hl::korvel
