/*
 * Checks the process-wide record of failed assertions. countAssertion adds a text and raises the
 * count, reportAssertions turns true from the third one on and logs a single error line for the
 * round, and resetAssertions opens a new round. That state outlives a test, so each test resets it
 * before counting, while a LogCapture collects what is logged.
 */
#include "korvel/core/runtime/assertions.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "log_capture.h"

namespace hl::korvel {
namespace {

using korvel_test::LogCapture;

TEST(Assertions, ThirdAssertionLogsOnceUntilReset) {
    resetAssertions();
    LogCapture log;
    countAssertion("a");
    countAssertion("b");
    EXPECT_FALSE(reportAssertions());
    EXPECT_TRUE(log.messages().empty());

    countAssertion("c");
    EXPECT_TRUE(reportAssertions());
    EXPECT_TRUE(reportAssertions());
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_EQ(log.messages()[0].type, LogType::Error);
    EXPECT_EQ(log.messages()[0].text, "Assertions: 3, 0: a, 1: b, 2: c, L: ");

    resetAssertions();
    EXPECT_FALSE(reportAssertions());
    for (int i = 0; i < 3; ++i) countAssertion("d");
    EXPECT_TRUE(reportAssertions());
    EXPECT_EQ(log.messages().size(), 2u);
}

TEST(Assertions, LatestTextTakesTheLastSlot) {
    resetAssertions();
    LogCapture log;
    // Three texts fill slots 0 to 2 for good. Of the later ones L shows just the newest, so t4 is
    // missing from the line although the count of 5 includes it.
    for (const char* t : {"t1", "t2", "t3", "t4", "t5"}) countAssertion(t);
    EXPECT_TRUE(reportAssertions());
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_EQ(log.messages()[0].text, "Assertions: 5, 0: t1, 1: t2, 2: t3, L: t5");
    resetAssertions();
}

TEST(Assertions, ConcurrentReportsLogOnce) {
    resetAssertions();
    LogCapture log;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < 1000; ++i) {
                countAssertion("x");
                reportAssertions();
            }
        });
    }
    for (std::thread& t : threads) t.join();
    // Resetting after the joins matters, as a thread still counting would spill into the new
    // round.
    resetAssertions();
    for (int i = 0; i < 3; ++i) countAssertion("y");
    EXPECT_TRUE(reportAssertions());
    ASSERT_EQ(log.messages().size(), 2u);  // once per reset
    EXPECT_EQ(log.messages()[1].text, "Assertions: 3, 0: y, 1: y, 2: y, L: ");
    resetAssertions();
}

}  // namespace
}  // namespace hl::korvel
