#pragma once

// The characters of the USD text form: blanks and comments, names, quoted strings, asset and
// path literals and numbers. A syntax error stops reading with its byte offset; the reader turns
// it into "<file>:<line>:<column>: <what>".

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace hl::korvel_sdk::usd {

/// The one error of a text layer: where and what.
struct UsdaSyntaxError {
    size_t offset;
    std::string what;
};

class UsdaLexer {
public:
    explicit UsdaLexer(std::string_view text) : text_(text) {}

    std::string_view text() const { return text_; }
    size_t offset() const { return pos_; }
    void setOffset(size_t pos) { pos_ = pos; }
    bool atEnd() { return skipBlanks(), pos_ >= text_.size(); }

    /// Skips blanks, line breaks and comments ('#' and '//' to the end of the line, '/* */').
    void skipBlanks();
    /// The next character after blanks, or 0 at the end.
    char peek() {
        skipBlanks();
        return pos_ < text_.size() ? text_[pos_] : '\0';
    }
    /// Consumes c when it comes next.
    bool accept(char c);
    void expect(char c);
    /// Consumes the word when it comes next as a whole name.
    bool acceptWord(std::string_view word);
    /// True when the next thing is a name (letter or '_' first).
    bool atName();

    /// A name: letters, digits, '_' and ':' (namespaced names such as "primvars:st").
    std::string_view name(const char* what);
    /// A quoted string ('...', "...", '''...''', """..."""), escapes decoded.
    std::string quoted();
    bool atQuoted() { return peek() == '"' || peek() == '\''; }
    /// An asset literal (@...@ or @@@...@@@), the text between the delimiters.
    std::string asset();
    /// A path literal <...>, the text between the brackets.
    std::string path();

    /// A number of type T (integers, float, double), "inf", "-inf" and "nan" for the floating
    /// types; an error when the text is not a number of that type or does not fit it.
    template <class T>
    T number(const char* typeName);

    [[noreturn]] void fail(const std::string& what) const { fail(pos_, what); }
    [[noreturn]] static void fail(size_t offset, const std::string& what) {
        throw UsdaSyntaxError{offset, what};
    }

    /// 1-based line and column of a byte offset.
    static void lineColumn(std::string_view text, size_t offset, size_t* line, size_t* column);

private:
    std::string_view text_;
    size_t pos_ = 0;
};

extern template float UsdaLexer::number<float>(const char*);
extern template double UsdaLexer::number<double>(const char*);
extern template uint8_t UsdaLexer::number<uint8_t>(const char*);
extern template int32_t UsdaLexer::number<int32_t>(const char*);
extern template uint32_t UsdaLexer::number<uint32_t>(const char*);
extern template int64_t UsdaLexer::number<int64_t>(const char*);
extern template uint64_t UsdaLexer::number<uint64_t>(const char*);

}  // namespace hl::korvel_sdk::usd
