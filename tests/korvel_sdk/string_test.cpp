/*
 * Checks the basic behaviour of String: construction from text, characters and numbers, hashing,
 * joining, comparing, element access, parsing and character classes. The handles share their text,
 * so several tests compare buffer pointers to see whether an empty text or an untouched operand is
 * reused. Appending makes a handle point to a new text and leaves its copies as they were. Null,
 * empty and NUL inputs come back throughout, because they all lead to the same empty text.
 */
#include "hl/string.h"

#include <gtest/gtest.h>

#include <string>

#include "hl/hash.h"

using hl::String;

namespace {

// Takes the length from the String itself, so a length that disagrees with the characters makes
// the comparison fail.
std::string bytes(const String& s) { return std::string(s.buf(), s.len()); }

TEST(String, EmptyNullAndDefaultAreOneEmptyText) {
    String a, b(""), c(static_cast<const char*>(nullptr));
    for (const String* s : {&a, &b, &c}) {
        EXPECT_TRUE(s->isEmpty());
        EXPECT_FALSE(bool(*s));
        EXPECT_EQ(s->hash(), 0u);
        EXPECT_EQ(s->len(), 0u);
        // An empty text still has a readable buffer, so callers can pass it on as a C string.
        EXPECT_NE(s->buf(), nullptr);
        EXPECT_EQ(s->buf(), a.buf());  // the one shared empty text
    }
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(b == c);
    EXPECT_TRUE(a == '\0');
    EXPECT_TRUE(a == static_cast<const char*>(nullptr));
    EXPECT_EQ(a[0], '\0');
}

TEST(String, ConstructionStopsAtNulAndBound) {
    EXPECT_EQ(bytes(String("abc", 2)), "ab");
    EXPECT_EQ(bytes(String("abc", 10)), "abc");
    // The bound allows 5 characters, but the NUL at index 2 ends the text first.
    const char withNul[5] = {'a', 'b', 0, 'c', 'd'};
    EXPECT_EQ(bytes(String(withNul, 5)), "ab");
    EXPECT_TRUE(String('\0').isEmpty());
    EXPECT_TRUE(String('\0', 3).isEmpty());
    EXPECT_EQ(bytes(String('x', 3)), "xxx");
    EXPECT_TRUE(String('x', 0).isEmpty());
}

TEST(String, NumbersBoolsAndChars) {
    // The signed and unsigned byte types count as small numbers, while plain char is a character:
    // 65 gives "65", 'A' gives "A".
    EXPECT_EQ(bytes(String(static_cast<signed char>(65))), "65");
    EXPECT_EQ(bytes(String(static_cast<unsigned char>(65))), "65");
    EXPECT_EQ(bytes(String('A')), "A");
    EXPECT_EQ(bytes(String(true)), "true");
    EXPECT_EQ(bytes(String(false)), "false");
    EXPECT_EQ(bytes(String(-42)), "-42");
    EXPECT_EQ(bytes(String(uint64_t(18446744073709551615ULL))), "18446744073709551615");
    EXPECT_EQ(bytes(String(2.5f)), "2.5");
    // As a double the sum is slightly more than 0.3, so this needs output rounded to fewer digits
    // than would restore the exact value.
    EXPECT_EQ(bytes(String(0.1 + 0.2)), "0.3");
}

TEST(String, HashIsCachedSpookyOfTheText) {
    String s("hello");
    EXPECT_EQ(s.hash(), hl::hash("hello", 5));
    EXPECT_EQ(String::hash("hello"), s.hash());
    EXPECT_EQ(String::hash(nullptr), 0u);
    EXPECT_EQ(String::hash(""), 0u);
}

TEST(String, ConcatenationReusesAnEmptySide) {
    String a("abc"), b("xyz"), e;
    // An empty operand adds nothing, so the other side's buffer is returned without a copy.
    EXPECT_EQ((a + e).buf(), a.buf());
    EXPECT_EQ((e + b).buf(), b.buf());
    EXPECT_EQ(bytes(a + b), "abcxyz");
    EXPECT_EQ(bytes(a + 'd'), "abcd");
    EXPECT_EQ(bytes("<" + a), "<abc");
    // A joined text must hash like the same text built directly, or equal strings would differ by
    // hash.
    EXPECT_EQ((a + b).hash(), String("abcxyz").hash());

    String s("n=");
    s << 5 << ' ' << 1.5 << true << String("!") << "";
    EXPECT_EQ(bytes(s), "n=5 1.5true!");
    String copy = s;
    s += "more";
    EXPECT_EQ(bytes(copy), "n=5 1.5true!");  // rebinding leaves other handles alone
}

TEST(String, CompareOrdersSignedBytes) {
    struct Case {
        const char* a;
        const char* b;
        bool ignoreCase;
        int expected;
    };
    // Results are exactly -1, 0 or 1. By byte value B (66) sorts before a (97); with case ignored
    // the order is reversed. When one text is the start of the other, the shorter comes first.
    const Case cases[] = {
        {"a", "B", false, 1},         {"a", "B", true, -1},    {"ab", "abc", false, -1},
        {"abc", "ab", false, 1},      {"ABC", "abc", true, 0}, {"abc", "abc", false, 0},
        {"\xC3\xA9", "z", false, -1},  // 0xC3 is negative as a signed byte
        {"", "a", false, -1},         {"a", "", false, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(String(c.a).compare(String(c.b), c.ignoreCase), c.expected) << c.a << " " << c.b;
        EXPECT_EQ(String::compare(c.a, c.b, c.ignoreCase), c.expected) << c.a << " " << c.b;
    }
    EXPECT_EQ(String::compare(nullptr, "", false), 0);
    EXPECT_EQ(String::compare('a', 'B', true), -1);
    // The byte 0x80 counts as -128 and therefore sorts before a (97).
    EXPECT_EQ(String::compare('\x80', 'a', false), -1);
    EXPECT_TRUE(String("\xC3") < String("z"));
    EXPECT_TRUE(String("b") > String("a"));
    EXPECT_EQ(String("Hello").compareNoCase(String("hELLO")), 0);
}

TEST(String, EqualityIsByteEquality) {
    EXPECT_TRUE(String("a") == 'a');
    EXPECT_TRUE(String("abc") == "abc");
    EXPECT_TRUE(String("abc") != "abd");
    EXPECT_TRUE(String("abc") != String("ab"));
    EXPECT_FALSE(String("a") == String("A"));
    // Against C strings and characters: lengths, empties, null and NUL.
    EXPECT_FALSE(String("abc") == "ab");
    EXPECT_FALSE(String("ab") == "abc");
    EXPECT_TRUE(String() == "");
    EXPECT_TRUE(String() == static_cast<const char*>(nullptr));
    // Null equals an empty text, but not one that has characters.
    EXPECT_FALSE(String("a") == static_cast<const char*>(nullptr));
    EXPECT_FALSE(String() == "a");
    EXPECT_TRUE(String() == '\0');
    EXPECT_FALSE(String("a") == '\0');
    EXPECT_FALSE(String("ab") == 'a');
    EXPECT_FALSE(String() == 'a');
}

TEST(String, AccessorsAndStaticChecks) {
    String s("abc");
    EXPECT_EQ(s[2], 'c');
    EXPECT_EQ(s[3], '\0');
    // Any index past the end reads as NUL, not just the one at the terminator.
    EXPECT_EQ(s[1000], '\0');
    EXPECT_EQ(bytes(String().orElse(s)), "abc");
    EXPECT_EQ(bytes(s.orElse(String("x"))), "abc");
    // Null is not empty for this check, so a caller that may hold null needs isNullOrEmpty.
    EXPECT_FALSE(String::isEmpty(static_cast<const char*>(nullptr)));
    EXPECT_TRUE(String::isEmpty(""));
    EXPECT_TRUE(String::isNullOrEmpty(nullptr));
    EXPECT_TRUE(String::isNullOrEmpty(""));
    EXPECT_FALSE(String::isNullOrEmpty("a"));
    EXPECT_TRUE(String::isNull(static_cast<const char*>(nullptr)));
    EXPECT_TRUE(String::isNull('\0'));
}

TEST(String, StreamOutParsesTheWholeText) {
    // The starting value differs from the parsed one, so a call that left the target alone would
    // fail.
    int i = 7;
    String("42") >> i;
    EXPECT_EQ(i, 42);
    double d = 0;
    String("1.25") >> d;
    EXPECT_EQ(d, 1.25);
    bool b = false;
    String("yes") >> b;
    EXPECT_TRUE(b);
    String out;
    String("x") >> out;
    EXPECT_EQ(bytes(out), "x");
}

TEST(String, CharacterClasses) {
    EXPECT_TRUE(String::isWhitespace('\t'));
    // Vertical tab and form feed do not count here, unlike in the standard isspace.
    EXPECT_FALSE(String::isWhitespace('\v'));
    EXPECT_FALSE(String::isWhitespace('\f'));
    EXPECT_TRUE(String::isSpace(' '));
    EXPECT_FALSE(String::isSpace('\t'));
    EXPECT_TRUE(String::isPrintable('~'));
    EXPECT_FALSE(String::isPrintable('\x7f'));
    EXPECT_FALSE(String::isLetter('\xC3'));
    EXPECT_EQ(String::toHexDigit('f'), 15);
    // A character that is not a hex digit gives 0, the same as '0', so callers have to validate
    // first.
    EXPECT_EQ(String::toHexDigit('G'), 0);
    EXPECT_EQ(String::toDigit('7'), 7);
    EXPECT_EQ(bytes(String::toHex(0xAB)), "ab");
    EXPECT_EQ(bytes(String::toHex(0)), "00");
    EXPECT_EQ(String::toUpper('q'), 'Q');
    // The char version changes ASCII letters alone, while the uint32_t version below works on
    // whole code points.
    EXPECT_EQ(String::toLower('\xC9'), '\xC9');
    EXPECT_EQ(String::toLower(uint32_t(0xC9)), 0xE9u);    // É -> é
    EXPECT_EQ(String::toUpper(uint32_t(0x3BC)), 0x39Cu);  // μ -> Μ
    // A character without case counts as both lower and upper, so neither check proves that it is
    // a letter.
    EXPECT_TRUE(String::isLower(uint32_t('7')));
    EXPECT_TRUE(String::isUpper(uint32_t('7')));
    EXPECT_FALSE(String::isLower(uint32_t(0xC9)));
}

}  // namespace
