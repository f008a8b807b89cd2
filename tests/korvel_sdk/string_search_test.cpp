/*
 * Checks how String finds, slices, splits and orders text, mostly with tables whose rows hold an
 * input, its options and the expected answer. Search results are offsets from the start of the
 * text, with -1 for no match. The later tests deal with a number at the end of a name: first
 * taking it off, then using it to sort names so that file2 comes before file10. Many rows sit on a
 * boundary, such as an empty text, a start at the very end or a number just past 64 bits.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hl/string.h"
#include "hl/string_vector.h"

namespace {

using hl::String;

// Copies into standard strings so that whole lists can be compared with one EXPECT_EQ.
std::vector<std::string> items(const hl::StringVector& v) {
    std::vector<std::string> out;
    for (const String& s : v) out.emplace_back(s.buf());
    return out;
}

// One row of the find and rfind tables.
struct FindCase {
    const char* text;
    const char* what;
    bool ignoreCase;
    // For find this is the first offset tried; for rfind it is the number of characters left out
    // at the end. Searching "abcabc" backwards for "bc" with start 1 looks at "abcab" and gives 1.
    uint64_t start;
    int expected;
};

// Case folding touches ASCII letters alone. The bytes C3 and E3 differ by 0x20, just as A and a
// do, yet they must not match. An empty search text is never found.
TEST(StringSearch, FindTable) {
    const FindCase cases[] = {
        {"", "a", false, 0, -1},
        {"abc", "", false, 0, -1},
        {"abc", "c", false, 3, -1},
        {"abcabc", "bc", false, 2, 4},
        {"abcabc", "bc", false, 0, 1},
        {"Hello", "h", false, 0, -1},
        {"Hello", "h", true, 0, 0},
        {"HELLO", "lLo", true, 0, 2},
        {"abcab", "abc", false, 1, -1},
        {"ab", "abc", false, 0, -1},
        {"x\xc3\xa9y", "\xc3\xa9", true, 0, 1},
        {"\xc3\xa9", "\xe3\xa9", true, 0, -1},
    };
    for (const FindCase& c : cases) {
        EXPECT_EQ(String(c.text).find(String(c.what), c.ignoreCase, c.start), c.expected)
            << c.text << " / " << c.what;
    }
    // The start offset itself is included: the l at offset 3 is found, not the earlier one at 2.
    EXPECT_EQ(String("Hello").find('L', true, 3), 3);
    EXPECT_EQ(String("Hello").find('L', false, 0), -1);
    EXPECT_EQ(String("abc").find('a', false, 1), -1);
    EXPECT_EQ(String().find('a', false, 0), -1);
}

TEST(StringSearch, RfindTable) {
    const FindCase cases[] = {
        {"abcabc", "bc", false, 0, 4},  {"abcabc", "bc", false, 1, 1},
        {"abcabc", "bc", false, 3, 1},  {"abcabc", "bc", false, 4, -1},
        {"abcabc", "bc", false, 5, -1}, {"abc", "abc", false, 0, 0},
        {"a", "a", false, 0, 0},        {"abc", "abcd", false, 0, -1},
        {"", "a", false, 0, -1},        {"abc", "", false, 0, -1},
        {"xABxab", "ab", true, 0, 4},   {"xABxab", "AB", false, 0, 1},
        {"aXa", "x", true, 0, 1},       {"abca", "a", false, 1, 0},
    };
    for (const FindCase& c : cases) {
        EXPECT_EQ(String(c.text).rfind(String(c.what), c.ignoreCase, c.start), c.expected)
            << c.text << " / " << c.what << " / " << c.start;
    }
    EXPECT_EQ(String("a").rfind('a', false, 0), 0);
    // Leaving out 4 characters of a 4-character text leaves nothing to search.
    EXPECT_EQ(String("abca").rfind('a', false, 4), -1);
    EXPECT_EQ(String("abcA").rfind('a', true, 0), 3);
}

TEST(StringSearch, ContainsStartsEnds) {
    const String abc("abc");
    EXPECT_TRUE(abc.endsWith("abc"));
    EXPECT_TRUE(abc.endsWith("bc"));
    EXPECT_TRUE(abc.endsWith("BC", true));
    EXPECT_FALSE(abc.endsWith("BC", false));
    EXPECT_FALSE(String("ab").endsWith("abc"));
    EXPECT_FALSE(abc.endsWith(""));
    EXPECT_FALSE(String().endsWith("a"));
    // The text occurs at 0 and at 2. Looking at the first match alone would wrongly answer no.
    EXPECT_TRUE(String("bcbc").endsWith("bc"));
    EXPECT_TRUE(abc.startsWith("ab"));
    EXPECT_TRUE(abc.startsWith("AB", true));
    EXPECT_FALSE(abc.startsWith("bc"));
    EXPECT_FALSE(abc.startsWith(""));
    EXPECT_FALSE(String().startsWith("a"));
    EXPECT_FALSE(abc.contains(""));
    EXPECT_TRUE(abc.contains("BC", true));
    EXPECT_TRUE(abc.contains('c'));
    EXPECT_FALSE(abc.contains('C'));
}

TEST(StringSearch, Slicing) {
    const String abcd("abcd");
    EXPECT_EQ(abcd.substring(2, 100), "cd");
    EXPECT_EQ(abcd.substring(1, 2), "bc");
    EXPECT_TRUE(abcd.substring(10, 1).isEmpty());
    EXPECT_TRUE(abcd.substring(1, 0).isEmpty());
    // Adding 1 to UINT64_MAX wraps to 0, so the bound has to be limited to the text without
    // relying on that sum.
    EXPECT_EQ(abcd.substring(1, UINT64_MAX), "bcd");
    EXPECT_EQ(String("ab").left(10), "ab");
    EXPECT_EQ(String("ab").left(1), "a");
    EXPECT_TRUE(String("ab").left(0).isEmpty());
    EXPECT_EQ(String("ab").right(1), "b");
    EXPECT_EQ(String("ab").right(5), "ab");
    EXPECT_TRUE(String().right(3).isEmpty());

    const String dotted("a.b.c");
    // The flag tells whether the separator is kept in the result.
    EXPECT_EQ(dotted.fromFirst('.', false), "b.c");
    EXPECT_EQ(dotted.fromFirst('.', true), ".b.c");
    EXPECT_EQ(dotted.toFirst('.', false), "a");
    EXPECT_EQ(dotted.toFirst('.', true), "a.");
    EXPECT_EQ(dotted.toLast('.', false), "a.b");
    EXPECT_EQ(dotted.toLast('.', true), "a.b.");
    EXPECT_EQ(dotted.fromLast('.', false), "c");
    EXPECT_EQ(dotted.fromLast('.', true), ".c");
    // A missing separator gives an empty text, not the whole one.
    EXPECT_TRUE(dotted.fromFirst('x', false).isEmpty());
    EXPECT_TRUE(dotted.toLast('x', true).isEmpty());
    EXPECT_TRUE(String("a.").fromLast('.', false).isEmpty());
}

TEST(StringSearch, SplitTable) {
    struct Case {
        const char* text;
        char sep;
        bool skipEmpty;
        bool ignoreCase;
        std::vector<std::string> expected;
    };
    // The skipEmpty flag matters here for the empty text alone: it gives one empty item when false
    // and none when true. Empty pieces between separators are dropped either way. A NUL separator
    // cuts the text into single characters.
    const Case cases[] = {
        {"a,,b,", ',', true, false, {"a", "b"}},
        {"a,,b,", ',', false, false, {"a", "b"}},
        {",a", ',', false, false, {"a"}},
        {"", ',', false, false, {""}},
        {"", ',', true, false, {}},
        {"ab", '\0', true, false, {"a", "b"}},
        {"aXbxc", 'x', true, true, {"a", "b", "c"}},
        {"aXbxc", 'x', true, false, {"aXb", "c"}},
        {"abc", ',', true, false, {"abc"}},
        {",,,", ',', false, false, {}},
        {"1.2.3", '.', true, false, {"1", "2", "3"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(items(String(c.text).split(c.sep, c.skipEmpty, c.ignoreCase)), c.expected)
            << c.text;
    }
}

TEST(StringSearch, SequenceNumbers) {
    struct Case {
        const char* text;
        bool ok;
        const char* base;
        uint64_t number;
    };
    // UINT64_MAX stands for "no number" but is also a valid value, as the n18446744073709551615
    // row shows, so the returned bool is what tells them apart. Leading zeros are lost: "a007"
    // gives 7.
    const Case cases[] = {
        {"node12", true, "node", 12},
        {"node", false, "node", UINT64_MAX},
        {"12", true, "", 12},
        {"a007", true, "a", 7},
        {"", false, "", UINT64_MAX},
        {"a1b", false, "a1b", UINT64_MAX},
        {"n18446744073709551615", true, "n", UINT64_MAX},
        // One past the 64-bit range: refused, not wrapped.
        {"n18446744073709551616", false, "n", UINT64_MAX},
    };
    for (const Case& c : cases) {
        // Starting from stale values shows that both outputs are written even when the call
        // returns false.
        String base("stale");
        uint64_t number = 5;
        EXPECT_EQ(String(c.text).splitSeq(base, number), c.ok) << c.text;
        EXPECT_EQ(base, String(c.base)) << c.text;
        EXPECT_EQ(number, c.number) << c.text;
        EXPECT_EQ(String(c.text).seqValue(), c.number) << c.text;
        // On overflow the two calls differ: splitSeq still sets the base to "n", while seqBase
        // returns the whole text.
        EXPECT_EQ(String(c.text).seqBase(), String(c.ok ? c.base : c.text)) << c.text;
    }
}

TEST(StringSearch, NaturalOrderTable) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    // Only a number at the end is compared by value, so "a2b" follows "a10b" because 2 is greater
    // than 1 as a character. Outer blanks and leading zeros do not count. Letter case is ignored,
    // but "Img2" still sorts after "img10", since their bases are not identical.
    const Case cases[] = {
        {"file2", "file10", -1}, {"file10", "file2", 1}, {"file", "file1", -1},
        {"file1", "file", 1},    {"File", "file1", -1},  {" a ", "a", 0},
        {"ABC", "abc", 0},       {"a01", "a1", 0},       {"Img", "img", 0},
        {"Img2", "img10", 1},    {"a2b", "a10b", 1},     {"b", "a10", 1},
        {"", "a", -1},           {"\tx7\n", "x7", 0},    {"img2", "img02", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(String(c.a).compareNatural(String(c.b)), c.expected) << c.a << " vs " << c.b;
        EXPECT_EQ(String::compareNatural(c.a, c.b), c.expected) << c.a << " vs " << c.b;
    }
    // A null pointer is ordered like an empty text.
    EXPECT_EQ(String::compareNatural(nullptr, ""), 0);
    EXPECT_EQ(String::compareNatural(nullptr, "a"), -1);
}

}  // namespace
