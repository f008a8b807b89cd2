// The bundled pbr scenes rendered by korvel_cli: a ksa scene whose pbr node points at the
// red-tile texture set in tests/data/scene/pbr_tiles, and a USD stage whose material names the
// same set through "korvel:pbr:path". Both render their network, and the ball shows the tiles'
// red once the file textures read their images.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/korvel_cli/cli_process.h"

namespace {

using korvel_cli_test::CliRun;
using korvel_cli_test::freshDir;
using korvel_cli_test::Mean;
using korvel_cli_test::runCli;

// The mean colour of the disc of radius radius pixels at the image's centre.
Mean centreMean(const std::string& png, double radius) {
    Mean m;
    const korvel_cli_test::Image8 image = korvel_cli_test::readImage(png);
    const int w = image.width, h = image.height;
    int n = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double dx = x + 0.5 - w / 2.0, dy = y + 0.5 - h / 2.0;
            if (dx * dx + dy * dy > radius * radius) continue;
            m.r += image.at(x, y, 0), m.g += image.at(x, y, 1), m.b += image.at(x, y, 2);
            ++n;
        }
    }
    if (n) m.r /= n, m.g /= n, m.b /= n;
    return m;
}

// The README's daylight colour dome, for the stage that brings no light of its own.
const char* const kDomeFragment =
    "-pf:colorDome d:\n  .multiplier = 1;\nwith nnsettings:\n  .environment = d;\n"
    "with nnbeautyPass:\n  .samplesLimit = 0.016;\n";

// Renders both bundled pbr scenes; the mean colour of each ball.
std::vector<Mean> renderBalls(const std::string& name) {
    const std::string dir = freshDir(name);
    struct Case {
        const char* input;
        std::vector<std::string> extra;
        double radius;  // pixels of a disc well inside the ball's image
    };
    const Case cases[] = {
        {KORVEL_TEST_DATA_DIR "/scene/pbr_tiles.ksa", {}, 4},
        {KORVEL_TEST_DATA_DIR "/scene/pbr_tiles.usda", {kDomeFragment}, 6},
    };
    std::vector<Mean> balls;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const std::string png = dir + "/" + std::to_string(balls.size()) + ".png";
        std::vector<std::string> args{std::string("-i:") + c.input, "-o:" + png};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const CliRun run = runCli(args);
        EXPECT_EQ(run.code, 0) << run.out << run.err;
        for (const char* line : {"failed to produce an output node", "Unrecognized material type",
                                 "Failed to update material"}) {
            EXPECT_EQ(korvel_cli_test::countOf(run.out + run.err, line), 0u) << line << run.out;
        }
        balls.push_back(centreMean(png, c.radius));
    }
    return balls;
}

TEST(CliPbrRender, BundledSceneAndStageRenderTheirNetwork) {
    for (const Mean& m : renderBalls("pbr_render")) EXPECT_GT(m.sum(), 30) << "a black ball";
}

// Red tiles with dark grout: only a file texture that reads its image shows them.
TEST(CliPbrRender, BallsShowTheColourMap) {
    if (!dlsym(RTLD_DEFAULT, "fileTextureEval"))
        GTEST_SKIP() << "the file texture's functions are not in this build";
    for (const Mean& m : renderBalls("pbr_render_colour")) {
        EXPECT_GT(m.r, 1.5 * m.g) << m.r << " " << m.g << " " << m.b;
        EXPECT_GT(m.r, 1.5 * m.b) << m.r << " " << m.g << " " << m.b;
    }
}

}  // namespace
