/*
 * Copies text in one forward pass, dropping comments and rewriting strings onto a single line.
 * Each round of the main loop consumes a whole string, a whole comment or one ordinary byte, so
 * comment marks inside strings are never seen as comments.
 */
#include "hl/comment_strip.h"

#include <string_view>

namespace hl::impl {

namespace {

char printable(unsigned char b) { return b < 32 || b == 127 ? ' ' : static_cast<char>(b); }

// The length of the line break at s[i] (CR LF counts as one), or 0.
uint64_t lineBreak(const char* s, uint64_t n, uint64_t i) {
    if (s[i] == '\n') return 1;
    if (s[i] != '\r') return 0;
    return i + 1 < n && s[i + 1] == '\n' ? 2 : 1;
}

}  // namespace

std::string stripComments(const char* s, uint64_t n, CommentRules rules) {
    std::string out;
    // Only a starting size: a one-byte line break in a string grows to two characters.
    out.reserve(n);
    uint64_t i = 0;
    while (i < n) {
        const char c = s[i];
        if (c == '"') {
            // Quoted strings are copied and made single-line.
            out.push_back(c);
            ++i;
            while (i < n && s[i] != '"') {
                if (const uint64_t k = lineBreak(s, n, i)) {
                    out += "\\n";
                    i += k;
                    continue;
                }
                if (rules.backslashEscapes && s[i] == '\\' && i + 1 < n) {
                    // The escaped byte belongs to the backslash; an escaped line break is one.
                    if (const uint64_t k = lineBreak(s, n, i + 1)) {
                        out += "\\n";
                        i += 1 + k;
                        continue;
                    }
                    // Both bytes are copied together, so the quote in \" cannot end the string.
                    out.push_back('\\');
                    out.push_back(printable(static_cast<unsigned char>(s[i + 1])));
                    i += 2;
                    continue;
                }
                out.push_back(printable(static_cast<unsigned char>(s[i])));
                ++i;
            }
            if (i < n) out.push_back(s[i++]);
            continue;
        }
        if (c == '/' && i + 1 < n && s[i + 1] == '/') {
            i += 2;
            while (i < n && s[i] != '\r' && s[i] != '\n') ++i;
            // The line break is left in place and copied by the next round.
            continue;
        }
        if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            const size_t close =
                std::string_view(s, n).find("*/", rules.openingStarCloses ? i + 1 : i + 2);
            i = close == std::string_view::npos ? n : close + 2;
            continue;
        }
        out.push_back(c);
        ++i;
    }
    return out;
}

}  // namespace hl::impl
