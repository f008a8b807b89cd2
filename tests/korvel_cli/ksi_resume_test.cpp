// A legacy render that resumes its ksi file says so when a file the scene reads has changed
// since those samples were taken: the scene hash sees the nodes' values, not the files.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "tests/korvel_cli/cli_process.h"

namespace {

using korvel_cli_test::CliRun;
using korvel_cli_test::countOf;
using korvel_cli_test::freshDir;
using korvel_cli_test::runCli;

// The texture names its file in two parts without a folder, so tile.png has to lie beside the
// scene. The camera looks along +y at the board 16 units away, where its view is 36 / 50 * 16 =
// 11.52 units wide, so the 8 unit board is in sight and the tile gets read.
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
  .threads                 = 2;
camera cam:
  .lens                    = lens;
  .pinhole                 = true;
  .resolution              = vec2(32 16);
  .sensor                  = sensor;
xform camXform:
  .children[*]             = cam;
  .steps[0].xform          = mat4(1 0 0 0 0 0 -1 0 0 1 0 0 0 0 0 1);
thinLens lens:
  .steps[0].focalLen       = 50f;
sensor sensor:
  .size                    = vec2(36 18);
beautyPass beauty:
  .solver                  = "corin";
  .targetLevel             = 2;
  .saveKsi                 = 0;
colorDome dome:
  .multiplier              = 0.25;
fileTexture tex:
  .file                    = "tile";
  .ext                     = ".png";
lambert mat:
  .reflectance             |= tex.outColor;
plane board:
  .sizeX                   = 8f;
  .sizeY                   = 8f;
xform planeXform:
  .children[*]             = board;
  .material                = mat;
  .steps[0].xform          = mat4(1 0 0 0 0 0 1 0 0 -1 0 0 0 16 0 1);
)";

// Writes a 2 x 2 RGB tile. A failed ASSERT leaves only this function, and the calling test goes
// on.
void writeTile(const std::string& png, unsigned char red) {
    std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create(png);
    ASSERT_TRUE(out);
    ASSERT_TRUE(out->open(png, OIIO::ImageSpec(2, 2, 3, OIIO::TypeDesc::UINT8)));
    unsigned char px[12] = {};
    // Red sits at bytes 0, 3, 6 and 9 of the 12; green and blue stay 0.
    for (int i = 0; i < 4; ++i) px[i * 3] = red;
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::UINT8, px));
    ASSERT_TRUE(out->close());
}

// Three runs share one folder and the same arguments, so the second and third find the ksi left
// before them. The scene text never changes, which leaves the tile as the only possible cause of
// the warning.
TEST(CliKsiResume, AFileChangedSinceTheKsiWasSavedIsNamed) {
    const std::string dir = freshDir("ksi_resume_changed");
    const std::string tile = dir + "/tile.png";
    writeTile(tile, 200);
    // Older than any ksi the renders write.
    namespace fs = std::filesystem;
    // This has to follow writeTile, since writing the file gives it a new time.
    fs::last_write_time(tile, fs::file_time_type::clock::now() - std::chrono::hours(1));
    const std::string scene = dir + "/plane.ksa";
    korvel_cli_test::writeFile(scene, kScene);
    const std::vector<std::string> args = {"-i:" + scene, "-o:" + dir + "/plane.png"};
    // Starts at the file name, so it matches whatever folder is printed before it.
    const std::string changed = "tile.png has changed since its samples were saved";

    CliRun run = runCli(args);
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    // Without this file the later runs would have nothing to resume.
    ASSERT_TRUE(fs::is_regular_file(dir + "/plane.ksi")) << run.out << run.err;

    // The same files: the resume says nothing of them.
    run = runCli(args);
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    std::string all = run.out + run.err;
    // Proves that the run did resume; otherwise the absence of a warning below would mean nothing.
    EXPECT_EQ(countOf(all, "Resume KSI: "), 1u) << all;
    EXPECT_EQ(countOf(all, changed), 0u) << all;

    // The texture edited after the ksi was saved: one warning names it.
    writeTile(tile, 40);
    // An hour ahead puts the tile clearly after the ksi, however coarse the file system's times
    // are.
    fs::last_write_time(tile, fs::file_time_type::clock::now() + std::chrono::hours(1));
    run = runCli(args);
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    all = run.out + run.err;
    EXPECT_EQ(countOf(all, "Resume KSI: "), 1u) << all;
    // Exactly one: a warning repeated for each thread or lookup fails as well as a missing one.
    EXPECT_EQ(countOf(all, changed), 1u) << all;
}

}  // namespace
