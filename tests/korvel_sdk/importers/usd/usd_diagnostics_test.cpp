/*
 * Checks how USD diagnostics gathered by a delegate reach the log, and how the debug switch is
 * read from the environment. A delegate receives messages while it is registered as a sink;
 * flushDiagnostics then logs and empties it. The sink list and the quiet flag are shared by the
 * process, so the tests put both back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../../os_test_support.h"
#include "korvel_sdk/importers/usd/usd_diagnostics.h"

namespace korvel_usd_import_test {
namespace {

using hl::korvel_sdk::DiagnosticsDelegate;
using namespace hl::korvel_sdk::importers;
namespace usd = hl::korvel_sdk::usd;

TEST(UsdDiagnostics, FlushNumbersWarningsThenErrorsAndDropsStatuses) {
    DiagnosticsDelegate delegate;
    usd::Diagnostics::addSink(&delegate);
    const bool quiet = usd::Diagnostics::isQuiet();
    usd::Diagnostics::setQuiet(true);
    usd::Diagnostics::warning("  missing reference a.usda\n");
    usd::Diagnostics::status("composing");
    usd::Diagnostics::error("b.usda:3:1: expected '('");
    usd::Diagnostics::warning("missing reference c.usda");
    usd::Diagnostics::fatalError("out of memory");
    // The delegate lives on the stack, so it must leave the sink list before the test returns.
    usd::Diagnostics::removeSink(&delegate);
    usd::Diagnostics::setQuiet(quiet);

    {
        LogCapture log;
        flushDiagnostics(delegate);
        const std::vector<std::string> expected = {
            "USD:  1. missing reference a.usda", "USD:  2. missing reference c.usda",
            "USD:  1. b.usda:3:1: expected '('", "USD:  2. out of memory"};
        // Warnings and errors are numbered separately from 1, a fatal error counts with the
        // errors, and the blanks and line break around the first message are trimmed.
        EXPECT_EQ(log.lines, expected);
    }
    EXPECT_TRUE(delegate.statuses.empty());
    LogCapture again;
    flushDiagnostics(delegate);
    EXPECT_TRUE(again.lines.empty());
}

TEST(UsdDiagnostics, FailImportLogsFlushesAndUnregisters) {
    DiagnosticsDelegate delegate;
    usd::Diagnostics::addSink(&delegate);
    delegate.issueError("refused");
    LogCapture log;
    EXPECT_EQ(failImport(delegate, hl::String("Failed to create stage for x.usdc.")), 1);
    const std::vector<std::string> expected = {"USD: Failed to create stage for x.usdc.",
                                               "USD:  1. refused"};
    EXPECT_EQ(log.lines, expected);
    const bool quiet = usd::Diagnostics::isQuiet();
    usd::Diagnostics::setQuiet(true);
    usd::Diagnostics::error("after");
    usd::Diagnostics::setQuiet(quiet);
    // failImport has already taken the delegate off the list, so the later error must not arrive.
    EXPECT_TRUE(delegate.errors.empty());
}

// The switch is read once per process, so each value is tried in a process of its own.
TEST(UsdDiagnosticsDeathTest, DebugSwitchIsExactlyOne) {
    // The threadsafe style runs the test program afresh for each child, so no earlier reading of
    // the switch is inherited.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* value;
        int code;
    } const cases[] = {{"1", 1}, {"true", 0}, {" 1", 0}, {"1 ", 0}, {nullptr, 0}};
    for (const Case& c : cases) {
        // Exit code 1 means on and still on after the variable became 0, 0 means off both times,
        // and 2 would mean that the answer changed.
        EXPECT_EXIT(
            {
                if (c.value)
                    setenv("HL_USD_DEBUG", c.value, 1);
                else
                    unsetenv("HL_USD_DEBUG");
                const bool first = usdDebugEnabled();
                setenv("HL_USD_DEBUG", first ? "0" : "1", 1);  // later changes are not seen
                std::exit(first && usdDebugEnabled() ? 1 : first == usdDebugEnabled() ? 0 : 2);
            },
            ::testing::ExitedWithCode(c.code), "")
            << (c.value ? c.value : "(unset)");
    }
}

}  // namespace
}  // namespace korvel_usd_import_test
