#include "ksa_lexer.h"

#include <cstdio>

namespace hl::korvel_sdk::impl {

namespace {

bool isLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isHex(unsigned char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::string message(const char* fmt, const char* what, uint32_t line, int32_t column,
                    unsigned char c) {
    char text[128];
    if (what)
        std::snprintf(text, sizeof text, fmt, what, static_cast<int>(line), column, c);
    else
        std::snprintf(text, sizeof text, fmt, static_cast<int>(line), column, c);
    return text;
}

bool equalsNoCase(const std::string& a, const char* b) {
    size_t k = 0;
    for (; k < a.size() && b[k]; ++k) {
        char x = a[k], y = b[k];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (x != y) return false;
    }
    return k == a.size() && !b[k];
}

}  // namespace

bool Lexer::numberChar(unsigned char c) {
    return isHex(c) || c == '+' || c == '-' || c == '.' || c == 'i' || c == 'I' || c == 'n' ||
           c == 'N' || c == 'u' || c == 'U';
}

Token Lexer::make(TokenKind kind, std::string text) const {
    Token t;
    t.kind = kind;
    t.text = hl::String(text.data(), text.size());
    t.line = m_line;
    t.column = m_column;
    return t;
}

Token Lexer::nextToken() {
    while (m_current != kEnd && !significant(m_current)) take();
    if (m_current == kEnd) return make(TokenKind::Eof, "EOF");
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
        return make(punct, std::string(1, char(c)));
    }
    if (isLetter(c) || c == '_') return readIdentifier();
    if (c == '-' || isHex(c)) return readNumber();
    return make(TokenKind::Invalid, message("INVALID TOKEN (%d,%d): '%c'", nullptr, m_line,
                                            m_column, c));
}

Token Lexer::readComment() {
    std::string text(1, char(take()));
    while (m_current != '\n' && m_current != '\r' && m_current != kEnd) text += char(take());
    return make(TokenKind::Comment, std::move(text));
}

Token Lexer::readIdentifier() {
    std::string text(1, char(take()));
    while (isLetter(m_current) || isDigit(m_current) || m_current == '_')
        text += char(take());
    if (equalsNoCase(text, "true")) return make(TokenKind::True, "true");
    if (equalsNoCase(text, "false")) return make(TokenKind::False, "false");
    if (equalsNoCase(text, "null")) return make(TokenKind::Null, "null");
    return make(TokenKind::Identifier, std::move(text));
}

Token Lexer::readNumber() {
    std::string text(1, char(take()));
    while (numberChar(m_current)) text += char(take());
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
    return make(TokenKind::String, std::move(text));
}

Token Lexer::readBrackets() {
    std::string text(1, char(take()));
    while (m_current != ']') {
        if (m_current == kEnd)
            return make(TokenKind::Eof, "UNEXPECTED EOF while parsing BRACKETS");
        const unsigned char c = m_current;
        if (significant(c) && c != '[' && c != '*' && !isDigit(c))
            return make(TokenKind::Invalid, message("INVALID %s LIST TOKEN (%d,%d): '%c'",
                                                    "BRACKET", m_line, m_column, c));
        text += char(take());
    }
    text += char(take());
    return make(TokenKind::Brackets, std::move(text));
}

Token Lexer::readList(char open, char close) {
    const bool braces = open == '{';
    const char* eofText =
        braces ? "UNEXPECTED EOF while parsing BRACES" : "UNEXPECTED EOF while parsing PARENS";
    const char* separators = braces ? "(),[]" : "{},[]";
    auto isSeparatorByte = [&](unsigned char c) {
        for (const char* s = separators; *s; ++s)
            if (c == static_cast<unsigned char>(*s)) return true;
        return false;
    };
    std::string text;
    int depth = 0;
    while (!(depth == 0 && m_current == static_cast<unsigned char>(close))) {
        const unsigned char c = m_current;
        if (c == kEnd) return make(TokenKind::Eof, eofText);
        if (significant(c) && c != open && c != close && !isSeparatorByte(c) && !numberChar(c))
            return make(TokenKind::Invalid,
                        message("INVALID %s LIST TOKEN (%d,%d): '%c'", braces ? "BRACE" : "PAREN",
                                m_line, m_column, c));
        if (!text.empty() && c == static_cast<unsigned char>(open)) {
            take();
            ++depth;
            continue;
        }
        if (depth > 0 && c == static_cast<unsigned char>(close)) {
            take();
            --depth;
            continue;
        }
        if (!significant(c) || isSeparatorByte(c)) {
            take();
            if (!significant(c))
                while (m_current != kEnd && !significant(m_current)) take();
            const char last = text.empty() ? '\0' : text.back();
            if (last != open && last != ' ' && m_current != static_cast<unsigned char>(close))
                text += ' ';
            continue;
        }
        text += char(take());
    }
    text += char(take());
    return make(braces ? TokenKind::Braces : TokenKind::Parens, std::move(text));
}

namespace {
// Large enough that the File's own buffer is copied from in few calls.
constexpr uint64_t kChunkSize = 64 * 1024;
}  // namespace

FileLexer::FileLexer(hl::File file) : m_file(file) {
    m_current = refill() ? *m_next++ : kEnd;
}

bool FileLexer::refill() {
    const uint64_t size = m_file.size();
    const uint64_t pos = m_file.pos();
    const uint64_t left = size > pos ? size - pos : 0;
    if (left == 0) {
        // The failed one-byte read leaves the File's end-of-input error, as reading byte by byte
        // would.
        unsigned char c = 0;
        if (!m_file.read(c)) return false;
        m_chunk.resize(1);
        m_chunk[0] = c;
    } else {
        // A sized vector receives exactly that many bytes.
        m_chunk.resize(left < kChunkSize ? left : kChunkSize);
        if (!m_file.read(m_chunk, hl::Compression::None)) return false;
    }
    m_next = m_chunk.cdata();
    m_end = m_next + m_chunk.size();
    return true;
}

StringLexer::StringLexer(hl::String text) : m_text(text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(m_text.buf());
    m_next = bytes;
    m_end = bytes + m_text.len();
    m_current = m_next < m_end ? *m_next++ : kEnd;
}

}  // namespace hl::korvel_sdk::impl
