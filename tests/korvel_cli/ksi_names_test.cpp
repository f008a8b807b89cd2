/*
 * Checks how a taken ksi path becomes the next numbered one, and how a free path is found by
 * passing over files that exist on disk.
 */
#include "korvel_cli/ksi_names.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/korvel_cli/cli_process.h"

namespace {

using hl::korvel_cli::freeKsiName;
using hl::korvel_cli::nextKsiName;

TEST(KsiNames, TheTrailingNumberCountsUp) {
    const struct {
        const char* taken;
        const char* next;
    } cases[] = {
        {"/out/beauty.ksi", "/out/beauty0.ksi"},
        {"/out/beauty0.ksi", "/out/beauty1.ksi"},
        {"/out/shot_0009.ksi", "/out/shot_10.ksi"},   // leading zeros are not kept
        {"/out/v2/take9.ksi", "/out/v2/take10.ksi"},  // digits of the folder stay
    };
    // The std::string makes this a comparison of characters, not of two addresses.
    for (const auto& c : cases) EXPECT_EQ(std::string(nextKsiName(c.taken).buf()), c.next);
}

TEST(KsiNames, FreeNameSkipsEveryExistingFile) {
    const std::string dir = korvel_cli_test::freshDir("ksi_names");
    EXPECT_EQ(std::string(freeKsiName((dir + "/beauty.ksi").c_str()).buf()), dir + "/beauty.ksi");
    // With both files present one step is not enough: beauty, then beauty0, then beauty1.
    korvel_cli_test::writeFile(dir + "/beauty.ksi", "a");
    korvel_cli_test::writeFile(dir + "/beauty0.ksi", "b");
    EXPECT_EQ(std::string(freeKsiName((dir + "/beauty.ksi").c_str()).buf()), dir + "/beauty1.ksi");
}

}  // namespace
