// korvel_cli renders a plane coloured by a world-space cubic checker of one-unit cells, with a
// ball in front of it coloured by a 3-D voronoi and shaded through a flakes normal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/korvel_cli/cli_process.h"

namespace {

using korvel_cli_test::CliRun;
using korvel_cli_test::freshDir;
using korvel_cli_test::runCli;

// tests/data/scene/procedural_textures.ksa: a 50 mm pinhole on a 36 mm sensor over 128 x 64
// pixels; the plane lies 16 units away.
constexpr int kWidth = 128, kHeight = 64;
constexpr double kPixelsPerUnit = 50.0 / 36.0 * kWidth / 16.0;

using Image = korvel_cli_test::Image8;

Image render(const std::string& dir, const char* name) {
    const std::string image = dir + "/" + name + ".png";
    const CliRun run =
        runCli({"-i:" KORVEL_TEST_DATA_DIR "/scene/procedural_textures.ksa", "-o:" + image});
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    Image out = korvel_cli_test::readImage(image, run.out);
    EXPECT_EQ(out.width, kWidth);
    EXPECT_EQ(out.height, kHeight);
    return out;
}

TEST(CliProceduralTextures, CheckerPlaneAndSpeckledBall) {
    const std::string dir = freshDir("procedural_textures");
    const Image first = render(dir, "first");
    ASSERT_FALSE(first.pixels.empty());

    // A row 1.5 units below the middle, in the lower half away from the ball, crosses the eight
    // one-unit cells of the plane; probes sit on their centres.
    const double left = kWidth / 2.0 - 4 * kPixelsPerUnit;
    const int y = kHeight / 2 + int(1.5 * kPixelsPerUnit);
    korvel_cli_test::expectAlternatingCells(first, left, y, kPixelsPerUnit, 1);
    // The ball, in the upper half, is coloured: its centre differs from the plane behind it.
    const int bx = kWidth / 2, by = kHeight / 2 - int(50.0 / 36.0 * kWidth / 8.0);
    int spread = 0;
    for (int c = 0; c < 3; ++c) spread += std::abs(first.at(bx, by, c) - first.at(bx + 30, by, c));
    EXPECT_GT(spread, 10);

    const Image second = render(dir, "second");
    EXPECT_EQ(first.pixels, second.pixels);
}

}  // namespace
