// Runs of korvel_cli that import the same usdz package at once, or that end on SIGTERM: each
// extracts into a folder of its own and leaves nothing behind in the temporary folder.

#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/korvel_cli/cli_process.h"
#include "tests/korvel_sdk/test_zip.h"

namespace {

using korvel_cli_test::awaitOutput;
using korvel_cli_test::freshDir;
using korvel_cli_test::slurp;
using korvel_cli_test::startCli;
namespace fs = std::filesystem;

// A 4 x 4 green PNG file's bytes.
std::string greenPngBytes(const std::string& dir) {
    std::vector<unsigned char> pixels(4 * 4 * 3, 0);
    for (size_t i = 1; i < pixels.size(); i += 3) pixels[i] = 220;
    const std::string path = dir + "/green.png";
    auto out = OIIO::ImageOutput::create(path);
    if (!out || !out->open(path, OIIO::ImageSpec(4, 4, 3, OIIO::TypeDesc::UINT8))) return {};
    out->write_image(OIIO::TypeDesc::UINT8, pixels.data());
    out->close();
    return slurp(path);
}

// A quad below the camera whose colour is a green texture inside the package.
std::string texturedQuadPackage(const std::string& png) {
    const std::string layer =
        "#usda 1.0\n"
        "(\n    defaultPrim = \"World\"\n    upAxis = \"Z\"\n)\n"
        "def Xform \"World\" {\n"
        "    def Mesh \"Quad\" (prepend apiSchemas = [\"MaterialBindingAPI\"]) {\n"
        "        int[] faceVertexCounts = [4]\n"
        "        int[] faceVertexIndices = [0, 1, 2, 3]\n"
        "        point3f[] points = [(-1, -1, 0), (1, -1, 0), (1, 1, 0), (-1, 1, 0)]\n"
        "        texCoord2f[] primvars:st = [(0, 0), (1, 0), (1, 1), (0, 1)] (\n"
        "            interpolation = \"vertex\"\n        )\n"
        "        rel material:binding = </World/Looks/Textured>\n"
        "    }\n"
        "    def Scope \"Looks\" {\n" +
        korvel_cli_test::usdTexturedMaterial("Textured", "textures/green.png") +
        "    }\n"
        "}\n";
    return korvel_test::storedZip({{"scene.usda", layer}, {"textures/green.png", png}});
}

std::vector<std::string> entriesOf(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename());
    return out;
}

TEST(CliUsdzExtraction, TwoRunsOfOnePackageAtOnceBothRenderWithTheirTextures) {
    const std::string dir = freshDir("usdz_parallel");
    const std::string tmp = dir + "/tmp";
    fs::create_directories(tmp);
    const std::string archive = dir + "/quad.usdz";
    korvel_cli_test::writeFile(archive, texturedQuadPackage(greenPngBytes(dir)));

    std::vector<pid_t> pids;
    for (int k = 0; k < 2; ++k) {
        const std::string n = std::to_string(k);
        pids.push_back(startCli({"-i:" + archive, "-o:" + dir + "/out" + n + ".png", "-res:32x32",
                                 "-pf:colorDome d:\n  .multiplier = 1;\nwith nnsettings:\n"
                                 "  .environment = d;\nwith nnbeautyPass:\n"
                                 "  .samplesLimit = 0.004;\n  .denoiseImage = \"never\";\n"},
                                dir + "/log" + n + ".txt", tmp));
        ASSERT_GT(pids.back(), 0);
    }
    for (int k = 0; k < 2; ++k) {
        const std::string n = std::to_string(k);
        int status = 0;
        ASSERT_EQ(waitpid(pids[size_t(k)], &status, 0), pids[size_t(k)]);
        const std::string log = slurp(dir + "/log" + n + ".txt");
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
        EXPECT_EQ(log.find("not found"), std::string::npos) << log;
        // The middle of the image is the quad, green from its texture.
        const korvel_cli_test::Image8 image =
            korvel_cli_test::readImage(dir + "/out" + n + ".png", log, 3);
        ASSERT_EQ(image.width, 32);
        double r = 0, g = 0;
        for (int y = 14; y < 18; ++y)
            for (int x = 14; x < 18; ++x) r += image.at(x, y, 0), g += image.at(x, y, 1);
        EXPECT_GT(g, r + 16 * 15) << r / 16 << " " << g / 16 << "\n" << log;
    }
    EXPECT_EQ(entriesOf(tmp), std::vector<std::string>{});
}

TEST(CliUsdzExtraction, SigtermRemovesTheExtractionFolder) {
    const std::string dir = freshDir("usdz_sigterm");
    const std::string tmp = dir + "/tmp";
    fs::create_directories(tmp);
    const std::string archive = dir + "/quad.usdz";
    korvel_cli_test::writeFile(archive, texturedQuadPackage(greenPngBytes(dir)));
    const std::string log = dir + "/log.txt";
    const pid_t pid = startCli({"-i:" + archive, "-o:" + dir + "/out.png", "-res:512x512",
                                "-pf:nnbeautyPass.samplesLimit = 100000;"},
                               log, tmp);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(awaitOutput(pid, log, "Start rendering")) << slurp(log);
    int status = 0;
    EXPECT_EQ(entriesOf(tmp).size(), 1u);  // the render reads the texture from its folder
    kill(pid, SIGTERM);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << slurp(log);
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(entriesOf(tmp), std::vector<std::string>{});
}

}  // namespace
