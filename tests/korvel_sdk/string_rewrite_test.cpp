/*
 * Checks the String operations that produce a changed text, and the comment remover they share
 * with other code. A large table pairs small calls with the exact bytes expected, and one loop
 * runs them and names a failing row. Further tests check identifiers, confirm that an unchanged
 * result keeps the source's buffer, and run the comment remover under two rule sets on the same
 * inputs. Expected values are written as bytes, so UTF-8 letters appear as escapes such as C3 A9.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "hl/comment_strip.h"
#include "hl/string.h"

namespace {

using hl::String;

// One table row. The call is stored as a function, so it runs inside the checking loop and a
// mismatch can be reported with the row's label.
struct Case {
    const char* what;
    // Each callable returns its own String, so no row depends on the result of another.
    std::function<String()> run;
    std::string expected;  // bytes
};

// Uses the stored length instead of searching for a terminator, so a wrong length shows up as a
// mismatch even when the characters before the terminator agree.
std::string bytes(const String& s) { return std::string(s.buf(), s.len()); }

// The repeat flag of replace searches its own result again: "aabb" with "ab" to "b" gives "abb"
// after one pass and "bb" when repeated. A replacement that contains the searched text would never
// settle, so "aba" with "a" to "aa" stops after one pass at "aabaa". Matches are taken from the
// left without overlap, which turns "aaa" into "ba" for "aa" to "b". An empty search text changes
// nothing.
TEST(StringRewrite, EdgeCases) {
    // Holds the three characters a, quote, b. The escape rows capture it by value, and escaping
    // returns a new text, so both rows start from the same source.
    const String quote("a\"b");
    // Some rows need a second look. Plurals round the count first: 0.6 and 1.4 become 1 and keep
    // "file", while 1.5 becomes 2 and gives "files". A backslash without two hex digits after the
    // x is replaced by X, so "a\x4" yields "aXx4". Identifiers swap each unsuitable byte for an
    // underscore, so a two-byte letter gives two, and get one more in front if the first character
    // is not a letter or underscore: "-x" becomes "__x". Code point modes turn an invalid byte
    // into U+FFFD, the bytes EF BF BD.
    const Case cases[] = {
        // replace and remove
        {"replace char", [] { return String("aAa").replace('a', 'b'); }, "bAb"},
        {"replace char folded", [] { return String("aAa").replace('a', 'b', false, true); }, "bbb"},
        {"replace char by NUL drops", [] { return String("banana").replace('a', '\0'); }, "bnn"},
        {"replace char by itself", [] { return String("aa").replace('a', 'a', true); }, "aa"},
        {"remove char", [] { return String("banana").remove('a'); }, "bnn"},
        {"remove char folded", [] { return String("bAnana").remove('a', true); }, "bnn"},
        {"replace text one pass", [] { return String("aabb").replace("ab", "b"); }, "abb"},
        {"replace text repeated", [] { return String("aabb").replace("ab", "b", true); }, "bb"},
        {"replace grows once", [] { return String("aba").replace("a", "aa", true); }, "aabaa"},
        {"replace no overlap", [] { return String("aaa").replace("aa", "b"); }, "ba"},
        {"replace folded", [] { return String("xABxab").replace("ab", "-", false, true); }, "x-x-"},
        {"replace empty from", [] { return String("abc").replace("", "x"); }, "abc"},
        {"replace from == to", [] { return String("abc").replace("b", "b", true); }, "abc"},
        {"replace longer from", [] { return String("ab").replace("abc", "x"); }, "ab"},
        {"replace on empty", [] { return String().replace("a", "b"); }, ""},
        {"remove text", [] { return String("a--b--c").remove("--"); }, "abc"},
        {"removeFirst", [] { return String("abcab").removeFirst("ab"); }, "cab"},
        {"removeLast", [] { return String("abcab").removeLast("ab"); }, "abc"},
        {"removeLast none", [] { return String("abc").removeLast("x"); }, "abc"},
        {"removeAny", [] { return String("abcabc").removeAny("ac"); }, "bb"},
        {"removeAny folded", [] { return String("aAbB").removeAny("a", true); }, "bB"},
        // trimming
        {"trim blanks only", [] { return String(" \t \r\n ").trim(); }, ""},
        {"trim start only", [] { return String(" a ").trim(true, false); }, "a "},
        {"trimEnd", [] { return String(" a ").trimEnd(); }, " a"},
        {"trim keeps VT and FF", [] { return String("\va\f").trim(); }, "\va\f"},
        {"trimChars both", [] { return String("--a--").trimChars("-", ""); }, "a"},
        {"trimChars two sets", [] { return String("<-a->").trimChars("<-", ">"); }, "a-"},
        {"trimCharsStart", [] { return String("--a--").trimCharsStart("-"); }, "a--"},
        {"trimCharsEnd", [] { return String("--a--").trimCharsEnd("-"); }, "--a"},
        {"trimChars all", [] { return String("---").trimChars("-"); }, ""},
        // case
        {"toUpper ascii keeps e-acute", [] { return String("\xC3\xA9x").toUpper(true); },
         "\xC3\xA9X"},
        {"toUpper code points", [] { return String("\xC3\xA9x").toUpper(false); }, "\xC3\x89X"},
        {"toLower bad byte", [] { return String("a\xFF").toLower(false); }, "a\xEF\xBF\xBD"},
        {"toLower ascii", [] { return String("AbC1").toLower(true); }, "abc1"},
        {"capitalized ascii", [] { return String("hello world").capitalized(true); },
         "Hello world"},
        {"uncapitalized code points", [] { return String("\xC3\x89lan").uncapitalized(false); },
         "\xC3\xA9lan"},
        {"capitalized code points", [] { return String("\xC3\xA9T\xC3\xA9").capitalized(false); },
         "\xC3\x89T\xC3\xA9"},
        {"titleCased", [] { return String("diffuse colorMap").titleCased(); }, "Diffuse Color Map"},
        {"sentenceCased", [] { return String("diffuse colorMap").sentenceCased(); },
         "Diffuse color Map"},
        {"titleCased one letter", [] { return String("a").titleCased(); }, "a"},
        {"titleCased space run", [] { return String("x  y").titleCased(); }, "x Y"},
        {"titleCased acronym kept", [] { return String("useHDRMap").titleCased(); }, "UseHDRMap"},
        {"reverse bytes", [] { return String("ab").reverse(true); }, "ba"},
        {"reverse code points", [] { return String("a\xC3\xA9").reverse(false); },
         "\xC3\xA9"
         "a"},
        {"reverse bad byte", [] { return String("\xFFz").reverse(false); }, "z\xEF\xBF\xBD"},
        // escapes
        {"escape", [=] { return quote.escape(); }, "a\\\"b"},
        {"unescape", [=] { return quote.escape().unescape(); }, "a\"b"},
        {"unescape keeps \\n", [] { return String("a\\nb\\\\").unescape(); }, "a\\nb\\"},
        {"escapeHex line feed", [] { return String("a\nb").escapeHex(false); }, "a\\x0Ab"},
        {"escapeHex quote backslash", [] { return String("\"\\").escapeHex(false); }, "\\x22\\x5C"},
        {"escapeHex keeps UTF-8", [] { return String("\xC3\xA9").escapeHex(false); }, "\xC3\xA9"},
        {"escapeHex non-printable", [] { return String("\xC3\xA9\t").escapeHex(true); },
         "\\xC3\\xA9\\x09"},
        {"unescapeHex", [] { return String("\\x41\\x4a").unescapeHex(); }, "AJ"},
        {"unescapeHex not hex", [] { return String("\\xZZ").unescapeHex(); }, "XxZZ"},
        {"unescapeHex short", [] { return String("a\\x4").unescapeHex(); }, "aXx4"},
        {"unescapeHex round trip",
         [] { return String("\xC3\xA9\n\"").escapeHex(true).unescapeHex(); }, "\xC3\xA9\n\""},
        // plurals
        {"plural 1", [] { return String("file").pluralize(1); }, "file"},
        {"plural 0", [] { return String("file").pluralize(0); }, "files"},
        {"plural 2u", [] { return String("file").pluralize(2u); }, "files"},
        {"plural -1", [] { return String("file").pluralize(int64_t(-1)); }, "files"},
        {"plural 1.4", [] { return String("file").pluralize(1.4); }, "file"},
        {"plural 1.5", [] { return String("file").pluralize(1.5); }, "files"},
        {"plural 0.6f", [] { return String("file").pluralize(0.6f); }, "file"},
        {"plural u64 1", [] { return String("file").pluralize(uint64_t(1)); }, "file"},
        {"plural empty", [] { return String().pluralize(2); }, ""},
        {"plural static", [] { return String::pluralize("node", 3); }, "nodes"},
        {"plural static null", [] { return String::pluralize(nullptr, 3); }, ""},
        // identifiers
        {"CID kept", [] { return String("_a1").toSimpleCID(); }, "_a1"},
        {"CID digit start", [] { return String("3d view").toSimpleCID(); }, "_3d_view"},
        {"CID dash", [] { return String("-x").toSimpleCID(); }, "__x"},
        {"CID two-byte char", [] { return String("a\xC3\xA9").toSimpleCID(); }, "a__"},
        {"CID empty", [] { return String().toSimpleCID(""); }, "unnamed"},
        {"CID empty fallback 9", [] { return String().toSimpleCID("9"); }, "_9"},
        // comments
        {"line comment", [] { return String("a // c\nb").stripComments(); }, "a \nb"},
        {"block comment", [] { return String("x /* c */ y").stripComments(); }, "x  y"},
        {"slash-star-slash", [] { return String("a/*/b").stripComments(); }, "ab"},
        {"open block to end", [] { return String("a /* b").stripComments(); }, "a "},
        {"comment in quotes", [] { return String("\"a//b\" // c").stripComments(); }, "\"a//b\" "},
        {"quoted line breaks", [] { return String("\"a\r\nb\rc\nd\te\"").stripComments(); },
         "\"a\\nb\\nc\\nd e\""},
        {"quoted UTF-8 kept", [] { return String("\"\xC3\xA9\"").stripComments(); },
         "\"\xC3\xA9\""},
        {"backslash does not protect", [] { return String("\"a\\\"//x").stripComments(); },
         "\"a\\\""},
        {"unclosed quote", [] { return String("\"a // b").stripComments(); }, "\"a // b"},
        // same length as the input, yet rewritten
        {"quoted tab alone", [] { return String("\"a\tb\"").stripComments(); }, "\"a b\""},
        {"quoted CR LF alone", [] { return String("\"a\r\nb\"").stripComments(); }, "\"a\\nb\""},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every failing row by its
    // label.
    for (const Case& c : cases) EXPECT_EQ(bytes(c.run()), c.expected) << c.what;
}

