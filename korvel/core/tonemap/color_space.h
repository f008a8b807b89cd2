#pragma once

#include "korvel_sdk/vector2d.h"

// A small colour-space toolkit: RGB spaces from primaries, 3x3 inverse and product, the
// white-normalised cone transform and the clip of a colour towards its grey. Failures are
// results carrying one fixed message; nothing throws.
namespace hl::korvel {

/// Row-major 3x3 matrix of floats.
struct Matrix3 {
    float m[3][3] = {};

    float3 operator*(const float3& v) const {
        return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z,
                m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
                m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
    }
};

/// A value, or the message of why there is none.
template <class T>
struct Checked {
    T value{};
    const char* error = nullptr;

    bool ok() const { return error == nullptr; }
};

/// A chromaticity (x, y).
struct Chromaticity {
    float x = 0, y = 0;
};

/// The cone responses (rows L, M, S) of X, Y and Z.
inline constexpr float kConeFromXyz[3][3] = {
    {0.21701f, 0.835734f, -0.0435106f},
    {-0.42998f, 1.20389f, 0.0862109f},
    {0.0f, 0.0f, 0.465792f},
};

struct RgbColorSpace {
    Chromaticity red, green, blue, white;
    Matrix3 xyzToRgb;
    /// Rows give X, Y, Z; columns belong to R, G, B; RGB (1, 1, 1) is the white with Y = 1.
    Matrix3 rgbToXyz;

    /// Fails with "Color space is close to degenerate." for nearly collinear primaries.
    static Checked<RgbColorSpace> fromPrimaries(Chromaticity red, Chromaticity green,
                                                Chromaticity blue, Chromaticity white);
};

/// Fails with "Matrix determinant is zero." when the determinant is 0 or not a number.
Checked<Matrix3> invert3x3(const Matrix3& m);
/// a * b.
Matrix3 multiply3x3(const Matrix3& a, const Matrix3& b);
/// The cone triple divided component-wise by the white's cone triple; fails with "Chroma cannot
/// be converted." when the white's y is 0 or not a number.
Checked<float3> whiteNormalizedLms(const float3& lms, Chromaticity white);
/// The point of the segment from the clamped grey to the colour that lies in the unit cube and
/// is closest to the colour; a colour inside the cube comes back unchanged.
float3 clipTowardsGrey(const float3& grey, const float3& color);

}  // namespace hl::korvel
