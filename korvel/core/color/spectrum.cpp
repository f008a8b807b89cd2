/*
 * Turns tabulated or evenly sampled spectra into colour and luminance values, with one
 * interpolated lookup of the colour-matching rows behind both the XYZ integration and the scaled
 * table. Irregular data enters through fromArrays or fromPairs, and resample then reads it onto an
 * even grid. The samples store no wavelengths: a position follows from the range and the count, so
 * a change to either moves every sample. Allocation failures come back as false or as an empty
 * table.
 */
#include "korvel/core/color/spectrum.h"

#include <cmath>

namespace hl::korvel {

namespace {

constexpr int kCmfRows = 471;
// Rows of (wavelength, x-bar, y-bar, z-bar), read flat as the table is written.
constexpr float kCmf[] = {
#include "korvel/core/color/cie1964_10deg.inc"
};
// colorMatching turns a wavelength into a row number by subtracting 360, so the table must hold
// one row per nanometre: 830 - 360 + 1 = 471. A table with another length or other end wavelengths
// stops the build here.
static_assert(sizeof(kCmf) == sizeof(float) * 4 * kCmfRows);
static_assert(kCmf[0] == 360.0f && kCmf[4 * (kCmfRows - 1)] == 830.0f);

constexpr const float* cmfRow(int i) { return kCmf + 4 * i; }

// Wavelength of sample i of `count` evenly spaced ones; one sample lies at
// `start`.
double evenWavelength(uint64_t i, uint64_t count, double start, double end) {
    // Also keeps count - 1 from being zero, or from wrapping round when the count is 0.
    if (count <= 1) return start;
    return start + (end - start) * double(i) / double(count - 1);
}

}  // namespace

float3 colorMatching(float lambda) {
    // Written as a negated comparison so that a NaN also takes the first row and never reaches the
    // integer conversion below.
    if (!(lambda > 360.0f)) {
        const float *r = cmfRow(0);
        return {r[1], r[2], r[3]};
    }
    if (lambda >= 830.0f) {
        const float *r = cmfRow(kCmfRows - 1);
        return {r[1], r[2], r[3]};
    }
    // Rows lie 1 nm apart, so the fraction is the blend weight itself: 555.25 gives row 195 and t
    // = 0.25. Wavelengths below 830 reach row 469 at most, which keeps row + 1 inside the table.
    const float floorLambda = std::floor(lambda);
    const int row = int(floorLambda) - 360;
    const float t = lambda - floorLambda;
    const float *a = cmfRow(row);
    const float *b = cmfRow(row + 1);
    return {a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t, a[3] + (b[3] - a[3]) * t};
}

void gatherColorMatching8(float3 out[8], const float3 *table, const int32_t indices[8]) {
    for (int k = 0; k < 8; ++k) out[k] = table[indices[k]];
}

Spectrum &Spectrum::operator=(const Spectrum &other) {
    if (this == &other) return *this;
    if (other.values.size) {
        if (values.create(other.values.size)) {
            const uint64_t n = other.values.size;
            const double *src = other.values.data;
            double *dst = values.data;
            uint64_t i = 0;
            for (; i + 4 <= n; i += 4) {
                dst[i] = src[i];
                dst[i + 1] = src[i + 1];
                dst[i + 2] = src[i + 2];
                dst[i + 3] = src[i + 3];
            }
            // Copies the up to three values left over from the blocks of four.
            for (; i < n; ++i) dst[i] = src[i];
        }
    } else {
        values.release();
    }
    start = other.start;
    end = other.end;
    return *this;
}

bool Spectrum::reset(uint32_t count, double startNm, double endNm) {
    start = startNm;
    end = endNm;
    if (!values.create(count)) return false;
    fill(0.0);
    return true;
}

bool Spectrum::assign(const Spectrum &other) {
    // Without this return, reset would zero the very samples that are about to be copied.
    if (this == &other) return true;
    if (!reset(uint32_t(other.values.size), other.start, other.end)) return false;
    for (uint64_t i = 0; i < other.values.size; ++i) values[i] = other.values[i];
    return true;
}

void Spectrum::fill(double value) {
    for (uint64_t i = 0; i < values.size; ++i) values[i] = value;
}

float Spectrum::wavelengthAt(uint64_t i) const {
    return float(evenWavelength(i, values.size, start, end));
}

double Spectrum::sum() const {
    const uint64_t n = values.size;
    if (n == 0) return 0.0;
    double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    uint64_t i = 0;
    for (; i + 4 <= n; i += 4) {
        s0 += values[i];
        s1 += values[i + 1];
        s2 += values[i + 2];
        s3 += values[i + 3];
    }
    for (; i < n; ++i) s0 += values[i];
    // Each sample weighs range / n, so a flat spectrum of 1 over 380-725 nm gives 345 whatever its
    // count.
    return (end - start) * ((s0 + s1) + (s2 + s3)) / double(float(n));
}

float Spectrum::luminance() const {
    const uint64_t n = values.size;
    if (n == 0) return 0.0f;
    float total = 0.0f;
    for (uint64_t i = 0; i < n; ++i) {
        // The Gaussian below takes micrometres and peaks with 1.019 at 559 nm; at 659 nm, d is 0.1
        // and v falls to about 0.059.
        const double micrometres = double(wavelengthAt(i)) * 0.001;
        const double d = micrometres - 0.559;
        const double v = 1.019 * std::exp(-285.4 * d * d);
        total += float(v * values[i]);
    }
    return float((end - start) * (double(total) * 683.0) / double(n));
}

bool Spectrum::resample(uint32_t count, double startNm, double endNm,
                        const TabulatedSpectrum &table) {
    if (!reset(count, startNm, endNm)) return false;
    const uint64_t m = table.wavelengths.size;
    if (m == 0 || table.values.size < m) return true;  // nothing to read: all zero
    const double *wl = table.wavelengths.data;
    const double *val = table.values.data;
    for (uint64_t i = 0; i < count; ++i) {
        const double lambda = wavelengthAt(i);
        double v = 0.0;
        // The two end cases come first and between them cover every wavelength when the table has
        // a single entry.
        if (!(lambda > wl[0])) {
            v = val[0];
        } else if (lambda >= wl[m - 1]) {
            v = val[m - 1];
        } else if (m >= 2) {
            for (uint64_t j = 1; j < m; ++j) {
                // The interval is open below and closed above, so a sample on an inner entry gets
                // f = 1 and that entry's value. Two equal wavelengths form an interval that
                // matches nothing, which avoids a division by zero; a sample exactly there takes
                // the earlier entry's value.
                if (wl[j - 1] < lambda && lambda <= wl[j]) {
                    const float f = float((lambda - wl[j - 1]) / (wl[j] - wl[j - 1]));
                    v = f * (val[j] - val[j - 1]) + val[j - 1];
                    break;
                }
            }
        }
        values[i] = v;
    }
    return true;
}

TabulatedSpectrum Spectrum::fromArrays(const float *values, const float *wavelengths,
                                       uint64_t count) {
    TabulatedSpectrum t;
    if (count == 0) return t;
    // Both arrays are filled or both are empty, so a caller sees a failed allocation as a table
    // without entries.
    if (!t.values.create(count) || !t.wavelengths.create(count)) {
        t.values.release();
        t.wavelengths.release();
        return t;
    }
    for (uint64_t i = 0; i < count; ++i) {
        t.values[i] = values[i];
        t.wavelengths[i] = wavelengths[i];
    }
    return t;
}

TabulatedSpectrum Spectrum::fromPairs(const math::Vec2d *pairs, uint64_t count) {
    TabulatedSpectrum t;
    if (count == 0) return t;
    if (!t.values.create(count) || !t.wavelengths.create(count)) {
        t.values.release();
        t.wavelengths.release();
        return t;
    }
    for (uint64_t i = 0; i < count; ++i) {
        t.wavelengths[i] = pairs[i].x;
        t.values[i] = pairs[i].y;
    }
    return t;
}

bool Spectrum::setWavelengths(TabulatedSpectrum &table, uint32_t count, double startNm,
                              double endNm) {
    if (!table.values.create(count) || !table.wavelengths.create(count)) {
        table.values.release();
        table.wavelengths.release();
        return false;
    }
    // A single entry gets step 0 and lies at startNm.
    const double step = count > 1 ? 1.0 / double(count - 1) : 0.0;
    for (uint32_t i = 0; i < count; ++i) {
        table.values[i] = 0.0;
        table.wavelengths[i] = double(i) * step * (endNm - startNm) + startNm;
    }
    return true;
}

float3 Spectrum::toXYZ(const TabulatedSpectrum &table) {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    const uint64_t n =
        table.values.size < table.wavelengths.size ? table.values.size : table.wavelengths.size;
    for (uint64_t i = 1; i < n; ++i) {
        const float la = float(table.wavelengths[i - 1]);
        const float lb = float(table.wavelengths[i]);
        const double va = table.values[i - 1];
        const double vb = table.values[i];
        const float3 ca = colorMatching(la);
        const float3 cb = colorMatching(lb);
        // The sums leave out the trapezoid's one half, which leaves it to the common factor at the
        // return. Equal neighbouring wavelengths add nothing, and descending ones would subtract.
        const float width = lb - la;
        x += float((cb.x * vb + ca.x * va) * width);
        y += float((cb.y * vb + ca.y * va) * width);
        z += float((cb.z * vb + ca.z * va) * width);
    }
    return {x * 0.008605983f, y * 0.008605983f, z * 0.008605983f};
}

// The caller sizes the table beforehand; an empty one stays empty. The scale is fixed, not derived
// from the size: with 256 entries the mean y-bar is 32 / 256 = 0.125, so eight of them average a
// sum of 1.
void Spectrum::colorMatchingTable(Vector<float3> &table) {
    const uint64_t n = table.size;
    const double step = n > 1 ? 1.0 / double(n - 1) : 0.0;
    for (uint64_t i = 0; i < n; ++i) {
        const float lambda = float(double(i) * 345.0 * step + 380.0);
        const float3 c = colorMatching(lambda);
        table[i] = {c.x * kColorMatchingScale, c.y * kColorMatchingScale,
                    c.z * kColorMatchingScale};
    }
}

}  // namespace hl::korvel
