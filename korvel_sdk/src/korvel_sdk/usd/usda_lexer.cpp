/*
 * Turns the raw characters of a text layer into names, strings, literals and numbers on demand,
 * with no token list in between: one cursor, pos_, moves over a borrowed view of the text. The
 * reading methods first skip blanks, then either consume their item and leave the cursor right
 * behind it or throw UsdaSyntaxError through fail. The accept methods return false on a mismatch
 * instead, with at most the blanks consumed, so a caller can try one alternative after another.
 * lineColumn turns an error offset into a position afterwards.
 */
#include "korvel_sdk/usd/usda_lexer.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>

namespace hl::korvel_sdk::usd {

namespace {

// Setting bit 0x20 folds upper case onto lower case, and the unsigned cast makes anything below
// 'a' wrap to a huge number, so one comparison covers both ends. 'Q' becomes 'q' and gives 16; '@'
// gives -1, which wraps and fails. Bytes from 0x80 up pass, which lets UTF-8 names through without
// decoding them.
bool isNameStart(unsigned char c) { return unsigned((c | 0x20) - 'a') < 26u || c == '_' || c >= 0x80; }

bool isNameChar(unsigned char c) { return isNameStart(c) || unsigned(c - '0') < 10u || c == ':'; }

}  // namespace

void UsdaLexer::skipBlanks() {
    const size_t n = text_.size();
    while (pos_ < n) {
        const char c = text_[pos_];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            ++pos_;
        } else if (c == '#' || (c == '/' && pos_ + 1 < n && text_[pos_ + 1] == '/')) {
            const size_t eol = text_.find('\n', pos_);
            pos_ = eol == std::string_view::npos ? n : eol + 1;
        } else if (c == '/' && pos_ + 1 < n && text_[pos_ + 1] == '*') {
            const size_t close = text_.find("*/", pos_ + 2);
            if (close == std::string_view::npos) fail("unterminated comment");
            pos_ = close + 2;
        } else {
            return;
        }
    }
}

bool UsdaLexer::accept(char c) {
    // peek returns 0 at the end of the text, so the second test keeps accept('\0') from matching
    // there and moving pos_ past the end.
    if (peek() != c || pos_ >= text_.size()) return false;
    ++pos_;
    return true;
}

void UsdaLexer::expect(char c) {
    if (!accept(c)) {
        // accept has already skipped the blanks, so the reported offset is that of the character
        // found in place of c.
        if (pos_ >= text_.size()) fail(std::string("expected '") + c + "' before the end");
        fail(std::string("expected '") + c + "'");
    }
}

bool UsdaLexer::atName() {
    skipBlanks();
    return pos_ < text_.size() && isNameStart((unsigned char)text_[pos_]);
}

bool UsdaLexer::acceptWord(std::string_view word) {
    skipBlanks();
    if (text_.compare(pos_, word.size(), word) != 0) return false;
    // The character behind the word must not continue a name: "def" does not match the start of
    // "default".
    const size_t end = pos_ + word.size();
    if (end < text_.size() && isNameChar((unsigned char)text_[end])) return false;
    pos_ = end;
    return true;
}

std::string_view UsdaLexer::name(const char* what) {
    if (!atName()) fail(std::string("expected ") + what);
    const size_t start = pos_;
    while (pos_ < text_.size() && isNameChar((unsigned char)text_[pos_])) ++pos_;
    // The result is a view into text_, so it stays valid while the cursor moves on but not longer
    // than the text itself.
    return text_.substr(start, pos_ - start);
}

std::string UsdaLexer::quoted() {
    skipBlanks();
    const size_t start = pos_;
    if (pos_ >= text_.size() || (text_[pos_] != '"' && text_[pos_] != '\''))
        fail("expected a quoted string");
    const char q = text_[pos_];
    // An empty string "" fails this test unless a third quote follows, so it is read as an opening
    // and a closing quote.
    const bool triple = text_.compare(pos_, 3, std::string(3, q)) == 0;
    pos_ += triple ? 3 : 1;
    std::string out;
    while (true) {
        if (pos_ >= text_.size()) fail(start, "unterminated string");
        const char c = text_[pos_];
        if (c == q) {
            if (!triple) {
                ++pos_;
                return out;
            }
            if (text_.compare(pos_, 3, std::string(3, q)) == 0) {
                pos_ += 3;
                return out;
            }
        }
        // Only triple-quoted strings may span lines. The error carries the offset of the opening
        // quote, not of the line break.
        if ((c == '\n' || c == '\r') && !triple) fail(start, "unterminated string");
        if (c != '\\') {
            out += c;
            ++pos_;
            continue;
        }
        if (++pos_ >= text_.size()) fail(start, "unterminated string");
        const char e = text_[pos_++];
        switch (e) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case 'a': out += '\a'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'v': out += '\v'; break;
            case 'x': {
                int v = 0, digits = 0;
                while (digits < 2 && pos_ < text_.size() && std::isxdigit((unsigned char)text_[pos_])) {
                    const char h = text_[pos_++];
                    // Adds one hex digit in either case: "\x4a" gives 4, then 4 * 16 + 10 = 74,
                    // the letter 'J'.
                    v = v * 16 + (h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
                    ++digits;
                }
                // The cursor stands behind "\x" here, so going back two reports the backslash.
                if (digits == 0) fail(pos_ - 2, "malformed \\x escape");
                out += char(v);
                break;
            }
            default:
                if (e >= '0' && e <= '7') {  // up to three octal digits
                    int v = e - '0', digits = 1;
                    while (digits < 3 && pos_ < text_.size() && text_[pos_] >= '0' &&
                           text_[pos_] <= '7') {
                        // "\101" gives 1, then 8, then 65, the letter 'A'.
                        v = v * 8 + (text_[pos_++] - '0');
                        ++digits;
                    }
                    out += char(v);
                } else {
                    out += e;  // \\, \", \' and any other character stand for themselves
                }
        }
    }
}

