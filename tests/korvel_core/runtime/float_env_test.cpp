#include "korvel/core/runtime/float_env.h"

#include <fenv.h>
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <limits>

namespace hl::korvel {
namespace {

// Volatile operands and results keep the operations at run time, on this thread's SSE unit.
volatile float g_sink;
float multiply(float a, float b) {
    volatile float x = a, y = b;
    g_sink = x * y;
    return g_sink;
}
float divide(float a, float b) {
    volatile float x = a, y = b;
    g_sink = x / y;
    return g_sink;
}

TEST(FloatEnv, FlushToZeroFlushesSubnormals) {
    const float subnormal = 1e-40f;
    ASSERT_GT(multiply(1e-20f, 1e-20f), 0.0f);
    setFlushToZero(true);
    EXPECT_EQ(multiply(1e-20f, 1e-20f), 0.0f);    // subnormal result: flush to zero
    EXPECT_EQ(multiply(subnormal, 1e10f), 0.0f);  // subnormal input: denormals are zero
    setFlushToZero(false);
    EXPECT_GT(multiply(1e-20f, 1e-20f), 0.0f);
    EXPECT_GT(multiply(subnormal, 1e10f), 0.0f);
}

TEST(FloatEnv, FloatErrorsText) {
    FloatErrorRecord r;
    r.threadIndex = 3;
    EXPECT_TRUE(r.floatErrorsText().isEmpty());
    r.floatFlags = kFloatOverflow | kFloatInvalid;
    EXPECT_EQ(r.floatErrorsText(),
              "thread 3 reports floating point error(s): [FE_OVERFLOW][FE_INVALID]");
    r.floatFlags = 31;
    EXPECT_EQ(r.floatErrorsText(),
              "thread 3 reports floating point error(s): "
              "[FE_INEXACT][FE_UNDERFLOW][FE_OVERFLOW][FE_DIVBYZERO][FE_INVALID]");
}

TEST(FloatEnv, CheckFloatErrorsRecordsAndCounts) {
    FloatErrorRecord r;
    r.clearFloatErrors();
    EXPECT_TRUE(r.checkFloatErrors());
    EXPECT_EQ(r.floatFlags, 0);

    EXPECT_TRUE(std::isinf(multiply(1e30f, 1e30f)));
    EXPECT_TRUE(r.checkFloatErrors());
    EXPECT_EQ(r.floatFlags, kFloatOverflow);
    EXPECT_EQ(r.floatErrorCount, 1);

    r.clearFloatErrors();
    EXPECT_TRUE(std::isnan(divide(0.0f, 0.0f)));  // invalid is recorded, not counted
    EXPECT_TRUE(r.checkFloatErrors());
    EXPECT_EQ(r.floatFlags, kFloatInvalid);
    EXPECT_EQ(r.floatErrorCount, 1);

    EXPECT_TRUE(std::isinf(divide(1.0f, 0.0f)));
    EXPECT_TRUE(std::isinf(multiply(1e30f, 1e30f)));
    EXPECT_TRUE(r.checkFloatErrors());  // 3
    EXPECT_EQ(r.floatFlags, kFloatInvalid | kFloatDivByZero | kFloatOverflow);
    EXPECT_TRUE(r.checkFloatErrors());   // 5: the flags are still raised
    EXPECT_FALSE(r.checkFloatErrors());  // 7
    EXPECT_EQ(r.floatErrorCount, 7);
    r.clearFloatErrors();
    EXPECT_EQ(fetestexcept(FE_ALL_EXCEPT), 0);
}

// Runs op(a, b) after enabling the traps with the given developer switches; exits with 4 when
// it trapped, 3 when it did not. (A handler of its own, as sanitizers take SIGFPE over.)
void runWithTraps(bool devMode, float (*op)(float, float), float a, float b) {
    std::signal(SIGFPE, [](int) { std::_Exit(4); });
    if (devMode) setenv("KORVEL_DEV", "1", 1);
    setenv("KORVEL_A", "1", 1);
    enableFloatTraps();
    op(a, b);
    std::_Exit(3);
}

// Traps change the process: each case runs in a child of its own.
TEST(FloatEnvDeathTest, TrapsOnlyWithTheDeveloperSwitches) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto trapped = testing::ExitedWithCode(4);
    const auto untrapped = testing::ExitedWithCode(3);
    EXPECT_EXIT(runWithTraps(true, divide, 1.0f, 0.0f), trapped, "");
    EXPECT_EXIT(runWithTraps(true, multiply, 1e30f, 1e30f), trapped, "");
    EXPECT_EXIT(runWithTraps(true, divide, 0.0f, 0.0f), untrapped, "");  // invalid stays masked
    EXPECT_EXIT(runWithTraps(true, multiply, 1e-30f, 1e-30f), untrapped, "");  // underflow too
    EXPECT_EXIT(runWithTraps(false, divide, 1.0f, 0.0f), untrapped, "");
}

}  // namespace
}  // namespace hl::korvel
