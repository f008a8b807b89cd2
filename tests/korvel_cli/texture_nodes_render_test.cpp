// A render through texture and colour nodes: random colours per instance through an RGB
// transform, and a colour ramp along a texform's U.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/korvel_cli/cli_process.h"

namespace {

using korvel_cli_test::CliRun;
using korvel_cli_test::freshDir;
using korvel_cli_test::runCli;

constexpr int kSize = 64;

struct Image : korvel_cli_test::Image8 {
    // The mean of one channel over the 3 x 3 block around (x, y).
    double mean(int x, int y, int c) const {
        double sum = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) sum += at(x + dx, y + dy, c);
        return sum / 9;
    }
};

Image render(const std::string& png) {
    const CliRun run = runCli({"-i:" KORVEL_TEST_DATA_DIR "/scene/texture_nodes.ksa", "-o:" + png});
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    const Image image{korvel_cli_test::readImage(png, run.out)};
    EXPECT_EQ(image.width, kSize);
    EXPECT_EQ(image.height, kSize);
    return image;
}

TEST(CliTextureNodes, RandomColoursAndARampAlongU) {
    const std::string dir = freshDir("texture_nodes");
    const Image first = render(dir + "/first.png");
    ASSERT_FALSE(first.pixels.empty());

    // The balls (left and right, upper half) share one lambert but differ in colour.
    double difference = 0;
    for (int c = 0; c < 3; ++c)
        difference += std::abs(first.mean(19, 21, c) - first.mean(45, 21, c));
    EXPECT_GT(difference, 30) << "both balls have the same colour";

    // The panel below them brightens from left to right, its U.
    double previous = -1;
    for (int x = 14; x <= 46; x += 4) {
        const double grey = first.mean(x, 43, 1);
        EXPECT_GT(grey, previous + 3) << "column " << x;
        previous = grey;
    }
    EXPECT_LT(first.mean(14, 43, 1), 100);
    EXPECT_GT(first.mean(46, 43, 1), 200);

    // The same image again.
    const Image second = render(dir + "/second.png");
    EXPECT_EQ(first.pixels, second.pixels);
}

}  // namespace
