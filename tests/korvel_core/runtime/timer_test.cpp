#include "korvel/core/runtime/timer.h"

#include <gtest/gtest.h>

namespace hl::korvel {
namespace {

int64_t g_ticks = 0;
int64_t fakeCounter() { return g_ticks; }

// Timers read an injected counter; the system clock is back after each test.
class TimerTest : public testing::Test {
protected:
    void SetUp() override { useClock(1000000); }
    void TearDown() override { setTimerClock(nullptr, 0); }
    static void useClock(int64_t frequency) {
        g_ticks = 5000000;
        setTimerClock(&fakeCounter, frequency);
    }
};

TEST_F(TimerTest, NeverStartedIsZeroAndStartedIsAtLeastTheMinimum) {
    Timer idle;
    EXPECT_EQ(idle.seconds(), 0.0f);
    idle.stop();
    idle.resume();  // a never-started timer simply starts
    EXPECT_EQ(idle.seconds(), 1e-9f);

    Timer t(true);
    EXPECT_EQ(t.seconds(), 1e-9f);
    g_ticks += 2500000;
    EXPECT_FLOAT_EQ(t.seconds(), 2.5f);
    t.reset();
    EXPECT_EQ(t.seconds(), 0.0f);
}

TEST_F(TimerTest, StopResumeAndRestart) {
    Timer t;
    EXPECT_EQ(t.start(), 5000000);
    g_ticks += 1000000;
    t.stop();
    g_ticks += 7000000;
    t.stop();  // the first stop tick stays
    EXPECT_FLOAT_EQ(t.seconds(), 1.0f);

    t.resume();  // the paused 7 s are not counted
    g_ticks += 500000;
    EXPECT_FLOAT_EQ(t.seconds(), 1.5f);
    t.resume();  // running: nothing changes
    EXPECT_FLOAT_EQ(t.seconds(), 1.5f);

    t.stop();
    t.startTick();  // the stop tick stays, now before the start
    g_ticks += 3000000;
    EXPECT_EQ(t.seconds(), 1e-9f);
    t.start();
    g_ticks += 250000;
    EXPECT_FLOAT_EQ(t.seconds(), 0.25f);
}

TEST_F(TimerTest, FailedFrequencyQueryCountsMilliseconds) {
    for (int64_t failed : {int64_t(0), int64_t(-1)}) {
        useClock(failed);
        Timer t(true);
        g_ticks += 1500;
        EXPECT_FLOAT_EQ(t.seconds(), 1.5f);
    }
}

TEST_F(TimerTest, SystemClockAdvancesMonotonically) {
    setTimerClock(nullptr, 0);
    Timer t(true);
    float last = t.seconds();
    bool advanced = false;
    for (int i = 0; i < 10000000 && !advanced; ++i) {
        const float s = t.seconds();
        ASSERT_GE(s, last);
        advanced = s > 1e-6f;
        last = s;
    }
    EXPECT_TRUE(advanced);
    EXPECT_LT(last, 1.0f);
}

}  // namespace
}  // namespace hl::korvel
