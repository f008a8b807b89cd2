/*
 * Converts single colours between HSV and RGB and between linear sRGB, XYZ and xyY, using the
 * header's matrices for the linear steps and explicit zero answers where a division would fail.
 */
#include "korvel/core/color/color_conversions.h"

#include <cmath>

namespace hl::korvel {

namespace {

float3 multiply(const float (&m)[3][3], const float3& v) {
    return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z,
            m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
            m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
}

}  // namespace

float3 hsvToRgb(const float3& hsv) {
    const float hue = hsv.x;
    const float c = hsv.z * hsv.y;
    // The second-largest channel rises and falls across each pair of 60-degree sectors. Hue 90
    // with full saturation and value gives x = 0.5, hence (0.5, 1, 0).
    const float x = c * (1.0f - std::fabs(std::fmod(hue / 60.0f, 2.0f) - 1.0f));
    const float m = hsv.z - c;
    float3 rgb;
    if (hue >= 0.0f && hue < 60.0f) {
        rgb = {c, x, 0.0f};
    } else if (hue >= 60.0f && hue < 120.0f) {
        rgb = {x, c, 0.0f};
    } else if (hue >= 120.0f && hue < 180.0f) {
        rgb = {0.0f, c, x};
    } else if (hue >= 180.0f && hue < 240.0f) {
        rgb = {0.0f, x, c};
    } else if (hue >= 240.0f && hue < 300.0f) {
        rgb = {x, 0.0f, c};
    } else {
        // Hue 360 also lands here with x = 0, the same red as hue 0.
        rgb = {c, 0.0f, x};
    }
    return {rgb.x + m, rgb.y + m, rgb.z + m};
}

float3 xyzFromLinearSrgb(const float3& rgb) { return multiply(kXyzFromLinearSrgb, rgb); }

float3 xyzToLinearSrgb(const float3& xyz) { return multiply(kLinearSrgbFromXyz, xyz); }

float3 xyYToXyz(const float3& xyY) {
    const float x = xyY.x, y = xyY.y, Y = xyY.z;
    // y is the divisor below.
    if (y == 0.0f || std::isnan(y)) return {0.0f, 0.0f, 0.0f};
    return {x * Y / y, Y, (1.0f - x - y) * Y / y};
}

float3 xyzToXyY(const float3& xyz) {
    const float sum = xyz.x + xyz.y + xyz.z;
    // Black has no chromaticity; answer zero instead of dividing by zero.
    if (sum == 0.0f) return {0.0f, 0.0f, 0.0f};
    const float s = 1.0f / sum;
    return {xyz.x * s, xyz.y * s, xyz.y};
}

}  // namespace hl::korvel
