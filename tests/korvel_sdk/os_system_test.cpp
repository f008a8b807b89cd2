/*
 * Checks processor counts and thread pinning against the affinity mask read straight from the
 * system, then the localized text lookup, the priority switch, the machine name and the locale.
 * Expected processor values are computed at run time, so the tests also hold in a container or
 * under a restricted mask.
 */
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "hl/os.h"
#include "os_test_support.h"

namespace {

using hl::String;

std::string str(const String& s) { return std::string(s.buf(), s.len()); }

// Lists the permitted processor numbers in ascending order, which may have gaps, such as 2 and 5.
// The result is empty if the mask can't be read.
std::vector<int> allowedCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> out;
    if (sched_getaffinity(0, sizeof(set), &set) != 0) return out;
    for (int i = 0; i < CPU_SETSIZE; ++i) {
        if (CPU_ISSET(i, &set)) out.push_back(i);
    }
    return out;
}

// There is a single group, so -1 and 0 both give the full count and a higher group number gives 0.
TEST(OsProcessors, CountsComeFromTheAffinityMask) {
    const int n = static_cast<int>(allowedCpus().size());
    ASSERT_GT(n, 0);
    EXPECT_EQ(hl::os::numLogicalProcessors(-1), n);
    EXPECT_EQ(hl::os::numLogicalProcessors(0), n);
    EXPECT_EQ(hl::os::numProcessorGroups(), 1);
    EXPECT_EQ(hl::os::numLogicalProcessors(1), 0);
    EXPECT_EQ(hl::os::numLogicalProcessors(7), 0);
}

// Runs a thread, pins it with the index and reports the processor it then runs on.
int cpuAfterPinning(uint32_t index) {
    // Holds the worker back until the affinity is set, because a reading taken earlier could come
    // from any processor.
    std::atomic<bool> pinned{false};
    std::atomic<int> cpu{-1};
    std::thread worker([&] {
        while (!pinned.load()) std::this_thread::yield();
        std::this_thread::yield();  // let the scheduler move us
        cpu = sched_getcpu();
    });
    hl::os::setThreadAffinity(worker, index);
    pinned = true;
    worker.join();
    return cpu.load();
}

// The index is a position in the allowed list, not a processor number. With processors 2 and 5
// allowed, index 1 means 5, and index 2 is past the end and falls back to 2.
TEST(OsProcessors, PinningMovesTheThread) {
    const std::vector<int> cpus = allowedCpus();
    const uint32_t n = static_cast<uint32_t>(cpus.size());
    EXPECT_EQ(cpuAfterPinning(n - 1), cpus[n - 1]);
    EXPECT_EQ(cpuAfterPinning(0), cpus[0]);
    // Beyond the last processor: the first one.
    EXPECT_EQ(cpuAfterPinning(n), cpus[0]);

    // A thread object without a thread is left alone.
    std::thread none;
    hl::os::setThreadAffinity(none, 0);
}

TEST(OsProcessors, NoPinningMessagesWithoutTheDeveloperSwitch) {
    hl::os::unsetEnv("KORVEL_LOG_DEV");
    LogCapture log;
    std::thread worker([] {});
    hl::os::setThreadAffinity(worker, 0);
    worker.join();
    EXPECT_FALSE(log.contains("set number"));
}

// When the standard library already counts at least as many processors as the mask, the answer is
// no for any number of threads. Otherwise the test has nothing to assert and is skipped.
TEST(OsProcessors, ShouldPinOnlyWhenTheLibraryUndercounts) {
    if (std::thread::hardware_concurrency() <
        static_cast<unsigned>(hl::os::numLogicalProcessors(-1))) {
        GTEST_SKIP() << "the standard library counts fewer processors than the mask";
    }
    for (uint32_t threads : {1u, 16u, 100000u}) {
        EXPECT_FALSE(hl::os::shouldSetThreadAffinity(threads)) << threads;
    }
}

// The requested language is tried first, then "en"; with neither present the result is empty.
TEST(OsSystem, LocalizedItemFallsBackToEnglish) {
    hl::ds::HashMap<String, String> items{{"de", "Hallo"}, {"en", "Hello"}};
    EXPECT_EQ(str(hl::os::localizedItem(items, "de")), "Hallo");
    EXPECT_EQ(str(hl::os::localizedItem(items, "fr")), "Hello");
    hl::ds::HashMap<String, String> none{{"de", "Hallo"}};
    EXPECT_TRUE(hl::os::localizedItem(none, "fr").isEmpty());
}

// The switch keeps its state between calls, so the test expects it off at the start and leaves it
// off.
TEST(OsSystem, PrioritySwitch) {
    EXPECT_FALSE(hl::os::useHighPriority());
    hl::os::enableHighPriority();
    EXPECT_TRUE(hl::os::useHighPriority());
    hl::os::disableHighPriority();
    EXPECT_FALSE(hl::os::useHighPriority());
}

TEST(OsSystem, MachineAndLocale) {
    char host[HOST_NAME_MAX + 1] = {};
    // One byte is held back from the call, so the zeroed array stays terminated even if the name
    // fills the rest.
    ASSERT_EQ(gethostname(host, sizeof(host) - 1), 0);
    EXPECT_EQ(str(hl::os::machineName()), host);
    EXPECT_EQ(str(hl::os::currentLocale()), "en");
    // Equal pointers from two calls show that both strings share one stored buffer.
    EXPECT_EQ(hl::os::currentLocale().buf(), hl::os::currentLocale().buf());  // cached
    EXPECT_FALSE(hl::os::runningOnRosetta());
}

}  // namespace
