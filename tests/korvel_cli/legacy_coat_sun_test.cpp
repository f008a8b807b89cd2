// The sun's image in a smooth clear coat on the legacy solver, in each of its render modes,
// against the main solver.
#include <OpenImageIO/imagebuf.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/korvel_cli/cli_process.h"
#include "tests/korvel_cli/test_scenes.h"
#include "tests/support/slowdown.h"

namespace {

using korvel_cli_test::withLegacyMode;

// A black quick plastic ball (a smooth clear coat over a black base) lit by a large sun from
// above and behind the camera, with nothing else in the scene: all its light is the sun's image
// in the coat.
std::string coatedBallInTheSun() {
    return korvel_cli_test::sceneHead() +
           "  .children[*] = xs;\n  .children[*] = xl;\n\n"
           "settings settings:\n  .beautyPass = beauty;\n  .camera = cam;\n  .sun = sun;\n\n"
           "camera cam:\n  .lens = lens;\n  .pinhole = true;\n  .resolution = vec2(32 32);\n"
           "  .sensor = sensor;\n\n"
           "xform camXform:\n  .children[*] = cam;\n"
           "  .steps[0].xform = mat4(1 0 0 0 0 0 -1 0 0 1 0 0 0 0 0 1);\n\n"
           "thinLens lens:\n  .steps[0].focalLen = 50f;\n\n"
           "sensor sensor:\n  .size = vec2(12 12);\n\n" +
           korvel_cli_test::exrBeautyPass() +
           "sun sun:\n  .direction = xl;\n  .size = 20;\n\n"
           "xform xl:\n"
           "  .steps[0].xform = mat4(1 0 0 0 0 -0.640184 -0.768221 0 0 0.768221 -0.640184 0 0 0 0 1);\n\n"
           "sphere s:\n  .radius = 1.7f;\n\n"
           "xform xs:\n  .children[*] = s;\n  .material = m;\n"
           "  .steps[0].xform = mat4(1 0 0 0 0 1 0 0 0 0 1 0 0 16 0 1);\n\n"
           "quickMaterial m:\n  .type = \"plastic\";\n  .color = rgba(0 0 0 1);\n"
           "  .roughness = 0;\n\n";
}

// The sum of the channels' mean over the image rendered from `text` with the settings `solver`;
// -1 when the render failed.
double imageSum(const std::string& file, const std::string& text, const std::string& solver) {
    korvel_cli_test::writeFile(file + ".ksa", text);
    const korvel_cli_test::CliRun run = korvel_cli_test::runCli(
        {"-i:" + file + ".ksa", "-o:" + file + ".exr", "-pf:settings.threads = 4; " + solver});
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    OIIO::ImageBuf image(file + ".exr");
    if (!image.read(0, 0, true, OIIO::TypeDesc::FLOAT) || image.nchannels() < 3) return -1;
    double sum = 0;
    for (int y = 0; y < image.spec().height; ++y) {
        for (int x = 0; x < image.spec().width; ++x) {
            float p[3];
            image.getpixel(x, y, p, 3);
            sum += (p[0] + p[1] + p[2]) / 3.0;
        }
    }
    return sum;
}

// Every legacy mode shows the sun in the smooth coat as the main solver does. In the mode of
// light connections alone the camera path's hit on the sun through the coat weighed 0, as if a
// connection had brought it, though the connections skip a near-specular lobe: the image was
// black there.
TEST(CliLegacyCoatSun, TheSunsImageInASmoothCoatReadsAsOnTheMainSolverInEveryMode) {
    if (korvel_test::kThreadChecked) GTEST_SKIP() << "long image-value renders";
    const std::string dir = korvel_cli_test::freshDir("legacy_coat_sun");
    const std::string text = coatedBallInTheSun();
    const double main = imageSum(dir + "/main", text,
                                 std::string("beauty.samplesLimit = ") +
                                     (korvel_test::kChecksFigures ? "16" : "0.004") + ";");
    ASSERT_GT(main, 0);
    for (const std::string mode : {"", "ptdl", "ptmis"}) {
        SCOPED_TRACE(mode.empty() ? "bpt" : mode);
        const double legacy = imageSum(
            dir + "/legacy" + mode, withLegacyMode(text, mode),
            "beauty.solver = \"corin\"; beauty.targetLevel = " +
                std::to_string(korvel_test::figureLevel(22)) + "; beauty.saveKsi = -1;");
        ASSERT_GT(legacy, -1);
        std::printf("coat in the sun, %-5s legacy %.4f main %.4f (%.3f)\n",
                    mode.empty() ? "bpt" : mode.c_str(), legacy, main, legacy / main);
        if (korvel_test::kChecksFigures) {
            EXPECT_NEAR(legacy / main, 1, 0.15);
        }
    }
}

}  // namespace
