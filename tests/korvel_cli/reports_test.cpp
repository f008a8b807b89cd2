/*
 * Each report is checked against text the test process builds from the same library calls, read
 * either from captured log messages or from the output of a korvel_cli child. The Vulkan tests
 * choose through environment variables what can be found, so the test process and the child must
 * be given matching settings for their texts to agree.
 */
#include "korvel_cli/reports.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "hl/hw.h"
#include "hl/os.h"
#include "korvel_sdk/engine.h"
#include "korvel_sdk/vulkan_info.h"
#include "tests/korvel_cli/cli_process.h"
#include "tests/korvel_core/runtime/log_capture.h"
#include "tests/support/vulkan_cpu_driver.h"

namespace {

using korvel_cli_test::CliRun;
using korvel_cli_test::runCli;

std::string str(const hl::String& s) { return std::string(s.buf(), s.len()); }

TEST(CliReports, MachineReportLogsItsBannerAndFiveLinesInOrder) {
    // Declared outside the block so that the messages outlive the capture, which ends before the
    // checks and the child run.
    std::vector<korvel_test::LogCapture::Message> messages;
    {
        korvel_test::LogCapture log;
        EXPECT_EQ(hl::korvel_cli::printMachineInfo(), 0);
        messages = log.messages();
    }
    // Fatal on a mismatch, as the checks below index up to messages[5].
    ASSERT_EQ(messages.size(), 6u);
    for (const auto& m : messages) EXPECT_EQ(m.type, hl::LogType::Custom) << m.text;
    const std::string version = str(hl::korvel_sdk::Engine::version().toString(true));
    EXPECT_NE(messages[0].text.find(" Korvel CLI " + version + " "), std::string::npos)
        << messages[0].text;
    // Nothing but '=' may stand before the title: for "=== Korvel CLI" both searches give 3, while
    // "==- Korvel CLI" gives 2 and 3.
    EXPECT_EQ(messages[0].text.find_first_not_of('='), messages[0].text.find(" Korvel"));
    EXPECT_EQ(messages[1].text, " Machine:  " + str(hl::os::machineName()));
    EXPECT_EQ(messages[2].text, " Locale:   " + str(hl::os::currentLocale()));
    // A 12-hour clock without a marker.
    EXPECT_TRUE(std::regex_match(messages[3].text, std::regex(" Session:  \\d\\d-\\d\\d-\\d{4} "
                                                              "(0[1-9]|1[0-2]):[0-5]\\d:[0-5]\\d")))
        << messages[3].text;
    EXPECT_EQ(messages[4].text, " OS Info:  " + str(hl::hw::osInfo()));
    EXPECT_EQ(messages[5].text, " HW Info:  " + str(hl::hw::hwInfo()));

    const CliRun run = runCli({"-mi"});
    EXPECT_EQ(run.code, 0);
    EXPECT_NE(run.out.find(" HW Info:  "), std::string::npos) << run.out;
}

// Rebuilds the whole expected output of -vi. It also runs when no group qualifies: the chain of
// lookups is still followed, and formatOrNull supplies the text for a missing index.
std::string vulkanReport(const hl::korvel_sdk::VulkanInfo& info) {
    const hl::korvel_sdk::PhysicalDevice device = info.bestGroup().bestDevice();
    using hl::korvel_sdk::formatOrNull;
    return "vulkan report\n\n  best group:     " + str(formatOrNull(info.bestGroup().index())) +
           "\n  best device:    " + str(formatOrNull(device.index())) +
           "\n  graphics queue: " + str(formatOrNull(device.graphicsQueue().index())) +
           "\n  compute queue:  " + str(formatOrNull(device.computeQueue().index())) + "\n\n" +
           str(info.report("  "));
}

TEST(CliReports, VulkanReportPrintsTheBestDeviceAndTheInventory) {
    // Mesa's CPU device qualifies only with the opt-in; the report is the inventory's own.
    // The child's leak check is off for the driver's blocks (its exit code is what is tested).
    korvel_test::keepVulkanCpuDriverLoaded();
    // Set only while the inventory is built, so later tests in this process do not inherit it; the
    // child gets its own copy through runCli.
    setenv("KORVEL_VULKAN_ALLOW_CPU", "1", 1);
    const hl::korvel_sdk::VulkanInfo info;
    unsetenv("KORVEL_VULKAN_ALLOW_CPU");
    const CliRun run =
        runCli({"-vi"}, {"KORVEL_VULKAN_ALLOW_CPU=1", "ASAN_OPTIONS=detect_leaks=0"});
    EXPECT_EQ(run.code, 0);
    // Compared before the skip, so a machine without a device still checks its report in full.
    EXPECT_EQ(run.out, vulkanReport(info));
    if (!info.bestGroup()) GTEST_SKIP() << "no Vulkan CPU device on this machine";
    EXPECT_NE(run.out.find("  best device:    0\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("  graphics queue: 0\n"), std::string::npos) << run.out;
}

TEST(CliReports, VulkanReportWithoutALoaderPrintsNullsAndWinsOverHelp) {
    const std::string nulls =
        "vulkan report\n\n  best group:     null\n  best device:    null\n"
        "  graphics queue: null\n  compute queue:  null\n\n";
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-vi"}, {"-vi", "-h"}}) {
        const CliRun run = runCli(args, {"KORVEL_VULKAN_LOADER=/nonexistent/libvulkan.so.1"});
        EXPECT_EQ(run.code, 0);
        // rfind from position 0 can match only at the start, so this is a prefix test and leaves
        // the inventory after the header open.
        EXPECT_EQ(run.out.rfind(nulls, 0), 0u) << run.out;
        EXPECT_EQ(run.out.find("Korvel CLI"), std::string::npos) << run.out;
    }
}

}  // namespace
