// A ball below a hierarchy of xforms nested many levels deep, rendered by korvel_cli: the scene
// walk costs no frame per level and grows linearly with the depth, so that 100,000 levels end
// within seconds and give the same image as one level.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/korvel_cli/cli_process.h"
#include "tests/korvel_cli/deep_scene.h"
#include "tests/support/slowdown.h"

namespace {

using korvel_cli_test::CliRun;
using korvel_cli_test::deepScene;
using korvel_cli_test::freshDir;
using korvel_cli_test::runCli;
using korvel_cli_test::writeFile;

// The sanitizer builds run the program several times slower: a depth that still takes a frame
// per level far past the stack.
constexpr int kDeep = korvel_test::kSanitized ? 20000 : 100000;

TEST(DeepHierarchy, RendersTheBallBelowAHundredThousandLevels) {
    const std::string dir = freshDir("deep_hierarchy");
    struct Rendered {
        int levels;
        korvel_cli_test::Image8 image;
    };
    std::vector<Rendered> renders;
    for (int levels : {1, kDeep}) {
        const std::string scene = dir + "/deep" + std::to_string(levels) + ".ksa";
        const std::string png = dir + "/deep" + std::to_string(levels) + ".png";
        writeFile(scene, deepScene(levels));
        const CliRun run = runCli({"-i:" + scene, "-o:" + png});
        ASSERT_EQ(run.code, 0) << levels << " levels\n" << run.out << run.err;
        renders.push_back({levels, korvel_cli_test::readImage(png, run.out, 3)});
        ASSERT_EQ(renders.back().image.width, 32) << levels;
    }
    // The ball fills the centre and the sky the top row, at every depth alike.
    for (const Rendered& r : renders) {
        const int ball = r.image.at(16, 12, 1), sky = r.image.at(16, 0, 1);
        EXPECT_GT(std::abs(ball - sky), 10) << r.levels << " levels";
        EXPECT_NEAR(ball, renders[0].image.at(16, 12, 1), 12) << r.levels << " levels";
    }
}

}  // namespace
