// The bundled scene of two area lights whose colours come from spectral nodes, rendered by
// korvel_cli: the spd node's flat spectrum lights the wall neutrally, the 3200 K temperature node
// warmly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/korvel_cli/cli_process.h"

namespace {

using korvel_cli_test::CliRun;
using korvel_cli_test::freshDir;
using korvel_cli_test::runCli;

struct Mean {
    double r = 0, g = 0, b = 0;
    double sum() const { return r + g + b; }
};

// 50 mm on a 36 mm sensor over 96 x 64 pixels; the wall 16 units away.
constexpr int kWidth = 96, kHeight = 64;
constexpr double kPixelsPerUnit = 50.0 / 36.0 * kWidth / 16.0;

// The mean colour of the wall in a ring around the spot at x (the light itself hides its
// centre).
Mean ringMean(const korvel_cli_test::Image8& image, double x) {
    const double cx = kWidth / 2.0 + x * kPixelsPerUnit, cy = kHeight / 2.0;
    Mean m;
    int n = 0;
    for (int py = 0; py < kHeight; ++py) {
        for (int px = 0; px < kWidth; ++px) {
            const double dx = px + 0.5 - cx, dy = py + 0.5 - cy, d2 = dx * dx + dy * dy;
            if (d2 < 16 || d2 > 81) continue;
            m.r += image.at(px, py, 0), m.g += image.at(px, py, 1), m.b += image.at(px, py, 2);
            ++n;
        }
    }
    if (n) m.r /= n, m.g /= n, m.b /= n;
    return m;
}

TEST(CliSpectralLights, SpdAndTemperatureColourTheirLights) {
    const std::string dir = freshDir("spectral_lights");
    const std::string png = dir + "/lights.png";
    const CliRun run =
        runCli({"-i:" KORVEL_TEST_DATA_DIR "/scene/spectral_lights.ksa", "-o:" + png});
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_EQ(korvel_cli_test::countOf(run.out + run.err, "[ERROR]"), 0u) << run.out;

    const korvel_cli_test::Image8 image = korvel_cli_test::readImage(png, run.out);
    ASSERT_EQ(image.width, kWidth);
    ASSERT_EQ(image.height, kHeight);

    const Mean flat = ringMean(image, -3);
    const Mean warm = ringMean(image, 3);
    const Mean between = ringMean(image, 0);
    const auto show = [](const Mean& m) {
        return std::to_string(m.r) + " " + std::to_string(m.g) + " " + std::to_string(m.b);
    };
    SCOPED_TRACE("flat " + show(flat) + ", warm " + show(warm) + ", between " + show(between));
    EXPECT_GT(flat.sum(), 60);
    EXPECT_GT(warm.sum(), 60);
    EXPECT_GT(flat.sum(), between.sum());  // the spots are the lights' own
    // Neutral: red and blue within 25 % of each other; warm: red well above blue.
    EXPECT_LT(flat.r, 1.25 * flat.b);
    EXPECT_LT(flat.b, 1.25 * flat.r);
    EXPECT_GT(warm.r, 1.4 * warm.b);
    EXPECT_GT(warm.r / warm.b, 1.2 * flat.r / flat.b);
}

}  // namespace
