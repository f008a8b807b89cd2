/*
 * Drives the log through its public calls and compares the three places a message can end up: the
 * console bytes, a list of deliveries to subscribers, and a log file. The fixture swaps the
 * console for a memory stream and empties the shared delivery list before a test starts, so
 * expectations can compare whole outputs. Until flushStartupMessages runs, messages are printed
 * and kept; after it they go to subscribers, and are printed again once nobody is subscribed.
 * Tests about live delivery therefore flush first or subscribe and then flush. The last tests use
 * their own callbacks to check unsubscribing during a delivery or a replay.
 */
#include "hl/log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using hl::LogType;

// The text is copied into a std::string, so a test can read it after the callback has returned
// without relying on how long the log keeps its pointer valid.
struct Delivery {
    void* key;
    LogType type;
    std::string text;
};

// Has no lock: the tests that subscribe record or echo do all their logging from the test's own
// thread. A test that delivers from a second thread needs its own callback with atomic state, as
// Blocking has.
std::vector<Delivery> g_delivered;

// The key comes back exactly as given to subscribeLog, which is how tests tell two subscribers
// with the same callback apart.
void record(void* key, LogType type, const char* text) { g_delivered.push_back({key, type, text}); }

// Captures the console bytes of the log; every test starts in a fresh start-up phase.
class Log : public ::testing::Test {
protected:
    void SetUp() override {
        // The stream has to exist before it is handed to logSetConsole below.
        m_stream = open_memstream(&m_buf, &m_size);
        hl::impl::logReset();
        hl::impl::logSetConsole(m_stream, 0);
        g_delivered.clear();
    }
    void TearDown() override {
        // The log must let go of the stream before fclose, or a later message would write to a
        // closed FILE. The free comes last because open_memstream leaves its buffer to the caller,
        // and fclose still updates it.
        hl::impl::logSetConsole(nullptr, -1);
        hl::impl::logReset();
        fclose(m_stream);
        free(m_buf);
    }
    std::string console() {
        // open_memstream brings m_buf and m_size up to date on a flush or close, so reading
        // without this could return old content. Nothing is cleared here: later expectations in a
        // test repeat the earlier lines.
        fflush(m_stream);
        return std::string(m_buf, m_size);
    }
    void color(bool on) { hl::impl::logSetConsole(m_stream, on ? 1 : 0); }

    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const Delivery& d : g_delivered) out.push_back(d.text);
        return out;
    }

private:
    FILE* m_stream = nullptr;
    char* m_buf = nullptr;
    size_t m_size = 0;
};

TEST_F(Log, TagsPlain) {
    hl::logInfo("count %d", 3);
    hl::logWarning("careful");
    hl::logError("broke %s", "it");
    hl::logCustom("as is");
    // Progress messages have no console form, so the expected text goes straight from "as is" to
    // the next warning.
    hl::logMessage(LogType::Progress, "0|hidden");
    hl::logMessage(LogType::Warning, "via %s", "type");
    EXPECT_EQ(console(),
              "[INFO] count 3\n[WARN] careful\n[ERROR] broke it\nas is\n[WARN] via type\n");
}

TEST_F(Log, TagsColoured) {
    color(true);
    hl::logInfo("i");
    hl::logWarning("w");
    hl::logError("e");
    hl::logCustom("c");
    EXPECT_EQ(console(),
              "\x1b[96m[INFO]\x1b[0m i\n"
              "\x1b[93m[WARN]\x1b[0m w\n"
              "\x1b[91m[ERROR]\x1b[0m e\n"
              "c\n");
}

// A known tag at the very start of a custom text is treated as a real tag and gets a space after
// it, even if one is there already: "[WARN] two" comes out with two spaces, and a bare "[INFO]"
// with a trailing one. A tag further in, or an unknown one such as [NOTE], is left as text.
TEST_F(Log, CustomTextsWithTags) {
    hl::logCustom("[ERROR]word");
    hl::logCustom("[WARN] two");
    hl::logCustom("x [INFO] y");
    hl::logCustom("no bracket");
    hl::logCustom("[NOTE] other");
    hl::logCustom("[INFO]");
    EXPECT_EQ(console(),
              "[ERROR] word\n[WARN]  two\nx [INFO] y\nno bracket\n[NOTE] other\n[INFO] \n");
    color(true);
    hl::logCustom("[WARN]w");
    // Searches instead of comparing because the capture still holds the uncoloured lines from
    // above.
    EXPECT_NE(console().find("\x1b[93m[WARN]\x1b[0m w\n"), std::string::npos);
}

