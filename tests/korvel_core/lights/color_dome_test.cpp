// The colour dome: its blend from horizon to zenith and its scale by luminance.
#include "korvel/core/lights/color_dome.h"

#include <gtest/gtest.h>

#include <cmath>

#include "../materials/material_fixture.h"
#include "korvel/core/scene/scene.h"
#include "sky_test_tables.h"

namespace hl::korvel {
namespace {

using korvel_sdk::Node;

class ColorDomeTest : public korvel_test::MaterialFixture {
protected:
    // Each call adds a new node to the fixture's scene. The setters are checked so that a misspelt
    // input name fails here and not as a puzzling radiance later.
    Node dome(double altitude, korvel_sdk::Rgba horizon, korvel_sdk::Rgba zenith,
              bool hemispherical = false) {
        Node n = scene().createNode("colorDome", "");
        EXPECT_TRUE(n.input("altitude").setReal(altitude));
        EXPECT_TRUE(n.input("horizon").setRgba(horizon));
        EXPECT_TRUE(n.input("zenith").setRgba(zenith));
        EXPECT_TRUE(n.input("hemispherical").setBool(hemispherical));
        return n;
    }
    Spectral8 radiance(const ColorDome& d, float3 dir) {
        // Filled with -1 first, so a wavelength the dome leaves unwritten fails the comparisons,
        // those with 0 included.
        Spectral8 out = Spectral8::splat(-1.0f);
        EXPECT_EQ(d.radiance(out, wavelengths(), dir, {0, 0}, kIlluminationBackground), -1);
        return out;
    }
    // Elevation is measured from the horizontal plane with z up, in the plane y = 0: 0 degrees
    // gives +x and 90 degrees straight up.
    static float3 atElevation(double degrees) {
        const double e = degrees * M_PI / 180.0;
        return {float(std::cos(e)), 0.0f, float(std::sin(e))};
    }
};

// With horizon and zenith both white the blend cannot matter, so one factor must hold in all
// directions, straight down included.
TEST_F(ColorDomeTest, WhiteDomeHasTheRadianceOfWhiteScaledByLuminance) {
    ColorDome d;
    d.update(dome(45, {1, 1, 1, 1}, {1, 1, 1, 1}));
    ASSERT_GT(d.whiteLuminance, 0.0f);
    const float factor = 13830.0f / d.whiteLuminance;
    EXPECT_NEAR(d.horizonRadiance[1], factor, factor * 1e-6f);
    const WavelengthSet& w = wavelengths();
    for (float3 dir : {float3{0, 0, 1}, atElevation(10), float3{1, 0, 0}, float3{0, 0, -1}}) {
        const Spectral8 out = radiance(d, dir);
        for (int k = 0; k < 8; ++k) {
            // The sum of the three emission spectra can fall below zero at a wavelength, and the
            // dome limits it to 0 after adding, not per channel.
            const float white =
                std::max(0.0f, w.emissionRed[k] + w.emissionGreen[k] + w.emissionBlue[k]);
            // The absolute part leaves room where white is 0 and a relative tolerance would be 0
            // too.
            EXPECT_NEAR(out[k], white * factor, white * factor * 1e-5f + 1e-6f);
        }
    }
}

// The weight is one half where the elevation equals the altitude. With altitude 45 it is elevation
// / 90 up to the cap: 20 degrees gives 0.222, and 90 degrees counts as 1 radian, 57.3 degrees,
// giving 0.6366.
TEST_F(ColorDomeTest, ZenithWeightFollowsTheAltitude) {
    struct Case {
        double altitude, elevation;
        float weight;
    };
    // The elevation is capped at 1 radian, so the zenith reaches only 2/pi with altitude 45.
    const Case cases[] = {{45, 45, 0.5f},
                          {45, 90, 0.6366198f},
                          {45, 0, 0.0f},
                          {30, 30, 0.5f},
                          {45, 20, 20.0f / 90.0f}};
    for (const Case& c : cases) {
        ColorDome d;
        d.update(dome(c.altitude, {0, 0, 0, 1}, {1, 1, 1, 1}));
        // zenithWeight takes the z of a unit direction, the sine of the elevation, not the angle.
        const float z = atElevation(c.elevation).z;
        EXPECT_NEAR(d.zenithWeight(z), c.weight, 1e-4f) << c.altitude << " " << c.elevation;
    }
}

TEST_F(ColorDomeTest, LowerHalfMirrorsUnlessHemispherical) {
    ColorDome mirrored, hemi;
    mirrored.update(dome(45, {0, 0, 0, 1}, {1, 1, 1, 1}));
    hemi.update(dome(45, {0.2, 0.5, 0.9, 1}, {1, 1, 1, 1}, true));
    const Spectral8 up = radiance(mirrored, {0, 0, 1});
    const Spectral8 down = radiance(mirrored, {0, 0, -1});
    for (int k = 0; k < 8; ++k) {
        EXPECT_GT(up[k], 0.0f);
        // Exact equality: the mirrored direction must go through the same arithmetic as the upper
        // one.
        EXPECT_EQ(down[k], up[k]);
    }
    // Five degrees below the horizon is already black, while z = 0 still belongs to the upper
    // half.
    const Spectral8 below = radiance(hemi, atElevation(-5));
    const Spectral8 level = radiance(hemi, {1, 0, 0});
    const WavelengthSet& w = wavelengths();
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(below[k], 0.0f);
        const float h = std::max(0.0f, w.emissionRed[k] * hemi.horizonRadiance[0] +
                                           w.emissionGreen[k] * hemi.horizonRadiance[1] +
                                           w.emissionBlue[k] * hemi.horizonRadiance[2]);
        EXPECT_NEAR(level[k], h, h * 1e-6f);  // pure horizon colour at z = 0
    }
}

TEST_F(ColorDomeTest, OtherNodesAndBrightColoursAreLimited) {
    ColorDome d;
    d.update(dome(45, {3, 0.5, 2, 1}, {1, 1, 1, 1}));
    EXPECT_EQ(d.horizon[0], 1.0f);
    EXPECT_EQ(d.horizon[1], 0.5f);
    EXPECT_EQ(d.horizon[2], 1.0f);
    // The same dome is updated again after holding bright colours, so this also shows that nothing
    // of the earlier node remains. An empty Node must be accepted as well.
    for (const Node& other : {scene().createNode("imageDome", ""), Node()}) {
        d.update(other);
        const Spectral8 out = radiance(d, {0, 0.6f, 0.8f});
        for (int k = 0; k < 8; ++k) EXPECT_EQ(out[k], 0.0f);
        EXPECT_EQ(d.scale, 0.0f);
    }
}

TEST_F(ColorDomeTest, SunOfAClearSkyAboveTheHorizonOnly) {
    // Declared first, so it is destroyed after the dome and the scene.
    korvel_test::SkyTablesInUse use;
    Scene renderScene;
    ColorDome d;
    d.update(dome(45, {1, 1, 1, 1}, {1, 1, 1, 1}));
    const float3 sun{0.0f, 0.8f, 0.6f};
    // The sun is set by hand on the fields that prepare turns into sky states, so it has to be in
    // place before that call. The direction has length 1, and its z is the cosine of the zenith
    // angle.
    d.sunDirection[0] = sun.x;
    d.sunDirection[1] = sun.y;
    d.sunDirection[2] = sun.z;
    d.sunCosZenith = sun.z;
    d.sunSizeRatio = 2;
    d.prepare(renderScene);
    ASSERT_EQ(d.skyStates.size, 256u);
    // 90 degrees less acos(0.6) = 53.13 degrees, so the sun stands 36.87 degrees high.
    const double elevation = M_PI / 2 - std::acos(0.6f);
    for (int s : {0, 200}) {
        EXPECT_EQ(d.skyStates[s].turbidity, 3.0);
        EXPECT_EQ(d.skyStates[s].albedo, 0.2);
        EXPECT_NEAR(d.skyStates[s].elevation, elevation, 1e-6);
        EXPECT_DOUBLE_EQ(d.skyStates[s].solarRadius, 2 * 0.004649084149979654);
    }

    const WavelengthSet& w = wavelengths();
    Spectral8 out, expected;
    // Looking straight at the sun, so the angle from its centre passed below is 0. The last
    // argument scales the result, here by 4.
    d.sunRadiance(out, w, sun, 4.0f);
    SkyModelState::solarRadiance(d.skyStates.data, expected, w.wavelengths, w.indices, elevation,
                                 0.0);
    for (int k = 0; k < 8; ++k) EXPECT_NEAR(out[k], 4 * expected[k], 4e-5f * expected[k]);

    // No floor on the height: a direction just above the horizon keeps its own elevation.
    const float3 low{0.0f, 0.99999988f, 0.0005f};
    d.sunRadiance(out, w, low, 1.0f);
    // Elevation is about 0.0005 radians. The angle to the sun comes from the dot product of the
    // two directions, about 0.8003, so 36.84 degrees.
    SkyModelState::solarRadiance(d.skyStates.data, expected, w.wavelengths, w.indices,
                                 M_PI / 2 - std::acos(double(0.0005f)),
                                 std::acos(double(0.99999988f * 0.8f + 0.0005f * 0.6f)));
    for (int k = 0; k < 8; ++k) EXPECT_NEAR(out[k], expected[k], 1e-5f * expected[k]);

    // The sun's direction mirrored below the horizon gives exactly 0: the sun is not mirrored as
    // the dome's colours are.
    d.sunRadiance(out, w, {0.0f, 0.8f, -0.6f}, 4.0f);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(out[k], 0.0f);
}

}  // namespace
}  // namespace hl::korvel
