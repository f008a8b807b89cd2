// The sun's image in a smooth clear coat on the legacy solver, in each of its render modes,
// against the main solver.
#include <OpenImageIO/imagebuf.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>

#include "tests/korvel_cli/cli_process.h"
#include "tests/korvel_cli/test_scenes.h"
#include "tests/support/slowdown.h"

namespace {

using korvel_cli_test::withLegacyMode;

// A black quick plastic ball (a clear coat of `roughness` over a black base) lit by a sun of
// `size` degrees from above and behind the camera, with nothing else in the scene: all its
// light is the sun's image in the coat.
std::string coatedBallInTheSun(const std::string& roughness = "0", const std::string& size = "20") {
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
           "sun sun:\n  .direction = xl;\n  .size = " + size + ";\n\n"
           "xform xl:\n"
           "  .steps[0].xform = mat4(1 0 0 0 0 -0.640184 -0.768221 0 0 0.768221 -0.640184 0 0 0 0 1);\n\n"
           "sphere s:\n  .radius = 1.7f;\n\n"
           "xform xs:\n  .children[*] = s;\n  .material = m;\n"
           "  .steps[0].xform = mat4(1 0 0 0 0 1 0 0 0 0 1 0 0 16 0 1);\n\n"
           "quickMaterial m:\n  .type = \"plastic\";\n  .color = rgba(0 0 0 1);\n"
           "  .roughness = " + roughness + ";\n\n";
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

// The legacy solver over the main solver (16 samples) on `text` in each of `modes` at `level`,
// held within `bound`; `what` names the figures printed.
void legacyOverMain(const std::string& dir, const std::string& text,
                    std::initializer_list<const char*> modes, int level, double bound,
                    const char* what) {
    const double main = imageSum(dir + "/main", text,
                                 std::string("beauty.samplesLimit = ") +
                                     (korvel_test::kChecksFigures ? "16" : "0.004") + ";");
    ASSERT_GT(main, 0);
    for (const std::string mode : modes) {
        SCOPED_TRACE(mode.empty() ? "bpt" : mode);
        const double legacy = imageSum(
            dir + "/legacy" + mode, withLegacyMode(text, mode),
            "beauty.solver = \"corin\"; beauty.targetLevel = " +
                std::to_string(korvel_test::figureLevel(level)) + "; beauty.saveKsi = -1;");
        ASSERT_GT(legacy, -1);
        std::printf("%s, %-5s legacy %.4f main %.4f (%.3f)\n", what,
                    mode.empty() ? "bpt" : mode.c_str(), legacy, main, legacy / main);
        if (korvel_test::kChecksFigures) {
            EXPECT_NEAR(legacy / main, 1, bound);
        }
    }
}

// Every legacy mode shows the sun in the smooth coat as the main solver does. In the mode of
// light connections alone the camera path's hit on the sun through the coat weighed 0, as if a
// connection had brought it, though the connections skip a near-specular lobe: the image was
// black there.
TEST(CliLegacyCoatSun, TheSunsImageInASmoothCoatReadsAsOnTheMainSolverInEveryMode) {
    if (korvel_test::kThreadChecked) GTEST_SKIP() << "long image-value renders";
    legacyOverMain(korvel_cli_test::freshDir("legacy_coat_sun"), coatedBallInTheSun(),
                   {"", "ptdl", "ptmis"}, 22, 0.15, "coat in the sun");
}

// A glossy coat's highlight of the sun, a few pixels wide: the camera paths' hits on the disc
// through the narrow lobe bring it, where a light connection rarely lands in the lobe. Both
// strategies must see the disc by one density: the hit had none of the disc's element and was
// weighed as if the disc had an area of 1, so the connection took the path and the highlight
// read under a tenth of the main solver's.
TEST(CliLegacyCoatSun, AGlossyCoatsHighlightOfTheSunReadsAsOnTheMainSolver) {
    if (korvel_test::kThreadChecked) GTEST_SKIP() << "long image-value renders";
    legacyOverMain(korvel_cli_test::freshDir("legacy_glossy_coat_sun"),
                   coatedBallInTheSun("5", "10"), {"", "ptmis"}, 20, 0.2,
                   "glossy coat in the sun");
}

}  // namespace
