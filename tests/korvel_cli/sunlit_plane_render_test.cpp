// A sunlit plane rendered through the command line on both solvers: its float images hold the
// values its PNG holds, in the colour space their headers name, and the same scene scaled far up
// still renders.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/korvel_cli/cli_process.h"
#include "tests/korvel_cli/test_scenes.h"

namespace {

using korvel_cli_test::CliRun;
using korvel_cli_test::freshDir;
using korvel_cli_test::pinholeCamera;
using korvel_cli_test::runCli;
using korvel_cli_test::sceneHead;
using korvel_cli_test::writeFile;

constexpr int kSize = 32;

std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", v);
    return text;
}

// A 4 x 4 plastic quad facing a pinhole camera 12 units from it, under the default sky with its
// sun low in the west; every length times `scale`, the focus distance too unless `keepFocus`.
std::string sunlitPlane(double scale, bool keepFocus) {
    const std::string s4 = number(4 * scale), s2 = number(2 * scale);
    return sceneHead() + "  .children[*] = quadXform;\n" +
           pinholeCamera(
               {.xform = "0 -1 0 0 0 0 -1 0 1 0 0 0 " + number(-14 * scale) + " 0 " + s2 + " 1",
                .environment = "sky",
                .size = kSize,
                .lensInputs =
                    "  .steps[0].focusDist = " + number(keepFocus ? 8 : 12 * scale) + "f;\n"}) +
           "beautyPass beauty:\n  .denoiseImage = \"never\";\n\n"
           "skyDome sky:\n  .hour = 16;\n\n"
           "quickMaterial warm:\n  .type = \"plastic\";\n  .color = rgba(0.3 0.1 0.05 1);\n"
           "  .roughness = 81.6497;\n  .specularity = 0.5;\n\n"
           "plane quad:\n  .sizeX = " +
           s4 + "f;\n  .sizeY = " + s4 +
           "f;\n\n"
           "xform quadXform:\n  .children[*] = quad;\n  .material = warm;\n"
           "  .steps[0].xform = mat4(0 1 0 0 0 0 1 0 1 0 0 0 " +
           number(-2 * scale) + " 0 " + s2 + " 1);\n";
}

// Each render is made again for each file: the legacy solver's guiding makes its renders repeat
// exactly only on one thread.
const char* const kSolvers[] = {"beauty.samplesLimit = 0.05;",
                                "settings.threads = 1; beauty.solver = \"corin\"; "
                                "beauty.targetLevel = 6; beauty.saveKsi = -1;"};

// The file's pixels as linear RGB, decoded by the colour space its header names (sRGB or
// linear); empty, with a test failure, when it cannot be read or names another.
std::vector<float> linearPixels(const std::string& path, const std::string& context) {
    auto in = OIIO::ImageInput::open(path);
    if (!in) {
        ADD_FAILURE() << "cannot read " << path << "\n" << context;
        return {};
    }
    const OIIO::ImageSpec& spec = in->spec();
    EXPECT_EQ(spec.width, kSize);
    EXPECT_EQ(spec.height, kSize);
    std::vector<float> pixels(size_t(spec.width) * spec.height * spec.nchannels);
    if (spec.width != kSize || spec.height != kSize ||
        !in->read_image(0, 0, 0, spec.nchannels, OIIO::TypeDesc::FLOAT, pixels.data())) {
        return {};
    }
    // A TIFF header keeps no colour space; the writers give it linear values.
    const bool tiff = OIIO::Strutil::iends_with(path, ".tif");
    const std::string space = spec.get_string_attribute("oiio:ColorSpace", tiff ? "linear" : "");
    const bool srgb = OIIO::Strutil::iequals(space, "sRGB");
    if (!srgb && !OIIO::Strutil::iequals(space, "linear")) {
        ADD_FAILURE() << path << " says its colour space is \"" << space << "\"";
        return {};
    }
    std::vector<float> rgb;
    for (size_t i = 0; i < size_t(kSize) * kSize; ++i) {
        for (int c = 0; c < 3; ++c) {
            const float v = pixels[i * spec.nchannels + c];
            rgb.push_back(!srgb           ? v
                          : v <= 0.04045f ? v / 12.92f
                                          : std::pow((v + 0.055f) / 1.055f, 2.4f));
        }
    }
    return rgb;
}

