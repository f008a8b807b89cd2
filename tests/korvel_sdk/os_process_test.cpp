/*
 * Starts real programs through execV and checks the exit code, the arguments and the environment
 * they receive, then checks how a target for opening is normalised. Where the child's view
 * matters, a shell writes it to a temporary file that the test reads back, so those calls wait for
 * the child to finish before the file is opened.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "../../korvel_sdk/src/hl/os_detail.h"
#include "hl/os.h"
#include "test_files.h"

namespace {

using hl::String;
using hl::StringVector;
using korvel_test::readFile;

std::string str(const String& s) { return std::string(s.buf(), s.len()); }

// Only builds a name; the file is created by the child. The tag separates the tests and the
// process id separates runs that share the folder.
std::string tempFile(const char* tag) {
    return ::testing::TempDir() + "korvel_os_" + tag + "_" + std::to_string(getpid());
}

// A child ended by a signal reports 128 plus the signal number: the shell sends itself SIGTERM,
// 15, which gives 143.
TEST(OsProcess, ExitCodesWithWaiting) {
    const struct {
        const char* program;
        StringVector args;
        int64_t code;
    } cases[] = {
        {"/bin/true", {}, 0},
        {"/bin/false", {}, 1},
        {"/bin/sh", {"-c", "exit 7"}, 7},
        {"/bin/sh", {"-c", "kill -TERM $$"}, 128 + 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        EXPECT_EQ(hl::os::execV(c.program, c.args, true, {}), c.code);
    }
}

// The sleeping child is still running when the call returns, so 0 here means started, not
// finished.
TEST(OsProcess, WithoutWaitingARunningProgramGivesZero) {
    EXPECT_EQ(hl::os::execV("/bin/sleep", {"1"}, false, {}), 0);
    EXPECT_EQ(hl::os::execV("/bin/true", {}, false, {}), 0);
}

// The errno value itself is the return value. A child could exit with the same number, so the
// recorded error is checked as well.
TEST(OsProcess, AMissingProgramGivesTheReason) {
    EXPECT_EQ(hl::os::execV("/no/such/program", {}, true, {}), ENOENT);
    EXPECT_EQ(hl::os::currentErrorCode(), ENOENT);
    EXPECT_EQ(str(hl::os::currentErrorCaller()), "execV");
    // A bare name is not looked up on PATH.
    EXPECT_EQ(hl::os::execV("true", {}, true, {}), ENOENT);
}

TEST(OsProcess, ArgumentsArriveUnchanged) {
    const std::string out = tempFile("arg");
    const std::string arg = "a b  \"c d\" 'e' \\ $HOME; `x` *";
    // The word after the script becomes $0, which makes the tested text $1 and the output path $2.
    // Printing with %s adds no newline, so the file must equal the argument exactly.
    int64_t rc = hl::os::execV(
        "/bin/sh", {"-c", "printf %s \"$1\" > \"$2\"", "sh", arg.c_str(), out.c_str()}, true, {});
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(readFile(out), arg);
    unlink(out.c_str());
}

TEST(OsProcess, EnvironmentIsTheGivenOneWithoutQt) {
    const std::string out = tempFile("env");
    ASSERT_EQ(hl::os::setEnv("KORVEL_OS_PARENT_ONLY", "1", true), 0);
    // The list replaces the parent's environment instead of adding to it, and names starting with
    // QT_ are dropped in either case.
    int64_t rc = hl::os::execV("/bin/sh", {"-c", "env > \"$1\"", "sh", out.c_str()}, true,
                               {"FOO=bar baz", "QT_QPA_PLATFORM=offscreen", "qt_scale=2"});
    ASSERT_EQ(rc, 0);
    const std::string env = readFile(out);
    // The newline in the search shows that the value ends after "baz" and wasn't cut at the space.
    EXPECT_NE(env.find("FOO=bar baz\n"), std::string::npos);
    EXPECT_EQ(env.find("QT_QPA_PLATFORM"), std::string::npos);
    EXPECT_EQ(env.find("qt_scale"), std::string::npos);
    EXPECT_EQ(env.find("KORVEL_OS_PARENT_ONLY"), std::string::npos);
    unlink(out.c_str());
    hl::os::unsetEnv("KORVEL_OS_PARENT_ONLY");
}

// Backslashes become slashes everywhere. Repeated slashes shrink to one in plain paths, while the
// pair after a URL scheme has to stay.
TEST(OsProcess, OpenPathTargets) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"https://example.com\\a\\b", "https://example.com/a/b"},
        {"file:///tmp\\x.txt", "file:///tmp/x.txt"},
        {"C:\\scenes\\\\demo.ksx", "C:/scenes/demo.ksx"},
        {"/tmp//scenes/demo.ksx", "/tmp/scenes/demo.ksx"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(str(hl::os::detail::openPathTarget(c.in)), c.out) << c.in;
    }
}

}  // namespace
