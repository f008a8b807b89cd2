// The bundled daylight scene rendered by korvel_cli: the sky dome and the sun take their
// position from the date, the time and the place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/korvel_cli/cli_process.h"

namespace {

using korvel_cli_test::CliRun;
using korvel_cli_test::freshDir;
using korvel_cli_test::Image8;
using korvel_cli_test::readImage;
using korvel_cli_test::runCli;

constexpr int kWidth = 96, kHeight = 72;

struct Image : Image8 {
    // The mean of r + g + b (or of one channel) over a disc of radius 3 around (x, y).
    double mean(double x, double y, int channel = -1) const {
        double sum = 0;
        int n = 0;
        for (int py = 0; py < kHeight; ++py) {
            for (int px = 0; px < kWidth; ++px) {
                const double dx = px + 0.5 - x, dy = py + 0.5 - y;
                if (dx * dx + dy * dy > 9) continue;
                const unsigned char* p = &pixels[size_t(py * kWidth + px) * channels];
                sum += channel < 0 ? p[0] + p[1] + p[2] : p[channel];
                ++n;
            }
        }
        return n ? sum / n : 0;
    }
    double meanLuminance() const {
        double sum = 0;
        for (int k = 0; k < kWidth * kHeight; ++k) {
            const unsigned char* p = &pixels[size_t(k) * channels];
            sum += 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2];
        }
        return sum / (kWidth * kHeight);
    }
};

// Renders the scene with both the sky's and the sun's hour set to hour.
Image renderAt(const std::string& dir, int hour) {
    const std::string h = std::to_string(hour);
    const std::string png = dir + "/daylight_" + h + ".png";
    const std::string fragment =
        "with sky:\n  .hour = " + h + ";\nwith sun:\n  .hour = " + h + ";\n";
    const CliRun run =
        runCli({"-i:" KORVEL_TEST_DATA_DIR "/scene/daylight.ksa", "-pf:" + fragment, "-o:" + png});
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    const Image image{readImage(png, run.out)};
    EXPECT_EQ(image.width, kWidth);
    EXPECT_EQ(image.height, kHeight);
    return image;
}

TEST(CliDaylight, TheSkyAndSunFollowTheHour) {
    const std::string dir = freshDir("daylight");
    const Image noon = renderAt(dir, 12);
    const Image morning = renderAt(dir, 9);
    const Image afternoon = renderAt(dir, 15);
    const Image evening = renderAt(dir, 19);
    if (noon.pixels.empty() || morning.pixels.empty() || afternoon.pixels.empty() ||
        evening.pixels.empty())
        return;

    // Open sky at the top: lit, and bluer than red.
    const double skyX = kWidth / 2.0, skyY = 5;
    EXPECT_GT(noon.mean(skyX, skyY), 3 * 60);
    EXPECT_GT(noon.mean(skyX, skyY, 2), noon.mean(skyX, skyY, 0) + 30);
    // After sunset (about 17:50 standard time that day) the image is much darker.
    EXPECT_LT(evening.meanLuminance(), 0.5 * noon.meanLuminance());
    EXPECT_GT(noon.meanLuminance(), 100);

    // The ball, seen from the south: the morning sun lights its east (right) side, the
    // afternoon sun its west side.
    const double left = kWidth / 2.0 - 7, right = kWidth / 2.0 + 7, y = kHeight / 2.0;
    EXPECT_GT(morning.mean(right, y), morning.mean(left, y) + 60);
    EXPECT_GT(afternoon.mean(left, y), afternoon.mean(right, y) + 60);
}

}  // namespace
