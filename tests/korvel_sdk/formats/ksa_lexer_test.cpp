/*
 * Runs short texts and one long generated text through the KSA lexer and compares the kind, text
 * and position of the tokens that come back. Table rows go through lex(), which gathers tokens
 * until the input ends or turns invalid, so a row lists its closing Eof or Invalid token too.
 * Separate tests cover what a token list cannot show: positions, calls made after the end, and
 * names that share one string. The last test walks a file lexer and a string lexer in step, since
 * both must agree however the file is read.
 */
#include "korvel_sdk/formats/ksa_lexer.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "../test_files.h"
#include "hl/file.h"

namespace {

using hl::korvel_sdk::impl::FileLexer;
using hl::korvel_sdk::impl::StringLexer;
using hl::korvel_sdk::impl::Token;
using hl::korvel_sdk::impl::TokenKind;

struct Expected {
    TokenKind kind;
    std::string text;
};

std::vector<Token> lex(const std::string& text) {
    StringLexer lexer(hl::String(text.data(), text.size()));
    std::vector<Token> out;
    // The cap ends the loop even if the lexer never reports an end; the longest row gives 11
    // tokens, far below it.
    for (int k = 0; k < 50; ++k) {
        out.push_back(lexer.nextToken());
        if (out.back().kind == TokenKind::Eof || out.back().kind == TokenKind::Invalid) break;
    }
    return out;
}

struct LexCase {
    const char* name;
    std::string input;
    std::vector<Expected> tokens;
};
// Test names stay the same from build to build.
void PrintTo(const LexCase& c, std::ostream* os) { *os << c.name; }

class LexerTable : public testing::TestWithParam<LexCase> {};

TEST_P(LexerTable, GivesTheTokens) {
    const LexCase& c = GetParam();
    const std::vector<Token> got = lex(c.input);
    // Fatal, because the loop below indexes both lists with the same k.
    ASSERT_EQ(got.size(), c.tokens.size()) << c.name;
    for (size_t k = 0; k < got.size(); ++k) {
        EXPECT_EQ(got[k].kind, c.tokens[k].kind) << c.name << " token " << k;
        EXPECT_EQ(std::string(got[k].text.buf()), c.tokens[k].text) << c.name << " token " << k;
    }
}

// Text of the Eof token at a normal end. An unclosed list or string gives the same kind with an
// "UNEXPECTED EOF" text, so the rows must compare the text as well.
const std::string kEof = "EOF";

// The column in an Invalid message counts the bytes before the bad one: in "a ~" two bytes precede
// '~', hence (1,2). Lists are rewritten: spaces and commas become single spaces, and inner braces
// vanish without leaving a separator, so "{{1 2}{3 4}}" joins 2 and 3 into 23 while a comma
// between the groups keeps them apart. "1e5" has no dot and counts as an Integer; "nan" is an
// Identifier, but "-nan" a Real. Byte 255 acts as the end of input, even inside a comment or
// string.
INSTANTIATE_TEST_SUITE_P(
    Ksa, LexerTable,
    testing::Values(
        LexCase{"empty", "", {{TokenKind::Eof, kEof}}},
        LexCase{"invalid after space",
                "a ~",
                {{TokenKind::Identifier, "a"}, {TokenKind::Invalid, "INVALID TOKEN (1,2): '~'"}}},
        LexCase{"brace list normalised",
                "{ 1, 2 ,3 }",
                {{TokenKind::Braces, "{1 2 3}"}, {TokenKind::Eof, kEof}}},
        LexCase{"nested braces join", "{{1 2}{3 4}}", {{TokenKind::Braces, "{1 23 4}"},
                                                         {TokenKind::Eof, kEof}}},
        LexCase{"nested braces with comma",
                "{{1 2},{3 4}}",
                {{TokenKind::Braces, "{1 2 3 4}"}, {TokenKind::Eof, kEof}}},
        LexCase{"parens", "( 1, 2,3 )", {{TokenKind::Parens, "(1 2 3)"}, {TokenKind::Eof, kEof}}},
        LexCase{"unterminated braces",
                "{1 2",
                {{TokenKind::Eof, "UNEXPECTED EOF while parsing BRACES"}}},
        LexCase{"unterminated parens", "(1", {{TokenKind::Eof, "UNEXPECTED EOF while parsing PARENS"}}},
        LexCase{"unterminated brackets",
                "[1",
                {{TokenKind::Eof, "UNEXPECTED EOF while parsing BRACKETS"}}},
        LexCase{"unterminated string",
                "\"abc",
                {{TokenKind::Eof, "UNEXPECTED EOF while parsing STRING"}}},
        LexCase{"bad brace byte",
                "{1 x}",
                {{TokenKind::Invalid, "INVALID BRACE LIST TOKEN (1,3): 'x'"}}},
        LexCase{"bad paren byte", "(1;", {{TokenKind::Invalid, "INVALID PAREN LIST TOKEN (1,2): ';'"}}},
        LexCase{"bad bracket byte",
                "[1 a]",
                {{TokenKind::Invalid, "INVALID BRACKET LIST TOKEN (1,3): 'a'"}}},
        LexCase{"bracket keeps spaces", "[ 3]", {{TokenKind::Brackets, "[ 3]"}, {TokenKind::Eof, kEof}}},
        LexCase{"escaped quote", "\"a\\\"b\"", {{TokenKind::String, "\"a\\\"b\""}, {TokenKind::Eof, kEof}}},
        LexCase{"escaped backslash ends",
                "\"\\\\\"x",
                {{TokenKind::String, "\"\\\\\""}, {TokenKind::Identifier, "x"}, {TokenKind::Eof, kEof}}},
        LexCase{"keywords fold", "TRUE False nULL",
                {{TokenKind::True, "true"}, {TokenKind::False, "false"}, {TokenKind::Null, "null"},
                 {TokenKind::Eof, kEof}}},
        LexCase{"numbers",
                "nan -nan 5u 0.5f 1e5 -inf",
                {{TokenKind::Identifier, "nan"}, {TokenKind::Real, "-nan"},
                 {TokenKind::Integer, "5u"}, {TokenKind::Real, "0.5f"}, {TokenKind::Integer, "1e5"},
                 {TokenKind::Real, "-inf"}, {TokenKind::Eof, kEof}}},
        LexCase{"plus is punctuation", "+5", {{TokenKind::Plus, "+"}, {TokenKind::Integer, "5"},
                                              {TokenKind::Eof, kEof}}},
        LexCase{"punctuation", ". , : ; = * / \\ ' |",
                {{TokenKind::Dot, "."}, {TokenKind::Comma, ","}, {TokenKind::Colon, ":"},
                 {TokenKind::Semicolon, ";"}, {TokenKind::Equals, "="}, {TokenKind::Star, "*"},
                 {TokenKind::Slash, "/"}, {TokenKind::Backslash, "\\"}, {TokenKind::Quote, "'"},
                 {TokenKind::Pipe, "|"}, {TokenKind::Eof, kEof}}},
        LexCase{"comment to line end", "# hi there\r\nx",
                {{TokenKind::Comment, "# hi there"}, {TokenKind::Identifier, "x"},
                 {TokenKind::Eof, kEof}}},
        LexCase{"byte 255 ends a comment", std::string("# a\xff b\nx"),
                {{TokenKind::Comment, "# a"}, {TokenKind::Eof, kEof}}},
        LexCase{"byte 255 ends a string", std::string("\"a\xff\""),
                {{TokenKind::Eof, "UNEXPECTED EOF while parsing STRING"}}}),
    [](const testing::TestParamInfo<LexCase>& info) {
        std::string n = info.param.name;
        // GoogleTest accepts only letters, digits and underscores here, so "bad brace byte"
        // becomes "bad_brace_byte". Two rows must not end up with the same name.
        for (char& c : n)
            if (!isalnum(static_cast<unsigned char>(c))) c = '_';
        return n;
    });

// A token's column includes its own last byte, so a one-byte token at the start of a line has
// column 1; the newline starts the count again for "y".
TEST(KsaLexer, PositionsAreThoseOfTheLastByte) {
    const std::vector<Token> t = lex("x\ny");
    ASSERT_GE(t.size(), 2u);
    EXPECT_EQ(t[0].line, 1u);
    EXPECT_EQ(t[0].column, 1);
    EXPECT_EQ(t[1].line, 2u);
    EXPECT_EQ(t[1].column, 1);
}

TEST(KsaLexer, KeepsReturningEofAtTheEnd) {
    StringLexer lexer(hl::String("a"));
    lexer.nextToken();
    for (int k = 0; k < 3; ++k) EXPECT_EQ(lexer.nextToken().kind, TokenKind::Eof);
}

TEST(KsaLexer, RepeatedNamesShareOneStringAndEveryNameKeepsItsText) {
    StringLexer pair(hl::String("thing thing"));
    const Token a = pair.nextToken();
    const Token b = pair.nextToken();
    ASSERT_STREQ(b.text.buf(), "thing");
    // Compares the string objects behind the two tokens, not their text: the second "thing" must
    // reuse the first one's string.
    EXPECT_TRUE(a.text.impl() == b.text.impl());

    // More distinct names than the lexer keeps, so that names land on each other's slots.
    std::string text;
    // "thing" returns in every round between names that are all new, and the values cycle through
    // five strings. A slot taken over by another name must therefore never hand back the old text.
    for (int k = 0; k < 300; ++k)
        text += "thing n" + std::to_string(k) + " \"v" + std::to_string(k % 5) + "\" ";
    StringLexer lexer(hl::String(text.data(), text.size()));
    for (int k = 0; k < 300; ++k) {
        const Token type = lexer.nextToken();
        const Token name = lexer.nextToken();
        const Token value = lexer.nextToken();
        ASSERT_STREQ(type.text.buf(), "thing") << k;
        ASSERT_EQ(name.kind, TokenKind::Identifier) << k;
        EXPECT_EQ(std::string(name.text.buf()), "n" + std::to_string(k));
        ASSERT_EQ(value.kind, TokenKind::String) << k;
        EXPECT_EQ(std::string(value.text.buf()), "\"v" + std::to_string(k % 5) + "\"");
    }
    EXPECT_EQ(lexer.nextToken().kind, TokenKind::Eof);
}

TEST(KsaLexer, FileAndStringGiveTheSameTokensAcrossChunks) {
    // Long brace lists and comments, so that tokens straddle the file lexer's read chunks.
    std::string text;
    for (int k = 0; k < 400; ++k) {
        text += "# comment " + std::to_string(k) + "\r\n.in" + std::to_string(k) + " = float[300]{";
        // Every seventh number is followed by a comma and a newline, so a single list covers many
        // lines and line counting inside a token is compared too.
        for (int e = 0; e < 300; ++e) text += std::to_string(e * 0.5) + (e % 7 ? " " : ",\n ");
        text += "}\n";
    }
    ASSERT_GT(text.size(), 3u * 65536);
    korvel_test::TempDir dir("ksa_lexer");
    const auto path = dir.path / "long.ksa";
    ASSERT_TRUE(korvel_test::writeFile(path, text));
    hl::File file;
    ASSERT_TRUE(file.openReadText(hl::String(path.c_str())));
    FileLexer fromFile(file);
    StringLexer fromString(hl::String(text.data(), text.size()));
    uint64_t tokens = 0;
    uint64_t lastPosition = 0;
    for (;; ++tokens) {
        const Token a = fromFile.nextToken();
        const Token b = fromString.nextToken();
        // These checks are fatal because after the first difference the two lexers would be out of
        // step and every later token would fail as well.
        ASSERT_EQ(a.kind, b.kind) << "token " << tokens;
        ASSERT_STREQ(a.text.buf(), b.text.buf()) << "token " << tokens;
        ASSERT_EQ(a.line, b.line) << "token " << tokens;
        ASSERT_EQ(a.column, b.column) << "token " << tokens;
        // The position may stand still between two tokens but must not move back.
        EXPECT_GE(fromFile.position(), lastPosition);
        lastPosition = fromFile.position();
        if (a.kind == TokenKind::Eof || a.kind == TokenKind::Invalid) break;
    }
    // Each round gives seven tokens: comment, dot, name, equals, "float", brackets and braces. The
    // break at Eof skips the increment, so Eof itself is not counted.
    EXPECT_EQ(tokens, 400u * 7);
    // The size counts both bytes of each "\r\n", so the position must be in raw bytes, with no
    // line-end conversion.
    EXPECT_EQ(fromFile.position(), text.size());
    EXPECT_EQ(fromFile.size(), text.size());
    // Reading past the end leaves the File's own end-of-input error.
    EXPECT_STREQ(file.error().buf(), "Attempted to read beyond file size.");
}

}  // namespace