// The same render written as a 16-bit PNG, a 16-bit EXR and a 32-bit EXR: each file, decoded by
// the colour space its header names, holds the same linear values (the legacy solver wrote its
// 16-bit EXR sRGB-encoded under a header that reads linear). Nothing in the
// view is brighter than 1, where the integer images stop.
TEST(CliSunlitPlane, FloatImagesDecodeToThePngsValuesOnBothSolvers) {
    const std::string dir = freshDir("sunlit_plane_images");
    writeFile(dir + "/plane.ksa", sunlitPlane(1, false));
    for (const char* solver : kSolvers) {
        SCOPED_TRACE(solver);
        std::vector<std::vector<float>> images;
        for (const char* output : {".png 16", ".exr 16", ".exr 32"}) {
            const std::string ext(output, 4), depth(output + 5);
            const std::string image = dir + "/plane" + std::to_string(images.size()) + ext;
            const CliRun run = runCli({"-i:" + dir + "/plane.ksa", "-o:" + image,
                                       "-pf:settings.threads = 4; beauty.outputExt = \"" + ext +
                                           "\"; beauty.outputDepth = " + depth + "; " + solver});
            ASSERT_EQ(run.code, 0) << run.out << run.err;
            images.push_back(linearPixels(image, run.out));
            ASSERT_EQ(images.back().size(), size_t(3) * kSize * kSize) << image;
        }
        // Each file is a render of its own, and the legacy solver's do not repeat exactly: the
        // image means agree within 3 % (two runs' green means differ by up to 1.6 % on a
        // loaded machine; a 16-bit EXR encoded as sRGB under a linear header reads 0.5 as 0.74).
        std::vector<std::vector<double>> means;
        for (const std::vector<float>& image : images) {
            std::vector<double> m(3, 0.0);
            for (size_t i = 0; i < image.size(); ++i) m[i % 3] += image[i] / (kSize * kSize);
            means.push_back(m);
        }
        EXPECT_GT(means[0][0], 0.3);
        for (size_t k = 1; k < means.size(); ++k) {
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(means[k][c], means[0][c], 0.03 * means[0][c])
                    << (k == 1 ? "16-bit EXR" : "32-bit EXR") << ", channel " << c;
            }
        }
    }
}

// The mean linear colour of a decoded image; empty when it is.
std::vector<double> imageMean(const std::vector<float>& rgb) {
    if (rgb.empty()) return {};
    std::vector<double> m(3, 0.0);
    for (size_t i = 0; i < rgb.size(); ++i) m[i % 3] += rgb[i] / (kSize * kSize);
    return m;
}

// At 1000 times the film speed (manual exposure) the plane and the sky are far brighter than 1. A
// float image (a 32-bit or 16-bit EXR, a 32-bit TIFF) keeps 1000 times what the same render shows
// at the plain speed, on both solvers alike; an integer one (a 16-bit PNG or TIFF) holds 1 in every
// pixel. The legacy solver limited its float images to 1 as well: its 32-bit EXR read 1.0 where the
// main solver's read some hundreds.
TEST(CliSunlitPlane, FloatImagesKeepValuesAboveOneAndIntegerOnesStopAtOne) {
    const std::string dir = freshDir("sunlit_plane_bright");
    writeFile(dir + "/plane.ksa", sunlitPlane(1, false));
    std::vector<std::vector<double>> brightest;  // each solver's 32-bit EXR
    for (const char* solver : kSolvers) {
        SCOPED_TRACE(solver);
        int files = 0;
        auto render = [&](const char* output, const char* iso) {
            const std::string ext(output, 4), depth(output + 5);
            const std::string image = dir + "/plane" + std::to_string(files++) + ext;
            const CliRun run = runCli({"-i:" + dir + "/plane.ksa", "-o:" + image,
                                       "-pf:settings.threads = 4; beauty.outputExt = \"" + ext +
                                           "\"; beauty.outputDepth = " + depth +
                                           "; cam.exposureMode = \"manual\"; cam.ev = 13; "
                                           "sensor.iso = " +
                                           iso + "; " + solver});
            EXPECT_EQ(run.code, 0) << run.out << run.err;
            return linearPixels(image, run.out);
        };
        const std::vector<double> plain = imageMean(render(".exr 32", "100"));
        ASSERT_EQ(plain.size(), 3u);
        ASSERT_GT(plain[0], 0.3);
        for (const char* output : {".exr 32", ".exr 16", ".tif 32"}) {
            SCOPED_TRACE(output);
            const std::vector<double> bright = imageMean(render(output, "100000"));
            ASSERT_EQ(bright.size(), 3u);
            // Separate renders: their means agree within 3 % (see above).
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(bright[c], 1000 * plain[c], 30 * plain[c]) << "channel " << c;
            if (std::string(output) == ".exr 32") brightest.push_back(bright);
        }
        for (const char* output : {".png 16", ".tif 16"}) {
            SCOPED_TRACE(output);
            const std::vector<float> rgb = render(output, "100000");
            ASSERT_EQ(rgb.size(), size_t(3) * kSize * kSize);
            EXPECT_EQ(*std::min_element(rgb.begin(), rgb.end()), 1.0f);
            EXPECT_EQ(*std::max_element(rgb.begin(), rgb.end()), 1.0f);
        }
    }
    // The two solvers' bright images agree as their plain ones do.
    ASSERT_EQ(brightest.size(), 2u);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(brightest[1][c], brightest[0][c], 0.05 * brightest[0][c]) << "channel " << c;
}

