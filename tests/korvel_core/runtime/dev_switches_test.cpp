// Each switch is read once per process, so every case runs in a child process of its own
// (the thread-safe death-test style starts a fresh copy of this program), sets its variables
// there and reports through the exit code.
#include "korvel/core/runtime/dev_switches.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "hl/fs.h"
#include "korvel/core/runtime/dev_log.h"
#include "log_capture.h"

namespace hl::korvel {
namespace {

class DevSwitches : public testing::Test {
protected:
    // gtest restores its flags after each test, so the style is set anew for every one.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Runs `body` in a child process; the child passes when body returns true.
#define EXPECT_IN_CHILD(body) \
    EXPECT_EXIT(std::_Exit((body) ? 0 : 1), testing::ExitedWithCode(0), "")

// Works only as the first query in a process: the variable has to be in place before isDevMode
// reads it.
bool devModeWith(const char* value) {
    setenv("KORVEL_DEV", value, 1);
    return isDevMode();
}

TEST_F(DevSwitches, DevModeNeedsExactlyOne) {
    EXPECT_IN_CHILD(devModeWith("1"));
    EXPECT_IN_CHILD(!devModeWith("01"));
    EXPECT_IN_CHILD(!devModeWith("true"));
    EXPECT_IN_CHILD(!devModeWith(""));
    // The child inherits the environment of the test run, so this case needs KORVEL_DEV to be
    // unset there.
    EXPECT_IN_CHILD(!isDevMode());
    // Read once: a later change is not seen.
    EXPECT_IN_CHILD(!isDevMode() && devModeWith("1") == false);
    // The first answer also holds in the other direction: once on, dev mode survives the removal
    // of its variable.
    EXPECT_IN_CHILD(devModeWith("1") && (unsetenv("KORVEL_DEV"), isDevMode()));
}

TEST_F(DevSwitches, SubSwitchesNeedDevMode) {
    // The comma operator runs the setenv calls from left to right and yields the last operand as
    // the verdict. The outer parentheses keep the whole list a single macro argument.
    EXPECT_IN_CHILD(
        (setenv("KORVEL_A", "1", 1), setenv("KORVEL_O", "1", 1), !isDevA() && !isDevO()));
    EXPECT_IN_CHILD((setenv("KORVEL_A", "1", 1), devModeWith("1") && isDevA() && !isDevO()));
    EXPECT_IN_CHILD((setenv("KORVEL_O", "1", 1), devModeWith("1") && isDevO() && !isDevA()));
    EXPECT_IN_CHILD((setenv("KORVEL_A", "true", 1), devModeWith("1") && !isDevA()));
}

// Either drawing variable turns debug drawing on, but normals need their own. Unlike the
// sub-switches above, these work without dev mode.
TEST_F(DevSwitches, DebugDrawing) {
    EXPECT_IN_CHILD(!isDebugDrawEnabled() && !isDrawNormalsEnabled());
    EXPECT_IN_CHILD((setenv("KORVEL_DRAW_TANGENT_FRAMES", "1", 1),
                     isDebugDrawEnabled() && !isDrawNormalsEnabled()));
    EXPECT_IN_CHILD(
        (setenv("KORVEL_DRAW_NORMALS", "1", 1), isDebugDrawEnabled() && isDrawNormalsEnabled()));
    EXPECT_IN_CHILD((setenv("KORVEL_DRAW_NORMALS", "yes", 1), !isDebugDrawEnabled()));
}

// Sets the variable before the first logging call, then sends one message through each function.
// When off, nothing may reach the log. When on, the four messages must arrive in order. The
// stamped one is searched for its text rather than compared whole, since logDevTs may add to it.
bool logDevWith(const char* value, bool expectOn) {
    setenv("KORVEL_LOG_DEV", value, 1);
    korvel_test::LogCapture log;
    logDev("info %d", 1);
    logDevWarning("warning");
    logDevError("error");
    logDevTs("stamped");
    if (!expectOn) return !isLogDevEnabled() && log.messages().empty();
    const auto& m = log.messages();
    return isLogDevEnabled() && m.size() == 4 && m[0].text == "info 1" &&
           m[0].type == LogType::Info && m[1].type == LogType::Warning &&
           m[2].type == LogType::Error && m[3].type == LogType::Info &&
           m[3].text.find("stamped") != std::string::npos;
}

TEST_F(DevSwitches, DevLogAcceptsOnlyOne) {
    EXPECT_IN_CHILD(logDevWith("1", true));
    for (const char* off : {"true", "yes", "01", ""}) EXPECT_IN_CHILD(logDevWith(off, false));
    // The first query finds no variable and settles on off, so setting it to 1 afterwards has no
    // effect.
    EXPECT_IN_CHILD(!isLogDevEnabled() && logDevWith("1", false));
}

// The counter file of the child's own user folder.
std::string counterPath() { return std::string(fs::korvelOutputDir(true).buf()) + "/idRender.txt"; }

// The temporary stream closes at the end of the statement, so the text is in the file before the
// caller goes on.
void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A file that can't be opened reads as an empty string, which makes the callers' comparisons fail.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Dev mode is switched on first, because without it the counter stays untouched. The last check
// makes sure that no .tmp file is left beside the counter.
bool counterGoes(const std::string& before, int32_t expected, const std::string& after) {
    if (!devModeWith("1")) return false;
    const std::string path = counterPath();
    writeFile(path, before);
    return writeDevRenderId() == expected && readFile(path) == after &&
           access((path + ".tmp").c_str(), F_OK) != 0;
}

TEST_F(DevSwitches, RenderCounterFile) {
    EXPECT_IN_CHILD(counterGoes("41", 42, "42"));
    // The counter stops at 1000000: 999999 still advances to it, and the next row stays there.
    // Text that isn't a number restarts it at 0.
    EXPECT_IN_CHILD(counterGoes("999999", 1000000, "1000000"));
    EXPECT_IN_CHILD(counterGoes("1000000", 1000000, "1000000"));
    EXPECT_IN_CHILD(counterGoes("not a number", 0, "0"));
    // The second call continues from the 8 left by the first.
    EXPECT_IN_CHILD(counterGoes("7", 8, "8") && writeDevRenderId() == 9);
}

TEST_F(DevSwitches, RenderCounterWithoutFileOrDevMode) {
    // A missing file is not created, so repeated calls keep returning 0 instead of counting up.
    EXPECT_IN_CHILD(devModeWith("1") && writeDevRenderId() == 0 && writeDevRenderId() == 0 &&
                    access(counterPath().c_str(), F_OK) != 0);
    // Without dev mode an existing counter is neither advanced nor rewritten, and the call returns
    // 0.
    EXPECT_IN_CHILD((writeFile(counterPath(), "41"),
                     writeDevRenderId() == 0 && readFile(counterPath()) == "41"));
}

}  // namespace
}  // namespace hl::korvel
