// korvel_cli renders a plane whose lambert colour is a file texture repeated four times by a
// texform and bump-mapped by the same file: four periods of the checker across the plane.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/korvel_cli/cli_process.h"

namespace {

using korvel_cli_test::CliRun;
using korvel_cli_test::freshDir;
using korvel_cli_test::runCli;

// A 50 mm pinhole on a 36 mm sensor over 128 x 64 pixels, the 8-unit plane 16 units away.
constexpr int kWidth = 128, kHeight = 64;
constexpr double kPixelsPerUnit = 50.0 / 36.0 * kWidth / 16.0;

const char* const kScene = R"(# korvel scene
# version: 20260424
global global:
  .states[*]               = state;
state state:
  .settings                = settings;
  .world                   = world;
xform world:
  .children[*]             = camXform;
  .children[*]             = planeXform;
settings settings:
  .beautyPass              = beauty;
  .camera                  = cam;
  .environment             = dome;
camera cam:
  .lens                    = lens;
  .pinhole                 = true;
  .resolution              = vec2(128 64);
  .sensor                  = sensor;
xform camXform:
  .children[*]             = cam;
  .steps[0].xform          = mat4(1 0 0 0 0 0 -1 0 0 1 0 0 0 0 0 1);
thinLens lens:
  .steps[0].focalLen       = 50f;
sensor sensor:
  .size                    = vec2(36 18);
beautyPass beauty:
  .samplesLimit            = 0.016f;
colorDome dome:
  .multiplier              = 0.25;
texform tf:
  .repeat                  = vec2(4 4);
fileTexture tex:
  .file                    = "checker";
  .ext                     = ".png";
  .uvCoord                 |= tf.outUV;
bumpMap bump:
  .file                    = "checker";
  .ext                     = ".png";
  .uvCoord                 |= tf.outUV;
lambert mat:
  .reflectance             |= tex.outColor;
  .normal                  |= bump.outNormal;
plane board:
  .sizeX                   = 8f;
  .sizeY                   = 8f;
xform planeXform:
  .children[*]             = board;
  .material                = mat;
  .steps[0].xform          = mat4(1 0 0 0 0 0 1 0 0 -1 0 0 0 16 0 1);
)";

TEST(CliImageTexture, RepeatedCheckerOnAPlane) {
    const std::string dir = freshDir("image_texture");
    // A two-colour checker of 2 x 2 texels.
    {
        const std::string png = dir + "/checker.png";
        std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create(png);
        ASSERT_TRUE(out);
        ASSERT_TRUE(out->open(png, OIIO::ImageSpec(2, 2, 3, OIIO::TypeDesc::UINT8)));
        const unsigned char px[12] = {230, 230, 230, 20, 20, 20, 20, 20, 20, 230, 230, 230};
        ASSERT_TRUE(out->write_image(OIIO::TypeDesc::UINT8, px));
        ASSERT_TRUE(out->close());
    }
    const std::string scene = dir + "/plane.ksa";
    korvel_cli_test::writeFile(scene, kScene);
    const std::string image = dir + "/plane.png";
    const CliRun run = runCli({"-i:" + scene, "-o:" + image});
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_EQ(korvel_cli_test::countOf(run.out + run.err, "failed to load"), 0u) << run.out;

    const korvel_cli_test::Image8 read = korvel_cli_test::readImage(image, run.out);
    ASSERT_EQ(read.width, kWidth);
    ASSERT_EQ(read.height, kHeight);

    // The middle row crosses eight squares of one eighth of the plane each, alternating.
    const double left = kWidth / 2.0 - 4 * kPixelsPerUnit;
    korvel_cli_test::expectAlternatingCells(read, left, kHeight / 2 - 5, kPixelsPerUnit, 0);
}

}  // namespace
