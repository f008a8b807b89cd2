// The CPU solver's section timers: the labelled list, adding one list into another, and a render
// in developer mode that adds its threads' timers into the solver's only with KORVEL_A on.
#include "korvel/core/vantor/cpu/section_timers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "driver_fixture.h"

namespace hl::korvel::vantor::cpu {
namespace {

TEST(SectionTimers, ThirtyEightLabelsInOrder) {
    const SectionTimers t;
    ASSERT_EQ(t.size(), 38u);
    const struct {
        uint32_t at;
        const char* label;
    } expected[] = {{0, "OnInitialize"},
                    {2, "Primary"},
                    {3, "TraceRay"},
                    {7, "Material Sample"},
                    {13, "Image Copy XYZ1x1"},
                    {18, "BuildSDtree"},
                    {19, "IPR"},
                    {20, "IPR1"},
                    {28, "IPR9"},
                    {29, "AUX1"},
                    {37, "AUX9"}};
    for (const auto& e : expected) EXPECT_EQ(std::string(t[e.at].name.buf()), e.label) << e.at;
    for (uint32_t i = 0; i < t.size(); ++i) {
        EXPECT_EQ(t[i].count, 0u);
        EXPECT_EQ(t[i].enabled, 1u);
    }
}

int64_t s_ticks = 1000;
int64_t fakeCounter() { return s_ticks; }

TEST(SectionTimers, AddingSumsCountsAndTicksOfListsOfEqualLength) {
    setTimerClock(&fakeCounter, 1000);
    SectionTimers thread, solver;
    thread.begin(kSectionTraceRay);
    s_ticks += 30;
    thread.end(kSectionTraceRay);
    thread.begin(kSectionTraceRay);
    s_ticks += 20;
    thread.end(kSectionTraceRay);
    EXPECT_EQ(thread[kSectionTraceRay].count, 2u);
    EXPECT_EQ(thread[kSectionTraceRay].timer.ticks(), 50);

    solver.add(thread);
    solver.add(thread);
    EXPECT_EQ(solver[kSectionTraceRay].count, 4u);
    EXPECT_EQ(solver[kSectionTraceRay].timer.ticks(), 100);
    EXPECT_EQ(solver[kSectionMiss].timer.ticks(), 0);
    s_ticks += 500;  // a stopped timer holds its ticks
    EXPECT_EQ(solver[kSectionTraceRay].timer.ticks(), 100);
    setTimerClock(nullptr, 0);
}

using SolverTimers = test::DriverRig;

// Developer switches are read once per process: each case renders in a fresh child.
TEST_F(SolverTimers, ARenderAddsItsThreadsTimersOnlyWithTheSwitch) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    set(pass, "samplesLimit", 0.0005);
    // 0: the solver's entries hold the threads' sums (merged) or nothing (not merged).
    const auto render = [&](bool merged) {
        start();
        if (!waitForEnd()) return 1;
        const Solver& s = solver();
        if (s.timers.size() != 38) return 2;
        uint32_t primary = 0, trace = 0;
        for (uint32_t i = 0; i < s.renderThreadPool.numMaxThreads(); ++i) {
            Thread& t = const_cast<Solver&>(s).renderThreadPool.workerAt(i);
            primary += t.timers[kSectionPrimary].count;
            trace += t.timers[kSectionTraceRay].count;
        }
        if (primary == 0 || trace == 0) return 3;  // developer mode times the stages
        const uint32_t want = merged ? 1 : 0;
        if (s.timers[kSectionPrimary].count != primary * want) return 4;
        if (s.timers[kSectionTraceRay].count != trace * want) return 5;
        if (std::string(s.timers[kSectionPrimary].name.buf()) != "Primary") return 6;
        return 0;
    };
    setenv("KORVEL_DEV", "1", 1);
    setenv("KORVEL_A", "1", 1);
    EXPECT_EXIT(std::_Exit(render(true)), testing::ExitedWithCode(0), "");
    setenv("KORVEL_A", "0", 1);
    EXPECT_EXIT(std::_Exit(render(false)), testing::ExitedWithCode(0), "");
    unsetenv("KORVEL_A");
    unsetenv("KORVEL_DEV");
}

}  // namespace
}  // namespace hl::korvel::vantor::cpu
