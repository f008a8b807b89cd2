/*
 * Checks the names, priorities and sleep setting of threads against what Linux itself reports for
 * them. Names go through hl::platform first and then through the render core's setThreadName,
 * which applies them only in developer mode. Switches that are read once per process are tested in
 * child processes, so that one test's setting does not reach another.
 */
#include "korvel/core/runtime/thread_control.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "hl/os.h"
#include "hl/platform/cpu.h"
#include "log_capture.h"

namespace hl::korvel {
namespace {

TEST(ThreadControl, LongNamesAreShortenedKeepingTheirNumber) {
    // Linux takes at most 15 bytes and a terminating zero. "Region Pool Worker 7" has 17
    // characters without its spaces; the 7 takes one place, which leaves 14 for "RegionPoolWork".
    const std::pair<std::string, std::string> cases[] = {
        {"Vantor Thread 12", "VantorThread12"},
        {"Region 3", "Region 3"},                        // fits: unchanged
        {"Region Pool Worker 7", "RegionPoolWork7"},     // text cut before the number
        {"A very long thread name", "Averylongthread"},  // no number
        {"T 1234567890123456", "234567890123456"},       // only the number's end fits
        {"exactly15bytes!", "exactly15bytes!"},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(hl::platform::shortThreadName(name), expected) << name;
        EXPECT_LE(hl::platform::shortThreadName(name).size(), 15u);
    }
}

TEST(ThreadControl, NameAndPriorityReachTheThread) {
    std::atomic<bool> go{false};
    int niceBefore = 0, niceAfter = 0;
    // The thread spins until its name has been set and read back, as a thread that has ended has
    // no name to read. The two priorities are plain ints, which is enough because they are read
    // only after join.
    std::thread worker([&] {
        while (!go.load()) std::this_thread::yield();
        niceBefore = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
        hl::platform::lowerThreadPriority(2);
        niceAfter = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    });
    ASSERT_EQ(hl::platform::setThreadName(worker, "Vantor Thread 12"), 0);
    char name[16] = {};
    ASSERT_EQ(pthread_getname_np(worker.native_handle(), name, sizeof(name)), 0);
    EXPECT_STREQ(name, "VantorThread12");
    go.store(true);
    worker.join();
    const int process = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    EXPECT_EQ(niceBefore, process);
    // 19 is the weakest nice value on Linux: from 0 the thread goes to 2, from 18 only to 19.
    EXPECT_EQ(niceAfter, process + 2 > 19 ? 19 : process + 2);
    // The process itself keeps its priority.
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(getpid())), process);
    std::thread ended;
    EXPECT_NE(hl::platform::setThreadName(ended, "x"), 0);
}

class ThreadControlChild : public testing::Test {
protected:
    // In this style the child starts the test program anew instead of continuing a copy of the
    // parent, so values the parent has already read and kept are not carried over.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Runs `body` in a child process (the switches are read once per process); the child passes
// when body returns true.
#define EXPECT_IN_CHILD(body) \
    EXPECT_EXIT(std::_Exit((body) ? 0 : 1), testing::ExitedWithCode(0), "")

// Names a waiting thread through the render core's call and reads the name back.
bool namedAs(const char* name, const char* expected) {
    std::atomic<bool> go{false};
    std::thread t([&] {
        while (!go.load()) std::this_thread::yield();
    });
    bool ok = setThreadName(t, hl::String(name));
    char got[16] = {};
    pthread_getname_np(t.native_handle(), got, sizeof(got));
    go.store(true);
    t.join();
    return ok && std::string(got) == expected;
}

TEST_F(ThreadControlChild, NamesOnlyInDeveloperMode) {
    // The comma sets the variable inside the child only; the parent's environment stays without it
    // for the second half of the test.
    EXPECT_IN_CHILD((setenv("KORVEL_DEV", "1", 1), namedAs("Vantor Thread 12", "VantorThread12")));
    // Outside developer mode the thread keeps the program's name.
    char program[16] = {};
    // A new thread inherits the name of the thread that creates it, so the caller's own name is
    // what must be read back. namedAs also needs setThreadName to return true when it leaves the
    // name alone.
    pthread_getname_np(pthread_self(), program, sizeof(program));
    EXPECT_TRUE(namedAs("Vantor Thread 12", program));
}

bool disallowSleepLogs(bool highPriority) {
    setenv("KORVEL_LOG_DEV", "1", 1);
    if (highPriority) hl::os::enableHighPriority();
    korvel_test::LogCapture log;
    disallowSleep();
    size_t lines = 0;
    for (const auto& m : log.messages())
        lines += m.text.find("Setting thread to disallow sleep.") != std::string::npos;
    // Exactly one line is wanted with high priority and none without, so a repeated line fails
    // too.
    return lines == (highPriority ? 1u : 0u);
}

TEST_F(ThreadControlChild, DisallowSleepWritesItsDeveloperLineWithHighPriority) {
    EXPECT_IN_CHILD(disallowSleepLogs(true));
    EXPECT_IN_CHILD(disallowSleepLogs(false));
}

TEST(ThreadControl, PriorityStepsBelowTheProcess) {
    const int process = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    int below = 0, lowest = 0;
    std::thread t([&] {
        // Both steps count from the process, not from each other: at nice 0 the thread reads 1 and
        // then 2, not 3.
        setThreadPriorityBelowNormal();
        below = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
        setThreadPriorityLowest();
        lowest = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    });
    t.join();
    EXPECT_EQ(below, std::min(process + 1, 19));
    EXPECT_EQ(lowest, std::min(process + 2, 19));
}

}  // namespace
}  // namespace hl::korvel
