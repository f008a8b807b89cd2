#pragma once

#include <algorithm>
#include <cmath>

#include "korvel/core/color/color_conversions.h"
#include "korvel/core/color/spectral8.h"
#include "korvel/core/color/wavelength_set.h"
#include "korvel_sdk/vector2d.h"

namespace hl::korvel::reko {

/// The XYZ of a sample's eight spectral values: the record's colour-matching rows times them.
inline float3 xyzFromSpectral8(const WavelengthSet& set, const Spectral8& s) {
    float3 xyz{0, 0, 0};
    for (int k = 0; k < 8; ++k) {
        xyz.x += set.xBar[k] * s[k];
        xyz.y += set.yBar[k] * s[k];
        xyz.z += set.zBar[k] * s[k];
    }
    return xyz;
}

/// The colour a photon carries for `power` at the record's wavelengths: for each reflectance
/// row (red, green, blue), the XYZ of the power times that row, three floats each. A
/// reflectance r red + g green + b blue sends back r, g and b times them summed, which is the
/// XYZ the light's own spectrum gives through it, be it one wavelength or light filtered by a
/// coloured glass: a fit of the power to three rows held neither.
inline void photonColourOf(const WavelengthSet& set, const Spectral8& power, float out[9]) {
    const Spectral8* rows[3] = {&set.red, &set.green, &set.blue};
    for (int c = 0; c < 3; ++c) {
        const float3 xyz = xyzFromSpectral8(set, power * *rows[c]);
        out[3 * c] = xyz.x;
        out[3 * c + 1] = xyz.y;
        out[3 * c + 2] = xyz.z;
    }
}

/// Reads photon colours at one record's wavelengths: the reflectance rows' share of a
/// reflectance there, and a spectrum there that has a given XYZ. Built once per estimate.
struct ColourReading {
    /// Row c times a reflectance's eight values, summed, gives its coefficient of row c (least
    /// squares; rows too alike to part give the grey of the same total).
    float rows[3][8];
    /// x, y and z times row 0, 1 and 2, summed, give the spectrum of an XYZ: the emission
    /// rows' combination with that XYZ at these wavelengths (through linear sRGB, where the
    /// rows' colours are too alike to part).
    float spectrum[3][8];

    void build(const WavelengthSet& set) {
        const Spectral8* r[3] = {&set.red, &set.green, &set.blue};
        double m[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                m[i][j] = 0;
                for (int k = 0; k < 8; ++k) m[i][j] += double((*r[i])[k]) * (*r[j])[k];
            }
        double inverse[3][3];
        if (invert(m, inverse)) {
            for (int c = 0; c < 3; ++c)
                for (int k = 0; k < 8; ++k) {
                    double v = 0;
                    for (int j = 0; j < 3; ++j) v += inverse[c][j] * (*r[j])[k];
                    rows[c][k] = float(v);
                }
        } else {
            double white = 0;
            for (int k = 0; k < 8; ++k) white += double(set.red[k]) + set.green[k] + set.blue[k];
            for (int c = 0; c < 3; ++c)
                for (int k = 0; k < 8; ++k) rows[c][k] = white > 0 ? float(1 / white) : 0.0f;
        }
        // The XYZ of each emission row: the columns of the matrix from weights to XYZ.
        const Spectral8* e[3] = {&set.emissionRed, &set.emissionGreen, &set.emissionBlue};
        double toXyz[3][3];
        for (int c = 0; c < 3; ++c) {
            const float3 xyz = xyzFromSpectral8(set, *e[c]);
            toXyz[0][c] = xyz.x;
            toXyz[1][c] = xyz.y;
            toXyz[2][c] = xyz.z;
        }
        double weights[3][3];
        if (!invert(toXyz, weights)) {
            for (int i = 0; i < 3; ++i) {
                const float3 rgb = xyzToLinearSrgb(float3{i == 0 ? 1.0f : 0.0f,
                                                          i == 1 ? 1.0f : 0.0f,
                                                          i == 2 ? 1.0f : 0.0f});
                weights[0][i] = rgb.x;
                weights[1][i] = rgb.y;
                weights[2][i] = rgb.z;
            }
        }
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 8; ++k) {
                double v = 0;
                for (int c = 0; c < 3; ++c) v += weights[c][i] * (*e[c])[k];
                spectrum[i][k] = float(v);
            }
    }

    float3 rowsOf(const Spectral8& f) const {
        float out[3] = {0, 0, 0};
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 8; ++k) out[c] += rows[c][k] * f[k];
        return {out[0], out[1], out[2]};
    }

    /// Unclamped: a colour outside the emission rows' gamut (a spectral line's) needs negative
    /// parts to keep its XYZ.
    Spectral8 spectrumOf(const float3& xyz) const {
        Spectral8 s;
        for (int k = 0; k < 8; ++k)
            s.set(k, xyz.x * spectrum[0][k] + xyz.y * spectrum[1][k] + xyz.z * spectrum[2][k]);
        return s;
    }

private:
    // False when `a` is too near singular to invert.
    static bool invert(const double a[3][3], double out[3][3]) {
        const double d = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                         a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                         a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
        double scale = 1;
        for (int i = 0; i < 3; ++i) {
            double row = 0;
            for (int j = 0; j < 3; ++j) row = std::max(row, std::fabs(a[i][j]));
            scale *= row;
        }
        if (!(std::fabs(d) > 1e-9 * scale)) return false;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                const int i1 = (j + 1) % 3, i2 = (j + 2) % 3, j1 = (i + 1) % 3, j2 = (i + 2) % 3;
                out[i][j] = (a[i1][j1] * a[i2][j2] - a[i1][j2] * a[i2][j1]) / d;
            }
        return true;
    }
};

}  // namespace hl::korvel::reko
