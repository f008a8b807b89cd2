#pragma once

#include <algorithm>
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

/// The coefficients of the three rows that come closest to a sample's eight spectral values
/// (least squares); rows too alike to part give the grey of the same total.
inline float3 fitToRows(const Spectral8& r0, const Spectral8& r1, const Spectral8& r2,
                        const Spectral8& s) {
    const Spectral8* rows[3] = {&r0, &r1, &r2};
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

/// The emission-basis colour of a sample's eight spectral values: the coefficients of the
/// record's three emission rows that come closest to them. The light of an RGB colour through
/// clear media lies in the rows' span and is found exactly, so the rows of any other record give
/// it back at that record's own wavelengths.
inline float3 emissionBasisOf(const WavelengthSet& set, const Spectral8& s) {
    return fitToRows(set.emissionRed, set.emissionGreen, set.emissionBlue, s);
}

/// The colour of a sample's eight spectral values over a light's own spectrum `shape` (at the
/// record's wavelengths): the coefficients of the reflectance rows times the shape. The light of
/// such an emitter through clear media is the shape times a flat factor, which the rows (summing
/// to one) hold exactly, and a colour it met on the way lies near their span.
inline float3 shapedBasisOf(const WavelengthSet& set, const Spectral8& shape, const Spectral8& s) {
    return fitToRows(set.red * shape, set.green * shape, set.blue * shape, s);
}

/// The spectrum at the record's wavelengths of a colour `c` found by one of the two fits above:
/// with the emission rows when `shape` is null, else over the shape; negative parts are 0.
inline Spectral8 spectrumOfBasis(const WavelengthSet& set, const Spectral8* shape,
                                 const float3& c) {
    Spectral8 s = shape ? (set.red * c.x + set.green * c.y + set.blue * c.z) * *shape
                        : set.emissionRed * c.x + set.emissionGreen * c.y + set.emissionBlue * c.z;
    for (int k = 0; k < 8; ++k) s.set(k, std::max(s[k], 0.0f));
    return s;
}

}  // namespace hl::korvel::reko
