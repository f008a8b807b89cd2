#pragma once

#include <cmath>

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

/// The emission-basis colour of a sample's eight spectral values: the coefficients of the
/// record's three emission rows that come closest to them (least squares). The light of an RGB
/// colour through clear media lies in the rows' span and is found exactly, so the rows of any
/// other record give it back at that record's own wavelengths.
inline float3 emissionBasisOf(const WavelengthSet& set, const Spectral8& s) {
    const Spectral8* rows[3] = {&set.emissionRed, &set.emissionGreen, &set.emissionBlue};
    double m[3][3], b[3];
    for (int i = 0; i < 3; ++i) {
        b[i] = 0;
        for (int j = 0; j < 3; ++j) m[i][j] = 0;
        for (int k = 0; k < 8; ++k) {
            b[i] += double((*rows[i])[k]) * s[k];
            for (int j = 0; j < 3; ++j) m[i][j] += double((*rows[i])[k]) * (*rows[j])[k];
        }
    }
    const auto det = [](const double a[3][3]) {
        return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
               a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
               a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    };
    const double d = det(m);
    if (!(std::fabs(d) > 1e-12 * m[0][0] * m[1][1] * m[2][2])) {
        // Rows too alike to part the colours: the grey of the same total.
        double white = 0, total = 0;
        for (int k = 0; k < 8; ++k) {
            white += double((*rows[0])[k]) + (*rows[1])[k] + (*rows[2])[k];
            total += s[k];
        }
        const float g = white > 0 ? float(total / white) : 0.0f;
        return {g, g, g};
    }
    double out[3];
    for (int c = 0; c < 3; ++c) {
        double a[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) a[i][j] = j == c ? b[i] : m[i][j];
        out[c] = det(a) / d;
    }
    return {float(out[0]), float(out[1]), float(out[2])};
}

}  // namespace hl::korvel::reko
