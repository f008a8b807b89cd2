/*
 * Checks the steps that work on text alone: cleaning KND text into strict JSON, parsing it, and
 * keeping label texts by language. The tests call these functions directly on literals and build
 * no scene.
 */
#include "knd_test_util.h"

namespace korvel_test {
namespace {

// A line comment ends before its line break, which stays. Inside a string a raw CR LF pair becomes
// the single escape \n and a raw tab becomes a space, since JSON allows no raw control characters
// there.
TEST(KndText, CommentsGoAndStringsBecomeValidJson) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"{\"a\": 1 // note\n}", "{\"a\": 1 \n}"},
        {"{/* gone */\"a\": 1}", "{\"a\": 1}"},
        {"\"x // kept\"", "\"x // kept\""},
        {"\"line\r\nbreak\"", "\"line\\nbreak\""},
        {"\"tab\there\"", "\"tab here\""},
        // An escaped quote stays inside the string, so the comment marker after it is text.
        {"\"say \\\"hi\\\" // not a comment\"", "\"say \\\"hi\\\" // not a comment\""},
        // UTF-8 labels survive.
        {"\"Tama\xc3\xb1o\"", "\"Tama\xc3\xb1o\""},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(impl::prepareKndText(hl::String(c.in)).buf(), c.out) << c.in;
}

TEST(KndText, MembersSortedLastDuplicateWins) {
    impl::Json doc;
    hl::String error;
    ASSERT_TRUE(impl::parseKndJson(hl::String("{\"b\": 1, \"a\": 2, \"b\": 3}"), doc, error));
    std::string keys;
    // The text names b first, yet the keys come out as "ab"; b holds 3, the later of its two
    // values.
    for (auto it = doc.begin(); it != doc.end(); ++it) keys += it.key();
    EXPECT_EQ(keys, "ab");
    EXPECT_EQ(doc["b"].get<int>(), 3);
    EXPECT_FALSE(impl::parseKndJson(hl::String("{\"a\": }"), doc, error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(KndText, LanguageMapKeepsWhatCameBeforeABadMember) {
    impl::LocalizedTexts texts;
    impl::Json doc = impl::Json::parse(R"({"en": "Size", "es": 3})");
    // The number under "es" makes the call return false, but "en" was stored before it and is not
    // rolled back.
    EXPECT_FALSE(impl::parseLanguageMap(texts, doc));
    ASSERT_NE(texts.find(hl::String("en")), nullptr);
    EXPECT_STREQ(texts.find(hl::String("en"))->buf(), "Size");
}

TEST(KndText, LocalizedTextsReplaceShareAndFallBack) {
    impl::LocalizedTexts texts;
    EXPECT_EQ(texts.find(hl::String("en")), nullptr);
    EXPECT_TRUE(texts.lookup(hl::String("tlh")).isEmpty());
    // A lookup that misses must not add an entry, so the map is still empty here.
    EXPECT_EQ(texts.map().size(), 0u);

    texts.set(hl::String("en"), hl::String("Size"));
    texts.set(hl::String("tlh"), hl::String("Grosse"));
    texts.set(hl::String("tlh"), hl::String("Groesse"));
    EXPECT_STREQ(texts.lookup(hl::String("tlh")).buf(), "Groesse") << "a second set replaces";
    // find gives null for a missing language, while lookup falls back to the English text.
    EXPECT_STREQ(texts.lookup(hl::String("xx-none")).buf(), "Size") << "else English";

    // A copy shares the texts until one side changes them.
    impl::LocalizedTexts copy = texts;
    copy.set(hl::String("en"), hl::String("Extent"));
    EXPECT_STREQ(texts.find(hl::String("en"))->buf(), "Size");
    EXPECT_STREQ(copy.find(hl::String("en"))->buf(), "Extent");
    EXPECT_STREQ(copy.find(hl::String("tlh"))->buf(), "Groesse");

    const impl::TextMap map = copy.map();
    EXPECT_EQ(map.size(), 2u);
    ASSERT_NE(map.find(hl::String("en")), nullptr);
    EXPECT_STREQ(map.find(hl::String("en"))->value.buf(), "Extent");
}

TEST(KndText, WarningIsLiteral) {
    LogCapture log;
    // If the message were used as a format string, %s would ask for an argument that nobody
    // passed.
    impl::kndWarning(hl::String("keeps %s as it is"));
    EXPECT_NE(log.text().find("keeps %s as it is"), std::string::npos);
}

}  // namespace
}  // namespace korvel_test
