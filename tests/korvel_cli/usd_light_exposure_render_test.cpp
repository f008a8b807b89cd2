// A USD light's exposure through korvel_cli: two stops more light the floor four times as
// brightly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "tests/korvel_cli/cli_process.h"

namespace {

using korvel_cli_test::CliRun;
using korvel_cli_test::freshDir;
using korvel_cli_test::runCli;
using korvel_cli_test::writeFile;
using Image = korvel_cli_test::Image8;

// The mean linear red of the centre quarter of an 8-bit sRGB image.
double centreLinearRed(const Image& image) {
    double sum = 0;
    int n = 0;
    for (int y = image.height / 4; y < 3 * image.height / 4; ++y)
        for (int x = image.width / 4; x < 3 * image.width / 4; ++x) {
            const double c = image.at(x, y, 0) / 255.0;
            sum += c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
            ++n;
        }
    return n ? sum / n : 0.0;
}

// A floor 4 m square seen from 5 m above by the stage's camera, lit only by a rect light 3 m
// above it with the given exposure.
std::string litFloor(const std::string& exposure) {
    return "#usda 1.0\n"
           "(\n    upAxis = \"Z\"\n    metersPerUnit = 1\n"
           "    renderSettingsPrimPath = \"/Render/Settings\"\n)\n"
           "def Scope \"Render\" {\n"
           "    def RenderSettings \"Settings\" {\n"
           "        int2 resolution = (32, 32)\n"
           "        rel products = </Render/Product>\n"
           "    }\n"
           "    def RenderProduct \"Product\" { rel camera = </World/Cam> }\n"
           "}\n"
           "def Xform \"World\" {\n"
           "    def Mesh \"Floor\" {\n"
           "        int[] faceVertexCounts = [4]\n"
           "        int[] faceVertexIndices = [0, 1, 2, 3]\n"
           "        point3f[] points = [(-2, -2, 0), (2, -2, 0), (2, 2, 0), (-2, 2, 0)]\n"
           "    }\n"
           "    def Camera \"Cam\" {\n"
           "        double3 xformOp:translate = (0, 0, 5)\n"
           "        uniform token[] xformOpOrder = [\"xformOp:translate\"]\n"
           "        float focalLength = 50\n"
           "        float horizontalAperture = 36\n"
           "        float verticalAperture = 36\n"
           "    }\n"
           "    def RectLight \"Lamp\" {\n"
           "        double3 xformOp:translate = (0, 0, 3)\n"
           "        uniform token[] xformOpOrder = [\"xformOp:translate\"]\n"
           "        float inputs:width = 1\n"
           "        float inputs:height = 1\n"
           "        float inputs:intensity = 2000\n"
           "        float inputs:exposure = " +
           exposure +
           "\n"
           "    }\n"
           "}\n";
}

TEST(CliUsdLightExposure, ALightsExposureScalesTheFloorsLight) {
    const std::string dir = freshDir("render_usd_exposure");
    double floor[2] = {};
    // Four samples per pixel without denoising, at the size the stage's camera asks for.
    const std::string limit =
        "-pf:with nnbeautyPass:\n  .samplesLimit = 0.004;\n  .denoiseImage = \"never\";\n";
    for (int i = 0; i < 2; ++i) {
        const std::string stage = dir + (i ? "/bright" : "/plain");
        writeFile(stage + ".usda", litFloor(i ? "2" : "0"));
        const CliRun run = runCli({"-i:" + stage + ".usda", limit, "-o:" + stage + ".png"});
        ASSERT_EQ(run.code, 0) << run.out << run.err;
        floor[i] = centreLinearRed(korvel_cli_test::readImage(stage + ".png", run.out, 3));
    }
    ASSERT_GT(floor[0], 0.02) << "the floor is lit";
    ASSERT_LT(floor[1], 0.9) << "the floor is not clipped";
    std::printf("floor %.5f and %.5f: ratio %.4f\n", floor[0], floor[1], floor[1] / floor[0]);
    EXPECT_NEAR(floor[1] / floor[0], 4.0, 0.08);
}

}  // namespace
