// The daylight sky: cooking the model states, sky and solar radiance, and the sky environment
// with its lower-dome modes, on small made-up tables.
#include "korvel/core/lights/hosek_sky.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../materials/material_fixture.h"
#include "korvel/core/color/color_conversions.h"
#include "korvel/core/color/spectral_tables.h"
#include "korvel/core/scene/scene.h"
#include "sky_test_tables.h"

namespace hl::korvel {
namespace {

using korvel_sdk::Node;
using korvel_test::SkyTablesInUse;
using korvel_test::SkyTestTables;

constexpr double kHalfPi = M_PI / 2;

// The last control point of every block blended by turbidity T and albedo A.
template <class Index>
double zenithBlend(const std::vector<double>& table, Index index, double T, double A) {
    // The whole part of T selects a block and the rest blends toward the next one. For T = 3.4 and
    // A = 0.3 the weights are 0.42 and 0.18 in block 3, then 0.28 and 0.12 in block 4, which add
    // up to 1.
    const int n = int(T);
    const double r = T - n;
    double v = (1 - A) * (1 - r) * table[index(0, n)] + A * (1 - r) * table[index(1, n)];
    // Block 10 is the last, so there is nothing to blend with. At T = 10 the fraction is 0, and
    // skipping the step loses nothing.
    if (n < 10) v += (1 - A) * r * table[index(0, n + 1)] + A * r * table[index(1, n + 1)];
    return v;
}

TEST(SkyModelTest, CookingAtTheZenithBlendsTheLastControlPoints) {
    // The results are compared with these tables, so they are put in use before any state is
    // cooked and stay alive for the whole test.
    SkyTablesInUse use;
    const SkyTestTables& tables = use.tables;
    struct Case {
        double turbidity, albedo;
    };
    // Turbidity 10 has no next block; turbidity 1 with albedo 0 reads the first block only.
    for (const Case& c : {Case{3.4, 0.3}, Case{10, 0.6}, Case{1, 0}, Case{7.75, 1}}) {
        SkyModelState s;
        // At an elevation of pi/2 the curve's parameter is 1, where a Bezier curve returns its
        // last control point. That is index 5 of the six, the one the expected values read.
        SkyModelState::init(s, kHalfPi, c.turbidity, c.albedo, 1);
        for (int ch = 0; ch < 11; ++ch) {
            for (int i = 0; i < 9; ++i) {
                const double expected = zenithBlend(
                    tables.configs[ch],
                    [i](int a, int t) { return SkyTestTables::config(a, t, 5, i); }, c.turbidity,
                    c.albedo);
                EXPECT_NEAR(s.configs[ch][i], expected, 1e-12) << c.turbidity << " " << ch;
            }
            const double expected = zenithBlend(
                tables.radiances[ch], [](int a, int t) { return SkyTestTables::radiance(a, t, 5); },
                c.turbidity, c.albedo);
            EXPECT_NEAR(s.radiances[ch], expected, 1e-12);
            // The correction factors are neutral after cooking, so they leave the sky and sun
            // values unscaled.
            EXPECT_EQ(s.skyCorrection[ch], 1.0);
            EXPECT_EQ(s.sunCorrection[ch], 1.0);
        }
    }
}

TEST(SkyModelTest, CookingFollowsTheQuinticInTheCubeRootOfTheElevation) {
    SkyTablesInUse use;
    // The radiance control points are linear in k, so the Bezier returns 1 + x exactly.
    for (double elevation : {0.0, 0.05, 0.4, 1.1}) {
        SkyModelState s;
        SkyModelState::init(s, elevation, 4, 0.25, 2);
        // The cube root stretches the range near the horizon: an elevation of 0.05 is only 3
        // percent of the way to the zenith, yet gives x of about 0.317.
        const double x = std::cbrt(elevation / kHalfPi);
        for (int ch : {0, 6, 10}) {
            // Turbidity 4 is a whole number, so a single block contributes and only the albedo
            // blends, with weights 0.75 and 0.25.
            const double expected = (0.75 * SkyTestTables::radianceScale(ch, 0, 4) +
                                     0.25 * SkyTestTables::radianceScale(ch, 1, 4)) *
                                    (1 + x);
            EXPECT_NEAR(s.radiances[ch], expected, 1e-12) << elevation;
        }
        EXPECT_EQ(s.elevation, elevation);
        EXPECT_EQ(s.turbidity, 4);
        EXPECT_EQ(s.albedo, 0.25);
        // The last argument of init scales the sun's radius. The inverse squared sine is stored
        // along with it, so the two must stay in step if the radius is ever changed.
        EXPECT_DOUBLE_EQ(s.solarRadius, 2 * 0.004649084149979654);
        EXPECT_DOUBLE_EQ(s.invSinSolarRadius2, 1 / std::pow(std::sin(s.solarRadius), 2));
    }
}

TEST(SkyModelTest, SkyRadianceFormulaChannelsAndLimits) {
    SkyModelState s{};
    // Every term of the distribution in use; value worked out by hand.
    const double full[9] = {0.5, -1, 1, 2, -1, 0.5, 0.25, 1, 0.5};
    for (int ch = 0; ch < 11; ++ch) {
        for (int i = 0; i < 9; ++i) s.configs[ch][i] = full[i];
        s.radiances[ch] = 1;
        s.skyCorrection[ch] = 1;
    }
    // With cos 60 = 0.5 the horizon factor is 1 + 0.5 exp(-1 / 0.51), about 1.0704. The terms in
    // the 30 degree angle to the sun and the zenith term add up to about 5.1056, and the product
    // is the expected value. All channels are equal here, so the wavelength has no effect.
    EXPECT_NEAR(SkyModelState::skyRadiance(s, M_PI / 3, M_PI / 6, 440), 5.464937200901039, 1e-9);

    // With only c2 set the distribution is c2, so the result is the channels' radiances.
    for (int ch = 0; ch < 11; ++ch) {
        for (int i = 0; i < 9; ++i) s.configs[ch][i] = i == 2 ? 1 : 0;
        s.radiances[ch] = 10 + ch;
    }
    struct Case {
        double wavelength, expected;
    };
    // Channels lie 40 nm apart from 320 nm. 500 nm is position 4.5 and gives 14.5, 725 nm stays at
    // the last channel's 20, and 300 nm lies before the first and gives 0.
    const Case cases[] = {{320, 10}, {500, 14.5}, {720, 20}, {725, 20}, {300, 0}};
    for (const Case& c : cases) {
        EXPECT_NEAR(SkyModelState::skyRadiance(s, 0.3, 0.2, c.wavelength), c.expected, 1e-12)
            << c.wavelength;
    }
    // 480 nm falls exactly on channel 4, so nothing from its neighbours can hide the negative
    // radiance, which must come out as 0.
    s.radiances[4] = -3;
    EXPECT_EQ(SkyModelState::skyRadiance(s, 0.3, 0.2, 480), 0.0);
}

TEST(SkyModelTest, SolarRadianceByTurbidityWavelengthAndPiece) {
    SkyTablesInUse use;
    // Piece 22 covers elevation 0.2; piece 44 is the last and covers the zenith.
    const double start22 = std::pow(22.0 / 45, 3) * kHalfPi;
    // Pieces are bounded by cubes, (i / 45)^3 of a right angle, so they are finest near the
    // horizon. Elevation 0.2 gives 45 times the cube root of 0.127, about 22.6, hence piece 22.
    const double start44 = std::pow(44.0 / 45, 3) * kHalfPi;
    struct Case {
        double turbidity, wavelength, elevation, expected;
    };
    // The made-up tables let each expected value be read as a sum: distance into the piece, 100
    // times the turbidity, the channel position, and 1000 times the piece number. At 400 nm the
    // channel position is (400 - 320) / 40 = 2.
    const Case cases[] = {
        {3.25, 400, 0.2, 0.2 - start22 + 325 + 2 + 22000},
        {10, 400, 0.2, 0.2 - start22 + 1000 + 2 + 22000},   // turbidity 10 alone
        {10, 725, 0.2, 0.2 - start22 + 1000 + 10 + 22000},  // channel 9 with fraction 1
        {1, 380, 0.2, 0.2 - start22 + 100 + 1.5 + 22000},   // halfway between channels
        {2, 720, kHalfPi, kHalfPi - start44 + 200 + 10 + 44000},
    };
    // All bins point at state 0, so cooking that one is enough. The array still has the full 256
    // entries that the bin indices may address.
    std::vector<SkyModelState> states(256);
    const int32_t bins[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    for (const Case& c : cases) {
        SkyModelState::init(states[0], 0.7, c.turbidity, 0.2, 1);
        Spectral8 out, w = Spectral8::splat(float(c.wavelength));
        // An angle of 0 aims at the disc's centre, where the limb darkening is 1 and drops out of
        // the expected values.
        SkyModelState::solarRadiance(states.data(), out, w, bins, c.elevation, 0);
        for (int k = 0; k < 8; ++k) {
            EXPECT_NEAR(out[k], c.expected, c.expected * 1e-6)
                << c.turbidity << " " << c.wavelength;
        }
    }
}

TEST(SkyModelTest, LimbDarkeningAcrossTheDisc) {
    SkyTablesInUse use;
    std::vector<SkyModelState> states(256);
    const int32_t bins[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    SkyModelState::init(states[0], 0.2, 2, 0.2, 2);  // a disc twice the sun's size
    const double radius = 2 * 0.004649084149979654;
    const double centre = 0.2 - std::pow(22.0 / 45, 3) * kHalfPi + 200 + 2 + 22000;
    struct Case {
        double gamma, darkening;
    };
    // Channel 2 darkens as 0.32 + 0.68 k with k the cosine across the disc.
    const Case cases[] = {{0, 1.0},
                          {std::asin(0.6 * std::sin(radius)), 0.32 + 0.68 * 0.8},
                          {2 * radius, 0.32},
                          {1.0, 0.32}};
    // Beyond the rim k is held at 0, so the radiance keeps its rim value of 0.32 even a whole
    // radian away. solarRadiance doesn't cut the disc out, and a caller has to decide whether a
    // direction meets the sun.
    for (const Case& c : cases) {
        Spectral8 out;
        SkyModelState::solarRadiance(states.data(), out, Spectral8::splat(400), bins, 0.2, c.gamma);
        EXPECT_NEAR(out[0], centre * c.darkening, centre * 1e-6) << c.gamma;
    }
}

class HosekSkyTest : public korvel_test::MaterialFixture {
protected:
    Node skyNode(double turbidity, korvel_sdk::Rgba albedo, const char* lowerDome) {
        Node n = scene().createNode("skyDome", "");
        EXPECT_TRUE(n.input("turbidity").setReal(turbidity));
        EXPECT_TRUE(n.input("groundAlbedo").setRgba(albedo));
        EXPECT_TRUE(n.input("lowerDome").setString(lowerDome));
        return n;
    }
    // A sky under the sun toward `sun` (unit), prepared.
    void prepare(HosekSky& sky, float3 sun) {
        // The sun fields are written by hand in place of setSun, with the zenith cosine limited to
        // 0 in the same way. The sky must have been updated before, since cooking uses its
        // turbidity and albedo spectrum.
        sky.sunDirection[0] = sun.x;
        sky.sunDirection[1] = sun.y;
        sky.sunDirection[2] = sun.z;
        sky.sunCosZenith = std::max(sun.z, 0.0f);
        sky.prepare(renderScene);
    }
    Spectral8 radiance(const HosekSky& sky, float3 d) {
        // The -1 start makes an output that was never written visible, because a black sky must
        // show as a written 0.
        Spectral8 out = Spectral8::splat(-1);
        EXPECT_EQ(sky.radiance(out, wavelengths(), d, {0, 0}, kIlluminationBackground), -1);
        return out;
    }
    // What the model gives for one direction without any lower-dome handling.
    Spectral8 direct(const HosekSky& sky, float3 d) {
        const double theta = std::acos(double(d.z));
        const double c =
            d.x * sky.sunDirection[0] + d.y * sky.sunDirection[1] + d.z * sky.sunDirection[2];
        // Limiting the cosine to 0 caps the angle to the sun at 90 degrees, and the limit at 1
        // keeps rounding from turning acos into NaN.
        const double gamma = std::acos(std::clamp(c, 0.0, 1.0));
        Spectral8 out;
        for (int k = 0; k < 8; ++k) {
            // Every wavelength has its own state, chosen by its bin index, because the ground
            // albedo differs from bin to bin.
            const SkyModelState& s = sky.skyStates[wavelengths().indices[k]];
            out.set(
                k, float(SkyModelState::skyRadiance(s, theta, gamma, wavelengths().wavelengths[k]) *
                         sky.sunMultiplier));
        }
        return out;
    }
    static void expectNear(const Spectral8& a, const Spectral8& b, float rel) {
        // The small absolute allowance keeps the comparison usable where the expected value is 0.
        for (int k = 0; k < 8; ++k) EXPECT_NEAR(a[k], b[k], std::fabs(b[k]) * rel + 1e-9f) << k;
    }

    // As a member, the table set is in place before a test body prepares its first sky and remains
    // until the test ends.
    SkyTablesInUse use;
    Scene renderScene;
};

TEST_F(HosekSkyTest, UpdateReadsTurbidityAlbedoAndTheLowerDome) {
    struct Case {
        const char* lowerDome;
        uint32_t mode;
        double turbidity;
        float expectedTurbidity;
    };
    // Turbidity is limited to 1 through 10, so 12 becomes 10 and 0.2 becomes 1. Mode names match
    // in any letter case, and an unknown name falls back to black.
    const Case cases[] = {{"black", kLowerDomeBlack, 4.5, 4.5f},
                          {"Ground", kLowerDomeGround, 12, 10.0f},
                          {"EXTEND", kLowerDomeExtend, 0.2, 1.0f},
                          {"reflect", kLowerDomeReflect, 3, 3.0f},
                          {"sideways", kLowerDomeBlack, 3, 3.0f}};
    for (const Case& c : cases) {
        HosekSky sky;
        EXPECT_TRUE(sky.update(skyNode(c.turbidity, {2.0, 0.5, 0.1, 1}, c.lowerDome)));
        EXPECT_EQ(sky.lowerDome, c.mode) << c.lowerDome;
        EXPECT_EQ(sky.turbidity, c.expectedTurbidity);
        ASSERT_EQ(sky.albedoSpectrum.count(), 256u);
        EXPECT_DOUBLE_EQ(sky.albedoSpectrum.start, 380.0);
        EXPECT_DOUBLE_EQ(sky.albedoSpectrum.end, 725.0);
    }
    // Red is limited to 1: the albedo of (2, 0.5, 0.1) is that of (1, 0.5, 0.1).
    HosekSky bright, limited;
    bright.update(skyNode(3, {2.0, 0.5, 0.1, 1}, "black"));
    limited.update(skyNode(3, {1.0, 0.5, 0.1, 1}, "black"));
    // A step of 17 visits both ends, since 255 is 15 times 17.
    for (int s = 0; s < 256; s += 17) {
        EXPECT_EQ(bright.albedoSpectrum.values[s], limited.albedoSpectrum.values[s]);
    }
    // Any other node gives the clear sky of turbidity 3 over albedo 0.2.
    HosekSky other;
    other.update(scene().createNode("colorDome", ""));
    EXPECT_EQ(other.turbidity, 3.0f);
    EXPECT_EQ(other.lowerDome, kLowerDomeBlack);
    Spectrum grey;
    rgbToSkySpectrum(grey, {0.2f, 0.2f, 0.2f});
    EXPECT_EQ(other.albedoSpectrum.values[100], grey.values[100]);
}

TEST_F(HosekSkyTest, PrepareCooksEveryStateWithItsOwnAlbedo) {
    HosekSky sky;
    sky.update(skyNode(6.5, {0.9, 0.1, 0.1, 1}, "black"));
    sky.sunSizeRatio = 1.5f;
    prepare(sky, {0.0f, 0.6f, 0.8f});
    ASSERT_EQ(sky.skyStates.size, 256u);
    const double elevation = kHalfPi - std::acos(0.8f);
    // The elevation is narrowed to float for the expected state because the sky stores its sun as
    // floats. Comparing the albedo at both ends and in the middle shows that state s takes
    // spectrum sample s.
    for (int s : {0, 128, 255}) {
        SkyModelState expected;
        SkyModelState::init(expected, float(elevation), 6.5, sky.albedoSpectrum.values[s], 1.5);
        EXPECT_EQ(sky.skyStates[s].albedo, sky.albedoSpectrum.values[s]);
        EXPECT_NEAR(sky.skyStates[s].elevation, elevation, 1e-6);
        EXPECT_NEAR(sky.skyStates[s].radiances[3], expected.radiances[3], 1e-6);
    }
    // The reddish ground makes the two ends of the spectrum differ. With a grey one, a single
    // albedo shared by all states would go unnoticed.
    EXPECT_NE(sky.skyStates[0].albedo, sky.skyStates[255].albedo);

    // A sun below the horizon cooks the states at elevation 0.
    sky.sunCosZenith = 0;
    // Preparing again is enough after the sun has moved: it cooks the states anew from the values
    // the last update left.
    sky.prepare(renderScene);
    EXPECT_EQ(sky.skyStates[7].elevation, 0.0);
}

TEST_F(HosekSkyTest, LowerDomeModes) {
    const float3 sun{0.0f, 0.6f, 0.8f};
    const float3 above{0.6f, 0.0f, 0.8f}, below{0.6f, 0.0f, -0.8f};
    const float3 strip{0.9998f, 0.0f, 0.02f};  // inside the last strip above the horizon

    HosekSky black;
    black.update(skyNode(3, {0.2, 0.2, 0.2, 1}, "black"));
    prepare(black, sun);
    // The strip direction has z = 0.02, below the edge at 0.025. "black" and "reflect" must ignore
    // the strip and return the plain model there.
    expectNear(radiance(black, strip), direct(black, strip), 1e-6f);
    EXPECT_GT(radiance(black, strip)[0], 0.0f);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(radiance(black, below)[k], 0.0f);

    HosekSky reflect;
    reflect.update(skyNode(3, {0.2, 0.2, 0.2, 1}, "reflect"));
    prepare(reflect, sun);
    const Spectral8 up = radiance(reflect, above), down = radiance(reflect, below);
    // The two directions differ only in the sign of z, so the mirrored lookup has to be identical,
    // not just close.
    for (int k = 0; k < 8; ++k) EXPECT_EQ(down[k], up[k]);
    expectNear(radiance(reflect, strip), direct(reflect, strip), 1e-6f);

    // Ground and extend: the sky at the strip's edge, dimmed, blended toward a grey.
    struct Case {
        const char* mode;
        float z;
        double scale, blend;
    };
    // The value falls with the depth below the edge and bottoms out at 0.01. At z = -0.5 it is
    // 0.475, which for "ground" gives a scale of about 0.419 and a blend of about 0.288. The
    // constant 0.25 keeps the ground from going dark.
    auto keep = [](float z) { return 1.0 - std::min(0.025 - z, 0.99); };
    const Case cases[] = {
        {"ground", -0.5f, 0.75 * std::pow(keep(-0.5f), 2) + 0.25,
         0.75 * std::pow(keep(-0.5f), 4) + 0.25},
        {"ground", -1.0f, 0.75 * std::pow(keep(-1.0f), 2) + 0.25,
         0.75 * std::pow(keep(-1.0f), 4) + 0.25},
        {"extend", -0.2f, std::pow(keep(-0.2f), 2), std::pow(1 - (0.025 + 0.2), 4)},
        {"extend", 0.01f, std::pow(keep(0.01f), 2), std::pow(1 - (0.025 - 0.01), 4)},
    };
    for (const Case& c : cases) {
        HosekSky sky;
        sky.update(skyNode(3, {0.2, 0.2, 0.2, 1}, c.mode));
        prepare(sky, sun);
        const float r = std::sqrt(1 - c.z * c.z);
        const float3 d{r, 0.0f, c.z};
        // The edge lookup replaces z with 0.025 and leaves x and y alone, without normalising
        // again. Straight down this becomes (0, 0, 0.025), so the angle to the sun comes from a
        // vector that isn't of unit length, and the expected value has to do the same.
        const Spectral8 edge = direct(sky, {d.x, d.y, 0.025f}) * float(c.scale);
        float3 xyz;
        const WavelengthSet& w = wavelengths();
        // The eight samples are reduced to XYZ and then to linear RGB, whose weighted sum is the
        // grey level. The white emission spectrum turns that level back into a spectrum.
        for (int k = 0; k < 8; ++k) {
            xyz.x += edge[k] * w.xBar[k];
            xyz.y += edge[k] * w.yBar[k];
            xyz.z += edge[k] * w.zBar[k];
        }
        const float3 rgb = xyzToLinearSrgb(xyz);
        const float grey = 0.2126f * rgb.x + 0.7152f * rgb.y + 0.0722f * rgb.z;
        Spectral8 expected;
        for (int k = 0; k < 8; ++k) {
            // A blend of 1 would keep the dimmed edge colour and 0 would leave pure grey. At 0.288
            // about 71 percent of the result is grey.
            expected.set(k, float((1 - c.blend) * w.emissionWhite[k] * grey + c.blend * edge[k]));
        }
        expectNear(radiance(sky, d), expected, 1e-5f);
    }
}

TEST_F(HosekSkyTest, SunBelowTheHorizonDimsSkyAndSun) {
    const float3 sun{0.0f, 0.995f, -0.1f};
    HosekSky sky;
    sky.update(skyNode(3, {0.2, 0.2, 0.2, 1}, "black"));
    prepare(sky, sun);
    EXPECT_EQ(sky.skyStates[0].elevation, 0.0);
    const float3 d{0.0f, 0.8f, 0.6f};
    // The sun's z of -0.1 dims the sky by (1 - 0.1)^32, about 0.034. The dimming comes on top of
    // states already cooked at elevation 0, so it is applied when the radiance is asked for.
    expectNear(radiance(sky, d), direct(sky, d) * float(std::pow(0.9, 32)), 1e-5f);

    // The sun's own direction lies below the horizon: the ground modes see it at z = 0.
    HosekSky ground;
    ground.update(skyNode(3, {0.2, 0.2, 0.2, 1}, "ground"));
    prepare(ground, sun);
    Spectral8 out, expected;
    ground.sunRadiance(out, wavelengths(), sun, 2.0f);
    // The lookup direction is flattened to (0, 0.995, 0) while the sun keeps its z, so the cosine
    // is 0.995 squared and the angle about 8 degrees, not 0.
    const double gamma = std::acos(0.995 * 0.995);
    // The height used for the lookup doesn't go to 0 but is held at a cosine of 0.001, which keeps
    // the elevation just above the horizon.
    SkyModelState::solarRadiance(ground.skyStates.data, expected, wavelengths().wavelengths,
                                 wavelengths().indices, kHalfPi - std::acos(0.001), gamma);
    expectNear(out, expected * float(2 * std::pow(0.9, 32)), 1e-4f);
    EXPECT_GT(out[0], 0.0f);
    sky.sunRadiance(out, wavelengths(), sun, 2.0f);  // "black" shows no sun below
    for (int k = 0; k < 8; ++k) EXPECT_EQ(out[k], 0.0f);
}

TEST_F(HosekSkyTest, SunRadianceTowardTheDisc) {
    const float3 sun{0.0f, 0.6f, 0.8f};
    HosekSky sky;
    sky.update(skyNode(5, {0.2, 0.2, 0.2, 1}, "black"));
    prepare(sky, sun);
    Spectral8 out, expected;
    sky.sunRadiance(out, wavelengths(), sun, 3.0f);
    // Looking straight at the sun gives an angle of 0, so no limb darkening enters. The last
    // argument of sunRadiance is a plain multiplier, here 3.
    SkyModelState::solarRadiance(sky.skyStates.data, expected, wavelengths().wavelengths,
                                 wavelengths().indices, kHalfPi - std::acos(0.8f), 0.0);
    expectNear(out, expected * 3.0f, 1e-5f);
    EXPECT_GT(out[0], 1000.0f);
}

TEST_F(HosekSkyTest, GammaIsCappedAtNinetyDegrees) {
    HosekSky sky;
    sky.update(skyNode(3, {0.2, 0.2, 0.2, 1}, "black"));
    prepare(sky, {0.8f, 0.0f, 0.6f});
    // Both directions lie more than 90 degrees from the sun at the same height.
    const Spectral8 a = radiance(sky, {-0.8f, 0.0f, 0.6f});
    const Spectral8 b = radiance(sky, {-0.48f, -0.64f, 0.6f});
    for (int k = 0; k < 8; ++k) {
        const SkyModelState& s = sky.skyStates[wavelengths().indices[k]];
        const double at90 =
            SkyModelState::skyRadiance(s, std::acos(0.6f), kHalfPi, wavelengths().wavelengths[k]);
        EXPECT_NEAR(a[k], at90, at90 * 1e-6);
        EXPECT_EQ(a[k], b[k]);
    }
}

TEST_F(HosekSkyTest, RadianceIsPositiveAndContinuousOverTheDome) {
    HosekSky sky;
    sky.update(skyNode(4, {0.3, 0.3, 0.3, 1}, "ground"));
    prepare(sky, {0.3f, 0.5f, 0.812404f});
    // Sweep elevation from straight down to straight up on a few azimuths, across the strip.
    for (double azimuth : {0.0, 1.0, 2.5, 4.0}) {
        Spectral8 last{};
        for (int i = 0; i <= 720; ++i) {
            // 720 steps over 180 degrees make a quarter of a degree each. The strip's edge at z =
            // 0.025 lies about 1.4 degrees up, so several samples fall between it and the horizon.
            const double e = -kHalfPi + M_PI * i / 720;
            const float3 d{float(std::cos(e) * std::cos(azimuth)),
                           float(std::cos(e) * std::sin(azimuth)), float(std::sin(e))};
            const Spectral8 out = radiance(sky, d);
            for (int k = 0; k < 8; ++k) {
                ASSERT_TRUE(std::isfinite(out[k]));
                ASSERT_GT(out[k], 0.0f) << e;
                if (i > 0) {
                    // A 3 percent limit per step lets the sky's own gradient through but catches a
                    // jump where the lower-dome handling meets the model. The first sample of each
                    // azimuth has no predecessor and is skipped.
                    ASSERT_NEAR(out[k], last[k], last[k] * 0.03f) << e << " " << azimuth;
                }
            }
            last = out;
        }
    }
}

TEST_F(HosekSkyTest, AnUnpreparedSkyIsBlack) {
    HosekSky sky;
    sky.update(skyNode(3, {0.2, 0.2, 0.2, 1}, "reflect"));
    Spectral8 sunOut;
    // The sky has been updated but never prepared, so it has no cooked states. Both queries must
    // notice this and write black instead of indexing an empty array.
    sky.sunRadiance(sunOut, wavelengths(), {0, 0, 1}, 1);
    const Spectral8 out = radiance(sky, {0, 0, 1});
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(out[k], 0.0f);
        EXPECT_EQ(sunOut[k], 0.0f);
    }
}

}  // namespace
}  // namespace hl::korvel
