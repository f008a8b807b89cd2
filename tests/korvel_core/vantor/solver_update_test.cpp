// The CPU solver's update loop driven through its adapter, with real render threads on a small
// scene: ending rules, stop and abort, posted images and progress, display modes, saved files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "driver_fixture.h"
#include "hl/fs.h"

namespace hl::korvel::vantor::cpu {
namespace {

using test::DriverRig;

TEST(SampleLimit, FromSamplesLimitOrTargetNoise) {
    struct Case {
        double samplesLimit;
        int32_t targetNoise;
        uint32_t expected;
    } cases[] = {
        {0.0005, 6, 1},            // half a sample rounds up to one
        {0.004, 0, 4},             // thousands of samples
        {0, 6, 500000},            // (11 - 6) x 100000
        {0, 10, 100000},
        {0, 0, 4294967295u},       // no target noise, no limit
        {1e7, 6, 4294967295u},     // saturates
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Solver::sampleLimitFor(c.samplesLimit, c.targetNoise), c.expected)
            << c.samplesLimit << " " << c.targetNoise;
    }
    EXPECT_FLOAT_EQ(Solver::noiseThresholdFor(10),
                    std::pow(std::pow(0.11f, 1.0f / 1.115f), 10.0f));
    EXPECT_FLOAT_EQ(Solver::noiseThresholdFor(0), 1.0f);
}

using UpdateLoop = DriverRig;

// "samplesLimit" 0.0005: one warm-up iteration of one sample per pixel ends the render, which
// then posts its final image, progress 2 then 1, and the end.
TEST_F(UpdateLoop, SamplesLimitEndsTheRenderAfterOneSample) {
    set(pass, "samplesLimit", 0.0005);
    start();
    ASSERT_TRUE(waitForEnd());
    EXPECT_FALSE(owner->failed);
    EXPECT_EQ(log.stopped.load(), 1);
    const Solver& s = *owner->cpuSolver;
    EXPECT_EQ(s.sampleLimit, 1u);
    EXPECT_EQ(s.productionMode.samplesPerPixel, 1u);
    for (uint32_t i = 0; i < width * height; ++i) ASSERT_EQ(s.ksi.sampleCounts.data[i], 1u) << i;
    ASSERT_GE(log.progress.size(), 2u);
    EXPECT_EQ(log.progress[log.progress.size() - 2], 2.0);
    EXPECT_EQ(log.progress.back(), 1.0);
    ASSERT_FALSE(log.images.empty());
    EXPECT_EQ(log.images.back().name, "beauty");
    EXPECT_TRUE(log.errors.empty());

    // A second start renders again on a new thread.
    log.stopped = 0;
    start();
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(log.stopped.load(), 1);
    EXPECT_EQ(s.ksi.sampleCounts.data[0], 1u);
}

// The time limit ends a render before its samples or noise do (timers run 1000 times as fast:
// the limit comes during the first production iterations).
TEST_F(UpdateLoop, TimeLimitEndsTheRender) {
    const test::TimerSpeed fast(1000);
    set(pass, "targetNoise", int64_t(0));
    owner->settings.endingMode = 2;
    owner->settings.renderSeconds = 5.0f;
    start();
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(solver().sampleLimit, 4294967295u);
    EXPECT_GE(owner->renderTimer.seconds(), 5.0f);
    EXPECT_LT(solver().productionMode.mode, ProductionMode::PRODUCTION_ADAPTATIVE);
    EXPECT_EQ(log.progress.back(), 1.0);
    EXPECT_EQ(log.stopped.load(), 1);
}

// A stop ends the render with its final image and progress 1; an abort before any adaptive
// progress was shown posts progress 3 (not yet ended) and nothing final.
TEST_F(UpdateLoop, StopAndAbort) {
    for (const bool abort : {false, true}) {
        log.progress.clear();
        log.images.clear();
        log.stopped = 0;
        start();
        while (log.images.empty() && !owner->ended) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (abort) {
            owner->abortRequest();
        } else {
            owner->stopRequest();
        }
        ASSERT_TRUE(waitForEnd()) << abort;
        EXPECT_EQ(log.stopped.load(), 1);
        ASSERT_FALSE(log.progress.empty());
        if (abort) {
            EXPECT_EQ(log.progress.back(), 3.0);
            EXPECT_EQ(std::count(log.progress.begin(), log.progress.end(), 2.0), 0);
        } else {
            EXPECT_EQ(log.progress.back(), 1.0);
            EXPECT_EQ(log.progress[log.progress.size() - 2], 2.0);
        }
    }
}

}  // namespace
}  // namespace hl::korvel::vantor::cpu
