#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/korvel_cli/cli_process.h"

namespace {

using korvel_cli_test::CliRun;
using korvel_cli_test::freshDir;
using korvel_cli_test::runCli;

// Mesa's CPU driver leaves a block behind when the loader unloads it at exit: the runs' leak
// check is off (their exit code and output are what is tested).
const char* const kNoLeakCheck = "ASAN_OPTIONS=detect_leaks=0";

std::vector<unsigned char> decoded(const std::string& png) {
    return korvel_cli_test::readImage(png).pixels;
}

// No route of a render uses the GPU yet, so a render sets no Vulkan up, with or without a
// usable device (the CPU device with the opt-in), and renders the same image either way.
TEST(CliGpuSetUp, RenderSetsNoVulkanUpAndIsTheSameEitherWay) {
    const std::string dir = freshDir("render_gpu_set_up");
    ASSERT_FALSE(korvel_cli_test::writeRoom(dir, 64, 4).empty());
    const std::string oneThread = "-pf:with nnsettings:\n  .threads = 1;\n";

    const CliRun cpu = runCli({"-i:" + dir + "/room.ksx", "-o:" + dir + "/cpu.png", oneThread},
                              {"KORVEL_LOG_DEV=1", "KORVEL_VULKAN_ALLOW_CPU=0", kNoLeakCheck});
    ASSERT_EQ(cpu.code, 0) << cpu.out << cpu.err;
    EXPECT_NE(cpu.out.find(" Start rendering '"), std::string::npos) << cpu.out;
    EXPECT_EQ(cpu.out.find("Initializing Vulkan."), std::string::npos) << cpu.out;
    const std::vector<unsigned char> plain = decoded(dir + "/cpu.png");
    ASSERT_FALSE(plain.empty()) << cpu.out;
    EXPECT_EQ(plain.size() % (64 * 64), 0u);

    if (std::system("test -e /usr/share/vulkan/icd.d/lvp_icd.x86_64.json") != 0) {
        GTEST_SKIP() << "Mesa's CPU Vulkan driver is not installed";
    }
    const CliRun gpu = runCli({"-i:" + dir + "/room.ksx", "-o:" + dir + "/gpu.png", oneThread},
                              {"KORVEL_LOG_DEV=1", "KORVEL_VULKAN_ALLOW_CPU=1", kNoLeakCheck});
    ASSERT_EQ(gpu.code, 0) << gpu.out << gpu.err;
    EXPECT_EQ(gpu.out.find("Initializing Vulkan."), std::string::npos) << gpu.out;
    EXPECT_EQ(decoded(dir + "/gpu.png"), plain);
}

}  // namespace