TEST_F(Log, RepeatsAndEmptyMessagesAreDropped) {
    hl::logInfo("same");
    // Dropped although the type differs: a repeat is judged by the text, not by the tag.
    hl::logWarning("same");
    hl::logInfo("a");
    // Prints nothing here, but it ends the run of repeats, so the next "a" is printed again.
    hl::logNewLine();
    hl::logInfo("a");
    hl::logInfo("%s", "");
    hl::logInfo("a");  // the empty message replaced the last one
    EXPECT_EQ(console(), "[INFO] same\n[INFO] a\n[INFO] a\n[INFO] a\n");
}

// A program that never flushes keeps only the first start-up messages, however long it runs;
// every message is still printed.
// Held errors: only the holding thread's Error messages, repeats kept, nested holds each their
// own, and the log as before once the hold ends.
TEST_F(Log, HeldErrorsAreTheHoldingThreadsOwn) {
    hl::logError("before");
    std::vector<std::string> outer, inner;
    {
        hl::HeldErrors held;
        hl::logError("before");  // a repeat of the log's last line is still held
        hl::logWarning("warned");
        // Joined at once, so this line falls between "warned" and "released" and the console order
        // is fixed.
        std::thread([] { hl::logError("other thread"); }).join();
        {
            hl::HeldErrors nested;
            hl::logError("nested");
            // Releasing ends the inner hold early, while the object is still in scope. That is why
            // "after nested" below lands in the outer hold and "nested" does not.
            for (const hl::String& line : nested.release()) inner.push_back(line.buf());
            hl::logError("after nested");
        }
        hl::logMessage(LogType::Error, hl::String());  // nothing to hold
        // Copied out before the hold goes out of scope, as the comparison happens after it.
        for (const hl::String& line : held.lines()) outer.push_back(line.buf());
    }
    hl::logError("released");
    EXPECT_EQ(outer, (std::vector<std::string>{"before", "after nested"}));
    EXPECT_EQ(inner, std::vector<std::string>{"nested"});
    EXPECT_EQ(console(), "[ERROR] before\n[WARN] warned\n[ERROR] other thread\n[ERROR] released\n");
}

TEST_F(Log, StartupListIsBounded) {
    int a = 0;
    hl::subscribeLog(&a, record);
    // The texts differ from one another, so the repeat rule drops none of them. Messages "0" to
    // "4095" fill the list of 4096; the later ones and "late" are not kept for delivery.
    for (int k = 0; k < 10000; ++k) hl::logMessage(LogType::Progress, std::to_string(k).c_str());
    hl::logInfo("late");
    hl::flushStartupMessages();
    ASSERT_EQ(g_delivered.size(), 4096u);
    EXPECT_EQ(g_delivered.front().text, "0");
    EXPECT_EQ(g_delivered.back().text, "4095");
    EXPECT_EQ(console(), "[INFO] late\n");
}

TEST_F(Log, StartupListFlushedOnceToSubscribers) {
    int a = 0, b = 0;
    hl::subscribeLog(&a, record);
    hl::logInfo("first");
    hl::logMessage(LogType::Progress, "0|p");
    hl::subscribeLog(&b, record);
    hl::logWarning("second");
    // Start-up messages are printed and kept, not delivered.
    EXPECT_TRUE(g_delivered.empty());
    EXPECT_EQ(console(), "[INFO] first\n[WARN] second\n");

    hl::flushStartupMessages();
    // Three kept messages times two subscribers. Subscriber b also receives "first", which was
    // logged before it subscribed, and the replay goes message by message, not subscriber by
    // subscriber.
    ASSERT_EQ(g_delivered.size(), 6u);
    EXPECT_EQ(texts(),
              (std::vector<std::string>{"first", "first", "0|p", "0|p", "second", "second"}));
    EXPECT_EQ(g_delivered[2].type, LogType::Progress);
    EXPECT_NE(g_delivered[0].key, g_delivered[1].key);

    // The first flush emptied the list, so a second one delivers nothing.
    hl::flushStartupMessages();
    EXPECT_EQ(g_delivered.size(), 6u);

    // Afterwards: subscribers only, nothing printed.
    hl::logError("later");
    EXPECT_EQ(g_delivered.size(), 8u);
    EXPECT_EQ(g_delivered.back().type, LogType::Error);
    EXPECT_EQ(console(), "[INFO] first\n[WARN] second\n");

    hl::unsubscribeLog(&a);
    // Removing a key that is already gone has no effect on the other subscriber.
    hl::unsubscribeLog(&a);
    hl::logInfo("one left");
    EXPECT_EQ(g_delivered.size(), 9u);
    EXPECT_EQ(g_delivered.back().key, &b);
    hl::unsubscribeLog(&b);
    // With the last subscriber gone, messages go to the console again, and the delivery count
    // stays at 9.
    hl::logInfo("nobody");
    EXPECT_EQ(g_delivered.size(), 9u);
    EXPECT_EQ(console(), "[INFO] first\n[WARN] second\n[INFO] nobody\n");
}

