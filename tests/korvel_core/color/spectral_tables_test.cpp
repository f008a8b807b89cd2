/*
 * Checks the 256-sample red, green and blue basis curves, the conversions from RGB to spectra
 * built on them, the metal index fit and the precomputed wavelength sets. A colour becomes a
 * spectrum as a weighted sum of the three curves. A wavelength set stores those curves at its
 * eight wavelengths, so a colour can be evaluated there without building the full table; the last
 * test checks that both ways agree.
 */
#include "korvel/core/color/spectral_tables.h"

#include <gtest/gtest.h>

#include <cmath>

namespace hl::korvel {
namespace {

TEST(SpectralBasis, ReproducesTheFixedSamplesAndKeepsReflectanceFlat) {
    struct Row {
        int sample;
        float reflectance[3];
        float emission[3];
    };
    const Row rows[] = {
        {0, {0.33195f, 0.333405f, 0.334645f}, {0.0555466f, 6.9999e-12f, 1.2349877f}},
        {64, {0.0129804f, 0.0425456f, 0.944474f}, {3.75e-14f, 0.128553f, 0.729861f}},
        {128, {0.00804616f, 0.986884f, 0.00506985f}, {7.7e-15f, 1.03839f, 1.39e-14f}},
        {192, {0.959436f, 0.0329224f, 0.00764142f}, {1.03902f, 3.82e-14f, 0.0229092f}},
        {255, {0.355777f, 0.341274f, 0.302949f}, {1.1161665f, 4.9713e-12f, 0.0319297f}},
    };
    // Indexed by channel in the same order as the columns of the rows above.
    const float* refl[3] = {kReflectanceRed, kReflectanceGreen, kReflectanceBlue};
    const float* emis[3] = {kEmissionRed, kEmissionGreen, kEmissionBlue};
    for (const Row& r : rows) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(refl[c][r.sample], r.reflectance[c], 1e-6f) << r.sample << " " << c;
            // Relative tolerance, as emission runs from above 1 down to about 1e-14, where an
            // absolute 1e-6 would accept nearly anything.
            EXPECT_NEAR(emis[c][r.sample], r.emission[c], r.emission[c] * 1e-6f)
                << r.sample << " " << c;
        }
    }
    EXPECT_FLOAT_EQ(kEmissionGreen[112], 1.2155521f);
    float maxEmission[3] = {0, 0, 0};
    for (int j = 0; j < kSpectralSamples; ++j) {
        const float sum = kReflectanceRed[j] + kReflectanceGreen[j] + kReflectanceBlue[j];
        // The reflectance curves add up to 1 at every sample, so equal RGB values give a flat
        // spectrum.
        EXPECT_NEAR(sum, 1.0f, 1e-6f) << j;
        for (int c = 0; c < 3; ++c) {
            EXPECT_GE(refl[c][j], 0.004f) << j;
            EXPECT_LE(refl[c][j], 0.99f) << j;
            EXPECT_GT(emis[c][j], 0.0f) << j;
            maxEmission[c] = std::fmax(maxEmission[c], emis[c][j]);
        }
    }
    // The peaks are the named ones.
    EXPECT_FLOAT_EQ(maxEmission[0], 1.1161665f);
    // The green peak is sample 112 checked above; the red and blue peaks equal their values at the
    // two ends of the range, samples 255 and 0.
    EXPECT_FLOAT_EQ(maxEmission[1], 1.2155521f);
    EXPECT_FLOAT_EQ(maxEmission[2], 1.2349877f);
}

