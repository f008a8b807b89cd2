#include "korvel/core/vantor/cpu/production_mode.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <string>

#include "../runtime/log_capture.h"

namespace hl::korvel::vantor::cpu {
namespace {

// A clock the test moves by hand: one tick is a millisecond.
int64_t g_ticks = 1;
int64_t fakeCounter() { return g_ticks; }

class ProductionModeTest : public ::testing::Test {
protected:
    void SetUp() override { setTimerClock(&fakeCounter, 1000); }
    void TearDown() override { setTimerClock(nullptr, 0); }

    // One iteration of `ms` milliseconds as the driver runs it: advance, then the image work,
    // whose energy check runs while converging past the first iteration.
    void iterate(ProductionMode& m, int64_t ms, float energy) {
        g_ticks += ms;
        m.advance();
        if (m.mode == ProductionMode::PRODUCTION_ENERGY_CONVERGING && m.iterations != 0)
            m.checkEnergy(energy);
    }
};

// Drives a mode record through a whole render; returns it in adaptive mode.
void runToAdaptive(ProductionMode& m, void (*step)(ProductionMode&, float)) {
    m.reset(0);
    for (int i = 0; i < 13; ++i) step(m, 0);
    // First energy, a 10 % rise (not stable), then a rise of 0.09 %, a fall of 4.6 % and two
    // small rises: the fourth stable change switches.
    for (float e : {1.0f, 1.1f, 1.101f, 1.05f, 1.052f, 1.0525f}) step(m, e);
}

TEST_F(ProductionModeTest, ModesFollowIterationsAndEnergy) {
    ProductionMode m;
    m.samplesPerPixel = 77;
    m.reset(0);
    EXPECT_EQ(m.mode, ProductionMode::NAVIGATION);
    EXPECT_EQ(m.samplesPerPixel, 77u);  // kept by reset
    for (uint32_t level = 1; level <= 4; ++level) {
        iterate(m, 10, 0);
        EXPECT_EQ(m.mode, ProductionMode::NAVIGATION);
        EXPECT_EQ(m.iterations, level);
    }
    iterate(m, 10, 0);
    EXPECT_EQ(m.mode, ProductionMode::PRODUCTION_WARMUP);
    EXPECT_EQ(m.iterations, 0u);
    EXPECT_EQ(m.samplesPerPixel, 0u);
    EXPECT_EQ(m.percentage, std::numeric_limits<float>::max());
    EXPECT_EQ(m.factorA, 1);
    EXPECT_EQ(m.factorB, 1);

    for (int i = 0; i < 7; ++i) iterate(m, 10, 0);
    EXPECT_EQ(m.mode, ProductionMode::PRODUCTION_WARMUP);
    iterate(m, 10, 0);
    EXPECT_EQ(m.mode, ProductionMode::PRODUCTION_ENERGY_CONVERGING);
    EXPECT_EQ(m.samplesPerPixel, 8u);
    EXPECT_EQ(m.passes, 8u);
    EXPECT_EQ(m.energy, 0.0f);  // the switching iteration measures nothing

    const struct {
        float energy;
        uint32_t stable;
        int32_t mode;
    } steps[] = {
        {1.0f, 0, ProductionMode::PRODUCTION_ENERGY_CONVERGING},    // first measurement
        {1.1f, 0, ProductionMode::PRODUCTION_ENERGY_CONVERGING},    // +10 %
        {1.101f, 1, ProductionMode::PRODUCTION_ENERGY_CONVERGING},  // +0.09 %
        {1.05f, 2, ProductionMode::PRODUCTION_ENERGY_CONVERGING},   // a fall is stable
        {1.052f, 3, ProductionMode::PRODUCTION_ENERGY_CONVERGING},
        {1.0525f, 4, ProductionMode::PRODUCTION_ADAPTATIVE},
    };
    for (const auto& s : steps) {
        iterate(m, 10, s.energy);
        EXPECT_EQ(m.energy, s.energy);
        EXPECT_EQ(m.stableCount, s.stable) << s.energy;
        EXPECT_EQ(m.mode, s.mode) << s.energy;
    }
    EXPECT_EQ(m.percentage, (1.0525f / 1.052f - 1.0f) * 100.0f);
    EXPECT_EQ(m.iterations, 0u);
    EXPECT_EQ(m.passes, 14u);
    EXPECT_EQ(m.samplesPerPixel, 8u + 6 * 8);

    iterate(m, 10, 0);
    EXPECT_EQ(m.samplesPerPixel, 0u);
    EXPECT_EQ(m.passes, 15u);
    EXPECT_EQ(m.iterations, 1u);

    // An energy that is not a number counts as no measurement: the next one starts afresh.
    m.energy = std::numeric_limits<float>::quiet_NaN();
    m.stableCount = 3;
    m.checkEnergy(2.0f);
    EXPECT_EQ(m.energy, 2.0f);
    EXPECT_EQ(m.percentage, 100.0f);
    EXPECT_EQ(m.stableCount, 0u);
}

TEST_F(ProductionModeTest, AdaptiveImagesWaitForMoreThanASecond) {
    ProductionMode m;
    m.reset(0);
    // Outside adaptive mode every iteration has its image, and the gate keeps counting.
    iterate(m, 2000, 0);
    EXPECT_TRUE(m.imageDue());
    EXPECT_GT(m.seconds, 1.9f);

    m.mode = ProductionMode::PRODUCTION_ADAPTATIVE;
    m.seconds = 0;
    iterate(m, 600, 0);
    EXPECT_FALSE(m.imageDue());
    iterate(m, 400, 0);  // exactly one second: not yet
    EXPECT_FALSE(m.imageDue());
    iterate(m, 1, 0);
    EXPECT_TRUE(m.imageDue());
    EXPECT_EQ(m.seconds, 0.0f);
    EXPECT_FALSE(m.imageDue());
}

TEST(ProductionModeLog, DeveloperLinesTellTheSwitches) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The developer log is switched once per process: check it in a child.
    EXPECT_EXIT(
        {
            setenv("KORVEL_LOG_DEV", "1", 1);
            korvel_test::LogCapture log;
            ProductionMode m;
            runToAdaptive(m, [](ProductionMode& p, float e) {
                p.advance();
                if (p.mode == ProductionMode::PRODUCTION_ENERGY_CONVERGING && p.iterations != 0)
                    p.checkEnergy(e);
            });
            std::string all;
            for (const auto& msg : log.messages()) all += msg.text + "\n";
            const bool ok =
                m.mode == ProductionMode::PRODUCTION_ADAPTATIVE &&
                all.find("START PRODUCTION_ENERGY_CONVERGING 8\n") != std::string::npos &&
                all.find("First Energy: 1\n") != std::string::npos &&
                all.find("Energy: 1 -> 1.1 | Percentage : 100 -> 10") != std::string::npos &&
                all.find("%%") == std::string::npos && all.find(" %\n") != std::string::npos &&
                all.find("START PRODUCTION_ADAPTATIVE 14\n") != std::string::npos;
            if (!ok) fprintf(stderr, "%s", all.c_str());
            std::_Exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace hl::korvel::vantor::cpu
