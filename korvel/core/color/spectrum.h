#pragma once

#include <cstdint>

#include "hl/math.h"
#include "korvel/core/runtime/core_vector.h"
#include "korvel_sdk/vector2d.h"

// The render core's two spectrum records, resampling between them, the CIE 1964 10-degree
// colour-matching functions, integration to CIE XYZ and photometric luminance. Wavelengths are
// in nanometres throughout.
namespace hl::korvel {

/// Explicit (wavelength, value) pairs, wavelengths ascending. Destruction releases the
/// wavelengths, then the values (each only when owned).
struct TabulatedSpectrum {
    Vector<double> values;
    Vector<double> wavelengths;
};

/// Values evenly spaced from `start` to `end`: sample i lies at
/// start + (end - start) i / (count - 1). A failed resize leaves the spectrum empty (count 0).
struct Spectrum {
    Vector<double> values;
    double start = 0.0;
    double end = 0.0;

    Spectrum() = default;
    Spectrum(Spectrum&&) = default;
    Spectrum& operator=(Spectrum&&) = default;
    /// Copies the values when the other has any, else releases its own; always copies the range.
    Spectrum& operator=(const Spectrum& other);

    uint64_t count() const { return values.size; }

    /// Sets the range and `count` zero samples. False (spectrum empty) when allocation fails.
    bool reset(uint32_t count, double start, double end);
    /// The other's range and values. False (spectrum empty) when allocation fails.
    bool assign(const Spectrum& other);
    void fill(double value);

    /// Wavelength of sample i (computed in double). A one-sample spectrum lies at `start`.
    float wavelengthAt(uint64_t i) const;
    /// The integral over the range by the rectangle rule; 0 when empty.
    double sum() const;
    /// Photometric luminance (683 lm/W times the integral against an analytic V(lambda)).
    float luminance() const;
    /// Resets to (count, start, end) and fills the samples from the table by linear
    /// interpolation; the end values hold outside the table. False when allocation fails.
    bool resample(uint32_t count, double start, double end, const TabulatedSpectrum& table);

    /// A table of `count` entries from float arrays (values, then wavelengths).
    static TabulatedSpectrum fromArrays(const float* values, const float* wavelengths,
                                        uint64_t count);
    /// A table from (wavelength, value) pairs.
    static TabulatedSpectrum fromPairs(const math::Vec2d* pairs, uint64_t count);
    /// Resizes both arrays to `count`: zero values, wavelengths evenly from start to end.
    static bool setWavelengths(TabulatedSpectrum& table, uint32_t count, double start, double end);
    /// CIE XYZ of the table (trapezoid rule against the 10-degree observer); (0, 0, 0) with
    /// fewer than two entries.
    static float3 toXYZ(const TabulatedSpectrum& table);
    /// Fills every entry of `table` (its size is the count) with the scaled colour-matching
    /// values at count wavelengths from 380 to 725 nm. The scale makes the y-bar values of a
    /// 256-entry table sum to 32.
    static void colorMatchingTable(Vector<float3>& table);
};

/// Scale of the colour-matching table: a flat unit spectrum seen at eight of 256 wavelengths
/// has an expected y-bar sum of 1.
inline constexpr float kColorMatchingScale = 0.37113303f;

/// CIE 1964 10-degree x-bar, y-bar, z-bar at `lambda`: linear between the 1 nm rows, the end
/// rows outside 360-830 nm.
float3 colorMatching(float lambda);

/// out[k] = table[indices[k]] for the eight wavelengths of a sample.
void gatherColorMatching8(float3 out[8], const float3* table, const int32_t indices[8]);

}  // namespace hl::korvel