TEST(SpectralBasis, RgbConversions) {
    float white[kSpectralSamples];
    rgbToSpectrum(white, {1, 1, 1});
    for (float v : white) EXPECT_NEAR(v, 1.0f, 1e-6f);

    // Negative sums give 0; sums above 1 are limited to 1.
    float s[kSpectralSamples];
    rgbToSpectrum(s, {-1.0f, 0.0f, 0.0f});
    for (float v : s) EXPECT_EQ(v, 0.0f);
    rgbToSpectrum(s, {5.0f, 5.0f, 5.0f});
    for (float v : s) EXPECT_EQ(v, 1.0f);
    // Green alone stays within 0.004 to 0.99, so the limits don't touch it and the curve comes
    // back as it is.
    rgbToSpectrum(s, {0.0f, 1.0f, 0.0f});
    EXPECT_FLOAT_EQ(s[128], kReflectanceGreen[128]);

    Spectrum sky;
    ASSERT_TRUE(rgbToSkySpectrum(sky, {0.2f, 0.4f, 0.6f}));
    ASSERT_EQ(sky.count(), 256u);
    EXPECT_EQ(sky.start, 380.0);
    EXPECT_EQ(sky.end, 725.0);
    // The expected sum is formed in float and widened afterwards. The comparison has double
    // precision, so the function has to round in float too.
    EXPECT_DOUBLE_EQ(sky.values[64],
                     double(0.2f * kReflectanceRed[64] + 0.4f * kReflectanceGreen[64] +
                            0.6f * kReflectanceBlue[64]));

    // White emission is the emission sum clamped to 1: below 1 in the two gaps between the
    // primaries, 1 elsewhere.
    Spectrum emission;
    ASSERT_TRUE(rgbToEmissionSpectrum(emission, {1, 1, 1}));
    int below = 0;
    for (int j = 0; j < kSpectralSamples; ++j) {
        const float sum = kEmissionRed[j] + kEmissionGreen[j] + kEmissionBlue[j];
        EXPECT_FLOAT_EQ(float(emission.values[j]), std::fmin(sum, 1.0f)) << j;
        if (emission.values[j] < 1.0) ++below;
    }
    // The bin is (wavelength - 380) / 345 * 255 rounded down, so 470 reads sample 66 and 590 reads
    // sample 155, one in each gap.
    EXPECT_LT(emission.values[spectralBin(470.0f)], 1.0);
    EXPECT_LT(emission.values[spectralBin(590.0f)], 1.0);
    EXPECT_EQ(emission.values[spectralBin(530.0f)], 1.0);
    // Here the sum is about 0.056 + 1.235 = 1.29, so the limit applies.
    EXPECT_EQ(emission.values[0], 1.0);
    EXPECT_GT(below, 40);
    EXPECT_LT(below, 130);
}

TEST(SpectralBasis, MetalIorStaysFinite) {
    float refl[kSpectralSamples], n[kSpectralSamples], k[kSpectralSamples];
    // Cycles through a perfect reflector, a middle value and a negative one.
    for (int j = 0; j < kSpectralSamples; ++j)
        refl[j] = j % 3 == 0 ? 1.0f : (j % 3 == 1 ? 0.5f : -0.2f);
    // Solving the Fresnel formula below for k divides by 1 - r, so a reflectivity of 1 is the
    // entry that could give an infinity or NaN.
    metalIorFromReflectivity(n, k, refl);
    for (int j = 0; j < kSpectralSamples; ++j) {
        EXPECT_TRUE(std::isfinite(n[j]) && std::isfinite(k[j])) << j;
        EXPECT_GE(k[j], 0.0f);
    }
    // With the white edge tint (1 here) n = (1 - r) / (1 + r) and the Fresnel reflectance of
    // (n, k) at normal incidence gives r back.
    for (int j : {1, 4, 100}) {
        const float r = 0.5f;
        const float f =
            ((n[j] - 1) * (n[j] - 1) + k[j] * k[j]) / ((n[j] + 1) * (n[j] + 1) + k[j] * k[j]);
        EXPECT_NEAR(f, r, 1e-4f) << j;
    }
    EXPECT_EQ(n[2], 1.0f);  // a negative reflectivity reads as 0: n = 1, k = 0
    EXPECT_EQ(k[2], 0.0f);
}

