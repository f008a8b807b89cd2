/*
 * Pins down the exact text that String::format and its duration and time relatives write, and what
 * String::parse accepts, stores and logs. Most tests walk a table of inputs and expected results;
 * bytes turns a String into a std::string for comparison, and WarnCapture diverts the log so that
 * narrowing warnings can be read. Formatting and parsing are not full inverses, and the tables
 * record where they differ.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>

#include "hl/log.h"
#include "hl/math.h"
#include "hl/string.h"

using hl::String;
using Radix = hl::String::Radix;

namespace {

// Copies len() bytes instead of stopping at a NUL, so a stray NUL inside the text shows up as a
// mismatch.
std::string bytes(const String& s) { return std::string(s.buf(), s.len()); }

// Captures the console text of the log while it lives (a fresh start-up phase each time).
class WarnCapture {
public:
    WarnCapture() {
        m_stream = open_memstream(&m_buf, &m_size);
        hl::impl::logReset();
        hl::impl::logSetConsole(m_stream, 0);
    }
    // The order matters: the log lets go of the stream before it is closed, and the buffer is
    // freed only after fclose, which may still write to it.
    ~WarnCapture() {
        hl::impl::logSetConsole(nullptr, -1);
        hl::impl::logReset();
        std::fclose(m_stream);
        std::free(m_buf);
    }
    // m_buf and m_size are only up to date after a flush, and later output may move the buffer, so
    // the text is returned as a copy.
    std::string text() {
        std::fflush(m_stream);
        return std::string(m_buf, m_size);
    }

private:
    // The stream keeps the addresses of m_buf and m_size and updates both on a flush or close, so
    // the object has to stay where it was built.
    FILE* m_stream = nullptr;
    char* m_buf = nullptr;
    size_t m_size = 0;
};

TEST(StringFormat, Integers) {
    struct Case {
        String got;
        const char* expected;
    };
    // Negative hexadecimal values are written as a sign and a magnitude, not as two's complement,
    // so -26 gives "0x-1a". In these rows signed types use lower-case digits and unsigned ones
    // upper-case. The 32-bit and 64-bit minimum values matter because their magnitude does not fit
    // the signed type. signed char and unsigned char print as numbers, plain char as a character.
    const Case cases[] = {
        {String::format(std::numeric_limits<int>::min()), "-2147483648"},
        {String::format(std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
        {String::format(std::numeric_limits<uint64_t>::max()), "18446744073709551615"},
        {String::format(0), "0"},
        {String::format(static_cast<signed char>(-128)), "-128"},
        {String::format(-1, Radix::Hex), "0x-1"},
        {String::format(-26, Radix::Hex), "0x-1a"},
        {String::format(255, Radix::Hex), "0xff"},
        {String::format(4294967295u, Radix::Hex), "0xFFFFFFFF"},
        {String::format(static_cast<unsigned char>(0), Radix::Hex), "0x0"},
        {String::format(static_cast<unsigned char>(255), Radix::Hex), "0xFF"},
        {String::format(std::numeric_limits<int64_t>::min(), Radix::Hex), "0x-8000000000000000"},
        {String::format(static_cast<short>(-32768), Radix::Hex), "0x-8000"},
        {String::format('q'), "q"},
        {String::format(true), "true"},
    };
    for (const Case& c : cases) EXPECT_EQ(bytes(c.got), c.expected);
}

TEST(StringFormat, FixedPointTrimming) {
    struct Case {
        double v;
        int decimals;
        const char* expected;
    };
    // Halves round to even (2.5 gives 2, 3.5 gives 4) and negative decimals count as 0. Trimming
    // stops at the decimal point, so the zeros of 1e20 stay. The rule about a last 1 also turns
    // 0.000001 into "0".
    const Case cases[] = {
        {0.1, 6, "0.1"},
        {1.0, 6, "1"},
        {2.5, 6, "2.5"},
        {1.05, 6, "1.05"},
        {0.123457, 6, "0.123457"},
        {1.000001, 6, "1"},  // a last 1 after a 0 is dropped: stored texts rely on it
        {0.000001, 6, "0"},
        {-0.0, 6, "-0"},
        {0.1 + 0.2, 12, "0.3"},
        {123456.789, 12, "123456.789"},
        {1e-13, 12, "0"},
        {2.5, 0, "2"},
        {3.5, 0, "4"},
        {2.5, -3, "2"},
        {-1.5, 6, "-1.5"},
        {1e20, 2, "100000000000000000000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bytes(String::format(c.v, c.decimals)), c.expected) << c.v << " " << c.decimals;

    EXPECT_EQ(bytes(String::format(0.1 + 0.2)), "0.3");
    EXPECT_EQ(bytes(String::format(123456.789)), "123456.789");
    // Widened to double, 0.1f is about 0.10000000149, which twelve decimals would show, so a float
    // is printed with fewer.
    EXPECT_EQ(bytes(String::format(0.1f)), "0.1");
    EXPECT_EQ(bytes(String::format(1.0 / 3.0, 30)), bytes(String::format(1.0 / 3.0, 24)));
    EXPECT_EQ(bytes(String::format(1.0 / 3.0, 30)), "0.333333333333333314829616");
    EXPECT_EQ(bytes(String::format(std::numeric_limits<double>::infinity())), "inf");
}

TEST(StringFormat, FixedPointIgnoresTheProcessLocale) {
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // Copied at once, because a later setlocale call may overwrite the string it returned.
    std::string saved = old ? old : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no locale with a decimal comma installed";
    EXPECT_EQ(bytes(String::format(1.5)), "1.5");
    double d = 0;
    EXPECT_TRUE(String::parse(String("2.25"), d));
    EXPECT_EQ(d, 2.25);
    // The checks above use EXPECT, not ASSERT, so a failure still gets here and later tests keep
    // their locale.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(StringFormat, Printf) {
    EXPECT_EQ(bytes(String::format("%d|%s", 3, "abc")), "3|abc");
    EXPECT_TRUE(String::format(static_cast<const char*>(nullptr)).isEmpty());
    const char* empty = "";
    EXPECT_TRUE(String::format(empty).isEmpty());
    EXPECT_TRUE(String::format("%s", "").isEmpty());
    std::string big(5000, 'k');
    EXPECT_EQ(bytes(String::format("<%s>", big.c_str())), "<" + big + ">");
}

TEST(StringFormat, Durations) {
    struct Case {
        String got;
        const char* expected;
    };
    // Leading units that are zero are left out but later ones stay, without padding: 3600 s is
    // "1:0:0". 3723004005 us splits into 3723 s (1 h 2 min 3 s), 4 ms and 5 us; with unit letters
    // the last two merge into 4.005ms. The colon form names no units, so "1:1" is 61 seconds in
    // one row and 1001 microseconds in another.
    const Case cases[] = {
        {String::formatSeconds(3600, true), "1:0:0"},
        {String::formatSeconds(3600, false), "1h 0m 0s"},
        {String::formatSeconds(61, true), "1:1"},
        {String::formatSeconds(61, false), "1m 1s"},
        {String::formatSeconds(59, true), "59"},
        {String::formatSeconds(59, false), "59s"},
        {String::formatSeconds(0, true), "0"},
        {String::formatSeconds(0, false), "0s"},
        {String::formatMilliSeconds(1500, true), "1:500"},
        {String::formatMilliSeconds(1500, false), "1s 500ms"},
        {String::formatMilliSeconds(0, false), "0ms"},
        {String::formatMilliSeconds(3600000 + 5, false), "1h 0m 0s 5ms"},
        {String::formatMicroSeconds(999, false), "999\xCE\xBCs"},
        {String::formatMicroSeconds(1000, false), "1.000ms"},
        {String::formatMicroSeconds(0, false), "0\xCE\xBCs"},
        {String::formatMicroSeconds(0, true), "0"},
        {String::formatMicroSeconds(4050, false), "4.050ms"},
        {String::formatMicroSeconds(3000007, false), "3s 0.007ms"},
        {String::formatMicroSeconds(3723004005ULL, false), "1h 2m 3s 4.005ms"},
        {String::formatMicroSeconds(3723004005ULL, true), "1:2:3:4:5"},
        {String::formatMicroSeconds(1001, true), "1:1"},
    };
    for (const Case& c : cases) EXPECT_EQ(bytes(c.got), c.expected);
}

TEST(StringFormat, TimeInAsctimeForm) {
    const time_t t = 1700000000;
    struct tm lt;
    ASSERT_NE(localtime_r(&t, &lt), nullptr);
    char expected[64];
    ASSERT_NE(asctime_r(&lt, expected), nullptr);
    std::string want(expected);
    while (!want.empty() && want.back() == '\n') want.pop_back();
    EXPECT_EQ(bytes(String::formatTime(uint64_t(t))), want);

    // 0 means now: same form, and the year of today (read before and after, as the year may
    // turn in between).
    auto yearNow = [] {
        struct tm local;
        const time_t n = std::time(nullptr);
        return localtime_r(&n, &local) ? std::to_string(1900 + local.tm_year) : std::string();
    };
    const std::string yearBefore = yearNow();
    const std::string now = bytes(String::formatTime(0));
    const std::string yearAfter = yearNow();
    // An ASSERT, since substr(20) throws on a text shorter than 20. The 24 characters are
    // asctime's form without its newline, with the year in the last four.
    ASSERT_EQ(now.size(), 24u);
    EXPECT_TRUE(now.substr(20) == yearBefore || now.substr(20) == yearAfter) << now;
}

TEST(StringParse, DecimalIntegers) {
    struct Case {
        const char* text;
        bool ok;
        int value;
    };
    // Suffix letters such as U and L may follow the digits, and "-" or "L" alone succeeds with 0.
    // A leading plus or space is refused. Without Radix::Hex, "0x7FFFFFFF" is taken but "0x7FFF"
    // is not.
    const Case cases[] = {
        {"42", true, 42},
        {"-42", true, -42},
        {"42UL", true, 42},
        {"10u", true, 10},
        {"10ll", true, 10},
        {"+42", false, 0},
        {" 42", false, 0},
        {"", false, 0},
        {"-", true, 0},
        {"4x2", false, 0},
        {"0x7FFFFFFF", true, 2147483647},
        {"0x7FFF", false, 0},
        {"-0x7FFFFFFF", true, -2147483647},
        {"L", true, 0},
        {"-2147483648", true, INT32_MIN},
    };
    for (const Case& c : cases) {
        // A refused text still stores 0, which the starting value 99 makes visible.
        int v = 99;
        EXPECT_EQ(String::parse(String(c.text), v), c.ok) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
}

TEST(StringParse, NarrowingWrapsAndWarns) {
    struct Case {
        const char* text;
        int value;
        const char* warning;  // null: no warning
    };
    // Values wrap modulo 256: 200 - 256 = -56, and 1000 - 4 * 256 = -24. "0127" warns although 127
    // fits, so the warning does not depend on the range alone.
    const Case cases[] = {
        {"127", 127, nullptr},
        {"-128", -128, nullptr},
        {"200", -56, "Narrowed 200 to Int8 (-56)."},
        {"1000", -24, "Narrowed 1000 to Int8 (-24)."},
        {"0127", 127, "Narrowed 0127 to Int8 (127)."},
    };
    for (const Case& c : cases) {
        signed char v = 0;
        WarnCapture warn;
        EXPECT_TRUE(String::parse(String(c.text), v)) << c.text;
        EXPECT_EQ(int(v), c.value) << c.text;
        if (c.warning)
            EXPECT_EQ(warn.text(), std::string("[WARN] ") + c.warning + "\n");
        else
            EXPECT_EQ(warn.text(), "") << c.text;
    }

    unsigned char u = 0;
    {
        WarnCapture warn;
        EXPECT_TRUE(String::parse(String("-1"), u));
        EXPECT_EQ(u, 255);
        EXPECT_NE(warn.text().find("Narrowed -1 to UInt8 (255)."), std::string::npos);
    }
    uint64_t big = 0;
    {
        WarnCapture warn;
        EXPECT_TRUE(String::parse(String("18446744073709551616"), big));
        EXPECT_EQ(big, 0u);
        EXPECT_NE(warn.text().find("to UInt64 (0)."), std::string::npos);
    }
    {
        WarnCapture warn;
        EXPECT_TRUE(String::parse(String("18446744073709551615"), big));
        EXPECT_EQ(big, UINT64_MAX);
        EXPECT_EQ(warn.text(), "");
    }
}

TEST(StringParse, HexadecimalIntegers) {
    struct Case {
        const char* text;
        bool ok;
        unsigned value;
    };
    // The prefix is optional and "0x" alone counts as 0. 0x1FF is 511, which wraps to 511 - 256 =
    // 255.
    const Case bytesCases[] = {
        {"ff", true, 255}, {"0xff", true, 255}, {"0XFF", true, 255},  {"0xF", true, 15},
        {"0x", true, 0},   {"0xG", false, 0},   {"0x1FF", true, 255},
    };
    for (const Case& c : bytesCases) {
        unsigned char v = 7;
        WarnCapture warn;
        EXPECT_EQ(String::parse(String(c.text), v, Radix::Hex), c.ok) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
    {
        unsigned char v = 0;
        WarnCapture warn;
        String::parse(String("0x1FF"), v, Radix::Hex);
        EXPECT_NE(warn.text().find("Narrowed 0x1FF to UInt8 (0xFF)."), std::string::npos);
    }
    unsigned short s = 0;
    EXPECT_TRUE(String::parse(String("0x123"), s, Radix::Hex));
    EXPECT_EQ(s, 291);
    int i = 0;
    EXPECT_TRUE(String::parse(String("-0x1a"), i, Radix::Hex));
    EXPECT_EQ(i, -26);
    EXPECT_TRUE(String("7fffffff").parse(i, Radix::Hex));
    EXPECT_EQ(i, INT32_MAX);
}

TEST(StringParse, CharsAndFlags) {
    char c = 'z';
    EXPECT_TRUE(String::parse(String("a"), c));
    EXPECT_EQ(c, 'a');
    EXPECT_FALSE(String::parse(String("ab"), c));
    EXPECT_FALSE(String::parse(String(""), c));
    // Unlike the integers, a refused char leaves the variable as it was.
    EXPECT_EQ(c, 'a');

    struct Case {
        const char* text;
        bool ok;
        bool value;
    };
    const Case cases[] = {
        {" Yes ", true, true},    {"OFF", true, false}, {"true", true, true},
        {"1", true, true},        {"no", true, false},  {"0", true, false},
        {"\tOn\r\n", true, true}, {"2", false, true},   {"", false, true},
        {"truest", false, true},
    };
    for (const Case& k : cases) {
        // Starts true, so the refused rows show that the flag keeps its value.
        bool b = true;
        EXPECT_EQ(String::parse(String(k.text), b), k.ok) << k.text;
        EXPECT_EQ(b, k.value) << k.text;
    }
}

TEST(StringParse, FloatingPoint) {
    struct Case {
        const char* text;
        bool ok;
        double value;
    };
    // Texts made only of digits, signs, dots and e pass, and the value is read from the part at
    // the front that forms a number: "1.2.3" gives 1.2 and "--" gives 0. Overflow gives infinity.
    // A refused text leaves the 7 in place.
    const Case cases[] = {
        {"1.5", true, 1.5},      {"-2e3", true, -2000}, {"1,5", false, 7},
        {" 1.5", false, 7},      {"1.5e3x", false, 7},  {"1.2.3", true, 1.2},
        {"--", true, 0},         {"", false, 7},        {"+2.5", true, 2.5},
        {"e5", true, 0},         {".5", true, 0.5},     {"1e400", true, INFINITY},
        {"-1e-400", true, -0.0}, {"0.1", true, 0.1},
    };
    for (const Case& c : cases) {
        double d = 7;
        EXPECT_EQ(String::parse(String(c.text), d), c.ok) << c.text;
        EXPECT_EQ(d, c.value) << c.text;
    }
    double d = 0;
    EXPECT_TRUE(String::parse(String("inf"), d));
    EXPECT_TRUE(std::isinf(d) && d > 0);
    EXPECT_TRUE(String::parse(String("-INF"), d));
    EXPECT_TRUE(std::isinf(d) && d < 0);
    EXPECT_TRUE(String::parse(String("nan"), d));
    EXPECT_TRUE(std::isnan(d));
    EXPECT_FALSE(String::parse(String("infinity"), d));

    float f = 0;
    EXPECT_TRUE(String("0.1").parse(f));
    EXPECT_EQ(f, 0.1f);
}

TEST(StringParse, Colours) {
    hl::math::ColorRef c;
    EXPECT_TRUE(String::parse(String("FF8000"), c));
    EXPECT_EQ(c.value, 0xFF8000u);
    hl::math::ColorRef d;
    EXPECT_TRUE(String("0xFF8000").parse(d));
    EXPECT_EQ(d.value, 0xFF8000u);
    EXPECT_EQ(bytes(String::format(c)), "0xFF8000");

    hl::math::Argb8 a;
    a.value = 0x12345678u;
    EXPECT_FALSE(String::parse(String("blue"), a));
    // A refused colour stores 0, as with integers.
    EXPECT_EQ(a.value, 0u);
    a.value = 0x0000ABCDu;
    // The digits are not padded, so a zero top byte disappears from the text.
    EXPECT_EQ(bytes(String::format(a)), "0xABCD");
}

TEST(StringParse, FormatThenParseRoundTrips) {
    // 1e-6 has to survive here at the default precision, although six decimals turn it into "0".
    for (double v : {0.5, -3.25, 1234.5678, 1e-6, 42.0}) {
        double back = 0;
        EXPECT_TRUE(String::parse(String::format(v), back));
        EXPECT_NEAR(back, v, 1e-12) << v;
    }
    // Negative hexadecimal text ("0x-1a") is written with the sign after the prefix, which the
    // reader does not take; unsigned values round-trip.
    for (unsigned v : {0u, 1u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        // 5 is none of the tested values, so an output left unwritten would fail.
        unsigned back = 5;
        EXPECT_TRUE(String::parse(String::format(v, Radix::Hex), back, Radix::Hex));
        EXPECT_EQ(back, v);
    }
}

}  // namespace