std::string UsdaLexer::asset() {
    skipBlanks();
    const size_t start = pos_;
    if (pos_ >= text_.size() || text_[pos_] != '@') fail("expected an asset path");
    if (text_.compare(pos_, 3, "@@@") == 0) {
        pos_ += 3;
        std::string out;
        while (true) {
            if (pos_ >= text_.size()) fail(start, "unterminated asset path");
            // In the triple form a backslash is special only in front of "@@@"; elsewhere it is
            // copied as it stands.
            if (text_.compare(pos_, 4, "\\@@@") == 0) {
                out += "@@@";
                pos_ += 4;
            } else if (text_.compare(pos_, 3, "@@@") == 0) {
                pos_ += 3;
                return out;
            } else {
                out += text_[pos_++];
            }
        }
    }
    // The single form has no escapes and ends at the next '@', which must come before a line
    // break. "@@" yields an empty string.
    const size_t close = text_.find_first_of("@\n", pos_ + 1);
    if (close == std::string_view::npos || text_[close] != '@')
        fail(start, "unterminated asset path");
    std::string out(text_.substr(pos_ + 1, close - pos_ - 1));
    pos_ = close + 1;
    return out;
}

std::string UsdaLexer::path() {
    skipBlanks();
    const size_t start = pos_;
    if (pos_ >= text_.size() || text_[pos_] != '<') fail("expected a path");
    const size_t close = text_.find_first_of(">\n", pos_ + 1);
    if (close == std::string_view::npos || text_[close] != '>') fail(start, "unterminated path");
    std::string out(text_.substr(pos_ + 1, close - pos_ - 1));
    pos_ = close + 1;
    return out;
}

template <class T>
T UsdaLexer::number(const char* typeName) {
    skipBlanks();
    const size_t start = pos_;
    const char* first = text_.data() + pos_;
    const char* last = text_.data() + text_.size();
    // std::from_chars does not take a leading '+', so it is stepped over here.
    if (first < last && *first == '+') ++first;
    T value{};
    std::from_chars_result r;
    if constexpr (std::is_floating_point_v<T>) {
        r = std::from_chars(first, last, value);
    } else {
        // Unsigned types: "-0" is zero, any other negative number does not fit.
        if (std::is_unsigned_v<T> && first < last && *first == '-') {
            // Reading through a signed type tells "-0" from "-3": the first leaves value at its
            // initial zero, the second is turned into a range error.
            int64_t s = 0;
            r = std::from_chars(first, last, s);
            if (r.ec == std::errc() && s != 0) r.ec = std::errc::result_out_of_range;
        } else {
            r = std::from_chars(first, last, value);
        }
    }
    if (r.ec == std::errc::invalid_argument || r.ptr == first)
        fail(start, std::string("expected a number of type ") + typeName);
    // Something glued to the number makes it malformed, as in "12abc" or "1.5" read as an integer.
    // ':' is let through although names may hold it, because a time sample writes it right behind
    // its time.
    if (r.ptr < last && *r.ptr != ':' && (isNameChar((unsigned char)*r.ptr) || *r.ptr == '.'))
        fail(start, std::string("malformed number for type ") + typeName);
    if (r.ec == std::errc::result_out_of_range) {
        // from_chars reports underflow the same way; a tiny value rounds to zero, not an error.
        bool tiny = false;
        if constexpr (std::is_floating_point_v<T>) {
            // A negative exponent marks the underflow: "1e-400" becomes zero, "-1e-400" negative
            // zero, while "1e400" still fails.
            const std::string_view digits(first, size_t(r.ptr - first));
            const size_t e = digits.find_first_of("eE");
            tiny = e != std::string_view::npos && e + 1 < digits.size() && digits[e + 1] == '-';
            if (tiny) value = (*first == '-') ? -T(0) : T(0);
        }
        if (!tiny) fail(start, std::string("number out of range for type ") + typeName);
    }
    pos_ = size_t(r.ptr - text_.data());
    return value;
}

// The template body is visible only in this source file, so a further number type needs an
// instantiation here and its extern declaration in the header.
template float UsdaLexer::number<float>(const char*);
template double UsdaLexer::number<double>(const char*);
template uint8_t UsdaLexer::number<uint8_t>(const char*);
template int32_t UsdaLexer::number<int32_t>(const char*);
template uint32_t UsdaLexer::number<uint32_t>(const char*);
template int64_t UsdaLexer::number<int64_t>(const char*);
template uint64_t UsdaLexer::number<uint64_t>(const char*);

void UsdaLexer::lineColumn(std::string_view text, size_t offset, size_t* line, size_t* column) {
    if (offset > text.size()) offset = text.size();
    size_t l = 1, lineStart = 0;
    for (size_t i = 0; i < offset; ++i)
        if (text[i] == '\n') {
            ++l;
            lineStart = i + 1;
        }
    *line = l;
    *column = offset - lineStart + 1;
}

}  // namespace hl::korvel_sdk::usd
