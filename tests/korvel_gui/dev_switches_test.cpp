// The developer switches, each case in a process of its own (they are read once).
#include "korvel_gui/windows/dev_switches.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/korvel_gui/support/child_process.h"

namespace {

// The test support clears KORVEL_DEV and KORVEL_A at start-up, so the parent hands the values
// over under other names.
void setFrom(const char* source, const char* variable) {
    const char* value = std::getenv(source);
    if (value && std::string(value) != "<unset>") setenv(variable, value, 1);
}

TEST(GuiDevSwitches, ChildReportsTheSwitches) {
    if (!korvel_gui_test::isChildRun("GuiDevSwitches.ChildReportsTheSwitches"))
        GTEST_SKIP() << "runs in a child process";
    setFrom("KORVEL_GUI_TEST_DEV", "KORVEL_DEV");
    setFrom("KORVEL_GUI_TEST_A", "KORVEL_A");
    const std::string expected = std::getenv("KORVEL_GUI_TEST_EXPECT");
    const std::string seen = std::string(hl::gui::util::isDevMode() ? "dev" : "-") + "," +
                             (hl::gui::util::isDevA() ? "A" : "-");
    EXPECT_EQ(seen, expected);
    // Read once: a later change of the variables changes nothing.
    setenv("KORVEL_DEV", hl::gui::util::isDevMode() ? "0" : "1", 1);
    setenv("KORVEL_A", "1", 1);
    EXPECT_EQ(std::string(hl::gui::util::isDevMode() ? "dev" : "-") + "," +
                  (hl::gui::util::isDevA() ? "A" : "-"),
              expected);
}

TEST(GuiDevSwitches, OnlyAnExactOneSwitchesThemOn) {
    struct Row {
        const char* dev;
        const char* a;
        const char* expect;
    };
    const Row rows[] = {
        {"1", "<unset>", "dev,-"}, {" 1", "<unset>", "-,-"}, {"1 ", "1", "-,-"},
        {"true", "1", "-,-"},      {"<unset>", "1", "-,-"},  {"1", "1", "dev,A"},
        {"1", " 1", "dev,-"},      {"", "", "-,-"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(korvel_gui_test::runChildTest("GuiDevSwitches.ChildReportsTheSwitches",
                                                {{"KORVEL_GUI_TEST_DEV", row.dev},
                                                 {"KORVEL_GUI_TEST_A", row.a},
                                                 {"KORVEL_GUI_TEST_EXPECT", row.expect}}),
                  0)
            << "KORVEL_DEV='" << row.dev << "' KORVEL_A='" << row.a << "'";
    }
}

}  // namespace