// The mean linear colour of the central 8 x 8 pixels, all on the plane.
std::vector<double> centreMean(const std::string& path, const std::string& context) {
    const std::vector<float> rgb = linearPixels(path, context);
    std::vector<double> m(3, 0.0);
    if (rgb.empty()) return {};
    for (int y = kSize / 2 - 4; y < kSize / 2 + 4; ++y) {
        for (int x = kSize / 2 - 4; x < kSize / 2 + 4; ++x) {
            for (int c = 0; c < 3; ++c) m[c] += rgb[(size_t(y) * kSize + x) * 3 + c] / 64;
        }
    }
    return m;
}

// Scaled by 1e7, with the lens's focus distance of 8 left as it was, the plane rendered black on
// both solvers: 8 units from a camera 1.4e8 from the origin the focus point rounded onto the lens
// centre and every ray's direction was lost. With the focus distance scaled as well, the legacy
// solver lost most of the sun (0.18 of 0.48): its light subpaths start with the sun's power into
// the scene, some 1e15 there, which a bound on the throughput meant for runaway paths took for
// one. The plane reads as it does at a scale of 1e3.
TEST(CliSunlitPlane, AScaleOf1e7RendersAsASmallerOneOnBothSolvers) {
    const std::string dir = freshDir("sunlit_plane_scaled");
    writeFile(dir + "/small.ksa", sunlitPlane(1e3, false));
    writeFile(dir + "/large.ksa", sunlitPlane(1e7, true));
    writeFile(dir + "/focused.ksa", sunlitPlane(1e7, false));
    for (const char* solver : kSolvers) {
        SCOPED_TRACE(solver);
        std::vector<std::vector<double>> means;
        for (const char* scene : {"small", "large", "focused"}) {
            const std::string image = dir + "/" + scene + std::to_string(means.size()) + ".png";
            const CliRun run =
                runCli({"-i:" + dir + "/" + scene + ".ksa", "-o:" + image,
                        std::string("-pf:settings.threads = 4; beauty.outputDepth = 16; ") +
                            solver + " beauty.targetLevel = 16; beauty.samplesLimit = 0.1;"});
            ASSERT_EQ(run.code, 0) << run.out << run.err;
            EXPECT_EQ(run.out.find("ray arithmetic"), std::string::npos) << run.out;
            means.push_back(centreMean(image, run.out));
            ASSERT_EQ(means.back().size(), 3u) << image;
        }
        EXPECT_GT(means[0][0], 0.4);
        for (size_t k = 1; k < means.size(); ++k) {
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(means[k][c], means[0][c], 0.04 * means[0][c])
                    << (k == 1 ? "focus 8" : "focus scaled") << ", channel " << c;
            }
        }
    }
}

// Beyond what the ray arithmetic holds (here a plane of 4e9 units, half a diagonal of 2.83e9,
// whose sun no longer reaches it), the render says so once, naming the scene's size.
TEST(CliSunlitPlane, ASceneBeyondTheRayArithmeticWarnsOnce) {
    const std::string dir = freshDir("sunlit_plane_beyond");
    writeFile(dir + "/plane.ksa", sunlitPlane(1e9, true));
    const CliRun run = runCli({"-i:" + dir + "/plane.ksa", "-o:" + dir + "/plane.png",
                               "-pf:settings.threads = 4; beauty.samplesLimit = 0.01;"});
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_EQ(korvel_cli_test::countOf(run.out,
                                       "[WARN] The scene's size is 2.83e+09 units (half its "
                                       "diagonal, or the camera's focus distance), beyond the "
                                       "1e+09 that its ray arithmetic holds"),
              1u)
        << run.out;
}

}  // namespace
