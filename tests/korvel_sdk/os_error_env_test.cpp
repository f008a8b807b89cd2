/*
 * Checks the current-error record (code, caller and message) and the environment functions that
 * write to it. Calls are made through hl::os, then the record is read back, and std::getenv
 * confirms that the real process environment changed. The record is kept per thread and is
 * replaced by successful calls as well, so a test has to read it before making another call that
 * captures.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>

#include "hl/os.h"
#include "os_test_support.h"

namespace {

using hl::String;

// Copies by pointer and length, so the comparison doesn't depend on a terminating null.
std::string str(const String& s) { return std::string(s.buf(), s.len()); }

TEST(OsCurrentError, CapturedFromAFailingCallWithItsCallerName) {
    hl::os::clearCurrentError();
    // A name with "=" is refused by the system.
    EXPECT_EQ(hl::os::setEnv("KORVEL_BAD=NAME", "x", true), -1);
    // The code, caller and message are read together here and one by one below; both ways must
    // agree.
    hl::os::ErrorInfo info = hl::os::currentError();
    EXPECT_EQ(info.code, EINVAL);
    EXPECT_EQ(str(info.caller), "setEnv");
    EXPECT_EQ(str(info.message), "Invalid argument");
    EXPECT_EQ(hl::os::currentErrorCode(), EINVAL);
    EXPECT_EQ(str(hl::os::currentErrorCaller()), "setEnv");
    EXPECT_EQ(str(hl::os::currentErrorMessage()), "Invalid argument");
}

// A message is trimmed at both ends when it is set, so "  boom \r\n" becomes "boom" and one of
// nothing but blanks becomes empty.
TEST(OsCurrentError, ClearCaptureAndSet) {
    hl::os::setCurrentError(5, "someCall", "  boom \r\n");
    EXPECT_EQ(str(hl::os::currentErrorMessage()), "boom");
    hl::os::setCurrentError(5, "someCall", " \t ");
    EXPECT_TRUE(hl::os::currentErrorMessage().isEmpty());

    // A non-zero errno shows that clearing resets errno itself as well as the record. Without
    // that, the capture further down would pick up ENOENT instead of 0.
    errno = ENOENT;
    hl::os::clearCurrentError();
    EXPECT_EQ(hl::os::currentErrorCode(), 0);
    EXPECT_TRUE(hl::os::currentErrorCaller().isEmpty());
    EXPECT_TRUE(hl::os::currentErrorMessage().isEmpty());
    EXPECT_EQ(errno, 0);

    // Capturing after a clear records "no error" with the system's text for it.
    hl::os::captureCurrentError("quiet");
    EXPECT_EQ(hl::os::currentErrorCode(), 0);
    EXPECT_EQ(str(hl::os::currentErrorCaller()), "quiet");
    EXPECT_EQ(str(hl::os::currentErrorMessage()), "Success");
}

// The new thread starts at code 0 although this one already holds 7, and the 9 it sets must not
// reach this thread. The join comes first so that the other write has surely happened.
TEST(OsCurrentError, BelongsToTheThreadThatCausedIt) {
    hl::os::setCurrentError(7, "mine", "my failure");
    std::thread other([] {
        EXPECT_EQ(hl::os::currentErrorCode(), 0);
        hl::os::setCurrentError(9, "theirs", "their failure");
    });
    other.join();
    EXPECT_EQ(hl::os::currentErrorCode(), 7);
    EXPECT_EQ(str(hl::os::currentErrorCaller()), "mine");
}

TEST(OsEnv, GetSetUnset) {
    const char* name = "KORVEL_OS_TEST_VAR";
    // Removes any value inherited from the environment, since setting without overwrite below
    // relies on the variable being absent.
    ASSERT_EQ(hl::os::unsetEnv(name), 0);
    EXPECT_TRUE(hl::os::getEnv(name).isEmpty());

    EXPECT_EQ(hl::os::setEnv(name, "first", false), 0);
    EXPECT_EQ(str(hl::os::getEnv(name)), "first");
    // A successful read records itself too, replacing the setEnv entry.
    EXPECT_EQ(str(hl::os::currentErrorCaller()), "getEnv");
    EXPECT_STREQ(std::getenv(name), "first");  // children and C code see it too

    // Without overwrite a non-empty value stays, and that still counts as success.
    EXPECT_EQ(hl::os::setEnv(name, "second", false), 0);
    EXPECT_EQ(str(hl::os::getEnv(name)), "first");
    EXPECT_EQ(hl::os::setEnv(name, "ünïcødé value", true), 0);
    EXPECT_EQ(str(hl::os::getEnv(name)), "ünïcødé value");
    EXPECT_TRUE(hl::os::env().contains(String("KORVEL_OS_TEST_VAR=ünïcødé value"), false));

    // An empty value removes the variable.
    EXPECT_EQ(hl::os::setEnv(name, "", true), 0);
    EXPECT_EQ(std::getenv(name), nullptr);
    EXPECT_FALSE(hl::os::env().contains(String("KORVEL_OS_TEST_VAR="), false));

    EXPECT_EQ(hl::os::setEnv("", "x", true), -1);
    // PATH may be unset, and a std::string can't be built from null, so that case is compared as
    // empty.
    const char* path = std::getenv("PATH");
    EXPECT_EQ(str(hl::os::getPath()), std::string(path ? path : ""));
}

// Unlike a normal read, an empty name captures nothing, so the earlier code 3 and its message
// survive.
TEST(OsEnv, EmptyNameReadsNothingAndKeepsTheCurrentError) {
    hl::os::setCurrentError(3, "earlier", "kept");
    EXPECT_TRUE(hl::os::getEnv("").isEmpty());
    EXPECT_EQ(hl::os::currentErrorCode(), 3);
    EXPECT_EQ(str(hl::os::currentErrorMessage()), "kept");
}

// The text is split at the first equals sign: "KORVEL_OS_PUT=a=b" stores "a=b". Nothing after the
// sign removes the variable and still returns 0.
TEST(OsEnv, PutEnvForms) {
    LogCapture log;
    EXPECT_EQ(hl::os::putEnv("KORVEL_OS_PUT=a=b"), 0);
    EXPECT_EQ(str(hl::os::getEnv("KORVEL_OS_PUT")), "a=b");
    EXPECT_EQ(hl::os::putEnv("KORVEL_OS_PUT="), 0);
    EXPECT_EQ(std::getenv("KORVEL_OS_PUT"), nullptr);
    EXPECT_TRUE(log.lines.empty());

    for (const char* bad : {"no equals sign", "=value", ""}) {
        SCOPED_TRACE(bad);
        // Cleared in each round so that the count of one belongs to this input alone.
        log.lines.clear();
        hl::logNewLine();
        EXPECT_EQ(hl::os::putEnv(bad), -1);
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(log.lines[0],
                  std::string("Expected 'name=value' input for putEnv, got '") + bad + "'.");
    }
}

}  // namespace
