// Binary USD (crate) files render as the text they were written from: the same image, pixel
// for pixel, at one thread.
#include <gtest/gtest.h>

#include <string>

#include "tests/korvel_cli/cli_process.h"

namespace {

using korvel_cli_test::CliRun;
using korvel_cli_test::freshDir;
using korvel_cli_test::runCli;

const std::string kCrateDir = std::string(KORVEL_TEST_DATA_DIR) + "/usd_crate";

// One thread, 4 samples per pixel, no denoising, at a small size.
korvel_cli_test::Image8 render(const std::string& input, const std::string& output) {
    const CliRun run = runCli({"-i:" + input,
                               "-pf:with nnsettings:\n  .threads = 1;\n"
                               "with nnbeautyPass:\n  .samplesLimit = 0.004;\n"
                               "  .denoiseImage = \"never\";\n",
                               "-res:48x48", "-o:" + output});
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    return korvel_cli_test::readImage(output, run.out, 3);
}

TEST(CliUsdCrateRender, CratesRenderAsTheirText) {
    const std::string dir = freshDir("render_usd_crate");
    // Packages of crates with their cameras and textured materials.
    struct Case {
        std::string crate, text;
    };
    const Case cases[] = {
        {kCrateDir + "/threejs/camera_plane_usdc.usdz",
         kCrateDir + "/threejs/camera_plane_usda.usdz"},
        {kCrateDir + "/threejs/textured_box_usdc.usdz",
         kCrateDir + "/threejs/textured_box_usda.usdz"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.crate);
        const std::string n = std::to_string(index++);
        const korvel_cli_test::Image8 a = render(c.crate, dir + "/crate" + n + ".png");
        const korvel_cli_test::Image8 b = render(c.text, dir + "/text" + n + ".png");
        ASSERT_EQ(a.width, 48);
        ASSERT_EQ(a.pixels.size(), b.pixels.size());
        EXPECT_TRUE(a.pixels == b.pixels);
        double sum = 0;
        for (unsigned char v : a.pixels) sum += v;
        EXPECT_GT(sum / double(a.pixels.size()), 2.0) << "the render is black";
    }
}

}  // namespace
