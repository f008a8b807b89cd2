// korvel_cli renders a plane whose lambert colour is a file texture repeated four times by a
// texform and bump-mapped by the same file: four periods of the checker across the plane.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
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

// The plane of kScene with only its colour textured, by `file` + ".png", rendered on the main
// solver or, with `solver` set, on the legacy one.
CliRun renderTexturedPlane(const std::string& dir, const std::string& file,
                           const std::string& solver, const std::vector<std::string>& env = {}) {
    std::string scene = kScene;
    const size_t bump = scene.find("bumpMap bump:");
    scene.erase(bump, scene.find("lambert mat:") - bump);
    scene.erase(scene.find("  .normal                  |= bump.outNormal;\n"),
                std::string("  .normal                  |= bump.outNormal;\n").size());
    scene.replace(scene.find("\"checker\""), 9, "\"" + file + "\"");
    korvel_cli_test::writeFile(dir + "/plane.ksa", scene);
    return runCli({"-i:" + dir + "/plane.ksa", "-pf:" + solver, "-o:" + dir + "/plane.png"}, env);
}

// A texture file that is missing, that no reader may open (a FIFO, whose open waits for a
// writer) or whose pixels do not decode (random bytes, a PNG cut in half) refuses the render of a
// scene on both solvers, with one line naming the file and why and the exit code of a render
// that cannot start. Before, the FIFO hung the run, and the files that do not decode rendered
// with two error lines and exit code 0.
TEST(CliImageTexture, AMissingOrUnreadableTextureRefusesTheRender) {
    const std::string dir = freshDir("image_texture_refused");
    const std::string texture = dir + "/tx.png";
    const korvel_cli_test::UndecodableFiles bad = korvel_cli_test::undecodableFiles(texture);
    ASSERT_FALSE(bad.cut.empty());
    const std::string &random = bad.random, &cut = bad.cut;
    const std::string undecoded = "Texture for tex does not decode: '" + texture + "' (";
    struct Case {
        const char* name;
        bool fifo;
        const std::string* bytes;  // null: no file
        std::string line;
    } const cases[] = {
        {"missing", false, nullptr, "Path not found for tex: 'tx.png'"},
        {"a FIFO", true, nullptr, "Path for tex is not a regular file: '" + texture + "'"},
        {"random bytes", false, &random, undecoded},
        {"cut in half", false, &cut, undecoded},
    };
    const std::string legacy =
        "with nnbeautyPass:\n  .solver = \"corin\";\n  .targetLevel = 6;\n  .saveKsi = -1;\n";
    for (const std::string& solver : {std::string("nnbeautyPass.samplesLimit = 0.016;"), legacy}) {
        SCOPED_TRACE(solver);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            std::filesystem::remove(texture);
            std::unique_ptr<korvel_cli_test::FifoWatchdog> fifo;
            if (c.bytes) korvel_cli_test::writeFile(texture, *c.bytes);
            if (c.fifo) {
                fifo = std::make_unique<korvel_cli_test::FifoWatchdog>(texture, 5.0);
                ASSERT_TRUE(fifo->made());
            }
            // OpenImageIO's PNG reader leaks its error text when libpng jumps out of a cut
            // file's rows: the library's 31 bytes, not ours, for a sanitizer build's leak checker.
            const CliRun run =
                renderTexturedPlane(dir, "tx", solver, {"ASAN_OPTIONS=detect_leaks=0"});
            const std::string log = run.out + run.err;
            // The run never waited in the FIFO.
            EXPECT_FALSE(fifo && fifo->readerSeen()) << log;
            fifo.reset();
            EXPECT_EQ(run.code, 2) << log;
            EXPECT_EQ(korvel_cli_test::countOf(log, c.line), 1u) << log;
            EXPECT_EQ(korvel_cli_test::countOf(log, "tx.png"), 1u) << log;
        }
    }
}

}  // namespace
