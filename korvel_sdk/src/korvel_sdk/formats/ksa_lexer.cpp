/*
 * Cuts a stream of bytes into tokens, looking one byte ahead. The current byte sits in `m_current`
 * and those after it in a window from `m_next` to `m_end`, which the file and string lexers fill
 * in their own way. `nextToken` chooses a reader by the first byte, and numeric lists come back as
 * one token with their inner grouping flattened. Errors are handed back as Invalid or Eof tokens
 * whose text is the message, so the caller has to look at the kind of each token.
 */
#include "ksa_lexer.h"

#include <cstdio>

namespace hl::korvel_sdk::impl {

namespace {

bool isLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isHex(unsigned char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// With a null `what` the format must not contain the %s, since that argument is then left out and
// the others move up. Texts are cut at 127 characters.
std::string message(const char* fmt, const char* what, uint32_t line, int32_t column,
                    unsigned char c) {
    char text[128];
    if (what)
        std::snprintf(text, sizeof text, fmt, what, static_cast<int>(line), column, c);
    else
        std::snprintf(text, sizeof text, fmt, static_cast<int>(line), column, c);
    return text;
}

// Only `a` is folded, so `b` must be given in lower case. Both have to end together: nullable does
// not match null.
bool equalsNoCase(const std::string& a, const char* b) {
    size_t k = 0;
    for (; k < a.size() && b[k]; ++k) {
        char x = a[k], y = b[k];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (x != y) return false;
    }
    return k == a.size() && !b[k];
}

// Texts that many tokens carry, made once: punctuation, the keywords and the end.
struct FixedTexts {
    // Indexed by the character. Only those listed in the constructor have a text, so a punctuation
    // character added to `nextToken` has to be added there too.
    hl::String punctuation[128];
    hl::String trueText{"true"};
    hl::String falseText{"false"};
    hl::String nullText{"null"};
    hl::String eof{"EOF"};

    FixedTexts() {
        for (const char c : {'.', ',', ':', ';', '=', '+', '*', '/', '\\', '\'', '|'})
            punctuation[static_cast<unsigned char>(c)] = hl::String(c);
    }
};

const FixedTexts& fixedTexts() {
    // Never destroyed, so a lexer may run while other statics go away.
    static const FixedTexts* texts = new FixedTexts();
    return *texts;
}

// The answers of `numberChar` for all 256 byte values, worked out once so that long lists cost one
// lookup per byte.
struct NumberChars {
    bool is[256] = {};
    NumberChars() {
        for (int c = 0; c < 256; ++c) is[c] = Lexer::numberChar(static_cast<unsigned char>(c));
    }
};

}  // namespace

// A loose set that covers signs, hex digits, inf and nan. It only says which bytes belong to a
// run, not that the run is a valid number: 1-2 is taken as one token.
bool Lexer::numberChar(unsigned char c) {
    return isHex(c) || c == '+' || c == '-' || c == '.' || c == 'i' || c == 'I' || c == 'n' ||
           c == 'N' || c == 'u' || c == 'U';
}

Token Lexer::make(TokenKind kind, std::string text) const {
    return makeShared(kind, hl::String(text.data(), text.size()));
}

Token Lexer::makeRecent(TokenKind kind, const std::string& text) {
    return makeShared(kind, m_recent.get(text.data(), text.size()));
}

// The position is the one reached when the token is made, which for a finished token is after its
// text and not where it began.
Token Lexer::makeShared(TokenKind kind, const hl::String& text) const {
    return Token{kind, text, m_line, m_column};
}

Token Lexer::nextToken() {
    while (m_current != kEnd && !significant(m_current)) take();
    // Nothing is taken at the end of input, so further calls keep returning Eof.
    if (m_current == kEnd) return makeShared(TokenKind::Eof, fixedTexts().eof);
    const unsigned char c = m_current;
    switch (c) {
        case '"':
            return readString();
        case '#':
            return readComment();
        case '(':
            return readList('(', ')');
        case '{':
            return readList('{', '}');
        case '[':
            return readBrackets();
        default:
            break;
    }
    TokenKind punct = TokenKind::Invalid;
    switch (c) {
        case '.': punct = TokenKind::Dot; break;
        case ',': punct = TokenKind::Comma; break;
        case ':': punct = TokenKind::Colon; break;
        case ';': punct = TokenKind::Semicolon; break;
        case '=': punct = TokenKind::Equals; break;
        case '+': punct = TokenKind::Plus; break;
        case '*': punct = TokenKind::Star; break;
        case '/': punct = TokenKind::Slash; break;
        case '\\': punct = TokenKind::Backslash; break;
        case '\'': punct = TokenKind::Quote; break;
        case '|': punct = TokenKind::Pipe; break;
        default: break;
    }
    if (punct != TokenKind::Invalid) {
        take();
        return makeShared(punct, fixedTexts().punctuation[c]);
    }
    // Letters are tested before hex digits, so a word like face is an identifier. That leaves a
    // digit or a minus sign to start a number; a leading plus has already become a token of its
    // own.
    if (isLetter(c) || c == '_') return readIdentifier();
    if (c == '-' || isHex(c)) return readNumber();
    // The offending byte is not taken, so another call would return the same error; the caller has
    // to stop here.
    return make(TokenKind::Invalid, message("INVALID TOKEN (%d,%d): '%c'", nullptr, m_line,
                                            m_column, c));
}

Token Lexer::readComment() {
    // The # stays in the text, and the line end is left for the next call.
    std::string text(1, char(take()));
    while (m_current != '\n' && m_current != '\r' && m_current != kEnd) text += char(take());
    return make(TokenKind::Comment, std::move(text));
}

Token Lexer::readIdentifier() {
    std::string text(1, char(take()));
    while (isLetter(m_current) || isDigit(m_current) || m_current == '_') text += char(take());
    // Keywords match in any case but carry the fixed lower-case text, so TRUE and true give equal
    // tokens.
    if (equalsNoCase(text, "true")) return makeShared(TokenKind::True, fixedTexts().trueText);
    if (equalsNoCase(text, "false")) return makeShared(TokenKind::False, fixedTexts().falseText);
    if (equalsNoCase(text, "null")) return makeShared(TokenKind::Null, fixedTexts().nullText);
    return makeRecent(TokenKind::Identifier, text);
}

Token Lexer::readNumber() {
    std::string text(1, char(take()));
    while (numberChar(m_current)) text += char(take());
    // Any of these characters makes the number real: -12 is an integer, while 1.5 and -inf are
    // real.
    const bool real = text.find_first_of(".fFnNaAiI") != std::string::npos;
    return make(real ? TokenKind::Real : TokenKind::Integer, std::move(text));
}

Token Lexer::readString() {
    std::string text(1, char(take()));
    while (m_current != '"') {
        if (m_current == kEnd) return make(TokenKind::Eof, "UNEXPECTED EOF while parsing STRING");
        const unsigned char c = take();
        text += char(c);
        // An escaped quote or backslash is taken as it is.
        if (c == '\\' && (m_current == '"' || m_current == '\\')) text += char(take());
    }
    text += char(take());
    return makeRecent(TokenKind::String, text);
}

Token Lexer::readBrackets() {
    std::string text(1, char(take()));
    while (m_current != ']') {
        if (m_current == kEnd)
            return make(TokenKind::Eof, "UNEXPECTED EOF while parsing BRACKETS");
        const unsigned char c = m_current;
        // Blanks are allowed and stay in the text. A nested opening bracket is accepted but not
        // counted, so the first closing bracket ends the token.
        if (significant(c) && c != '[' && c != '*' && !isDigit(c))
            return make(TokenKind::Invalid, message("INVALID %s LIST TOKEN (%d,%d): '%c'",
                                                    "BRACKET", m_line, m_column, c));
        text += char(take());
    }
    text += char(take());
    return make(TokenKind::Brackets, std::move(text));
}

namespace {

// What a byte is inside a brace or parenthesis list.
enum class ListByte : uint8_t { Invalid, Number, Separator, Open, Close, End };

struct ListBytes {
    ListByte of[256];
    // Later assignments override earlier ones, so the order matters: the general classes first,
    // then the separators, then the list's own delimiters, and the end marker last so that nothing
    // can hide it.
    ListBytes(char open, char close, const char* separators) {
        for (int c = 0; c < 256; ++c) {
            const auto b = static_cast<unsigned char>(c);
            of[c] = !Lexer::significant(b) ? ListByte::Separator
                    : Lexer::numberChar(b) ? ListByte::Number
                                           : ListByte::Invalid;
        }
        for (const char* s = separators; *s; ++s)
            of[static_cast<unsigned char>(*s)] = ListByte::Separator;
        of[static_cast<unsigned char>(open)] = ListByte::Open;
        of[static_cast<unsigned char>(close)] = ListByte::Close;
        of[Lexer::kEnd] = ListByte::End;
    }
};

}  // namespace

// Reduces a list to its outer delimiters and the numbers between them, with blanks in place of
// separators: {(1, 2), (3, 4)} becomes {1 2 3 4}. Brackets of the other kinds count as separators,
// while nested ones of the same kind are counted in `depth` and left out of the text.
Token Lexer::readList(char open, char close) {
    const bool braces = open == '{';
    const char* eofText =
        braces ? "UNEXPECTED EOF while parsing BRACES" : "UNEXPECTED EOF while parsing PARENS";
    // Each table is built on first use and then shared by all lexers. The two differ in which
    // brackets delimit and which merely separate.
    static const ListBytes kBraceBytes('{', '}', "(),[]");
    static const ListBytes kParenBytes('(', ')', "{},[]");
    const ListBytes& bytes = braces ? kBraceBytes : kParenBytes;
    std::string text;
    int depth = 0;
    for (;;) {
        const unsigned char c = m_current;
        switch (bytes.of[c]) {
            case ListByte::End:
                return make(TokenKind::Eof, eofText);
            case ListByte::Invalid:
                return make(TokenKind::Invalid,
                            message("INVALID %s LIST TOKEN (%d,%d): '%c'",
                                    braces ? "BRACE" : "PAREN", m_line, m_column, c));
            case ListByte::Close:
                // Only the closing delimiter at depth 0 ends the list; the inner ones just lower
                // the depth.
                if (depth == 0) {
                    text += char(take());
                    return make(braces ? TokenKind::Braces : TokenKind::Parens, std::move(text));
                }
                take();
                --depth;
                break;
            case ListByte::Open:
                // The text is empty only before the outer delimiter has been stored, so every
                // later opening one is a nested one.
                if (!text.empty()) {
                    take();
                    ++depth;
                } else {
                    text += char(take());
                }
                break;
            case ListByte::Separator: {
                take();
                if (!significant(c))
                    while (m_current != kEnd && !significant(m_current)) take();
                const char last = text.empty() ? '\0' : text.back();
                // Adds at most one blank per run of separators, and none right after the opening
                // delimiter or directly before the closing one. In 1, 2 the comma adds the blank
                // and the space after it finds one already there.
                if (last != open && last != ' ' && m_current != static_cast<unsigned char>(close))
                    text += ' ';
                break;
            }
            case ListByte::Number:
                takeNumberRun(text);
                break;
        }
    }
}

// Appends a whole run of number characters at once instead of byte by byte, and keeps line, column
// and position up to date. The outer loop carries on when a run crosses from one window into the
// next.
void Lexer::takeNumberRun(std::string& text) {
    static const NumberChars kNumber;
    while (kNumber.is[m_current]) {
        // The current byte and the number characters after it in the window, taken at once.
        const unsigned char* run = m_next;
        while (run < m_end && kNumber.is[*run]) ++run;
        // For 123, with 1 as the current byte, `m_next` points at 2 and the run stops at the
        // comma: `more` is 2, three bytes are appended, the position moves on by 3 and the comma
        // becomes the current byte.
        const uint64_t more = uint64_t(run - m_next);
        // The current byte is the one just before m_next: the window gave it.
        text.append(reinterpret_cast<const char*>(m_next - 1), 1 + more);
        step();
        // Number characters are never line feeds: each one after the first is one column on.
        m_column += int32_t(more);
        // Has to be set before `m_current` is overwritten below, as a run of one byte has its last
        // byte there.
        m_previous = more ? run[-1] : m_current;
        m_position += int32_t(1 + more);
        m_next = run;
        // The text was copied out above, because a refill may overwrite the window it came from.
        if (m_next == m_end && !refill()) {
            m_current = kEnd;
        } else {
            m_current = *m_next++;
        }
    }
}

namespace {
// Large enough that the File's own buffer is copied from in few calls.
constexpr uint64_t kChunkSize = 64 * 1024;
}  // namespace

// The first byte is loaded here, so `m_current` is valid before the first token is asked for; an
// empty file starts at the end.
FileLexer::FileLexer(hl::File file) : m_file(file) { m_current = refill() ? *m_next++ : kEnd; }

bool FileLexer::refill() {
    const uint64_t size = m_file.size();
    const uint64_t pos = m_file.pos();
    // The sizes are unsigned, so a position past the end must give 0 and not a huge remainder.
    const uint64_t left = size > pos ? size - pos : 0;
    if (left == 0) {
        // The failed one-byte read leaves the File's end-of-input error, as reading byte by byte
        // would.
        unsigned char c = 0;
        // If the read does deliver a byte although none seemed left, lexing goes on with a window
        // of one byte.
        if (!m_file.read(c)) return false;
        m_chunk.resize(1);
        m_chunk[0] = c;
    } else {
        // A sized vector receives exactly that many bytes.
        m_chunk.resize(left < kChunkSize ? left : kChunkSize);
        if (!m_file.read(m_chunk, hl::Compression::None)) return false;
    }
    // Set only after the chunk has been resized and filled, since a resize may move its storage
    // and leave older pointers dangling.
    m_next = m_chunk.cdata();
    m_end = m_next + m_chunk.size();
    return true;
}

// The whole text is a single window. The pointers are taken from the member and not from the
// parameter, so they stay valid after the constructor returns.
StringLexer::StringLexer(hl::String text) : m_text(text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(m_text.buf());
    m_next = bytes;
    m_end = bytes + m_text.len();
    m_current = m_next < m_end ? *m_next++ : kEnd;
}

}  // namespace hl::korvel_sdk::impl
