/*
 * Maps XYZ colours to display range with four operators. Reinhard scales XYZ directly, while the
 * others pass through linear sRGB and convert back. The input is read before out is written, so
 * one object may serve as both. FilmicHable also depends on a white scale that setCurve derives
 * from the curve parameters.
 */
#include "korvel/core/tonemap/tone_operators.h"

#include <algorithm>
#include <cmath>

#include "korvel/core/color/color_conversions.h"

namespace hl::korvel {

namespace {

float3 scaled(const float3& c, float s) { return {c.x * s, c.y * s, c.z * s}; }

float3 rowsTimes(const float m[3][3], const float3& v) {
    return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z,
            m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
            m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
}

// ACES: linear sRGB into the fit's working space and back.
constexpr float kAcesIn[3][3] = {
    {0.59719f, 0.35458f, 0.04823f},
    {0.07600f, 0.90834f, 0.01566f},
    {0.02840f, 0.13383f, 0.83777f},
};
// The rows of both matrices add up to 1 within rounding, so a neutral colour stays neutral through
// the fit.
constexpr float kAcesOut[3][3] = {
    {1.60475f, -0.53108f, -0.07367f},
    {-0.10208f, 1.10813f, -0.00605f},
    {-0.00327f, -0.07276f, 1.07602f},
};

// Runs from about -0.0004 at x = 0 to about 1.017 for very large x; the result is not clamped.
float acesFit(float x) {
    return (x * (x + 0.0245786f) - 0.000090537f) / (x * (0.983729f * x + 0.4329510f) + 0.238081f);
}

}  // namespace

float3 Reinhard::map(float3& out, const float3& in) const {
    const float l = exposure * in.y;
    // One factor for X, Y and Z keeps the chromaticity. For l = 3, burn 0 gives s = 0.25 and
    // luminance 0.75, burn 0.5 gives 1.875, and burn 1 leaves 3.
    const float s = (l * burn + 1.0f) / (l + 1.0f);
    out = {exposure * in.x * s, l * s, exposure * in.z * s};
    return out;
}

float3 FalseColor::map(float3& out, const float3& in) const {
    const float a = std::pow(in.y * exposureBias, gamma);
    float3 rgb;
    if (a >= 0.1f) {
        float hue;
        if (a >= 1.0f) {
            // Yellow at 1 turns to red at 2 and stays red above; a = 1.5 gives hue 30.
            hue = (1.0f - (std::min(a, 2.0f) - 1.0f)) * 60.0f;
        } else {
            // Stretches 0.1..1 to 0..1, so the hue runs from blue (240) to yellow (60); a = 0.55
            // gives 150. Both ends meet the neighbouring bands without a jump.
            const float b = (a - 0.1f) * 1.1111112f;
            hue = (1.0f - b) * 240.0f + b * 60.0f;
        }
        rgb = hsvToRgb(float3{hue, 1.0f, 1.0f});
    } else {
        // Below 0.1 (and for a value that is not a number) blue fades to black.
        rgb = scaled(hsvToRgb(float3{240.0f, 1.0f, 1.0f}), a > 0.0f ? 10.0f * a : 0.0f);
    }
    out = xyzFromLinearSrgb(rgb);
    return out;
}

float3 Aces2::map(float3& out, const float3& in) const {
    const float3 v = rowsTimes(kAcesIn, xyzToLinearSrgb(scaled(in, exposureBias)));
    const float3 f{acesFit(v.x), acesFit(v.y), acesFit(v.z)};
    out = xyzFromLinearSrgb(rowsTimes(kAcesOut, f));
    return out;
}

float FilmicHable::curve(float x) const {
    const float a = shoulderStrength, b = linearStrength, c = linearAngle;
    const float d = toeStrength, e = toeNumerator, f = toeDenominator;
    // Subtracting e / f makes the curve 0 at x = 0, provided d and f are not 0.
    return ((a * x + c * b) * x + d * e) / ((a * x + b) * x + d * f) - e / f;
}

void FilmicHable::setCurve(float a, float b, float c, float d, float e, float f, float whitePoint,
                           float bias) {
    shoulderStrength = a;
    linearStrength = b;
    linearAngle = c;
    toeStrength = d;
    toeNumerator = e;
    toeDenominator = f;
    exposureBias = bias;
    // Must come last, because curve() reads the members set above. The bias is not applied to
    // whitePoint, so it is the already exposed value that maps to 1.
    whiteScale = 1.0f / curve(whitePoint);
}

float3 FilmicHable::map(float3& out, const float3& in) const {
    const float3 rgb = xyzToLinearSrgb(in);
    const float3 h{curve(std::max(rgb.x * exposureBias, 0.0f)),
                   curve(std::max(rgb.y * exposureBias, 0.0f)),
                   curve(std::max(rgb.z * exposureBias, 0.0f))};
    // Scaling after the conversion equals scaling the RGB values, because the conversion is
    // linear.
    out = scaled(xyzFromLinearSrgb(h), whiteScale);
    return out;
}

}  // namespace hl::korvel