TEST_F(Log, FlushWithoutSubscribersDiscards) {
    hl::logInfo("early");
    // Ends the start-up phase even though nobody listens. "early" is dropped from the list, so the
    // subscriber added below never sees it, and "late" is delivered directly.
    hl::flushStartupMessages();
    int key = 0;
    hl::subscribeLog(&key, record);
    hl::flushStartupMessages();
    EXPECT_TRUE(g_delivered.empty());
    hl::logInfo("late");
    EXPECT_EQ(texts(), (std::vector<std::string>{"late"}));
    EXPECT_EQ(console(), "[INFO] early\n");
}

TEST_F(Log, ResubscribingReplacesCallback) {
    int key = 0;
    // Static because a lambda that converts to a plain function pointer cannot capture. It is set
    // to zero again below, since a static keeps its value if the test is repeated in one process.
    static int calls = 0;
    calls = 0;
    hl::subscribeLog(&key, [](void*, LogType, const char*) { ++calls; });
    hl::subscribeLog(&key, record);
    hl::flushStartupMessages();
    hl::logInfo("x");
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(texts(), (std::vector<std::string>{"x"}));
}

// A subscriber that logs while the start-up list is replayed must neither corrupt the replay nor
// lose its own message.
void echo(void* key, LogType type, const char* text) {
    record(key, type, text);
    // The prefix check ends the recursion: "m0" logs "echo:m0", whose own delivery stops here.
    // Without it, each echo would log another.
    if (std::string(text).rfind("echo:", 0) != 0) hl::logInfo("echo:%s", text);
}

TEST_F(Log, SubscriberLoggingDuringFlush) {
    int key = 0;
    hl::subscribeLog(&key, echo);
    for (int i = 0; i < 20; ++i) hl::logInfo("m%d", i);
    hl::flushStartupMessages();
    std::vector<std::string> got = texts();
    ASSERT_EQ(got.size(), 40u);
    for (int i = 0; i < 20; ++i) {
        // An echo is delivered at once, inside the replay, rather than after it: "m3" sits at
        // index 6 and "echo:m3" at 7, before "m4".
        EXPECT_EQ(got[2 * i], "m" + std::to_string(i));
        EXPECT_EQ(got[2 * i + 1], "echo:m" + std::to_string(i));
    }
}

TEST_F(Log, BannersAndSeparator) {
    // A banner is centred in 80 columns with one space on either side, rounding down: 10
    // characters leave (80 - 12) / 2 = 34 signs a side, and 3 leave 37, for a line of 79. At 76
    // one sign is left; at 77 none would fit, so a fixed four are used and the line grows to 87.
    hl::logBanner("%s", "0123456789");
    hl::logBanner("%s", "odd");
    hl::logBanner("%s", std::string(76, 'x').c_str());
    hl::logBanner("%s", std::string(77, 'y').c_str());
    hl::logSeparator();
    std::istringstream lines(console());
    std::string l;
    std::getline(lines, l);
    EXPECT_EQ(l, std::string(34, '=') + " 0123456789 " + std::string(34, '='));
    EXPECT_EQ(l.size(), 80u);
    std::getline(lines, l);
    EXPECT_EQ(l, std::string(37, '=') + " odd " + std::string(37, '='));
    EXPECT_EQ(l.size(), 79u);
    std::getline(lines, l);
    EXPECT_EQ(l, "= " + std::string(76, 'x') + " =");
    std::getline(lines, l);
    EXPECT_EQ(l, "==== " + std::string(77, 'y') + " ====");
    std::getline(lines, l);
    EXPECT_EQ(l, std::string(80, '='));
}

