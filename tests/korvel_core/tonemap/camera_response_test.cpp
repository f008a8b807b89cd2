/*
 * Checks the tabulated film response curves and the CameraResponseFunctions operator that applies
 * them. setModel chooses a curve by name together with an exposure bias and a burn, and map then
 * works from XYZ to XYZ. The GAMMAPLUS rows are plain power functions, so expected results can be
 * computed with std::pow. Refused or replaced models are seen through the return value, the model
 * name, the log and the colours mapped afterwards.
 */
#include "korvel/core/tonemap/camera_response.h"

#include <gtest/gtest.h>

#include <cmath>

#include "../../korvel_sdk/files/files_test_util.h"
#include "korvel/core/color/color_conversions.h"
#include "korvel/core/tonemap/response_curves.h"

namespace {

using namespace hl::korvel;
namespace rc = hl::korvel::response_curves;

// Wraps map in both conversions so that the tests can state inputs and results in linear sRGB,
// where the curves act per channel. The tolerances of the callers also absorb the rounding of this
// round trip.
float3 mapRgb(const CameraResponseFunctions& op, const float3& rgb) {
    float3 out;
    op.map(out, xyzFromLinearSrgb(rgb));
    return xyzToLinearSrgb(out);
}

TEST(ResponseCurves, AxisAndPureGammaRows) {
    const float* axis = rc::axis();
    EXPECT_EQ(axis[0], 0.0f);
    // One axis step is 1 / 1023 = 0.000977517, the same spacing the loop below assumes with i /
    // 1023.
    EXPECT_NEAR(axis[1], 0.000977517f, 1e-9f);
    EXPECT_EQ(axis[rc::kSamples - 1], 1.0f);
    // Fixed row numbers catch a reordered or shortened table, which lookups by name alone would
    // not show.
    EXPECT_EQ(rc::findModel("GAMMAPLUS1_0"), 69);
    EXPECT_EQ(rc::findModel("OPTURA981111_SLRR"), 89);
    EXPECT_EQ(rc::findModel("gammaplus1_0"), -1);  // the lookup itself is exact
    struct Case {
        const char* name;
        double exponent;
    } cases[] = {{"GAMMAPLUS0_2", 0.2},
                 {"GAMMAPLUS0_4", 0.4},
                 {"GAMMAPLUS0_6", 0.6},
                 {"GAMMAPLUS0_8", 0.8},
                 {"GAMMAPLUS1_0", 1.0}};
    for (const Case& c : cases) {
        const int model = rc::findModel(c.name);
        ASSERT_GE(model, 0) << c.name;
        for (int channel = 0; channel < 3; ++channel) {
            const float* curve = rc::curve(model, channel);
            ASSERT_NE(curve, nullptr) << c.name;
            // Interior samples; for exponent 0.4 and i = 512 the expected value is (512 /
            // 1023)^0.4, about 0.758. The ends are compared exactly below.
            for (int i : {64, 256, 512, 768})
                EXPECT_NEAR(curve[i], std::pow(i / 1023.0, c.exponent), 1e-6) << c.name << i;
            EXPECT_EQ(curve[0], 0.0f);
            EXPECT_EQ(curve[rc::kSamples - 1], 1.0f);
        }
    }
}

TEST(CameraResponse, IdentityCurveAndOverexposure) {
    CameraResponseFunctions op;
    // Exponent 1, bias 1 and inputs below 1: neither curve nor overexposure changes anything, so
    // the colour must come back as it went in.
    ASSERT_TRUE(op.setModel("GAMMAPLUS1_0", 1, 0));
    const float3 in{0.2f, 0.7f, 0.4f};
    const float3 same = mapRgb(op, in);
    EXPECT_NEAR(same.x, in.x, 1e-5f);
    EXPECT_NEAR(same.y, in.y, 1e-5f);
    EXPECT_NEAR(same.z, in.z, 1e-5f);

    // (2, 1, 0) is looked up as (1, 0.5, 0); burn 0 keeps it, burn 1 scales it back by 2.
    ASSERT_TRUE(op.setModel("GAMMAPLUS0_4", 1, 0));
    const float3 clipped = mapRgb(op, float3{2, 1, 0});
    EXPECT_NEAR(clipped.x, 1, 1e-4f);
    EXPECT_NEAR(clipped.y, std::pow(0.5f, 0.4f), 1e-4f);
    EXPECT_NEAR(clipped.z, 0, 1e-4f);
    ASSERT_TRUE(op.setModel("GAMMAPLUS0_4", 1, 1));
    // Same curve result as above, (1, 0.758, 0), now multiplied by the largest component 2: red
    // returns to 2 and green becomes about 1.516.
    const float3 kept = mapRgb(op, float3{2, 1, 0});
    EXPECT_NEAR(kept.x, 2, 2e-4f);
    EXPECT_NEAR(kept.y, 2 * std::pow(0.5f, 0.4f), 2e-4f);

    // Negative components count as 0; the exposure bias scales the input.
    ASSERT_TRUE(op.setModel("GAMMAPLUS0_2", 0.5f, 1));
    // The bias 0.5 turns (-1, 0.5, 1) into (0, 0.25, 0.5) after the negative is dropped. Nothing
    // exceeds 1, so burn 1 has no effect, and the results are about 0, 0.758 and 0.871.
    const float3 r = mapRgb(op, float3{-1, 0.5f, 1});
    EXPECT_NEAR(r.x, 0, 1e-4f);
    EXPECT_NEAR(r.y, std::pow(0.25f, 0.2f), 2e-4f);
    EXPECT_NEAR(r.z, std::pow(0.5f, 0.2f), 2e-4f);
}

TEST(CameraResponse, NamesAreTrimmedAndUpperCased) {
    CameraResponseFunctions op;
    // setModel does the trimming and upper-casing before the lookup, which matches exact names.
    // Bias and burn are kept as given.
    ASSERT_TRUE(op.setModel(" gammaplus0_6\t", 3, 0.25f));
    EXPECT_EQ(op.modelName(), "GAMMAPLUS0_6");
    EXPECT_EQ(op.exposureBias(), 3.0f);
    EXPECT_EQ(op.burn(), 0.25f);
}

TEST(CameraResponse, DefaultModelAndUnknownNames) {
    // The capture has to exist before the operator, or messages logged by its constructor would be
    // missed.
    korvel_test::LogCapture log;
    CameraResponseFunctions op;
    EXPECT_EQ(op.modelName(), "KODACHROME_64CD");
    EXPECT_EQ(op.exposureBias(), 100.0f);
    EXPECT_EQ(op.burn(), 1.0f);
    EXPECT_TRUE(log.lines.empty());  // the default selection reports nothing

    // An unknown name keeps the previous curves.
    ASSERT_TRUE(op.setModel("GAMMAPLUS0_4", 1, 1));
    EXPECT_FALSE(op.setModel("NO_SUCH_FILM", 1, 1));
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_TRUE(log.has(hl::LogType::Error, "Camera response model 'NO_SUCH_FILM' not found."));
    // 0.5^0.4 is about 0.758; the neutral response would give 0.5, so this value proves that the
    // earlier curve is still in use.
    EXPECT_NEAR(mapRgb(op, float3{0.5f, 0.5f, 0.5f}).x, std::pow(0.5f, 0.4f), 2e-4f);
}

// A measured film whose samples this build lacks maps through the neutral response, not the
// previous curves, and says so in one warning per process however often it is chosen.
TEST(CameraResponse, AModelWithoutSamplesUsesTheNeutralResponse) {
    korvel_test::LogCapture log;
    CameraResponseFunctions op;
    ASSERT_TRUE(op.setModel("GAMMAPLUS0_4", 1, 1));
    // Also false, but unlike an unknown name this one is taken over: modelName changes and the
    // curves become neutral.
    EXPECT_FALSE(op.setModel("ektachrome_320tcd", 1, 1));
    EXPECT_EQ(op.modelName(), "EKTACHROME_320TCD");
    const float3 same = mapRgb(op, float3{0.25f, 0.5f, 0.75f});
    EXPECT_NEAR(same.x, 0.25f, 1e-5f);
    EXPECT_NEAR(same.y, 0.5f, 1e-5f);
    EXPECT_NEAR(same.z, 0.75f, 1e-5f);

    // A second operator shows that the warning is limited per process and not per object. For the
    // same reason the count of one holds just while no earlier test in the process has chosen this
    // film.
    CameraResponseFunctions other;
    EXPECT_FALSE(other.setModel("EKTACHROME_320TCD", 0.5f, 1));
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_TRUE(log.has(hl::LogType::Warning,
                        "Camera response model 'EKTACHROME_320TCD' has no measured curve in this "
                        "build; the neutral response is used."));
}

}  // namespace
