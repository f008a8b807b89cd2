#pragma once

#include "korvel_sdk/vector2d.h"

// Small conversions between linear sRGB, CIE XYZ, xyY and HSV. All pure; safe on any thread.
namespace hl::korvel {

/// Rows give X, Y and Z from linear sRGB red, green and blue (D65 white).
inline constexpr float kXyzFromLinearSrgb[3][3] = {
    {0.4124564f, 0.3575761f, 0.1804375f},
    {0.2126729f, 0.7151522f, 0.0721750f},
    {0.0193339f, 0.1191920f, 0.9503041f},
};

/// Rows give linear sRGB red, green and blue from X, Y and Z; the inverse of the above.
inline constexpr float kLinearSrgbFromXyz[3][3] = {
    {3.2404542f, -1.5371385f, -0.4985314f},
    {-0.9692660f, 1.8760108f, 0.0415560f},
    {0.0556434f, -0.2040259f, 1.0572252f},
};

/// HSV (hue in degrees, saturation, value) to RGB. Hues outside [0, 300) use the last sector.
float3 hsvToRgb(const float3& hsv);

float3 xyzFromLinearSrgb(const float3& rgb);
float3 xyzToLinearSrgb(const float3& xyz);

/// xyY (x, y, Y) to XYZ; (0, 0, 0) when y is 0 or not a number.
float3 xyYToXyz(const float3& xyY);

/// XYZ to xyY (x, y, Y); black gives (0, 0, 0).
float3 xyzToXyY(const float3& xyz);

}  // namespace hl::korvel
