#include "hl/time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>

namespace {

using hl::sys::Time;

TEST(Time, Durations) {
    // The span is bounded by steady_clock readings taken around it (the same monotonic clock),
    // so the check holds however long the machine keeps the thread waiting.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point before = Clock::now();
    const Time a;
    EXPECT_EQ(Time::diff(a, a), 0u);
    const Time copy = a;
    EXPECT_EQ(copy.value(), a.value());
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    const Time b = Time::now();
    const Clock::time_point after = Clock::now();
    const uint64_t us = Time::diff(a, b);
    const auto outer = std::chrono::duration_cast<std::chrono::microseconds>(after - before);
    EXPECT_GE(us, 3000u);
    EXPECT_LE(us, static_cast<uint64_t>(outer.count()));
    // Backwards spans wrap modulo 2^64.
    EXPECT_EQ(Time::diff(b, a), 0 - us);
    const uint64_t e1 = a.elapsed();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(a.elapsed(), e1 + 1000);
    EXPECT_EQ(Time::diffToString(999), "999\xce\xbcs");
}

TEST(Time, DateTexts) {
    const Time t;
    const std::string korvel = t.format(Time::Fmt_KorvelDateTime, true).buf();
    EXPECT_TRUE(std::regex_match(korvel, std::regex("(0[1-9]|[12]\\d|3[01])-(0[1-9]|1[0-2])-\\d{4} "
                                                    "(0[1-9]|1[0-2]):[0-5]\\d:[0-6]\\d")))
        << korvel;
    const std::string iso = t.format(Time::Fmt_Iso8601, false).buf();
    EXPECT_TRUE(
        std::regex_match(iso, std::regex("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\+0000")))
        << iso;
    // Longer than the first 100-byte buffer.
    const std::string longFormat = std::string(150, 'x') + "%Y";
    const std::string longText = t.format(longFormat.c_str(), true).buf();
    EXPECT_EQ(longText.size(), 154u);
    EXPECT_TRUE(t.format("", true).isEmpty());
    EXPECT_TRUE(Time::strftime("", false).isEmpty());

    // The year may turn between two readings of the clock: the text matches one side of it.
    const uint64_t yearBefore = Time::year();
    const std::string yearText = Time::strftime("%Y", true).buf();
    const uint64_t yearAfter = Time::year();
    EXPECT_GE(yearBefore, 2024u);
    EXPECT_TRUE(yearText == std::to_string(yearBefore) || yearText == std::to_string(yearAfter))
        << yearText;
}

}  // namespace
