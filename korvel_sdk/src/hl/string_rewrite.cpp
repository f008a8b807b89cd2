// The rewriting members of hl::String: each builds a new String from this one.
#include <utf8proc.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "hl/comment_strip.h"
#include "hl/string.h"

namespace hl {

namespace {

// An empty result becomes a default String and does not go through the pointer and length
// constructor.
String make(const std::string& s) { return s.empty() ? String() : String(s.data(), s.size()); }

// Folds ASCII capitals alone: Q (81) becomes q (113). Bytes of multi-byte UTF-8 characters lie
// outside the range and pass unchanged, so ignoring case has no effect on accented letters.
char fold(char c, bool ignoreCase) {
    return ignoreCase && c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

bool isAsciiLower(char c) { return c >= 'a' && c <= 'z'; }
bool isAsciiUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isAsciiLetter(char c) { return isAsciiLower(c) || isAsciiUpper(c); }
bool isBlank(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
bool isIdentStart(char c) { return isAsciiLetter(c) || c == '_'; }
bool isIdentByte(char c) { return isIdentStart(c) || (c >= '0' && c <= '9'); }
char asciiUpper(char c) { return isAsciiLower(c) ? static_cast<char>(c - 32) : c; }
char asciiLower(char c) { return isAsciiUpper(c) ? static_cast<char>(c + 32) : c; }

// Does no bounds check: the caller must make sure that m bytes can be read from both pointers.
bool matchesAt(const char* s, const char* f, uint64_t m, bool ignoreCase) {
    for (uint64_t k = 0; k < m; ++k)
        if (fold(s[k], ignoreCase) != fold(f[k], ignoreCase)) return false;
    return true;
}

// First index at or after start where f (m bytes) begins, -1 when none (an empty f is never found).
int64_t findText(const char* s, uint64_t n, const char* f, uint64_t m, uint64_t start,
                 bool ignoreCase) {
    // The second test also protects findLastText's counterpart of this line, where n - m would
    // wrap around. Here it just ends a hopeless search early.
    if (m == 0 || m > n) return -1;
    // The window must fit whole: with n = 5 and m = 2 the last position tried is 3. A start beyond
    // that gives -1.
    for (uint64_t i = start; i + m <= n; ++i)
        if (matchesAt(s + i, f, m, ignoreCase)) return static_cast<int64_t>(i);
    return -1;
}

int64_t findLastText(const char* s, uint64_t n, const char* f, uint64_t m, bool ignoreCase) {
    if (m == 0 || m > n) return -1;
    // The condition tests i before lowering it, so an unsigned index can run down to 0 and stop.
    // With n = 5 and m = 2 it visits 3, 2, 1, 0.
    for (uint64_t i = n - m + 1; i-- > 0;)
        if (matchesAt(s + i, f, m, ignoreCase)) return static_cast<int64_t>(i);
    return -1;
}

// Compares single bytes, so a multi-byte character in the set stands for each of its bytes
// separately. Callers that want whole characters must keep their sets to ASCII.
bool inSet(char c, const String& set, bool ignoreCase) {
    const char* p = set.buf();
    for (uint64_t k = 0; k < set.len(); ++k)
        if (fold(p[k], ignoreCase) == fold(c, ignoreCase)) return true;
    return false;
}

// Code points of a text; every byte that starts no valid sequence reads as U+FFFD.
template <class Visit>
void forEachCodePoint(const String& text, Visit visit) {
    const auto* s = reinterpret_cast<const utf8proc_uint8_t*>(text.buf());
    const uint64_t n = text.len();
    uint64_t pos = 0;
    while (pos < n) {
        utf8proc_int32_t cp = 0;
        const utf8proc_ssize_t used =
            utf8proc_iterate(s + pos, static_cast<utf8proc_ssize_t>(n - pos), &cp);
        // utf8proc reports a bad sequence with a negative result. Moving on by one byte keeps the
        // loop going and picks up the next valid character: the bytes 41 FF 42 visit U+0041,
        // U+FFFD and U+0042.
        if (used < 1) {
            cp = 0xFFFD;
            pos += 1;
        } else {
            pos += static_cast<uint64_t>(used);
        }
        visit(cp);
    }
}

void appendCodePoint(std::string& out, utf8proc_int32_t cp) {
    // Four bytes are the longest UTF-8 sequence.
    utf8proc_uint8_t bytes[4];
    const utf8proc_ssize_t n = utf8proc_encode_char(cp, bytes);
    out.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
}

String mapCodePoints(const String& text, bool firstOnly,
                     utf8proc_int32_t (*map)(utf8proc_int32_t)) {
    // Each code point is decoded and encoded again, even those that are not mapped, so an invalid
    // byte anywhere turns into the three bytes of U+FFFD. The result may therefore be longer than
    // the source, and the reserved size is just a starting point.
    std::string out;
    out.reserve(text.len());
    bool first = true;
    forEachCodePoint(text, [&](utf8proc_int32_t cp) {
        appendCodePoint(out, (first || !firstOnly) ? map(cp) : cp);
        first = false;
    });
    return make(out);
}

// Turns an identifier or phrase into a label by looking at each byte with its neighbours in the
// source, not in the output. maxValue becomes Max Value, parseURL becomes ParseURL, since the U is
// not followed by a small letter. The title flag matters just for letters behind a space in the
// source: max value gives Max Value with it and Max value without.
String labelCased(const String& text, bool title) {
    const char* s = text.buf();
    const uint64_t n = text.len();
    std::string out;
    out.reserve(n + n / 4);
    for (uint64_t i = 0; i < n; ++i) {
        const char c = s[i];
        const char next = i + 1 < n ? s[i + 1] : '\0';
        if (i == 0) {
            // The first letter is raised when a second small letter follows. In xAxis it is not,
            // so the x stays small and the result is x Axis.
            out.push_back(isAsciiLower(c) && isAsciiLower(next) ? asciiUpper(c) : c);
            continue;
        }
        const char prev = s[i - 1];
        if (prev == ' ') {
            if (c == ' ') continue;  // runs of spaces shrink to one
            out.push_back(title ? asciiUpper(c) : c);
            continue;
        }
        // A word starts where a small letter meets a capital that is itself followed by a small
        // letter. Runs of capitals are left together.
        if (isAsciiLower(prev) && isAsciiUpper(c) && isAsciiLower(next)) out.push_back(' ');
        out.push_back(c);
    }
    return make(out);
}

// Any count but 1 takes the plural, 0 and negative ones included. A null or empty word gives an
// empty String, not a lone s.
String pluralOf(const char* word, int64_t count) {
    if (!word || !*word) return String();
    if (count == 1) return String(word);
    return make(std::string(word) + "s");
}

int64_t roundedCount(double count) {
    // Rounded half away from zero; anything outside the 64-bit range (or NaN) is not 1 either.
    const double r = std::round(count);
    // Written as a negated test because NaN fails both comparisons and must end up here too;
    // casting such values to an integer is undefined. Within the range 1.4 rounds to 1 and takes
    // the singular, 1.5 rounds to 2 and takes the plural.
    if (!(r > -9.2e18 && r < 9.2e18)) return 0;
    return static_cast<int64_t>(r);
}

}  // namespace

// ---- Replace and remove ----

String String::replace(char from, char to, bool /*repeat*/, bool ignoreCase) const {
    // One pass always suffices: afterwards no byte equals `from` unless `to` is `from`.
    const char* s = buf();
    const uint64_t n = len();
    const char target = fold(from, ignoreCase);
    std::string out;
    out.reserve(n);
    bool changed = false;
    for (uint64_t i = 0; i < n; ++i) {
        if (fold(s[i], ignoreCase) == target) {
            changed = true;
            // A zero `to` writes nothing, which is how remove(char) deletes characters.
            if (to) out.push_back(to);
        } else {
            out.push_back(s[i]);
        }
    }
    // The flag is needed since a replacement can leave the length as it was.
    return changed ? make(out) : *this;
}

String String::replace(String from, String to, bool repeat, bool ignoreCase) const {
    if (isEmpty()) return String();
    // Nothing to do in these cases. Below, the search for `from` inside `to` uses the same
    // ignoreCase as the replacing itself: with case ignored, replacing a by A matches its own
    // output, so it must count as contained and run once.
    if (from.isEmpty() || from.len() > len() || from == to) return *this;
    // When `to` contains `from`, repeating would never end.
    const bool again =
        repeat && findText(to.buf(), to.len(), from.buf(), from.len(), 0, ignoreCase) < 0;
    // Most texts hold no match: they are returned without a copy.
    if (findText(buf(), len(), from.buf(), from.len(), 0, ignoreCase) < 0) return *this;
    std::string text(buf(), len());
    bool any = false;
    // Each round is one pass over the whole text. Replacing aa by a in aaaa gives aa after the
    // first pass and, with repeat, a after the second; the third finds no match and ends the loop.
    for (;;) {
        std::string out;
        uint64_t at = 0;
        bool matched = false;
        for (;;) {
            const int64_t hit =
                findText(text.data(), text.size(), from.buf(), from.len(), at, ignoreCase);
            if (hit < 0) break;
            matched = true;
            out.append(text, at, static_cast<uint64_t>(hit) - at);
            out.append(to.buf(), to.len());
            // The search goes on behind the match in the old text, so inserted text is not looked
            // at again within the same pass.
            at = static_cast<uint64_t>(hit) + from.len();
        }
        if (!matched) break;
        // Keeps what follows the last match; at may equal the size, which appends nothing.
        out.append(text, at, std::string::npos);
        text.swap(out);
        any = true;
        if (!again) break;
    }
    return any ? make(text) : *this;
}

String String::remove(char c, bool ignoreCase) const { return replace(c, '\0', false, ignoreCase); }

// Repeat matters when a removal joins two halves to a new match: taking ab out of aabb leaves ab
// after one pass and nothing after two.
String String::remove(String s, bool repeat, bool ignoreCase) const {
    return replace(s, String(), repeat, ignoreCase);
}

String String::removeAny(String set, bool ignoreCase) const {
    if (set.isEmpty()) return *this;
    const char* s = buf();
    std::string out;
    out.reserve(len());
    for (uint64_t i = 0; i < len(); ++i)
        if (!inSet(s[i], set, ignoreCase)) out.push_back(s[i]);
    // Bytes are dropped and not altered, so an equal length proves that the text is unchanged.
    return out.size() == len() ? *this : make(out);
}

// An empty s is not found and leaves the text as it is. Taking ab out of abcab gives cab here and
// abc in removeLast.
String String::removeFirst(String s, bool ignoreCase) const {
    const int64_t at = findText(buf(), len(), s.buf(), s.len(), 0, ignoreCase);
    if (at < 0) return *this;
    std::string out(buf(), static_cast<uint64_t>(at));
    out.append(buf() + at + s.len(), len() - static_cast<uint64_t>(at) - s.len());
    return make(out);
}

String String::removeLast(String s, bool ignoreCase) const {
    const int64_t at = findLastText(buf(), len(), s.buf(), s.len(), ignoreCase);
    if (at < 0) return *this;
    std::string out(buf(), static_cast<uint64_t>(at));
    out.append(buf() + at + s.len(), len() - static_cast<uint64_t>(at) - s.len());
    return make(out);
}

// ---- Trimming ----

String String::trim(bool start, bool end) const {
    // The start is trimmed first, and the second loop stops at b, so a text of blanks alone ends
    // with b equal to e and gives an empty String.
    if (isEmpty()) return String();
    const char* s = buf();
    uint64_t b = 0;
    uint64_t e = len();
    if (start)
        while (b < e && isBlank(s[b])) ++b;
    if (end)
        while (e > b && isBlank(s[e - 1])) --e;
    if (b == e) return String();
    if (b == 0 && e == len()) return *this;
    return String(s + b, e - b);
}

String String::trimStart() const { return trim(true, false); }

String String::trimEnd() const { return trim(false, true); }

String String::trimChars(String startSet, String endSet) const {
    if (isEmpty()) return String();
    // An empty endSet means the same set for both ends; trimCharsStart is there for the start
    // alone. With the sets ( and ) the text ((a) becomes a.
    const String& tail = endSet.isEmpty() ? startSet : endSet;
    const char* s = buf();
    uint64_t b = 0;
    uint64_t e = len();
    while (b < e && inSet(s[b], startSet, false)) ++b;
    while (e > b && inSet(s[e - 1], tail, false)) --e;
    if (b == e) return String();
    if (b == 0 && e == len()) return *this;
    return String(s + b, e - b);
}

String String::trimCharsStart(String set) const {
    if (isEmpty()) return String();
    const char* s = buf();
    uint64_t b = 0;
    while (b < len() && inSet(s[b], set, false)) ++b;
    if (b == len()) return String();
    return b == 0 ? *this : String(s + b, len() - b);
}

String String::trimCharsEnd(String set) const {
    if (isEmpty()) return String();
    const char* s = buf();
    uint64_t e = len();
    while (e > 0 && inSet(s[e - 1], set, false)) --e;
    if (e == 0) return String();
    return e == len() ? *this : String(s, e);
}

// ---- Case ----

String String::toLower(bool asciiOnly) const {
    // The full mapping decodes the text and so replaces invalid bytes, while the ASCII variant
    // leaves all bytes but A to Z untouched.
    if (!asciiOnly) return mapCodePoints(*this, false, utf8proc_tolower);
    std::string out(buf(), len());
    for (char& c : out) c = asciiLower(c);
    return make(out);
}

String String::toUpper(bool asciiOnly) const {
    if (!asciiOnly) return mapCodePoints(*this, false, utf8proc_toupper);
    std::string out(buf(), len());
    for (char& c : out) c = asciiUpper(c);
    return make(out);
}

String String::capitalized(bool asciiOnly) const {
    // out[0] below needs at least one character.
    if (isEmpty()) return String();
    if (!asciiOnly) return mapCodePoints(*this, true, utf8proc_toupper);
    std::string out(buf(), len());
    out[0] = asciiUpper(out[0]);
    return make(out);
}

String String::uncapitalized(bool asciiOnly) const {
    if (isEmpty()) return String();
    if (!asciiOnly) return mapCodePoints(*this, true, utf8proc_tolower);
    std::string out(buf(), len());
    out[0] = asciiLower(out[0]);
    return make(out);
}

// The unnamed flag has no effect: labelCased works on ASCII letters either way.
String String::titleCased(bool) const { return labelCased(*this, true); }

String String::sentenceCased(bool) const { return labelCased(*this, false); }

String String::reverse(bool bytes) const {
    if (isEmpty()) return String();
    // Reversing bytes breaks multi-byte characters apart: C3 A9 becomes A9 C3, which is no longer
    // valid UTF-8. It suits ASCII or binary content.
    if (bytes) {
        std::string out(buf(), len());
        std::reverse(out.begin(), out.end());
        return make(out);
    }
    // Code points in reverse order, each one's bytes kept in their order.
    std::vector<std::string> points;
    forEachCodePoint(*this, [&](utf8proc_int32_t cp) {
        points.emplace_back();
        appendCodePoint(points.back(), cp);
    });
    std::string out;
    // An invalid byte grows from one byte to three, so two extra bytes for each code point cover
    // the worst case.
    out.reserve(len() + 2 * points.size());
    for (auto it = points.rbegin(); it != points.rend(); ++it) out += *it;
    return make(out);
}

// ---- Escapes ----

String String::escape() const {
    if (isEmpty()) return String();
    std::string out;
    // Every character may need a backslash, which doubles the length at most.
    out.reserve(2 * len());
    const char* s = buf();
    for (uint64_t i = 0; i < len(); ++i) {
        if (s[i] == '"' || s[i] == '\\') out.push_back('\\');
        out.push_back(s[i]);
    }
    return make(out);
}

String String::unescape() const {
    if (isEmpty()) return String();
    std::string out;
    out.reserve(len());
    const char* s = buf();
    for (uint64_t i = 0; i < len(); ++i) {
        // Skipping the backslash and then copying its partner handles the pair as one unit, so the
        // second of two backslashes cannot start another escape. A backslash before anything else
        // stays.
        if (s[i] == '\\' && i + 1 < len() && (s[i + 1] == '"' || s[i + 1] == '\\')) ++i;
        out.push_back(s[i]);
    }
    return make(out);
}

String String::escapeHex(bool nonPrintable, bool) const {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(len());
    const char* s = buf();
    for (uint64_t i = 0; i < len(); ++i) {
        // Unsigned, because a negative char would make b >> 4 an index outside kDigits.
        const auto b = static_cast<unsigned char>(s[i]);
        // Line feed, carriage return, quote and backslash are escaped whatever the flag. As the
        // backslash is among them, each one in the output starts an escape, so unescapeHex can
        // restore the text. A line feed becomes \x0A; with nonPrintable a tab becomes \x09.
        const bool always = b == 10 || b == 13 || b == 34 || b == 92;
        if (always || (nonPrintable && (b < 32 || b > 126))) {
            out.push_back('\\');
            out.push_back('x');
            out.push_back(kDigits[b >> 4]);
            out.push_back(kDigits[b & 0x0F]);
        } else {
            out.push_back(s[i]);
        }
    }
    return make(out);
}

String String::unescapeHex() const {
    const auto hexValue = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(len());
    const char* s = buf();
    const uint64_t n = len();
    for (uint64_t i = 0; i < n; ++i) {
        if (s[i] == '\\' && i + 1 < n && s[i + 1] == 'x') {
            // The bounds are checked before each read, so an escape cut off at the end counts as
            // not valid.
            const int hi = i + 2 < n ? hexValue(s[i + 2]) : -1;
            const int lo = i + 3 < n ? hexValue(s[i + 3]) : -1;
            if (hi >= 0 && lo >= 0) {
                // The digits 4 and 1 give 4 * 16 + 1 = 65, the letter A. The new byte is not
                // scanned again, so a decoded backslash does not start another escape.
                out.push_back(static_cast<char>(hi * 16 + lo));
                // Three here and one from the loop step over the four characters of the escape.
                i += 3;
            } else {
                out.push_back('X');  // not an escape: the scan goes on with the 'x'
            }
            continue;
        }
        out.push_back(s[i]);
    }
    return make(out);
}

// ---- Plurals ----

String String::pluralize(signed char count) const { return pluralOf(buf(), count); }
String String::pluralize(unsigned char count) const { return pluralOf(buf(), count); }
String String::pluralize(int count) const { return pluralOf(buf(), count); }
String String::pluralize(unsigned int count) const { return pluralOf(buf(), count); }
String String::pluralize(int64_t count) const { return pluralOf(buf(), count); }
String String::pluralize(uint64_t count) const {
    // Values above the signed range turn into something other than 1 in the cast, so they still
    // take the plural.
    return pluralOf(buf(), static_cast<int64_t>(count));
}
String String::pluralize(float count) const { return pluralOf(buf(), roundedCount(count)); }
String String::pluralize(double count) const { return pluralOf(buf(), roundedCount(count)); }

String String::pluralize(const char* word, signed char count) { return pluralOf(word, count); }
String String::pluralize(const char* word, unsigned char count) { return pluralOf(word, count); }
String String::pluralize(const char* word, int count) { return pluralOf(word, count); }
String String::pluralize(const char* word, unsigned int count) { return pluralOf(word, count); }
String String::pluralize(const char* word, int64_t count) { return pluralOf(word, count); }
String String::pluralize(const char* word, uint64_t count) {
    return pluralOf(word, static_cast<int64_t>(count));
}
String String::pluralize(const char* word, float count) {
    return pluralOf(word, roundedCount(count));
}
String String::pluralize(const char* word, double count) {
    return pluralOf(word, roundedCount(count));
}

// ---- Identifiers ----

bool String::isSimpleCID() const { return isSimpleCID(buf()); }

bool String::isSimpleCID(const char* s) {
    // Null is refused, and so is the empty text, whose terminator is no valid first character.
    if (!s || !isIdentStart(*s)) return false;
    for (++s; *s; ++s)
        if (!isIdentByte(*s)) return false;
    return true;
}

String String::toSimpleCID(String fallback) const {
    // A fallback is cleaned up by the same rules. It is not empty at this point, so its own call
    // does not come back to this branch through it.
    if (isEmpty()) return fallback.isEmpty() ? String("unnamed") : fallback.toSimpleCID();
    if (isSimpleCID()) return *this;
    std::string out;
    out.reserve(len() + 1);
    // A first byte that cannot start an identifier is kept behind an underscore: 3d-view becomes
    // _3d_view. Bytes that are not allowed are replaced one by one below, so a two-byte character
    // gives two underscores.
    if (!isIdentStart(buf()[0])) out.push_back('_');
    out.append(buf(), len());
    for (char& c : out)
        if (!isIdentByte(c)) c = '_';
    return make(out);
}

// ---- Comments ----

String String::stripComments() const {
    // A backslash does not protect a quote here; "/*/" is a whole comment.
    const std::string out = impl::stripComments(buf(), len(), {false, true});
    // Same length is not enough: a tab or a CR LF in a string is replaced in place.
    if (out.size() == len() && std::memcmp(out.data(), buf(), out.size()) == 0) return *this;
    return make(out);
}

}  // namespace hl