TEST(WavelengthSampler, FirstSetsAndLayout) {
    ColorMatchingTable cmf(2);
    ASSERT_EQ(cmf.entries.size, 256u);
    EXPECT_EQ(cmf.lower, 380.0f);
    EXPECT_EQ(cmf.upper, 725.0f);
    WavelengthSampler sampler;
    ASSERT_TRUE(sampler.build(cmf.entries.data, 0));
    ASSERT_EQ(sampler.sets.size, 8192u);
    // Eight floats take 32 bytes, so this alignment suits aligned loads of a whole lane group.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(sampler.sets.data) % 32, 0u);

    struct First {
        int set;
        float wavelength;
        int bin;
    };
    // The first wavelengths lie 1/2, 1/4 and 3/4 into the first eighth of the range, which is
    // 43.125 wide: 380 + 21.5625 = 401.5625. Its bin is 255 / 16 = 15.94 rounded down, 15.
    for (const First& f :
         {First{0, 401.5625f, 15}, First{1, 390.78125f, 7}, First{2, 412.34375f, 23}}) {
        const WavelengthSet& s = sampler.sets[f.set];
        EXPECT_FLOAT_EQ(s.wavelengths[0], f.wavelength) << f.set;
        EXPECT_EQ(s.indices[0], f.bin) << f.set;
        // The eight wavelengths are an eighth of the range apart.
        for (int k = 1; k < 8; ++k) {
            EXPECT_NEAR(s.wavelengths[k] - s.wavelengths[k - 1], 345.0f / 8, 1e-3f);
            EXPECT_EQ(s.indices[k], spectralBin(s.wavelengths[k]));
        }
    }
    // The stride visits 85 of the 8192 sets, spread over the whole array.
    for (uint32_t i = 0; i < WavelengthSampler::kSetCount; i += 97) {
        const WavelengthSet& s = sampler.sets[i];
        for (int k = 0; k < 8; ++k) {
            const int b = s.indices[k];
            ASSERT_GE(b, 0);
            ASSERT_LE(b, 255);
            // Exact equality: the set holds copies of the table entries at its bins, not
            // interpolated values.
            EXPECT_EQ(s.red[k], kReflectanceRed[b]);
            EXPECT_EQ(s.emissionBlue[k], kEmissionBlue[b]);
            EXPECT_EQ(s.yBar[k], cmf.entries[b].y);
            EXPECT_NEAR(s.white[k], 1.0f, 1e-6f);
            // Unlike the white emission spectrum above, this sum isn't limited to 1.
            EXPECT_FLOAT_EQ(s.emissionWhite[k],
                            kEmissionRed[b] + kEmissionGreen[b] + kEmissionBlue[b]);
        }
    }
    // Consecutive sets cover the range evenly: the first wavelengths of 64 sets fill the first
    // eighth with one in each of eight equal parts, eight times.
    int parts[8] = {};
    // A part is 345 / 64 = 5.390625 wide; set 0 falls into part 21.5625 / 5.390625 = 4. A first
    // wavelength beyond the first eighth would index past the array.
    for (uint32_t i = 0; i < 64; ++i)
        ++parts[int((sampler.sets[i].wavelengths[0] - 380.0f) / (345.0f / 64))];
    for (int p : parts) EXPECT_EQ(p, 8);

    // The argument 1 gives a table without entries, so the size tells whether there is data to
    // build from.
    ColorMatchingTable other(1);
    EXPECT_EQ(other.entries.size, 0u);
}

TEST(WavelengthSet, SpectralFormOfAColour) {
    ColorMatchingTable cmf(2);
    WavelengthSampler sampler;
    ASSERT_TRUE(sampler.build(cmf.entries.data, 0));
    const WavelengthSet& set = sampler.sets[5];
    const Spectral8 white = spectralFromRgb8(set, 1, 1, 1);
    // These weights break both limits: near sample 192 the sum is about 1.89, near sample 128
    // about -0.97.
    const Spectral8 clamped = spectralFromRgb8(set, 2, -1, 0.5f);
    float table[kSpectralSamples];
    rgbToSpectrum(table, {0.3f, 0.6f, 0.1f});
    // Picks the full table's values at the set's eight bins. The direct evaluation in the loop
    // must match it within rounding.
    const Spectral8 gathered = gatherSpectral8(set, table);
    for (int k = 0; k < 8; ++k) {
        EXPECT_NEAR(white[k], 1.0f, 1e-6f);
        EXPECT_GE(clamped[k], 0.0f);
        EXPECT_LE(clamped[k], 1.0f);
        EXPECT_FLOAT_EQ(gathered[k], table[set.indices[k]]);
        EXPECT_NEAR(spectralFromRgb8(set, 0.3f, 0.6f, 0.1f)[k], table[set.indices[k]], 1e-6f);
    }
}

}  // namespace
}  // namespace hl::korvel