// Covers two separate matters: which texts count as simple identifiers, and when a result may
// share its buffer with the source.
TEST(StringRewrite, IdentifiersAndSharing) {
    EXPECT_TRUE(String("_a1").isSimpleCID());
    EXPECT_TRUE(String("A").isSimpleCID());
    EXPECT_FALSE(String("1a").isSimpleCID());
    EXPECT_FALSE(String().isSimpleCID());
    EXPECT_FALSE(String("a-b").isSimpleCID());
    // The static form accepts a null pointer and answers false, as the member does for an empty
    // text.
    EXPECT_FALSE(String::isSimpleCID(nullptr));

    // Nothing to change: the same text comes back, and the source is never changed.
    const String s("keep me");
    // Comparing the pointers, not the characters, shows that no copy was made when nothing
    // matched.
    EXPECT_EQ(s.replace("zz", "y").buf(), s.buf());
    EXPECT_EQ(s.trim().buf(), s.buf());
    // Here there is something to replace, so a new text is made. Other handles to the source rely
    // on its characters staying as they were.
    const String t = s.replace("e", "E", true);
    EXPECT_STREQ(t.buf(), "kEEp mE");
    EXPECT_STREQ(s.buf(), "keep me");
}

// The two rule sets of the shared comment remover side by side: String::stripComments uses the
// first, the node-definition reader the second.
TEST(StringRewrite, CommentRulesDifferOnlyWhereTheySay) {
    // Both flags differ between the two sets. With the first set a backslash inside quotes does
    // not protect the next quote, and the star that opens a block comment may also close it. With
    // the second a backslash does protect, and the closing star must be a separate one.
    const hl::impl::CommentRules plain{false, true}, escaping{true, false};
    struct Row {
        const char* in;
        const char* plain;
        const char* escaping;
    } rows[] = {
        {"\"a\\\"//x\"", "\"a\\\"", "\"a\\\"//x\""}, {"\"a\\\r\nb\"", "\"a\\\\nb\"", "\"a\\nb\""},
        {"\"a\\\tb\"", "\"a\\ b\"", "\"a\\ b\""},    {"a/*/b", "ab", "a"},
        {"a/**/b // c\n", "ab \n", "ab \n"},         {"\"x\\", "\"x\\", "\"x\\"},
    };
    for (const Row& r : rows) {
        // The remover takes a pointer and a length, so the terminator is not counted as input.
        const uint64_t n = std::char_traits<char>::length(r.in);
        // Both calls read the same input, so a difference between the two results can come from
        // the rules alone.
        EXPECT_EQ(hl::impl::stripComments(r.in, n, plain), r.plain) << r.in;
        EXPECT_EQ(hl::impl::stripComments(r.in, n, escaping), r.escaping) << r.in;
    }
}

}  // namespace
