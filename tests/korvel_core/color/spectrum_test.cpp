/*
 * Exercises spectra sampled at evenly spaced wavelengths: filling, summing, copying, resampling
 * from tables, and weighting by the colour matching curves to get XYZ and luminance. Expected
 * numbers are worked out by hand or from the looked-up curve rows, so the tests fix the spacing,
 * scaling and end behaviour as well as the results. Small tables come from table(), which goes
 * through the same pair conversion that the tests rely on. The last test makes allocation fail
 * through a setting that outlives the call, so it must be put back before anything else allocates.
 */
#include "korvel/core/color/spectrum.h"

#include <gtest/gtest.h>

#include <cmath>

namespace hl::korvel {
namespace {

// Each pair is wavelength first, value second, and the size handed on counts pairs, not doubles.
TabulatedSpectrum table(std::initializer_list<math::Vec2d> pairs) {
    return Spectrum::fromPairs(pairs.begin(), pairs.size());
}

TEST(Spectrum, ResetFillSumAndWavelengths) {
    Spectrum s;
    // Both ends of the range are samples, so five of them over 400 to 600 are 200 / 4 = 50 apart.
    ASSERT_TRUE(s.reset(5, 400.0, 600.0));
    ASSERT_EQ(s.count(), 5u);
    for (double v : s.values) EXPECT_EQ(v, 0.0);
    EXPECT_FLOAT_EQ(s.wavelengthAt(0), 400.0f);
    EXPECT_FLOAT_EQ(s.wavelengthAt(1), 450.0f);
    EXPECT_FLOAT_EQ(s.wavelengthAt(4), 600.0f);
    s.fill(2.0);
    EXPECT_DOUBLE_EQ(s.sum(), 200.0 * 2.0);  // the range times the mean
    s.values[4] = 7.0;                       // the fifth value is added outside the unrolled loop
    // The mean is (4 * 2 + 7) / 5 = 3, which gives 600; leaving out the fifth value would give
    // 320.
    EXPECT_DOUBLE_EQ(s.sum(), 200.0 * (4 * 2.0 + 7.0) / 5.0);

    // One sample lies at the start instead of dividing by zero.
    Spectrum one;
    ASSERT_TRUE(one.reset(1, 500.0, 700.0));
    EXPECT_FLOAT_EQ(one.wavelengthAt(0), 500.0f);
    // With no samples a mean would be 0 / 0, and a NaN would fail these comparisons.
    EXPECT_EQ(Spectrum().sum(), 0.0);
    EXPECT_EQ(Spectrum().luminance(), 0.0f);
}

TEST(Spectrum, CopyAndAssign) {
    Spectrum a;
    ASSERT_TRUE(a.reset(6, 380.0, 725.0));
    // The values all differ, so an element copied to the wrong place shows up.
    for (uint64_t i = 0; i < a.count(); ++i) a.values[i] = double(i) * 0.5;
    Spectrum b;
    b = a;
    ASSERT_EQ(b.count(), 6u);
    EXPECT_EQ(b.start, 380.0);
    EXPECT_EQ(b.end, 725.0);
    for (uint64_t i = 0; i < 6; ++i) EXPECT_EQ(b.values[i], a.values[i]);
    // Each spectrum owns its own storage; sharing it would let a change to one reach the other.
    EXPECT_NE(b.values.data, a.values.data);

    Spectrum c;
    ASSERT_TRUE(c.assign(a));
    EXPECT_EQ(c.values[5], 2.5);

    // Assigning an empty spectrum releases the data but keeps its range.
    Spectrum empty;
    empty.start = 1.0;
    empty.end = 2.0;
    b = empty;
    EXPECT_EQ(b.count(), 0u);
    EXPECT_EQ(b.values.data, nullptr);
    EXPECT_EQ(b.end, 2.0);
}

TEST(Spectrum, ResampleEndsAndInterior) {
    const TabulatedSpectrum t = table({{400, 1.0}, {500, 3.0}, {600, 5.0}});
    Spectrum s;
    // The samples are 50 apart; the one at 450 lies halfway between 400 and 500, so it gets (1 +
    // 3) / 2 = 2.
    ASSERT_TRUE(s.resample(5, 400.0, 600.0, t));
    EXPECT_EQ(s.values[0], 1.0);  // exactly the first wavelength: the first value
    EXPECT_EQ(s.values[4], 5.0);  // exactly the last: the last value
    EXPECT_DOUBLE_EQ(s.values[1], 2.0);
    EXPECT_DOUBLE_EQ(s.values[2], 3.0);
    EXPECT_DOUBLE_EQ(s.values[3], 4.0);

    // Outside the table the end values hold.
    ASSERT_TRUE(s.resample(3, 300.0, 700.0, t));
    // The samples fall at 300, 500 and 700, so the first and last are outside the table.
    EXPECT_EQ(s.values[0], 1.0);
    EXPECT_EQ(s.values[2], 5.0);

    // A one-entry table gives its value on both sides.
    ASSERT_TRUE(s.resample(3, 400.0, 600.0, table({{500, 4.0}})));
    EXPECT_EQ(s.values[0], 4.0);
    EXPECT_EQ(s.values[2], 4.0);
}

TEST(Spectrum, TablesFromArraysAndWavelengths) {
    const float values[] = {1.0f, 2.0f, 3.0f};
    const float wavelengths[] = {400.0f, 450.0f, 500.0f};
    const TabulatedSpectrum t = Spectrum::fromArrays(values, wavelengths, 3);
    ASSERT_EQ(t.values.size, 3u);
    ASSERT_EQ(t.wavelengths.size, 3u);
    EXPECT_EQ(t.values[2], 3.0);
    EXPECT_EQ(t.wavelengths[1], 450.0);

    TabulatedSpectrum w;
    // Four wavelengths leave three steps of 345 / 3 = 115, which puts the second at 380 + 115 =
    // 495.
    ASSERT_TRUE(Spectrum::setWavelengths(w, 4, 380.0, 725.0));
    EXPECT_DOUBLE_EQ(w.wavelengths[0], 380.0);
    EXPECT_DOUBLE_EQ(w.wavelengths[3], 725.0);
    EXPECT_DOUBLE_EQ(w.wavelengths[1], 495.0);
    EXPECT_EQ(w.values[3], 0.0);
}

TEST(ColorMatching, LookupRowsInterpolationAndEnds) {
    const float3 first = colorMatching(360.0f);
    EXPECT_FLOAT_EQ(first.x, 1.222e-7f);
    EXPECT_FLOAT_EQ(first.y, 1.3398e-8f);
    EXPECT_FLOAT_EQ(first.z, 5.35027e-7f);
    // Wavelengths beyond the rows at 360 and 830 take the nearest end row instead of reading past
    // the table.
    const float3 below = colorMatching(100.0f);
    EXPECT_EQ(below.y, first.y);
    const float3 last = colorMatching(830.0f);
    EXPECT_FLOAT_EQ(last.x, 1.55314e-6f);
    EXPECT_FLOAT_EQ(last.y, 6.297e-7f);
    EXPECT_EQ(last.z, 0.0f);
    EXPECT_EQ(colorMatching(900.0f).x, last.x);
    // The 10-degree observer's y-bar peaks at 1 at 557 nm.
    EXPECT_FLOAT_EQ(colorMatching(557.0f).y, 1.0f);
    // A quarter of the way between two rows has to give a quarter of their difference; picking the
    // nearest row would return a.y.
    const float3 a = colorMatching(500.0f), b = colorMatching(501.0f), mid = colorMatching(500.25f);
    EXPECT_NEAR(mid.y, a.y + 0.25f * (b.y - a.y), 1e-7f);
}

TEST(ColorMatching, TableOf256SpansTheGridAndItsYSumsTo32) {
    Vector<float3> t;
    ASSERT_TRUE(t.create(256));
    Spectrum::colorMatchingTable(t);
    EXPECT_FLOAT_EQ(t[0].y, colorMatching(380.0f).y * kColorMatchingScale);
    EXPECT_FLOAT_EQ(t[255].x, colorMatching(725.0f).x * kColorMatchingScale);
    double sum = 0.0;
    for (const float3& e : t) sum += e.y;
    // The scale is what fixes this sum: over 256 entries it makes the mean y 32 / 256 = 0.125.
    EXPECT_NEAR(sum, 32.0, 1e-4);

    float3 gathered[8];
    // The indices are out of order and include the last entry; slot i receives entry indices[i],
    // so slot 3 gets entry 255.
    const int32_t indices[8] = {0, 10, 20, 255, 3, 4, 5, 6};
    gatherColorMatching8(gathered, t.data, indices);
    EXPECT_EQ(gathered[3].x, t[255].x);
    EXPECT_EQ(gathered[1].z, t[10].z);
}

TEST(Spectrum, ToXyzOfTwoEntries) {
    const TabulatedSpectrum t = table({{500, 1.0}, {600, 1.0}});
    const float3 xyz = Spectrum::toXYZ(t);
    const float3 a = colorMatching(500.0f), b = colorMatching(600.0f);
    // The expected value gives each of the two entries the whole gap of 100 as its weight; the
    // table values of 1 drop out.
    EXPECT_NEAR(xyz.x, 0.008605983 * 100.0 * (a.x + b.x), 1e-6);
    EXPECT_NEAR(xyz.y, 0.008605983 * 100.0 * (a.y + b.y), 1e-6);
    EXPECT_NEAR(xyz.z, 0.008605983 * 100.0 * (a.z + b.z), 1e-6);

    // A single entry spans no interval, so the result is zero.
    const float3 none = Spectrum::toXYZ(table({{500, 1.0}}));
    EXPECT_EQ(none.x, 0.0f);
    EXPECT_EQ(none.y, 0.0f);
}

TEST(Spectrum, LuminanceOfAFlatSpectrum) {
    Spectrum s;
    ASSERT_TRUE(s.reset(256, 380.0, 725.0));
    s.fill(1.0);
    double meanV = 0.0;
    for (int i = 0; i < 256; ++i) {
        // The factor 0.001 turns nanometres into micrometres for the Gaussian approximation of the
        // eye's sensitivity, which peaks at 0.559.
        const double l = double(s.wavelengthAt(i)) * 0.001 - 0.559;
        meanV += 1.019 * std::exp(-285.4 * l * l) / 256.0;
    }
    EXPECT_NEAR(s.luminance(), 683.0 * 345.0 * meanV, 1e-3 * 683.0 * 345.0 * meanV);
}

TEST(Spectrum, FailedAllocationLeavesItEmpty) {
    Spectrum s;
    ASSERT_TRUE(s.reset(8, 380.0, 725.0));
    // Going from 8 to 16 samples needs new storage, which is refused here. The result is kept in a
    // variable so that the setting is undone before any check runs.
    failVectorAllocationsAfter(0);
    const bool ok = s.reset(16, 380.0, 725.0);
    failVectorAllocationsAfter(-1);
    EXPECT_FALSE(ok);
    EXPECT_EQ(s.count(), 0u);
}

}  // namespace
}  // namespace hl::korvel
