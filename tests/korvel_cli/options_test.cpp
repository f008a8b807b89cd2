#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "hl/args.h"
#include "korvel_cli/options.h"
#include "tests/support/vulkan_link_check.h"

namespace {

using hl::Args;
using hl::StringVector;

Args parse(std::initializer_list<const char*> argv, bool dev) {
    StringVector args;
    args.push_back("korvel_cli");
    for (const char* a : argv) args.push_back(a);
    Args parsed(args);
    hl::korvel_cli::addOptions(parsed, dev);
    return parsed;
}

TEST(CliOptions, TurntableRowsFollowDeveloperMode) {
    // Outside developer mode "tts" is the step angle and "tta" the total angle.
    Args standard = parse({"-tta:90", "-tts:10"}, false);
    EXPECT_TRUE(standard.ok());
    EXPECT_EQ(standard.value("turnTableAngle"), "90");
    EXPECT_EQ(standard.value("turnTableStep"), "10");
    EXPECT_FALSE(standard.have("turnTableSteps"));
    EXPECT_FALSE(standard.have("korvel-em"));

    // In developer mode the same "tts" counts frames and "tta" is not declared.
    Args dev = parse({"-tta:90", "-tts:10", "--korvel-em"}, true);
    EXPECT_EQ(dev.value("turnTableSteps"), "10");
    EXPECT_FALSE(dev.have("turnTableStep"));
    EXPECT_TRUE(dev.have("korvel-em"));
    ASSERT_EQ(dev.unknown().size(), 1u);
    EXPECT_EQ(dev.unknown()[0], "-tta:90");

    EXPECT_FALSE(parse({"--korvel-em"}, false).ok());
}

TEST(CliOptions, NamesIgnoreCaseAndRepeatableValuesKeepOrder) {
    Args args = parse({"--MACHINEINFO", "-IMP:a.obj", "--import=b.obj", "-Res:64x32"}, false);
    EXPECT_TRUE(args.ok());
    EXPECT_TRUE(args.have("mi"));
    EXPECT_TRUE(args.have("machineInfo"));
    const StringVector imports = args.values("import");
    ASSERT_EQ(imports.size(), 2u);
    EXPECT_EQ(imports[0], "a.obj");
    EXPECT_EQ(imports[1], "b.obj");
    EXPECT_EQ(args.value("resolution"), "64x32");
    // The placeholder of "utd" is shown in the help, not taken as a value.
    EXPECT_EQ(args.value("usdzTempDir", "none"), "none");
}

TEST(CliOptions, BannersBoxTheMessage) {
    const std::string rule(79, '=');
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    hl::korvel_cli::printErrorBanner("Failed to load input file.");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n" + rule + "\n" + rule + "\n\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), " [ERROR] Failed to load input file.\n");

    testing::internal::CaptureStdout();
    hl::korvel_cli::printNoticeBanner("Done.");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\n" + rule + "\n Done.\n" + rule + "\n\n");
}

TEST(CliOptionsDeathTest, FirstInterruptStopsSecondEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            hl::korvel_cli::installInterruptHandler();
            if (hl::korvel_cli::stopRequested()) std::_Exit(3);
            std::raise(SIGINT);
            if (!hl::korvel_cli::stopRequested()) std::_Exit(4);
            std::raise(SIGINT);
            std::_Exit(5);  // not reached: the second interrupt ends the process
        },
        testing::KilledBySignal(SIGINT), "");
}

}  // namespace

namespace {

// The program starts without a Vulkan loader: it neither needs the library nor imports vk*.
TEST(CliProgram, DoesNotLinkTheVulkanLoader) {
    EXPECT_EQ(korvel_test::vulkanLinkCounts(KORVEL_CLI), "0\n0\n");
}

// Nor does it bind the SVG renderer's libraries at start: only an editor's icons need them.
TEST(CliProgram, StartsWithoutTheSvgLibraries) {
    const std::string command =
        "ldd '" + std::string(KORVEL_CLI) + "' | grep -c -e librsvg -e libcairo -e libgobject";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[64] = {};
    std::string output;
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    pclose(pipe);
    EXPECT_EQ(output, "0\n");
}

}  // namespace
