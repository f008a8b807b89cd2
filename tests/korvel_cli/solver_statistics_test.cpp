// The CPU solver's statistics block in developer mode: counts of a lit room, and of a camera that
// sees only sky.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "tests/korvel_cli/cli_process.h"

namespace {

using korvel_cli_test::CliRun;
using korvel_cli_test::freshDir;
using korvel_cli_test::runCli;

// This text goes after the scene's own, so the sky scene ends up with two blocks for the node
// named settings: its own with the camera and environment, and this one, which adds the beauty
// pass.
const char* const kPass =
    "beautyPass beauty:\n"
    "  .samplesLimit = 0.02f;\n"
    "  .denoiseImage = \"never\";\n"
    "settings settings:\n"
    "  .beautyPass = beauty;\n";

// The counters of the block, by label.
std::map<std::string, unsigned long long> statistics(const std::string& log) {
    std::map<std::string, unsigned long long> counts;
    std::istringstream in(log);
    // Once the heading is seen this stays true to the end of the log, and a label met again
    // overwrites its earlier count.
    bool inBlock = false;
    for (std::string line; std::getline(in, line);) {
        if (line.find("Vantor Statistics") != std::string::npos) inBlock = true;
        if (!inBlock) continue;
        for (const char* label : {"Rays:", "nPrepareDirectLights:", "nComputeDirectLights:",
                                  "nSamples:", "nHits:", "nMisses:", "nPrimaries:"}) {
            const size_t at = line.find(label);
            // The label must open the line or follow a space, so one that merely ends a longer
            // word is passed over. The key drops the colon: "nHits: 12" is stored as 12 under
            // "nHits".
            if (at != std::string::npos && (at == 0 || line[at - 1] == ' '))
                counts[std::string(label, std::string(label).size() - 1)] =
                    std::stoull(line.substr(at + std::string(label).size()));
        }
    }
    return counts;
}

std::map<std::string, unsigned long long> render(const std::string& dir, const std::string& name,
                                                 const std::string& scene) {
    korvel_cli_test::writeFile(dir + "/" + name + ".ksa", scene + kPass);
    const CliRun run = runCli(
        {"-i:" + dir + "/" + name + ".ksa", "-o:" + dir + "/" + name + ".png"}, {"KORVEL_DEV=1"});
    // A failed run is recorded but does not stop here; the callers' size check catches a missing
    // block.
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    return statistics(run.out + run.err);
}

TEST(CliSolverStatistics, TheRoomCountsEveryKindAndTheSkyOnlyMisses) {
    const std::string dir = freshDir("solver_statistics");
    auto room =
        render(dir, "room", korvel_cli_test::slurp(KORVEL_TEST_DATA_DIR "/scene/lit_room.ksa"));
    // Checked before any lookup by name, because operator[] would insert a missing label as 0 and
    // the comparisons below could pass on it.
    ASSERT_EQ(room.size(), 7u) << "the block is logged";
    for (const auto& [label, value] : room) EXPECT_GT(value, 0u) << label;
    EXPECT_LE(room["nHits"] + room["nMisses"], room["Rays"]);
    EXPECT_GE(room["nSamples"], room["nPrimaries"] / 2);

    // The world holds only the camera, so a primary ray has nothing to hit and no bounce adds
    // further misses.
    auto sky = render(dir, "sky",
                      "thinLens lens:\n  .steps[0].focalLen = 50f;\n"
                      "sensor sensor:\n  .size = vec2(36 36);\n"
                      "camera cam:\n  .lens = lens;\n  .sensor = sensor;\n  .pinhole = true;\n"
                      "  .resolution = vec2(32 32);\n"
                      "xform camXform:\n  .children[*] = cam;\n"
                      "colorDome dome:\n  .multiplier = 0.5;\n"
                      "xform world:\n  .children[*] = camXform;\n"
                      "settings settings:\n  .camera = cam;\n  .environment = dome;\n");
    // Seven entries here mean that counters are printed even at zero, as nHits is.
    ASSERT_EQ(sky.size(), 7u);
    EXPECT_GT(sky["nPrimaries"], 0u);
    EXPECT_EQ(sky["nHits"], 0u);
    EXPECT_EQ(sky["nMisses"], sky["nPrimaries"]);
}

}  // namespace
