// A sky dome's own sun rendered by korvel_cli's CPU solver: it lights a floor as a sun node for
// the same place and time does, and it lies far away, so nothing of it shows beside an imported
// model that brings no light of its own; without sun shadows it lights nothing on either solver.
// A sun node's light scales with its multiplier alone.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/korvel_cli/cli_process.h"
#include "tests/support/sky_scenes.h"

namespace {

using korvel_cli_test::CliRun;
using korvel_cli_test::freshDir;
using korvel_cli_test::runCli;
using korvel_cli_test::writeFile;

// The mean of r + g + b over the pixels [x0, x1) x [y0, y1).
double blockMean(const korvel_cli_test::Image8& image, int x0, int y0, int x1, int y1) {
    double sum = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            sum += image.at(x, y, 0) + image.at(x, y, 1) + image.at(x, y, 2);
    return sum / double((x1 - x0) * (y1 - y0));
}

// The mean linear value of every channel of an 8-bit sRGB image.
double meanLinear(const korvel_cli_test::Image8& image) {
    double sum = 0;
    for (unsigned char v : image.pixels) {
        const double c = v / 255.0;
        sum += c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    }
    return image.pixels.empty() ? 0.0 : sum / double(image.pixels.size());
}

// The floor 2 m below the origin under the dome alone reads as under the dome with a sun node,
// within 5 %, at a manual exposure that keeps it far from white (about 0.2), four samples per
// pixel. A disc left at the world origin at the sun's radiance lit it to 0.84, near white.
TEST(CliSkySun, TheFloorUnderTheDomesOwnSunIsLitAsUnderASunNode) {
    const std::string dir = freshDir("render_sky_sun_floor");
    double floor[2] = {};
    for (int node = 0; node < 2; ++node) {
        const std::string scene = dir + (node ? "/node" : "/dome");
        writeFile(scene + ".ksa",
                  korvel_test::floorUnderSky(
                      node == 1, "  .exposureMode = \"manual\";\n  .ev = 14;\n",
                      "  .samplesLimit = 0.004;\n  .denoiseImage = \"never\";\n", ""));
        const CliRun run = runCli({"-i:" + scene + ".ksa", "-o:" + scene + ".png"});
        ASSERT_EQ(run.code, 0) << run.out << run.err;
        const korvel_cli_test::Image8 image =
            korvel_cli_test::readImage(scene + ".png", run.out, 3);
        ASSERT_EQ(image.width, 32);
        floor[node] = meanLinear(image);
    }
    std::printf("floor: %.4f under the dome alone, %.4f with a sun node\n", floor[0], floor[1]);
    ASSERT_GT(floor[1], 0.05);
    ASSERT_LT(floor[1], 0.5);
    EXPECT_NEAR(floor[0] / floor[1], 1.0, 0.05);
}

// A 1 m box standing on the origin, framed by the importer's camera, which sees the ground of
// the lower dome around and below it. A sun disc left at the world origin showed as a black
// disc 2 m wide around the box's foot; now every 4 x 4 block of the picture, box or not, is at
// least a third as bright as the sky or ground at the two edges of its rows (the darkest block
// measures 0.76 of it; under the old disc, 0).
TEST(CliSkySun, AnImportedUnlitModelShowsNoSunDiscAroundIt) {
    const std::string dir = freshDir("render_import_sky");
    writeFile(dir + "/box.obj",
              "v -0.5 0 -0.5\nv 0.5 0 -0.5\nv 0.5 0 0.5\nv -0.5 0 0.5\n"
              "v -0.5 1 -0.5\nv 0.5 1 -0.5\nv 0.5 1 0.5\nv -0.5 1 0.5\n"
              "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n");
    const std::string png = dir + "/box.png";
    const CliRun run = runCli({"-i:" + dir + "/box.obj", "-res:64x48",
                               "-pf:with nnbeautyPass:\n  .samplesLimit = 0.01;\n", "-o:" + png});
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    const korvel_cli_test::Image8 image = korvel_cli_test::readImage(png, run.out, 3);
    ASSERT_EQ(image.width, 64);
    ASSERT_EQ(image.height, 48);
    double darkest = 1e9;
    for (int by = 0; by < 48; by += 4) {
        const double edges =
            0.5 * (blockMean(image, 0, by, 4, by + 4) + blockMean(image, 60, by, 64, by + 4));
        ASSERT_GT(edges, 3 * 40) << "the sky or ground at row " << by << " is dark";
        for (int bx = 4; bx < 60; bx += 4) {
            const double block = blockMean(image, bx, by, bx + 4, by + 4);
            darkest = std::min(darkest, block / edges);
            EXPECT_GT(block, edges / 3)
                << "block at (" << bx << ", " << by << "): " << block << ", edges " << edges;
        }
    }
    std::printf("darkest block: %.2f of the edges of its rows\n", darkest);
}

// The sun node keeps the irradiance of its default size times its multiplier m: the floor under
// sky and sun is linear in m (at 0.5 the mean of its values at 0 and 1) on both solvers, while
// the intensity it inherits from the directional light leaves the image as it is.
TEST(CliSkySun, TheSunNodeScalesWithItsMultiplierAndNotItsIntensity) {
    const std::string dir = freshDir("render_sun_multiplier");
    const std::string scene = dir + "/floor.ksa";
    writeFile(scene, korvel_test::floorUnderSky(
                         true, "  .exposureMode = \"manual\";\n  .ev = 14;\n",
                         "  .samplesLimit = 0.004;\n  .denoiseImage = \"never\";\n", ""));
    const char* const solvers[] = {
        "", "settings.threads = 4; beauty.solver = \"corin\"; beauty.targetLevel = 8; "
            "beauty.saveKsi = -1; "};
    for (const char* solver : solvers) {
        SCOPED_TRACE(*solver ? "legacy" : "main");
        auto floor = [&](const std::string& sun) {
            const std::string png = dir + "/floor.png";
            const CliRun run =
                runCli({"-i:" + scene, "-o:" + png, std::string("-pf:") + solver + sun});
            EXPECT_EQ(run.code, 0) << run.out << run.err;
            return meanLinear(korvel_cli_test::readImage(png, run.out, 3));
        };
        const double sky = floor("sun.multiplier = 0;"), full = floor("sun.multiplier = 1;");
        const double half = floor("sun.multiplier = 0.5;");
        std::printf("sky %.4f, sun at 0.5 %.4f, at 1 %.4f\n", sky, half, full);
        ASSERT_GT(full, 0.05) << "the sun does not light the floor";
        EXPECT_NEAR(half, 0.5 * (sky + full), 0.02 * full);
        for (const char* intensity : {"0.05", "1.6"})
            EXPECT_NEAR(floor(std::string("sun.intensity = ") + intensity + ";"), full, 0.02 * full)
                << intensity;
    }
}

// A grey plane of 2000 x 2000 under a sky whose sun casts no shadows, seen from 10 units above
// by a pinhole camera (50 mm, 32 x 32): that sun does not illuminate, so the plane shows the
// sky's light alone.
std::string planeUnderSkyWithoutSunShadows() {
    return "# korvel scene\n# version: 20260424\n\n"
           "global global:\n  .states[*] = state;\n\n"
           "state state:\n  .settings = settings;\n  .world = world;\n\n"
           "xform world:\n  .children[*] = camXform;\n  .children[*] = floorX;\n\n"
           "settings settings:\n  .beautyPass = beauty;\n  .camera = cam;\n"
           "  .environment = sky;\n  .threads = 4;\n\n"
           "camera cam:\n  .lens = lens;\n  .pinhole = true;\n  .resolution = vec2(32 32);\n"
           "  .sensor = sensor;\n\n"
           "xform camXform:\n  .children[*] = cam;\n"
           "  .steps[0].xform = mat4(1 0 0 0 0 -1 0 0 0 0 -1 0 0 0 10 1);\n\n"
           "thinLens lens:\n  .steps[0].focalLen = 50f;\n\n"
           "sensor sensor:\n  .size = vec2(36 36);\n  .iso = 1f;\n\n"
           "beautyPass beauty:\n  .outputExt = \".exr\";\n  .outputDepth = 32;\n"
           "  .denoiseImage = \"never\";\n  .clampGlossyInd = 0f;\n\n"
           "skyDome sky:\n  .sunShadows = false;\n\n"
           "lambert grey:\n  .reflectance = rgba(0.5 0.5 0.5 1);\n\n"
           "plane floor:\n  .sizeX = 2000f;\n  .sizeY = 2000f;\n\n"
           "xform floorX:\n  .children[*] = floor;\n  .material = grey;\n";
}

// A float image's pixels, three channels each; empty when it cannot be read.
std::vector<float> floatPixels(const std::string& path) {
    auto in = OIIO::ImageInput::open(path);
    if (!in) return {};
    const OIIO::ImageSpec& spec = in->spec();
    std::vector<float> pixels(size_t(spec.width) * spec.height * 3);
    if (!in->read_image(0, 0, 0, 3, OIIO::TypeDesc::FLOAT, pixels.data())) return {};
    return pixels;
}

// The legacy solver took that sun off its light list but weighed a camera path that met its
// disc as it weighs an emitter that light sampling can reach, so such a path brought the full
// solar radiance: fireflies, more with every level (8 of 1024 pixels above 0.5 at level 25, 40
// at level 35; the mean 6 % and 23 % above the main solver's). Both solvers now agree within
// 2 % at either level and no pixel stands out of the main solver's range.
TEST(CliSkySun, ASunWithoutShadowsLightsNothingOnEitherSolver) {
    const std::string dir = freshDir("render_sky_sun_off");
    writeFile(dir + "/plane.ksa", planeUnderSkyWithoutSunShadows());
    auto render = [&](const std::string& name, const std::string& settings) {
        const std::string image = dir + "/" + name + ".exr";
        const CliRun run = runCli({"-i:" + dir + "/plane.ksa", "-o:" + image, "-pf:" + settings});
        EXPECT_EQ(run.code, 0) << run.out << run.err;
        std::vector<float> pixels = floatPixels(image);
        EXPECT_EQ(pixels.size(), size_t(3 * 32 * 32)) << image;
        return pixels;
    };
    auto mean = [](const std::vector<float>& pixels, int c) {
        double sum = 0;
        for (size_t i = c; i < pixels.size(); i += 3) sum += pixels[i];
        return sum / double(pixels.size() / 3);
    };
    const std::vector<float> main = render("main", "beauty.samplesLimit = 0.1;");
    ASSERT_FALSE(main.empty());
    const float brightest = *std::max_element(main.begin(), main.end());
    ASSERT_GT(brightest, 0.05f);
    for (const int level : {25, 35}) {
        SCOPED_TRACE("level " + std::to_string(level));
        const std::vector<float> legacy =
            render("legacy" + std::to_string(level),
                   "beauty.solver = \"corin\"; beauty.saveKsi = -1; beauty.targetLevel = " +
                       std::to_string(level) + ";");
        ASSERT_FALSE(legacy.empty());
        for (int c = 0; c < 3; ++c) {
            const double m = mean(main, c);
            EXPECT_NEAR(mean(legacy, c), m, 0.02 * m) << "channel " << c;
        }
        const long stray = std::count_if(legacy.begin(), legacy.end(),
                                         [&](float v) { return v > 1.5f * brightest; });
        EXPECT_EQ(stray, 0) << "values above 1.5 x the main solver's brightest " << brightest;
    }
}

}  // namespace