TEST_F(Log, TimeStampedForms) {
    hl::logInfoTs("at %d", 5);
    hl::logCustomTs("c");
    const std::regex expected(
        "\\[INFO\\] \\[\\d\\d-\\d\\d-\\d{4} \\d\\d:\\d\\d:\\d\\d\\] at 5\n"
        "\\[\\d\\d-\\d\\d-\\d{4} \\d\\d:\\d\\d:\\d\\d\\] c\n");
    // regex_match has to cover the whole capture, so extra output fails too. The clock is checked
    // for its shape alone, as its value changes from run to run.
    EXPECT_TRUE(std::regex_match(console(), expected)) << console();
}

TEST_F(Log, ProgressSequence) {
    hl::flushStartupMessages();
    int key = 0;
    hl::subscribeLog(&key, record);
    {
        hl::LogProgress progress("Merge nodes", 1000, 0, true);
        EXPECT_EQ(progress.stepSize(), 100u);
        // An argument of -1 advances the progress by one from its own position. A thousand steps
        // give nine reports, 0.1 to 0.9; the final 1 comes from end.
        for (int i = 0; i < 1000; ++i) progress.step(-1);
        progress.end();
        hl::LogProgress copy = progress;  // the last handle going must not end it again
        // Breaks the run of repeats: if the last handle sent a second "1|", it would no longer be
        // dropped as a repeat and would show up after this line.
        hl::logInfo("between");
    }
    std::vector<std::string> expected{"0|Merge nodes"};
    for (int k = 1; k <= 9; ++k) expected.push_back("0." + std::to_string(k) + "|Merge nodes");
    expected.push_back("1|");
    expected.push_back("between");
    EXPECT_EQ(texts(), expected);
    // Stops one short because the last delivery is the Info message.
    for (size_t i = 0; i + 1 < g_delivered.size(); ++i)
        EXPECT_EQ(g_delivered[i].type, LogType::Progress);
    EXPECT_EQ(console(), "");
}

TEST_F(Log, ProgressEdges) {
    hl::flushStartupMessages();
    int key = 0;
    hl::subscribeLog(&key, record);
    const std::pair<uint64_t, uint64_t> sizes[] = {
        {1000, 100}, {12345, 12}, {101, 10}, {100, 100}, {0, 0}};
    for (auto [total, size] : sizes)
        EXPECT_EQ(hl::LogProgress("s", total, 0, false).stepSize(), size) << total;
    // Clears whatever the temporaries above delivered, so the emptiness check below concerns the
    // two empty ranges alone.
    g_delivered.clear();

    {
        // Where start and total are equal there is nothing to report: no begin, no step and no
        // end, even with the immediate start requested.
        hl::LogProgress none("none", 0, 0, true);
        none.step(-1);
    }
    {
        hl::LogProgress below("below", 5, 5, true);
        below.step(-1);
    }
    EXPECT_TRUE(g_delivered.empty());

    {
        hl::LogProgress p("jump", 1000, 0, false);
        p.start();
        p.start();
        p.step(700);  // reports 0.7 and moves on to 701
        p.step(500);  // backwards: nothing
        p.step(-1);   // 701: between reports
        p.step(800);
    }  // ended by the last handle
    EXPECT_EQ(texts(), (std::vector<std::string>{"0|jump", "0.7|jump", "0.8|jump", "1|"}));

    // Two progresses ending back to back: the second end is a repeat.
    g_delivered.clear();
    { hl::LogProgress a("a", 2, 0, true); }
    {
        hl::LogProgress b("b", 2, 0, false);
        // Sends "1|", the same text with which a has just ended, so the repeat rule drops it. b
        // was never started, so its name does not appear either.
        b.end();
    }
    EXPECT_EQ(texts(), (std::vector<std::string>{"0|a", "1|"}));
}

TEST_F(Log, ProgressReaders) {
    // The value is what stands before the first bar, and -1 means there is no bar or no number.
    // The text is everything after the first bar, so later bars belong to it.
    EXPECT_DOUBLE_EQ(hl::logProgressValue("0.25|word"), 0.25);
    EXPECT_DOUBLE_EQ(hl::logProgressValue("word"), -1.0);
    EXPECT_DOUBLE_EQ(hl::logProgressValue("x|word"), -1.0);
    EXPECT_EQ(hl::logProgressText("a|b|c"), "b|c");
    EXPECT_TRUE(hl::logProgressText("abc").isEmpty());
    EXPECT_TRUE(hl::logIsProgressBegin("0|name"));
    EXPECT_FALSE(hl::logIsProgressBegin("0.5|name"));
    EXPECT_TRUE(hl::logIsProgressEnd("1|"));
    EXPECT_FALSE(hl::logIsProgressEnd("1"));
}

