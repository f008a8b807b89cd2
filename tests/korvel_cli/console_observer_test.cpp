/*
 * Checks how the console observer queues and prints its lines: callbacks and direct pushes add
 * entries, and a flush writes them to standard output, which gtest captures for comparison. A
 * capture has to start before anything can flush, and reading it ends it, so each start is paired
 * with one read. The last test leaves printing aside and follows the count of started and stopped
 * passes that a waiting thread depends on.
 */
#include "korvel_cli/console_observer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "korvel_sdk/scene.h"
#include "tests/korvel_cli/cli_process.h"

namespace {

using hl::korvel_cli::Observer;

// Splits at line ends and drops whatever follows the last one: "a\nb" gives only "a", and an empty
// text gives no lines. A line printed without its end would therefore be missing from the count.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

TEST(CliObserver, QueuedLinesPrintInOrderOnFlush) {
    Observer observer;
    testing::internal::CaptureStdout();
    observer.flush();  // nothing queued: nothing printed, nothing allocated
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(observer.capacity(), 0u);

    observer.push("first line");
    // The first line brings room for two, the third doubles it to four, and the flush below gives
    // the storage back.
    EXPECT_EQ(observer.capacity(), 2u);
    observer.push("second line");
    observer.push("third line");
    EXPECT_EQ(observer.capacity(), 4u);
    EXPECT_EQ(observer.queued(), 3u);

    testing::internal::CaptureStdout();
    observer.flush();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "first line\nsecond line\nthird line\n");
    EXPECT_EQ(observer.queued(), 0u);
    EXPECT_EQ(observer.capacity(), 0u);
}

TEST(CliObserver, EachCallbackQueuesItsLine) {
    Observer observer;
    observer.onSceneLoaded(hl::korvel_sdk::Scene());  // not printed
    observer.onStarting();
    observer.onStarted("beauty");
    observer.onStatus("beauty", "Rendering level 3");
    observer.onError("beauty", "out of memory");
    observer.onProgress("beauty", hl::korvel_sdk::Progress("Building", 0.5));
    observer.onImage("beauty", hl::korvel_sdk::Image());  // not printed
    observer.onStopping("beauty");
    observer.onStopped("beauty");
    observer.onStopped("");
    // Ten calls make eight entries: the scene and the image queue nothing, and the start banner is
    // one entry although it prints several lines.
    EXPECT_EQ(observer.queued(), 8u);

    testing::internal::CaptureStdout();
    observer.doEvents();  // the engine's way of asking for a flush
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string t = "\\[\\d\\d:\\d\\d:\\d\\d\\]";
    const std::string rule(79, '=');
    // The whole output has to match, so an extra, missing or misplaced line fails. The dot matches
    // no line end, which keeps the progress pattern within one line.
    const std::regex expected(
        "\\[INFO\\] " + t + " Engine starting\\.\\.\\.\n" + "\n" + rule +
        "\n Start rendering 'beauty'\n" + rule + "\n\n" + "\\[INFO\\] " + t +
        "\\[beauty\\] Rendering level 3\n" + "\\[ERROR\\] " + t + "\\[beauty\\] out of memory\n" +
        "\\[INFO\\] " + t + " .*Building.*\n" + "\\[INFO\\] " + t + " beauty stopping\\.\\.\\.\n" +
        "\\[INFO\\] " + t + " beauty stopped\\.\n" + "\\[INFO\\] " + t + " Engine stopped\\.\n");
    EXPECT_TRUE(std::regex_match(out, expected)) << out;
}

TEST(CliObserver, LinesFromManyThreadsPrintExactlyOnce) {
    Observer observer;
    constexpr int kThreads = 4;
    constexpr int kLines = 500;
    testing::internal::CaptureStdout();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&observer, t] {
            for (int i = 0; i < kLines; ++i) {
                observer.push(hl::String::format("line %d %d", t, i));
            }
        });
    }
    for (int i = 0; i < 50; ++i) observer.flush();  // racing the callbacks
    for (std::thread& th : threads) th.join();
    // Nothing pushes after the joins, so this prints whatever the racing flushes left; without it,
    // late lines could be missing from the 2000.
    observer.flush();
    const std::vector<std::string> lines = linesOf(testing::internal::GetCapturedStdout());
    ASSERT_EQ(lines.size(), size_t(kThreads * kLines));
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()).size(), lines.size());
    // Each thread's lines keep their order.
    std::vector<int> next(kThreads, 0);
    for (const std::string& line : lines) {
        int t = 0;
        int i = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "line %d %d", &t, &i), 2);
        // next[t] is the index due from thread t, starting at 0, whatever lines of other threads
        // come between.
        EXPECT_EQ(i, next[t]++);
    }
}

}  // namespace

namespace {

TEST(CliObserver, WaitEndsWhenEveryStartedPassHasStopped) {
    using Clock = std::chrono::steady_clock;
    // A lambda, so that the 20 ms count from each wait and not from the start of the test.
    const auto soon = [] { return Clock::now() + std::chrono::milliseconds(20); };
    Observer observer;
    EXPECT_FALSE(observer.waitForPassesStopped(soon()));  // nothing started yet

    observer.onStarted("first");
    observer.onStarted("second");
    observer.onStopped("first");
    observer.onStopped("");  // the engine's own end is no pass's
    // Two passes have started and one has ended. If the empty name counted as an end, the numbers
    // would balance and this wait would return true.
    EXPECT_FALSE(observer.waitForPassesStopped(soon()));

    // The last end, posted from another thread, wakes the waiter long before its deadline, and
    // its line is queued by then.
    std::thread poster([&observer] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        observer.onStopped("second");
    });
    EXPECT_TRUE(observer.waitForPassesStopped(Clock::now() + std::chrono::seconds(60)));
    // Two starts and three ends, the engine's own included. Reading this before the join shows
    // that the last line was queued before the waiter woke.
    EXPECT_EQ(observer.queued(), 5u);
    poster.join();
    // Waiting does not use up the result: with no new start, a second wait succeeds too.
    EXPECT_TRUE(observer.waitForPassesStopped(soon()));
}

}  // namespace
