#pragma once

#include <cstdint>
#include <string>

#include "hl/export.h"
#include "hl/file.h"
#include "hl/string.h"
#include "hl/vector.h"
#include "recent_texts.h"

namespace hl::korvel_sdk::impl {

/// Token kinds of scene text; the values are fixed.
enum class TokenKind : int32_t {
    Eof = 0,
    Invalid = 1,
    Identifier = 2,
    Integer = 3,
    Real = 4,
    Comment = 5,
    Braces = 6,
    Parens = 7,
    Brackets = 8,
    String = 9,
    Dot = 15,
    Comma = 16,
    Colon = 17,
    Semicolon = 18,
    Quote = 19,
    Slash = 21,
    Backslash = 22,
    Equals = 29,
    Plus = 30,
    Star = 32,
    Pipe = 33,
    True = 35,
    False = 36,
    Null = 37,
};

/// One token; line and column are those of its last byte (for errors, of the byte before the
/// offending one).
struct Token {
    TokenKind kind = TokenKind::Eof;
    hl::String text;
    uint32_t line = 1;
    int32_t column = 0;
};

/// Turns scene text into tokens one byte at a time. Errors come back as Invalid or Eof tokens
/// whose text is the finished message; the lexer itself never fails.
class HL_API Lexer {
public:
    virtual ~Lexer() = default;
    /// Bytes of the source consumed so far (progress only).
    virtual uint64_t position() const { return 0; }
    /// Length of the source (progress only).
    virtual uint64_t size() const { return 0; }
    /// Consumes the current byte, returns it and loads the next (255 at the end).
    virtual unsigned char advance() = 0;

    /// The next token; keeps returning Eof after the end.
    Token nextToken();

    /// The end-of-input byte.
    static constexpr unsigned char kEnd = 255;
    /// Printable and not a space (33 to 126).
    static bool significant(unsigned char c) { return c >= 33 && c <= 126; }
    static bool numberChar(unsigned char c);

protected:
    /// Moves the line and column on for the byte about to be consumed.
    void step() {
        if (m_previous == '\n') {
            ++m_line;
            m_column = 1;
        } else {
            ++m_column;
        }
    }
    /// What advance() does for every lexer: the bytes come from the window [m_next, m_end),
    /// which refill() renews when it runs out. Not virtual, so that the token loops stay cheap.
    unsigned char take() {
        step();
        m_previous = m_current;
        ++m_position;
        if (m_next == m_end && !refill()) {
            m_current = kEnd;
        } else {
            m_current = *m_next++;
        }
        return m_previous;
    }
    /// Points the window at the next bytes of the source; false when there are none.
    virtual bool refill() { return false; }

    unsigned char m_previous = 0;
    unsigned char m_current = kEnd;
    int32_t m_position = 0;
    uint32_t m_line = 1;
    int32_t m_column = 0;
    const unsigned char* m_next = nullptr;
    const unsigned char* m_end = nullptr;

private:
    Token make(TokenKind kind, std::string text) const;
    /// A token whose text repeats through files (names, quoted values): shares a recent String.
    Token makeRecent(TokenKind kind, const std::string& text);
    /// A token carrying a text made once (punctuation, keywords, the end).
    Token makeShared(TokenKind kind, const hl::String& text) const;
    Token readComment();
    Token readIdentifier();
    Token readNumber();
    Token readString();
    Token readBrackets();
    Token readList(char open, char close);
    /// Consumes and collects the current byte and every number character after it.
    void takeNumberRun(std::string& text);

    RecentTexts m_recent;
};

/// Reads an open File, a chunk at a time.
class HL_API FileLexer : public Lexer {
public:
    explicit FileLexer(hl::File file);
    /// The bytes taken from the File, less those still waiting in the chunk.
    uint64_t position() const override { return m_file.pos() - uint64_t(m_end - m_next); }
    uint64_t size() const override { return m_file.size(); }
    unsigned char advance() override { return take(); }

private:
    bool refill() override;

    hl::File m_file;
    hl::ds::Vector<unsigned char> m_chunk;
};

/// Reads a String.
class HL_API StringLexer : public Lexer {
public:
    explicit StringLexer(hl::String text);
    unsigned char advance() override { return take(); }

private:
    hl::String m_text;
};

}  // namespace hl::korvel_sdk::impl
