// korvel_cli renders a floor under a point light with a card between them whose opacity is a
// checker: the shadow shows the checker, clear squares as bright as the bare floor.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/korvel_cli/cli_process.h"

namespace {

using korvel_cli_test::CliRun;
using korvel_cli_test::freshDir;
using korvel_cli_test::runCli;

constexpr int kSize = 48;

// A camera 1.5 above the floor looks straight down, under the card at height 2 (which it does
// not see); the light is 10 above the floor. The checker's corners meet under the card's centre.
const char* const kHead = R"(# korvel scene
# version: 20260424
thinLens lens:
  .steps[0].focalLen = 50f;
sensor sensor:
  .size = vec2(36 36);
camera cam:
  .lens = lens;
  .sensor = sensor;
  .pinhole = true;
  .resolution = vec2(48 48);
xform camXform:
  .steps[0].xform = mat4(1 0 0 0 0 -1 0 0 0 0 -1 0 0 0 1.5 1);
  .children[*] = cam;
lambert grey:
  .reflectance = rgba(0.5 0.5 0.5 1);
plane floor:
  .sizeX = 8f;
  .sizeY = 8f;
xform floorXform:
  .material = grey;
  .children[*] = floor;
pointLight lamp:
  .intensity = 1000000f;
xform lampXform:
  .steps[0].xform = mat4(1 0 0 0 0 1 0 0 0 0 1 0 0 0 10 1);
  .children[*] = lamp;
beautyPass beauty:
  .samplesLimit = 0.037f;
  .denoiseImage = "never";
settings settings:
  .camera = cam;
  .beautyPass = beauty;
)";

const char* const kCard = R"(texform tf:
  .repeat = vec2(4 4);
checker chk:
  .color1 = rgba(0 0 0 0);
  .color2 = rgba(1 1 1 1);
  .uvCoord |= tf.outUV;
lambert card:
  .reflectance = rgba(0 0 0 1);
  .opacity |= chk.outAlpha;
plane cardShape:
  .sizeX = 2f;
  .sizeY = 2f;
xform cardXform:
  .material = card;
  .steps[0].xform = mat4(1 0 0 0 0 1 0 0 0 0 1 0 0 0 2 1);
  .children[*] = cardShape;
)";

korvel_cli_test::Image8 render(const std::string& dir, const std::string& name, bool card) {
    std::string scene = std::string(kHead) + (card ? kCard : "") +
                        "xform world:\n  .children[*] = camXform;\n"
                        "  .children[*] = floorXform;\n  .children[*] = lampXform;\n";
    if (card) scene += "  .children[*] = cardXform;\n";
    korvel_cli_test::writeFile(dir + "/" + name + ".ksa", scene);
    const CliRun run =
        runCli({"-i:" + dir + "/" + name + ".ksa", "-o:" + dir + "/" + name + ".png"});
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    return korvel_cli_test::readImage(dir + "/" + name + ".png", run.out, 3);
}

double linear(int v) {
    const double c = v / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The mean linear red of the 5 x 5 pixels around (x, y).
double patch(const korvel_cli_test::Image8& image, int x, int y) {
    double sum = 0;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) sum += linear(image.at(x + dx, y + dy, 0));
    return sum / 25;
}

TEST(CliShadowOpacity, ACheckerOpacityCardCastsACheckerShadow) {
    const std::string dir = freshDir("shadow_opacity");
    const korvel_cli_test::Image8 bare = render(dir, "bare", false);
    const korvel_cli_test::Image8 shadowed = render(dir, "card", true);
    ASSERT_EQ(bare.width, kSize);
    ASSERT_EQ(shadowed.width, kSize);

    // The four shadow squares that meet under the card's centre, sampled 6 pixels in from their
    // common corner (a square is about 12 pixels wide).
    const int c = kSize / 2;
    bool clearAt[2][2] = {};
    int clear = 0;
    for (int j : {0, 1})
        for (int i : {0, 1}) {
            const int x = c + (i ? 6 : -6), y = c + (j ? 6 : -6);
            const double floor = patch(bare, x, y), seen = patch(shadowed, x, y);
            ASSERT_GT(floor, 0.05) << "the floor is lit";
            ASSERT_LT(floor, 0.9) << "the floor is not clipped";
            clearAt[j][i] = seen > 0.5 * floor;
            if (clearAt[j][i]) {
                ++clear;
                EXPECT_NEAR(seen, floor, 0.05 * floor) << i << " " << j;
            } else {
                EXPECT_LT(seen, 0.05 * floor) << i << " " << j;
            }
        }
    // Neighbouring squares differ, diagonal ones agree.
    EXPECT_EQ(clear, 2);
    EXPECT_NE(clearAt[0][0], clearAt[0][1]);
    EXPECT_EQ(clearAt[0][0], clearAt[1][1]);
}

}  // namespace
