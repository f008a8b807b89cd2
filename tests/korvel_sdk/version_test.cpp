/*
 * Checks Version's parsing from text, its ordering and its printing. Parsing is compared field by
 * field, so a failure shows which component differs and for which text.
 */
#include "hl/version.h"

#include <gtest/gtest.h>

namespace {

TEST(Version, ParsesText) {
    struct Case {
        const char* text;
        hl::Version expected;
    };
    // Empty components are skipped, so "1..3" gives 1, 3, while a non-numeric one counts as 0 and
    // keeps its place, as in "x.5". Anything after the fourth is dropped, and missing ones are 0.
    const Case cases[] = {
        {"1.2.3", {1, 2, 3, 0}},
        {"1.2.3.4", {1, 2, 3, 4}},
        {"1.2.3.4.5", {1, 2, 3, 4}},
        {" 2 . 7 ", {2, 7, 0, 0}},
        {"1..3", {1, 3, 0, 0}},
        {"x.5", {0, 5, 0, 0}},
        {"", {0, 0, 0, 0}},
        {"18446744073709551615.0.0.1", {18446744073709551615ull, 0, 0, 1}},
        {"26.4.0.0", {26, 4, 0, 0}},
    };
    for (const Case& c : cases) {
        const hl::Version v{hl::String(c.text)};
        EXPECT_EQ(v.major, c.expected.major) << c.text;
        EXPECT_EQ(v.minor, c.expected.minor) << c.text;
        EXPECT_EQ(v.patch, c.expected.patch) << c.text;
        EXPECT_EQ(v.build, c.expected.build) << c.text;
    }
    hl::Version v(9, 9, 9, 9);
    // Assigning text replaces all four components; no 9 survives from the old value.
    v = hl::String("3");
    EXPECT_STREQ(v.toString(true).buf(), "3.0.0.0");
}

TEST(Version, OrdersNumericallyAndPrints) {
    const hl::Version v(1, 2, 3, 4);
    EXPECT_STREQ(v.toString(false).buf(), "1.2.3");
    EXPECT_STREQ(v.toString(true).buf(), "1.2.3.4");
    // As text, "10" would sort before "3"; components compare as numbers.
    EXPECT_LT(v, hl::Version(1, 2, 10, 0));
    EXPECT_GT(hl::Version(2), hl::Version(1, 99, 99, 99));
    EXPECT_LE(v, v);
    EXPECT_GE(v, v);
    EXPECT_EQ(v, hl::Version(hl::String("1.2.3.4")));
    EXPECT_NE(v, hl::Version(1, 2, 3, 5));
    EXPECT_LT(hl::Version(), hl::Version(0, 0, 0, 1));
}

TEST(Version, SdkVersion) { EXPECT_STREQ(hl::korvelSdkVersion().toString(true).buf(), "26.4.0.0"); }

}  // namespace
