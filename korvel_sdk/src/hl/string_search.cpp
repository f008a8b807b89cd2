// Search, slicing, splitting, sequence numbers and natural order of hl::String.
#include <cstdint>

#include "hl/string.h"
#include "hl/string_vector.h"

namespace hl {

namespace {

inline char fold(char c, bool ignoreCase) {
    return (ignoreCase && c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

inline bool isDecimal(char c) { return c >= '0' && c <= '9'; }

inline bool isWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Bytes [start, start + count) of s; the caller keeps the range inside the text.
String bytes(const String& s, uint64_t start, uint64_t count) {
    return count == 0 ? String() : String(s.buf() + start, count);
}

// For a text of white space alone b meets e, and bytes then returns an empty String.
String trimWhite(const String& s) {
    const char* p = s.buf();
    uint64_t b = 0, e = s.len();
    while (b < e && isWhite(p[b])) ++b;
    while (e > b && isWhite(p[e - 1])) --e;
    return bytes(s, b, e - b);
}

}  // namespace

int String::find(char c, bool ignoreCase, uint64_t start) const {
    const uint64_t n = len();
    // A start at or past the end finds nothing and is no error.
    if (n == 0 || start >= n) return -1;
    const char* p = buf();
    const char key = fold(c, ignoreCase);
    for (uint64_t i = start; i < n; ++i) {
        if (fold(p[i], ignoreCase) == key) return static_cast<int>(i);
    }
    return -1;
}

int String::find(String s, bool ignoreCase, uint64_t start) const {
    const uint64_t n = len(), m = s.len();
    // An empty s is not found anywhere, so contains and startsWith are false for it as well.
    if (n == 0 || m == 0 || start >= n || m > n) return -1;
    const char* p = buf();
    const char* q = s.buf();
    for (uint64_t i = start; i + m <= n; ++i) {
        uint64_t k = 0;
        while (k < m && fold(p[i + k], ignoreCase) == fold(q[k], ignoreCase)) ++k;
        if (k == m) return static_cast<int>(i);
    }
    return -1;
}

int String::rfind(char c, bool ignoreCase, uint64_t start) const {
    const uint64_t n = len();
    if (n == 0 || start >= n) return -1;
    const char* p = buf();
    const char key = fold(c, ignoreCase);
    // start counts from the end: it is the number of trailing bytes to skip. In abca, searching a
    // with start 1 begins at index 2 and gives 0.
    for (uint64_t i = n - start; i-- > 0;) {
        if (fold(p[i], ignoreCase) == key) return static_cast<int>(i);
    }
    return -1;
}

int String::rfind(String s, bool ignoreCase, uint64_t start) const {
    const uint64_t n = len(), m = s.len();
    // The last test keeps n - m - start from wrapping around below.
    if (n == 0 || m == 0 || m > n || start > n - m) return -1;
    if (m == 1) return rfind(s.buf()[0], ignoreCase, start);
    const char* p = buf();
    const char* q = s.buf();
    // Here start skips positions, counted back from the last one where s fits. For ab in abab,
    // start 0 begins at 2 and finds it there, while start 1 begins at 1 and finds 0.
    for (uint64_t i = n - m - start + 1; i-- > 0;) {
        // Compares from the last byte backwards; k reaches 0 when all bytes agree.
        uint64_t k = m;
        while (k > 0 && fold(p[i + k - 1], ignoreCase) == fold(q[k - 1], ignoreCase)) --k;
        if (k == 0) return static_cast<int>(i);
    }
    return -1;
}

bool String::contains(char c, bool ignoreCase) const { return find(c, ignoreCase, 0) != -1; }

bool String::contains(String s, bool ignoreCase) const { return find(s, ignoreCase, 0) != -1; }

bool String::startsWith(String s, bool ignoreCase) const {
    // The same answer as find(s) == 0, without scanning past the first position.
    const uint64_t m = s.len();
    if (m == 0 || m > len()) return false;
    const char* p = buf();
    const char* q = s.buf();
    for (uint64_t k = 0; k < m; ++k) {
        if (fold(p[k], ignoreCase) != fold(q[k], ignoreCase)) return false;
    }
    return true;
}

bool String::endsWith(String s, bool ignoreCase) const {
    const uint64_t m = s.len();
    // Keeps len() - m from wrapping around. rfind gives the rightmost match, so the text ends with
    // s exactly when that match sits at len() - m. An empty s is not found and gives false.
    if (m > len()) return false;
    const int at = rfind(s, ignoreCase, 0);
    return at >= 0 && static_cast<uint64_t>(at) == len() - m;
}

String String::left(uint64_t n) const {
    const uint64_t l = len();
    return substring(0, n < l ? n : l);
}

String String::right(uint64_t n) const {
    const uint64_t l = len();
    // Limiting k to the length keeps l - k from wrapping: the right 2 of abcde start at 3, and 9
    // would give the whole text.
    const uint64_t k = n < l ? n : l;
    return substring(l - k, UINT64_MAX);
}

// A count of UINT64_MAX means up to the end. The count is compared with what remains instead of
// adding it to start, a sum that could overflow.
String String::substring(uint64_t start, uint64_t count) const {
    const uint64_t l = len();
    if (start > l) start = l;
    const uint64_t rest = l - start;
    if (count == UINT64_MAX || count > rest) count = rest;
    return bytes(*this, start, count);
}

// For a=b=c and the character =, fromFirst gives b=c, toFirst a, fromLast c and toLast a=b. With
// include the separator stays in the result. When it does not occur, all four return an empty
// String, not the whole text.
String String::fromFirst(char c, bool include) const {
    const int i = find(c, false, 0);
    if (i < 0) return String();
    return substring(static_cast<uint64_t>(i) + (include ? 0 : 1), UINT64_MAX);
}

String String::toFirst(char c, bool include) const {
    const int i = find(c, false, 0);
    if (i < 0) return String();
    return substring(0, static_cast<uint64_t>(i) + (include ? 1 : 0));
}

String String::fromLast(char c, bool include) const {
    const int i = rfind(c, false, 0);
    if (i < 0) return String();
    return substring(static_cast<uint64_t>(i) + (include ? 0 : 1), UINT64_MAX);
}

String String::toLast(char c, bool include) const {
    const int i = rfind(c, false, 0);
    if (i < 0) return String();
    return substring(0, static_cast<uint64_t>(i) + (include ? 1 : 0));
}

StringVector String::split(char separator, bool skipEmpty, bool ignoreCase) const {
    StringVector parts;
    const uint64_t n = len();
    if (n == 0) {
        if (!skipEmpty) parts.push_back(String());
        return parts;
    }
    const char* p = buf();
    // A zero separator asks for one part per byte, which takes multi-byte characters apart.
    if (separator == '\0') {
        parts.reserve(n);
        for (uint64_t i = 0; i < n; ++i) parts.push_back(String(p[i]));
        return parts;
    }
    uint64_t from = 0;
    while (from < n) {
        const int at = find(separator, ignoreCase, from);
        const uint64_t to = at < 0 ? n : static_cast<uint64_t>(at);
        if (to > from) parts.push_back(bytes(*this, from, to - from));
        if (at < 0) break;
        // After a separator in last place from equals n, and the loop ends.
        from = to + 1;
    }
    return parts;
}

// Splits off the digits at the end: img007 gives img and 7, so leading zeros are lost. On false,
// base is still set to the text without its digits and number is UINT64_MAX.
bool String::splitSeq(String& base, uint64_t& number) const {
    const char* p = buf();
    const uint64_t n = len();
    uint64_t k = n;
    while (k > 0 && isDecimal(p[k - 1])) --k;
    base = bytes(*this, 0, k);
    number = UINT64_MAX;
    if (k == n) return false;
    // Digit runs beyond 64 bits are refused rather than wrapped.
    uint64_t v = 0;
    for (uint64_t i = k; i < n; ++i) {
        const uint64_t d = static_cast<uint64_t>(p[i] - '0');
        // Tested before multiplying, as an unsigned overflow would pass unnoticed. With v =
        // 1844674407370955161 a digit of 5 just fits, and 6 is refused.
        if (v > (UINT64_MAX - d) / 10) return false;
        v = v * 10 + d;
    }
    number = v;
    return true;
}

String String::seqBase() const {
    String base;
    uint64_t number;
    // Without a usable number the whole text is returned, even when splitSeq has cut off a run of
    // digits that was too long.
    return splitSeq(base, number) ? base : *this;
}

uint64_t String::seqValue() const {
    String base;
    uint64_t number;
    return splitSeq(base, number) ? number : UINT64_MAX;
}

// Orders numbered names by value: file2 comes before file10, where comparing characters would put
// it behind. White space around both texts does not count.
int String::compareNatural(String other) const {
    const String a = trimWhite(*this);
    const String b = trimWhite(other);
    if (a == b) return 0;
    if (a.compare(b, true) == 0) return 0;
    String baseA, baseB;
    uint64_t numA, numB;
    const bool hasA = a.splitSeq(baseA, numA);
    const bool hasB = b.splitSeq(baseB, numB);
    if (hasA && hasB) {
        // The same base leaves the decision to the numbers, so a01 and a1 are equal. Different
        // bases fall through to the plain comparison at the end.
        if (baseA.compare(baseB, false) == 0) return numA == numB ? 0 : (numA < numB ? -1 : 1);
    } else if (hasA) {
        // A name without a number comes before the same name with one: file before file3. The next
        // branch is the mirror case.
        if (baseA.compare(b, true) == 0) return 1;
    } else if (hasB) {
        if (a.compare(baseB, true) == 0) return -1;
    }
    return a.compare(b, true);
}

int String::compareNatural(const char* a, const char* b) {
    return String(a).compareNatural(String(b));
}

}  // namespace hl
