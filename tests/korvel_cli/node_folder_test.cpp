// The nodes folder is read once a process: a render with a library that is refused says so once,
// not once for every scene the program makes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/korvel_cli/cli_process.h"

namespace {

using korvel_cli_test::countOf;
using korvel_cli_test::freshDir;
using korvel_cli_test::runCli;
using korvel_cli_test::writeFile;

TEST(CliNodeFolder, ARefusedLibraryIsReportedOnce) {
    const std::string dir = freshDir("node_folder");
    const std::string nodes = dir + "/nodes";
    std::filesystem::create_directories(nodes);
    writeFile(nodes + "/broken.knd", "{ \"bad\": 1 }\n");
    const std::string scene = dir + "/quick_spheres.ksa";
    for (const char* file : {"quick_spheres.ksa", "quick_library.ksa"})
        std::filesystem::copy_file(std::string(KORVEL_TEST_DATA_DIR "/scene/") + file,
                                   dir + "/" + file);
    const auto run = runCli({"-i:" + scene, "-o:" + dir + "/image.png", "-res:32x32",
                             "-pf:settings.threads = 2; beauty.samplesLimit = 0.004f;"},
                            {"KORVEL_NODES_DIR=" + nodes});
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    const std::string all = run.out + run.err;
    EXPECT_EQ(countOf(all, "Failed to load node defs from " + nodes + "/broken.knd"), 1u) << all;
    EXPECT_EQ(countOf(all, "KND must provide a libInfo object."), 1u) << all;
}

}  // namespace
