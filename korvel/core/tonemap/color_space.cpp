/*
 * Derives the matrices between an RGB space and XYZ from chromaticities, and supplies the 3x3
 * arithmetic, cone normalisation and gamut clip that go with them. Building a space solves for one
 * scale per primary, fills rgbToXyz column by column and hands it to the inverter for xyzToRgb.
 * The functions share no state, so they can be called in any order. A failed result may still
 * carry a partly filled value, so callers test ok() first.
 */
#include "korvel/core/tonemap/color_space.h"

#include <algorithm>
#include <cmath>

namespace hl::korvel {

Checked<RgbColorSpace> RgbColorSpace::fromPrimaries(Chromaticity red, Chromaticity green,
                                                    Chromaticity blue, Chromaticity white) {
    Checked<RgbColorSpace> result;
    RgbColorSpace& s = result.value;
    s.red = red;
    s.green = green;
    s.blue = blue;
    s.white = white;
    const float xr = red.x, yr = red.y, xg = green.x, yg = green.y, xb = blue.x, yb = blue.y;
    const float xw = white.x, yw = white.y;
    const float d = ((yg - yb) * xr + (yb - yr) * xg + (yr - yg) * xb) * yw;
    // d is the determinant of the primaries' (x, y, 1) columns times the white's y, so a white
    // with y near 0 fails here as well. The negated comparison also rejects a d that is not a
    // number.
    if (!(std::fabs(d) >= 1e-4f)) {
        result.error = "Color space is close to degenerate.";
        return result;
    }
    // Scale of each primary so that the three add up to the white with Y = 1.
    const double k = 1.0 / d;
    // Cramer's rule for the white (xw/yw, 1, zw/yw). With red (0.64, 0.33), green (0.30, 0.60),
    // blue (0.15, 0.06) and white (0.3127, 0.3290), d is about 0.0737 and sr about 0.644, which
    // makes red's X about 0.412 and its Y about 0.213.
    const double sr = k * ((yg - yb) * xw + (yb - yw) * xg + (yw - yg) * xb);
    const double sg = k * ((yb - yr) * xw + (yw - yb) * xr + (yr - yw) * xb);
    const double sb = k * ((yr - yg) * xw + (yg - yw) * xr + (yw - yr) * xg);
    const float x[3] = {xr, xg, xb};
    const float y[3] = {yr, yg, yb};
    const double scale[3] = {sr, sg, sb};
    for (int c = 0; c < 3; ++c) {
        s.rgbToXyz.m[0][c] = float(x[c] * scale[c]);
        s.rgbToXyz.m[1][c] = float(y[c] * scale[c]);
        s.rgbToXyz.m[2][c] = float((1.0f - x[c] - y[c]) * scale[c]);
    }
    const Checked<Matrix3> inverse = invert3x3(s.rgbToXyz);
    if (!inverse.ok()) {
        result.error = inverse.error;
        return result;
    }
    s.xyzToRgb = inverse.value;
    return result;
}

Checked<Matrix3> invert3x3(const Matrix3& a) {
    Checked<Matrix3> result;
    const auto& m = a.m;
    const float det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                      m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                      m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    if (det == 0.0f || std::isnan(det)) {
        result.error = "Matrix determinant is zero.";
        return result;
    }
    const float inv = 1.0f / det;
    auto& r = result.value.m;
    // Adjugate over determinant: r[i][j] is the cofactor of m[j][i]. The odd positions carry their
    // minus sign in the swapped order of the products, so reordering one of them flips a sign.
    r[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) * inv;
    r[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * inv;
    r[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * inv;
    r[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) * inv;
    r[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * inv;
    r[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * inv;
    r[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) * inv;
    r[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * inv;
    r[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * inv;
    return result;
}

// With column vectors the product applies b first, then a.
Matrix3 multiply3x3(const Matrix3& a, const Matrix3& b) {
    Matrix3 r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
        }
    }
    return r;
}

Checked<float3> whiteNormalizedLms(const float3& lms, Chromaticity white) {
    Checked<float3> result;
    if (white.y == 0.0f || std::isnan(white.y)) {
        result.error = "Chroma cannot be converted.";
        return result;
    }
    // The white's X and Z at Y = 1. That is why the Y coefficients below stand without a factor,
    // and S needs just Z because its other two coefficients are 0. The white (1/3, 1/3) gives x =
    // z = 1 and a cone triple of about (1.009, 0.860, 0.466).
    const double x = double(white.x) / white.y;
    const double z = (1.0 - white.x - white.y) / white.y;
    const float lw = float(kConeFromXyz[0][0] * x + kConeFromXyz[0][1] + kConeFromXyz[0][2] * z);
    const float mw = float(kConeFromXyz[1][1] + kConeFromXyz[1][0] * x + kConeFromXyz[1][2] * z);
    const float sw = float(kConeFromXyz[2][2] * z);
    result.value = {lms.x / lw, lms.y / mw, lms.z / sw};
    return result;
}

float3 clipTowardsGrey(const float3& grey, const float3& color) {
    // The start must lie in the cube, otherwise a limit below could turn negative and push the
    // result away from the colour.
    const float q[3] = {std::clamp(grey.x, 0.0f, 1.0f), std::clamp(grey.y, 0.0f, 1.0f),
                        std::clamp(grey.z, 0.0f, 1.0f)};
    const float d[3] = {color.x - q[0], color.y - q[1], color.z - q[2]};
    // The largest step along the segment that stays in the cube; only faces the segment moves
    // towards can stop it, so a colour inside is never pulled in.
    float s = 1.0f;
    // From grey 0.5 to (1.5, 0.5, 0.25), red allows 0.5 / 1 = 0.5, green does not move and blue
    // would allow 2, so s = 0.5 and the result is (1, 0.5, 0.375).
    for (int i = 0; i < 3; ++i) {
        if (d[i] > 0.0f) s = std::min(s, (1.0f - q[i]) / d[i]);
        if (d[i] < 0.0f) s = std::min(s, (0.0f - q[i]) / d[i]);
    }
    return {q[0] + s * d[0], q[1] + s * d[1], q[2] + s * d[2]};
}

}  // namespace hl::korvel
