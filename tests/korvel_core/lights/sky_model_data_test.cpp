// The daylight model on its published tables: checks that would catch a shifted, dropped or
// mistyped value in the built-in data.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "korvel/core/lights/sky_model_state.h"

namespace hl::korvel {
namespace {

constexpr double kHalfPi = M_PI / 2;
constexpr double kSunRadius = 0.004649084149979654;

double sun(double wavelength, double turbidity, double elevation, double gamma = 0) {
    std::vector<SkyModelState> states(256);
    SkyModelState::init(states[0], elevation, turbidity, 0.2, 1);
    const int32_t bins[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    Spectral8 out;
    SkyModelState::solarRadiance(states.data(), out, Spectral8::splat(float(wavelength)), bins,
                                 elevation, gamma);
    return out[0];
}

TEST(SkyModelDataTest, BuiltInTablesAreWhatTheModelReads) {
    ASSERT_NE(builtInSkyModelData(), nullptr);
    EXPECT_EQ(skyModelData(), builtInSkyModelData());
}

// Each solar fit is 45 cubic pieces in elevation; a piece misplaced or a coefficient mistyped
// shows as a step where two pieces meet. Checked for every channel and turbidity.
TEST(SkyModelDataTest, SolarRadianceIsContinuousWherePiecesMeet) {
    for (int c = 0; c < 11; ++c) {
        const double w = 320 + 40 * c;
        for (int t = 1; t <= 10; ++t) {
            for (int p = 1; p < 45; ++p) {
                const double at = std::pow(p / 45.0, 3) * kHalfPi;
                const double below = sun(w, t, at - 1e-9), above = sun(w, t, at + 1e-9);
                EXPECT_NEAR(below, above, 0.02 * std::fabs(above) + 1e-3)
                    << w << " nm, turbidity " << t << ", piece " << p;
            }
            // Above a few degrees every channel sees a sun.
            EXPECT_GT(sun(w, t, 0.2), 0.0) << w << " nm, turbidity " << t;
        }
    }
}

TEST(SkyModelDataTest, SunBrightensWithElevationDimsWithHazeAndAtItsLimb) {
    for (double w : {400.0, 560.0, 700.0}) {
        EXPECT_GT(sun(w, 3, 1.0), sun(w, 3, 0.15)) << w;
        EXPECT_GT(sun(w, 2, 0.15), sun(w, 8, 0.15)) << w;
        EXPECT_GT(sun(w, 3, 1.0, 0.9 * kSunRadius), 0.0) << w;
        EXPECT_LT(sun(w, 3, 1.0, 0.9 * kSunRadius), sun(w, 3, 1.0)) << w;
    }
    // Low in a hazy sky the sun is reddened: more light at 700 nm than at 400 nm.
    EXPECT_GT(sun(700, 8, 0.1), sun(400, 8, 0.1));
}

TEST(SkyModelDataTest, ClearSkyIsPositiveBlueAndBrightestNearTheSun) {
    for (double turbidity : {1.0, 4.5, 10.0}) {
        for (double albedo : {0.0, 1.0}) {
            for (double elevation : {0.02, 0.5, 1.4}) {
                SkyModelState s;
                SkyModelState::init(s, elevation, turbidity, albedo, 1);
                for (int c = 0; c <= 10; ++c) {
                    for (double theta : {0.0, 0.7, 1.5}) {
                        for (double gamma : {0.05, 1.0, 2.5}) {
                            const double l =
                                SkyModelState::skyRadiance(s, theta, gamma, 320 + 40 * c);
                            EXPECT_TRUE(std::isfinite(l) && l > 0)
                                << turbidity << " " << albedo << " " << elevation << " " << c << " "
                                << theta << " " << gamma << " " << l;
                        }
                    }
                }
            }
        }
    }
    SkyModelState s;
    SkyModelState::init(s, 0.5, 2.5, 0.2, 1);
    // Overhead, far from a sun 29 degrees up: blue light dominates red.
    EXPECT_GT(SkyModelState::skyRadiance(s, 0, kHalfPi - 0.5, 440),
              2 * SkyModelState::skyRadiance(s, 0, kHalfPi - 0.5, 680));
    // At one height above the horizon, the sky next to the sun outshines the sky opposite it.
    const double theta = kHalfPi - 0.5;
    EXPECT_GT(SkyModelState::skyRadiance(s, theta, 0.1, 560),
              3 * SkyModelState::skyRadiance(s, theta, M_PI - 1, 560));
}

}  // namespace
}  // namespace hl::korvel
