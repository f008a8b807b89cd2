// Quick materials on both solvers against what their lobes give in closed form: a glass of no
// depth takes its colour as a tint of what crosses into it.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "tests/korvel_cli/cli_process.h"

namespace {

using korvel_cli_test::CliRun;
using korvel_cli_test::freshDir;
using korvel_cli_test::runCli;
using korvel_cli_test::writeFile;

using Rgb = std::array<double, 3>;

// The linear mean colour of the pixels within `radius` of (cx, cy) in an sRGB image file; all
// -1 when the file cannot be read.
Rgb discMean(const std::string& path, double cx, double cy, double radius) {
    Rgb mean = {-1, -1, -1};
    auto in = OIIO::ImageInput::open(path);
    if (!in) return mean;
    const int w = in->spec().width, h = in->spec().height, channels = in->spec().nchannels;
    std::vector<float> pixels(size_t(w) * h * channels);
    if (!in->read_image(0, 0, 0, channels, OIIO::TypeDesc::FLOAT, pixels.data())) return mean;
    mean = {0, 0, 0};
    int n = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            if (dx * dx + dy * dy > radius * radius) continue;
            for (int c = 0; c < 3; ++c) {
                const double v = pixels[(size_t(y) * w + x) * channels + c];
                mean[c] += v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
            }
            ++n;
        }
    }
    for (double& m : mean) m /= n;
    return mean;
}

// The extra properties that render the beauty pass on one solver, four threads, no ksi file.
std::string solverFragment(bool legacy) {
    return legacy ? "-pf:settings.threads = 4; beauty.solver = \"corin\"; beauty.targetLevel = 12;"
                    " beauty.saveKsi = -1;"
                  : "-pf:settings.threads = 4; beauty.samplesLimit = 0.1;";
}

// The head of a scene: the world holds the camera and `children`, the settings name the camera
// and `settingsMore`.
std::string sceneHead(const std::string& children, const std::string& settingsMore) {
    return "# korvel scene\n# version: 20260424\n\n"
           "global global:\n  .states[*] = state;\n\n"
           "state state:\n  .settings = settings;\n  .world = world;\n\n"
           "xform world:\n  .children[*] = camXform;\n" +
           children + "\nsettings settings:\n  .beautyPass = beauty;\n  .camera = cam;\n" +
           settingsMore +
           "\nbeautyPass beauty:\n  .outputDepth = 16;\n  .denoiseImage = \"never\";\n\n";
}

// A pinhole camera of `pixels` x `pixels` through a lens of `focal` mm on a 36 mm sensor,
// placed by the rows of `xform`: its view along the third, the image's down along the second.
std::string pinholeCamera(int pixels, double focal, const std::string& xform) {
    const std::string n = std::to_string(pixels);
    return "camera cam:\n  .lens = lens;\n  .sensor = sensor;\n  .pinhole = true;\n"
           "  .resolution = vec2(" +
           n + " " + n +
           ");\n\n"
           "thinLens lens:\n  .steps[0].focalLen = " +
           std::to_string(focal) +
           "f;\n\n"
           "sensor sensor:\n  .size = vec2(36 36);\n\n"
           "xform camXform:\n  .children[*] = cam;\n  .steps[0].xform = mat4(" +
           xform + ");\n\n";
}

// A glass ball of radius 1 eight units in front of a pinhole camera (64 x 64 pixels, 50 mm) in a
// uniform dome of 0.25; the glass of index 1.51 and no depth has `color`.
std::string glassBallScene(const std::string& color) {
    return sceneHead("  .children[*] = ballXform;\n", "  .environment = dome;\n") +
           pinholeCamera(64, 50, "1 0 0 0 0 0 -1 0 0 1 0 0 0 0 0 1") +
           "colorDome dome:\n  .multiplier = 0.25;\n\n"
           "quickMaterial glass:\n  .type = \"glass\";\n  .color = rgba(" +
           color +
           " 1);\n  .glassIor = 1.51;\n  .glassDepth = 0;\n\n"
           "sphere ball:\n  .radius = 1f;\n\n"
           "xform ballXform:\n  .children[*] = ball;\n  .material = glass;\n"
           "  .steps[0].xform = mat4(1 0 0 0 0 1 0 0 0 0 1 0 0 8 0 1);\n";
}

// A glass of no depth tints what enters it by its colour c and absorbs nothing inside. In a
// uniform dome all that enters the ball leaves it again, so seen head-on the ball shows
// R + c (1 - R) of the dome, R = ((n - 1) / (n + 1))^2 its reflectance at normal incidence.
// The legacy solver's crossings took no tint: the ball showed the dome untinted.
TEST(CliLegacyTintPlastic, AGlassOfNoDepthTintsByItsColourOnBothSolvers) {
    const std::string dir = freshDir("legacy_depth0_tint");
    const double r0 = std::pow(0.51 / 2.51, 2);
    struct Case {
        const char* color;
        Rgb c;
    };
    const Case cases[] = {{"0.8 0.2 0.2", {0.8, 0.2, 0.2}},
                          {"0.5776 0.5776 0.5776", {0.5776, 0.5776, 0.5776}}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.color);
        const std::string scene = dir + "/ball.ksa";
        writeFile(scene, glassBallScene(k.color));
        std::vector<Rgb> ratios;
        for (const bool legacy : {false, true}) {
            SCOPED_TRACE(legacy ? "legacy" : "main");
            const std::string image = dir + (legacy ? "/legacy.png" : "/main.png");
            const CliRun run = runCli({"-i:" + scene, "-o:" + image, solverFragment(legacy)});
            ASSERT_EQ(run.code, 0) << run.out << run.err;
            // The ball's image is 11 pixels in radius: within 3 of its centre the incidence
            // stays within 16 degrees of normal, where R rises by under 1 %.
            const Rgb ball = discMean(image, 32, 32, 3), dome = discMean(image, 3, 3, 2);
            Rgb ratio;
            for (int c = 0; c < 3; ++c) {
                ratio[c] = ball[c] / dome[c];
                const double expected = r0 + k.c[c] * (1 - r0);
                EXPECT_NEAR(ratio[c], expected, 0.03 * expected)
                    << "channel " << c << ": " << ball[c] << " of a dome of " << dome[c];
            }
            ratios.push_back(ratio);
        }
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(ratios[1][c], ratios[0][c], 0.03 * ratios[0][c])
                << "channel " << c << ": legacy " << ratios[1][c] << ", main " << ratios[0][c];
        }
    }
}

}  // namespace
