#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "hl/platform/cpu.h"

namespace hl::korvel {
namespace {

TEST(ThreadControl, LongNamesAreShortenedKeepingTheirNumber) {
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
    EXPECT_EQ(niceAfter, process + 2 > 19 ? 19 : process + 2);
    // The process itself keeps its priority.
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(getpid())), process);
    std::thread ended;
    EXPECT_NE(hl::platform::setThreadName(ended, "x"), 0);
}

}  // namespace
}  // namespace hl::korvel