TEST_F(Log, ConsoleColourCalls) {
    // With colour off these calls write no bytes at all. With colour on they write the bare escape
    // codes, and a second colour follows the first without a reset.
    hl::setConsoleColor(hl::ConsoleColor::Red);
    hl::resetConsoleColor();
    EXPECT_EQ(console(), "");
    color(true);
    hl::setConsoleColor(hl::ConsoleColor::Red);
    hl::setConsoleColor(hl::ConsoleColor::Cyan);
    hl::resetConsoleColor();
    EXPECT_EQ(console(), "\x1b[91m\x1b[96m\x1b[0m");
}

TEST_F(Log, LogFile) {
    char path[] = "/tmp/korvel_log_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // mkstemp is used for its unique name; the log opens the path itself.
    close(fd);
    hl::openLogFile(path);
    hl::logWarning("to file");
    hl::logMessage(LogType::Progress, "0|skip");
    hl::logCustom("[ERROR]x");
    hl::closeLogFile();
    hl::logInfo("not in file");
    std::ifstream in(path);
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_EQ(content.str(), "[WARN] to file\n[ERROR] x\n");
    std::remove(path);

    // A file that cannot be opened is reported as an ordinary error message, which reaches the
    // console here because no one is subscribed.
    hl::openLogFile("/nonexistent-folder/korvel.log");
    EXPECT_NE(console().find("[ERROR] Cannot open the log file '/nonexistent-folder/korvel.log'"),
              std::string::npos);
}

}  // namespace

// A subscriber that another thread is still calling must not be freed under it: the
// unsubscribe returns only once that delivery has left the callback.
struct Blocking {
    // Atomic because the sending thread sets entered and left while the test's threads read them,
    // and release goes the other way.
    std::atomic<bool> entered{false}, release{false}, left{false};
    static void receive(void* key, LogType, const char*) {
        auto* self = static_cast<Blocking*>(key);
        self->entered = true;
        while (!self->release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        self->left = true;
    }
};

TEST_F(Log, UnsubscribeWaitsForTheDeliveriesInFlight) {
    Blocking sub;
    hl::flushStartupMessages();
    hl::subscribeLog(&sub, Blocking::receive);
    std::thread sender([] { hl::logInfo("slow"); });
    while (!sub.entered) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    std::atomic<bool> returned{false}, leftFirst{false};
    std::thread leaving([&] {
        hl::unsubscribeLog(&sub);
        // Read right after the unsubscribe returns: had it come back early, left would still be
        // false.
        leftFirst = sub.left.load();
        returned = true;
    });
    // Gives an unsubscribe that does not wait time to return. One that does wait cannot fail this
    // check, however slowly the threads run.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned) << "the delivery is still inside the callback";
    // Must come before the joins; the callback loops until it is set.
    sub.release = true;
    sender.join();
    leaving.join();
    EXPECT_TRUE(leftFirst);

    // Later messages reach nobody, and a callback may take itself off without waiting for itself.
    hl::logInfo("after");
    EXPECT_EQ(console(), "[INFO] after\n");
    static int calls = 0;
    calls = 0;
    int key = 0;
    hl::subscribeLog(&key, [](void* k, LogType, const char*) {
        ++calls;
        // Runs inside the very delivery an unsubscribe normally waits for, so waiting here would
        // never end. "twice" then finds no subscriber, which keeps calls at 1.
        hl::unsubscribeLog(k);
    });
    hl::logInfo("once");
    hl::logInfo("twice");
    EXPECT_EQ(calls, 1);
}

TEST_F(Log, ASubscriberMayLeaveWhileTheStartupListIsReplayed) {
    static int calls = 0;
    calls = 0;
    int key = 0;
    hl::subscribeLog(&key, [](void* k, LogType, const char*) {
        ++calls;
        // The first replayed message already removes the key, yet "second" still arrives, so this
        // runs twice and the second removal finds nothing.
        hl::unsubscribeLog(k);
    });
    hl::logInfo("first");
    hl::logInfo("second");
    hl::flushStartupMessages();
    // The replay calls the copy it took; nothing waits and the next message goes nowhere.
    EXPECT_EQ(calls, 2);
    hl::logInfo("third");
    EXPECT_EQ(calls, 2);
}
