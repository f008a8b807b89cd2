#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hl/string.h"

using hl::String;

namespace {

std::string bytes(const String& s) { return std::string(s.buf(), s.len()); }

TEST(StringUtf8, CountsValidatesAndCleans) {
    EXPECT_EQ(String("h\xC3\xA9llo").ulen(), 5u);
    EXPECT_EQ(String("a\xFF"
                     "b")
                  .ulen(),
              3u);
    EXPECT_EQ(String().ulen(), 0u);

    EXPECT_TRUE(String().isValidUtf8());
    EXPECT_TRUE(String("h\xC3\xA9\xF0\x9F\x98\x80").isValidUtf8());
    for (const char* bad : {"\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE0\x80\x80",
                            "\xF0\x80\x80\x80", "a\xC3", "\x80"}) {
        EXPECT_FALSE(String(bad).isValidUtf8()) << bad;
    }

    EXPECT_EQ(bytes(String("a\xFF"
                           "b")
                        .cleanUtf8()),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(bytes(String("\xE2\x82").cleanUtf8()), "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_TRUE(String().cleanUtf8().isEmpty());
}

TEST(StringUtf8, RemovesLeadingBomBytes) {
    EXPECT_EQ(bytes(String("\xEF\xBB\xBF"
                           "A")
                        .removeUtf8Bom()),
              "A");
    EXPECT_EQ(bytes(String("\xBF\xEF"
                           "AB")
                        .removeUtf8Bom()),
              "AB");
    String plain("plain\xEF");
    EXPECT_EQ(plain.removeUtf8Bom().buf(), plain.buf());
    EXPECT_TRUE(String("\xEF\xBB\xBF").removeUtf8Bom().isEmpty());
}

TEST(StringUtf16, RoundTripWithSurrogatePair) {
    String s("a\xF0\x9F\x98\x80");  // 'a' U+1F600
    String::Utf16 u = s.toUtf16();
    ASSERT_EQ(u.len(), 4u);
    EXPECT_EQ(u[0], 0x0061);
    EXPECT_EQ(u[1], 0xD83D);
    EXPECT_EQ(u[2], 0xDE00);
    EXPECT_EQ(u[3], 0);
    EXPECT_EQ(bytes(String(u)), bytes(s));
    EXPECT_EQ(bytes(String(u.buf())), bytes(s));

    String::Utf16 copy = u;
    EXPECT_EQ(copy.buf(), u.buf());  // copies share the array
}

TEST(StringUtf16, BadUnitsBecomeReplacement) {
    struct Case {
        std::vector<uint16_t> in;
        std::string out;
    };
    const Case cases[] = {
        {{0xD800, 0x0061, 0},
         "\xEF\xBF\xBD"
         "a"},
        {{0xDC00, 0x0062, 0},
         "\xEF\xBF\xBD"
         "b"},
        {{0xD83D, 0}, "\xEF\xBF\xBD"},
        {{0xD83D, 0xD83D, 0xDE00, 0}, "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
        {{0x00E9, 0x20AC, 0}, "\xC3\xA9\xE2\x82\xAC"},
        {{0}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(bytes(String(c.in.data())), c.out);
    EXPECT_TRUE(String(static_cast<const uint16_t*>(nullptr)).isEmpty());
}

TEST(StringUtf16, InvalidUtf8ReadsAsReplacement) {
    String::Utf16 u = String("x\xFFy").toUtf16();
    ASSERT_EQ(u.len(), 4u);
    EXPECT_EQ(u[1], 0xFFFD);
    EXPECT_EQ(String("abc").toUtf16(nullptr), 4u);
    uint16_t dst[4] = {9, 9, 9, 9};
    EXPECT_EQ(String("abc").toUtf16(dst), 4u);
    EXPECT_EQ(dst[2], 'c');
    EXPECT_EQ(dst[3], 0);
}

TEST(StringUtf16, SizedBufferHasNoTerminator) {
    String::Utf16 u(3);
    EXPECT_EQ(u.len(), 3u);
    u.buf()[0] = 'h';
    u.buf()[1] = 'i';
    u.buf()[2] = '!';
    EXPECT_EQ(bytes(String(u)), "hi!");  // read no further than the array
    EXPECT_EQ(String::Utf16(uint64_t(0)).len(), 0u);
}

TEST(StringUtf32, RoundTripAndOutOfRange) {
    String s("\xC3\xA9\xF0\x9F\x98\x80z");
    String::Utf32 u = s.toUtf32();
    ASSERT_EQ(u.len(), 4u);
    EXPECT_EQ(u[0], 0xE9u);
    EXPECT_EQ(u[1], 0x1F600u);
    EXPECT_EQ(u[3], 0u);
    EXPECT_EQ(bytes(String(u)), bytes(s));

    const uint32_t big[] = {0x110000, 0};
    EXPECT_EQ(bytes(String(big)), "\xEF\xBF\xBD");
    const uint32_t surrogate[] = {0xD800, 0};
    EXPECT_EQ(bytes(String(surrogate)), "\xED\xA0\x80");  // written like any other value
    EXPECT_EQ(String("ab").toUtf32(nullptr), 3u);
}

}  // namespace
