/*
 * Checks the Progress record: which constructor yields which type, how the progress number maps to
 * a state, and the exact status text built from both. The number is more than a fraction, since
 * values above 1 encode the phases after rendering. The text tests rely on that mapping, because
 * the state decides which parts of the line appear.
 */
#include "korvel_sdk/progress.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using hl::korvel_sdk::Progress;

// The std::string copy is made before the temporary returned by toString() is destroyed, so
// callers can keep the result.
std::string text(const Progress& p) { return p.toString().buf(); }

TEST(Progress, ConstructorsSetTypeAndDefaults) {
    const Progress none;
    EXPECT_EQ(none.type(), Progress::Basic);
    EXPECT_EQ(none.targetNoise(), -1);
    EXPECT_EQ(text(none), "");

    // Seven arguments select the level form: label, progress, level, elapsed, time to the next
    // level, time to the end, benchmark. The five used below select the continuous form: label,
    // progress, elapsed, benchmark, target noise.
    const Progress levels(hl::String("Corin"), 0.5, 7, 60, 10, 20, 300);
    EXPECT_EQ(levels.type(), Progress::Levels);
    EXPECT_EQ(levels.level(), 7u);
    EXPECT_EQ(levels.remainingEnd(), 20u);
    EXPECT_EQ(levels.targetNoise(), -1);

    const Progress cont(hl::String("Vantor"), 0.25, 12, 40, 5);
    EXPECT_EQ(cont.type(), Progress::Continuous);
    EXPECT_EQ(cont.elapsed(), 12u);
    EXPECT_EQ(cont.benchmark(), 40u);
    EXPECT_EQ(cont.targetNoise(), 5);
    EXPECT_EQ(cont.level(), 0u);

    // Copies share the record.
    const Progress copy = cont;
    EXPECT_TRUE(copy == cont);
    // Equality means the same shared record, so a second record built from equal values still
    // differs.
    EXPECT_FALSE(Progress(hl::String("Vantor"), 0.25, 12, 40, 5) == cont);
}

TEST(Progress, BasicAndLevelTexts) {
    // Percentages are cut off, not rounded, so 100% appears only when the work is done.
    EXPECT_EQ(text(Progress(hl::String("Post-process"), 0.999)), "Post-process: 99%");
    EXPECT_EQ(text(Progress(hl::String("Post-process"), 1.0)), "Post-process: 100%");
    EXPECT_EQ(text(Progress(hl::String(""), 0.5)), "");
    // A remaining time of 4294967295 counts as unknown: the Remaining part is left out here, while
    // Next shows a question mark in the case below.
    EXPECT_EQ(text(Progress(hl::String("Corin"), 0.5, 12, 3725, 65, 4294967295ull, 7)),
              "Corin | Level: 12 | Next: 1m 5s | Elapsed: 1h 2m 5s | Bench: 7");
    EXPECT_EQ(text(Progress(hl::String("Corin"), 0.5, 12, 0, 4294967295ull, 5, 7)),
              "Corin | Level: 12 | Next: ? | Elapsed: 0s | Remaining: 5s | Bench: 7");
    EXPECT_EQ(text(Progress(hl::String(""), 0.5, 12, 0, 1, 5, 7)), "");

    // 3725 seconds split into 3600 + 120 + 5. The level time lies one above 4294967295 and still
    // reads as unknown, whereas 0 is a real time.
    const Progress times(hl::String("x"), 0, 0, 3725, 4294967296ull, 0, 0);
    EXPECT_EQ(std::string(times.elapsedToString().buf()), "1h 2m 5s");
    EXPECT_EQ(std::string(times.remainingToString().buf()), "0s");
    EXPECT_EQ(std::string(times.remainingLevelToString().buf()), "?");
}

TEST(Progress, TheFractionNamesTheState) {
    using State = Progress::State;
    // Named constants are tested beside in-between values, so the states are ranges: 1.5 is
    // already post-processing and 2.5 already stopped. Negative progress still counts as running.
    struct Case {
        double progress;
        State state;
    };
    const Case cases[] = {
        {-2.0, State::Running},
        {0.0, State::Running},
        {Progress::kShortOfFull, State::Running},
        {Progress::kComplete, State::Complete},
        {1.5, State::PostProcessing},
        {Progress::kPostProcessed, State::PostProcessing},
        {2.5, State::Stopped},
        {Progress::kStopped, State::Stopped},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Progress(hl::String("Vantor"), c.progress, 5, 0, -1).state(), c.state)
            << c.progress;
        EXPECT_EQ(Progress(hl::String("Corin"), c.progress, 3, 5, 2, 9, 7).state(), c.state)
            << c.progress;
    }
    // A stopped legacy record leaves out what can no longer come.
    EXPECT_EQ(
        text(Progress(hl::String("Corin"), Progress::kStopped, 13, 36, 5, 4294967295ull, 354)),
        "Corin | Level: 13 | Elapsed: 36s | Bench: 354");
    // Here the time to the end is known, 20 seconds, yet it is dropped like the unknown one above.
    EXPECT_EQ(text(Progress(hl::String("Corin"), Progress::kStopped, 13, 36, 5, 20, 354)),
              "Corin | Level: 13 | Elapsed: 36s | Bench: 354");
    EXPECT_EQ(text(Progress(hl::String("Vantor"), Progress::kStopped, 9, 0, -1)),
              "Vantor | Elapsed: 9s");
}

TEST(Progress, ContinuousTextsFollowThePhase) {
    struct Case {
        double progress;
        uint64_t benchmark;
        const char* expected;
    };
    // 0.99995 is 99.995 percent and is cut to 99.99, so a running render never shows 100.00%. At
    // 3.5 the label and time vanish and only a benchmark, if there is one, remains.
    const Case cases[] = {
        {0.0, 0, "Vantor | Elapsed: 5s"},
        {-3.0, 0, "Vantor | Elapsed: 5s"},  // the frame-rate form only for developers
        {0.5, 0, "Vantor | Elapsed: 5s | Progress: 50.00%"},
        {0.99995, 0, "Vantor | Elapsed: 5s | Progress: 99.99%"},
        {1.0, 0, "Vantor | Elapsed: 5s | Complete"},
        {1.5, 0, "Vantor | Elapsed: 5s | Post-processing..."},
        {2.5, 0, "Vantor | Elapsed: 5s"},
        {3.5, 0, ""},
        {3.5, 42, " | Bench: 42"},
        {1.0, 42, "Vantor | Elapsed: 5s | Complete | Bench: 42"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text(Progress(hl::String("Vantor"), c.progress, 5, c.benchmark, -1)), c.expected)
            << c.progress;
    }
    // An empty label suppresses the whole line, benchmark included.
    EXPECT_EQ(text(Progress(hl::String(""), 0.5, 5, 42, -1)), "");
}

}  // namespace
