#include <locale.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <type_traits>

#include "hl/log.h"
#include "hl/math.h"
#include "hl/string.h"
#include "hl/string_impl.h"

namespace hl {

namespace {

String fromChars(const char* p, uint64_t n) { return String(p, n); }

// ---- Integers ----

template <class T>
String formatInt(T v, String::Radix radix) {
    using U = std::make_unsigned_t<T>;
    char text[32];
    char* p = text;
    if (radix == String::Radix::Dec) {
        auto r = std::to_chars(p, text + sizeof text, v);
        return fromChars(text, uint64_t(r.ptr - text));
    }
    *p++ = '0';
    *p++ = 'x';
    U mag = U(v);
    if constexpr (std::is_signed_v<T>) {
        if (v < 0) {
            *p++ = '-';
            mag = U(U(0) - U(v));  // the most negative value keeps its magnitude
        }
    }
    // Signed types write lower-case digits, unsigned ones (and so the colours) upper case.
    const char* digits = std::is_signed_v<T> ? "0123456789abcdef" : "0123456789ABCDEF";
    char rev[20];
    int n = 0;
    do {
        rev[n++] = digits[mag & 15];
        mag = U(mag >> 4);
    } while (mag);
    while (n) *p++ = rev[--n];
    return fromChars(text, uint64_t(p - text));
}

template <class T>
struct IntInfo;
template <>
struct IntInfo<signed char> {
    static constexpr const char* name = "Int8";
};
template <>
struct IntInfo<unsigned char> {
    static constexpr const char* name = "UInt8";
};
template <>
struct IntInfo<short> {
    static constexpr const char* name = "Int16";
};
template <>
struct IntInfo<unsigned short> {
    static constexpr const char* name = "UInt16";
};
template <>
struct IntInfo<int> {
    static constexpr const char* name = "Int32";
};
template <>
struct IntInfo<unsigned int> {
    static constexpr const char* name = "UInt32";
};
template <>
struct IntInfo<int64_t> {
    static constexpr const char* name = "Int64";
};
template <>
struct IntInfo<uint64_t> {
    static constexpr const char* name = "UInt64";
};

template <class T>
constexpr int decDigits() {
    auto m = std::numeric_limits<T>::max();
    int n = 0;
    do {
        ++n;
        m /= 10;
    } while (m);
    return n;
}

// True when the exact value (magnitude mag, saturated by `overflow`, negated when neg) fits T.
template <class T>
bool fits(uint64_t mag, bool overflow, bool neg) {
    if (overflow) return false;
    if constexpr (std::is_signed_v<T>) {
        const uint64_t maxPos = uint64_t(std::numeric_limits<T>::max());
        return neg ? mag <= maxPos + 1 : mag <= maxPos;
    } else {
        return neg ? mag == 0 : mag <= uint64_t(std::numeric_limits<T>::max());
    }
}

template <class T>
void warnNarrowed(const String& text, T stored, String::Radix radix) {
    logWarning("Narrowed %s to %s (%s).", text.buf(), IntInfo<T>::name,
               formatInt<T>(stored, radix).buf());
}

bool isSuffix(char c) { return c == 'L' || c == 'U' || c == 'l' || c == 'u'; }

template <class T>
bool parseHexDigits(const String& text, const char* p, uint64_t n, bool neg, T& out);

// Common start of both bases: sign, then the suffix letters stripped from the end.
template <class T>
bool parseInt(const String& text, T& out, String::Radix radix) {
    out = 0;
    const char* s = text.buf();
    uint64_t n = text.len();
    if (n == 0) return false;
    bool neg = false;
    uint64_t start = 0;
    if (s[0] == '-') {
        neg = true;
        start = 1;
    }
    while (n > start && isSuffix(s[n - 1])) --n;
    const char* p = s + start;
    n -= start;

    if (radix == String::Radix::Hex) return parseHexDigits<T>(text, p, n, neg, out);

    // A full-width hexadecimal text in decimal mode reads as hexadecimal; its sign applies.
    if (n == 2 + 2 * sizeof(T) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        const String digits(p + 2, n - 2);
        return parseInt<T>(neg ? "-" + digits : digits, out, String::Radix::Hex);
    }

    using U = std::make_unsigned_t<T>;
    U acc = 0;
    uint64_t mag = 0;
    bool overflow = false;
    for (uint64_t i = 0; i < n; ++i) {
        if (!String::isDigit(p[i])) return false;
        const unsigned d = unsigned(p[i] - '0');
        acc = U(acc * 10u + d);
        if (mag > (UINT64_MAX - d) / 10) overflow = true;
        mag = mag * 10 + d;
    }
    if (neg) acc = U(U(0) - acc);
    out = T(acc);
    if (n > uint64_t(decDigits<T>()) || !fits<T>(mag, overflow, neg))
        warnNarrowed<T>(text, out, String::Radix::Dec);
    return true;
}

template <class T>
bool parseHexDigits(const String& text, const char* p, uint64_t n, bool neg, T& out) {
    if (n >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
        n -= 2;
    }
    using U = std::make_unsigned_t<T>;
    U acc = 0;
    uint64_t mag = 0;
    bool overflow = false;
    for (uint64_t i = 0; i < n; ++i) {
        if (!String::isHexDigit(p[i])) return false;
        const unsigned d = String::toHexDigit(p[i]);
        acc = U((uint64_t(acc) << 4) | d);
        if (mag >> 60) overflow = true;
        mag = (mag << 4) | d;
    }
    if (neg) acc = U(U(0) - acc);
    out = T(acc);
    if (n > 2 * sizeof(T) || !fits<T>(mag, overflow, neg))
        warnNarrowed<T>(text, out, String::Radix::Hex);
    return true;
}

// ---- Floating point ----

// Fixed notation with d decimals, then the trimming rule that stored texts rely on: a last
// digit that follows a 0 is dropped before trailing zeros and the point go (1.000001 -> "1").
String formatFixed(double v, int d) {
    if (d < 0) d = 0;
    if (d > 24) d = 24;
    char text[400];
    auto r = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, d);
    if (r.ec != std::errc()) return String("0.0");
    uint64_t len = uint64_t(r.ptr - text);
    if (len == 0) return String("0.0");
    const char* point = static_cast<const char*>(std::memchr(text, '.', len));
    if (!point) return fromChars(text, len);
    const uint64_t i = uint64_t(point - text);
    if (len - i - 1 == uint64_t(d) && len >= 2 && text[len - 2] == '0') --len;
    while (len > i && (text[len - 1] == '0' || text[len - 1] == '.')) --len;
    if (len == 0) len = 1;
    return fromChars(text, len);
}

locale_t classicLocale() {
    static locale_t loc = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return loc;
}

bool isFloatChar(char c) {
    if (String::isDigit(c)) return true;
    switch (c) {
        case '+':
        case '-':
        case '.':
        case 'A':
        case 'E':
        case 'F':
        case 'I':
        case 'N':
        case 'a':
        case 'e':
        case 'f':
        case 'i':
        case 'n':
            return true;
        default:
            return false;
    }
}

// The longest numeric prefix (sign, digits, point, exponent, inf or nan), as strtod reads it;
// no such prefix gives 0. Locale-free.
double readDouble(const char* s, uint64_t n) {
    const char* end = s + n;
    const char* p = s;
    bool neg = false;
    if (p < end && (*p == '+' || *p == '-')) {
        neg = *p == '-';
        ++p;
    }
    if (p < end && (*p == '+' || *p == '-')) return 0.0;
    double v = 0.0;
    auto r = std::from_chars(p, end, v, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // Overflow and underflow as strtod gives them (infinity, 0 or a denormal).
        char* copy = static_cast<char*>(std::malloc(uint64_t(end - p) + 1));
        if (!copy) return 0.0;
        std::memcpy(copy, p, size_t(end - p));
        copy[end - p] = 0;
        v = classicLocale() ? strtod_l(copy, nullptr, classicLocale()) : 0.0;
        std::free(copy);
    } else if (r.ec != std::errc()) {
        v = 0.0;
    }
    return neg ? -v : v;
}

bool parseDouble(const String& text, double& out) {
    if (text.isEmpty()) return false;
    for (uint64_t i = 0; i < text.len(); ++i)
        if (!isFloatChar(text.buf()[i])) return false;
    out = readDouble(text.buf(), text.len());
    return true;
}

// ---- Dates and durations ----

String formatDuration(const uint64_t* parts, int count, bool compact, bool microWords) {
    // parts run from the largest unit to the smallest; the form starts at the first non-zero.
    int first = 0;
    while (first < count - 1 && parts[first] == 0) ++first;
    static const char* kUnits[] = {"h", "m", "s", "ms", "\xCE\xBCs"};
    char text[160];
    int len = 0;
    for (int i = first; i < count; ++i) {
        const auto v = static_cast<unsigned long long>(parts[i]);
        if (compact) {
            len += std::snprintf(text + len, sizeof text - size_t(len),
                                 i > first ? ":%llu" : "%llu", v);
        } else if (microWords && i == count - 2) {
            // Milliseconds carry the microseconds as a three-digit fraction.
            len += std::snprintf(text + len, sizeof text - size_t(len), "%s%llu.%03llums",
                                 i > first ? " " : "", v,
                                 static_cast<unsigned long long>(parts[count - 1]));
            break;
        } else {
            len += std::snprintf(text + len, sizeof text - size_t(len), "%s%llu%s",
                                 i > first ? " " : "", v, kUnits[i]);
        }
    }
    return fromChars(text, uint64_t(len));
}

}  // namespace

// ---- format ----

String String::format(char c) { return String(c); }
String String::format(bool b) { return String(b); }
String String::format(signed char v, Radix radix) { return formatInt(v, radix); }
String String::format(short v, Radix radix) { return formatInt(v, radix); }
String String::format(int v, Radix radix) { return formatInt(v, radix); }
String String::format(int64_t v, Radix radix) { return formatInt(v, radix); }
String String::format(unsigned char v, Radix radix) { return formatInt(v, radix); }
String String::format(unsigned short v, Radix radix) { return formatInt(v, radix); }
String String::format(unsigned int v, Radix radix) { return formatInt(v, radix); }
String String::format(uint64_t v, Radix radix) { return formatInt(v, radix); }
String String::format(float v) { return formatFixed(double(v), 6); }
String String::format(double v) { return formatFixed(v, 12); }
String String::format(float v, int decimals) { return formatFixed(double(v), decimals); }
String String::format(double v, int decimals) { return formatFixed(v, decimals); }
String String::format(const String& s) { return s; }
String String::format(const math::ColorRef& c) { return formatInt(c.value, Radix::Hex); }
String String::format(const math::Argb8& c) { return formatInt(c.value, Radix::Hex); }

String String::format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    String s = formatv(fmt, args);
    va_end(args);
    return s;
}

namespace impl {

char* formatBlock(const char* fmt, va_list args, uint64_t& n) {
    n = 0;
    if (!fmt || !*fmt) return nullptr;
    va_list measure;
    va_copy(measure, args);
    const int size = std::vsnprintf(nullptr, 0, fmt, measure);
    va_end(measure);
    if (size <= 0) return nullptr;
    char* block = static_cast<char*>(std::malloc(size_t(size) + 1));
    if (!block) return nullptr;
    va_list fill;
    va_copy(fill, args);
    const int written = std::vsnprintf(block, size_t(size) + 1, fmt, fill);
    va_end(fill);
    if (written != size) {
        std::free(block);
        return nullptr;
    }
    n = uint64_t(size);
    return block;
}

std::string formatText(const char* fmt, va_list args) {
    uint64_t n = 0;
    char* block = formatBlock(fmt, args, n);
    std::string text(block ? block : "", n);
    std::free(block);
    return text;
}

}  // namespace impl

String String::formatv(const char* fmt, va_list args) {
    uint64_t n = 0;
    char* block = impl::formatBlock(fmt, args, n);
    return block ? String(impl::String::adopt(block, n)) : String();
}

String String::formatTime(uint64_t t) {
    time_t when = t ? time_t(t) : std::time(nullptr);
    if (t && uint64_t(when) != t) return String();
    struct tm lt;
    if (!localtime_r(&when, &lt)) return String();
    // The asctime form, written here so that it never depends on the locale.
    static const char kDays[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char kMonths[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (lt.tm_wday < 0 || lt.tm_wday > 6 || lt.tm_mon < 0 || lt.tm_mon > 11) return String();
    return format("%.3s %.3s%3d %.2d:%.2d:%.2d %lld", kDays[lt.tm_wday], kMonths[lt.tm_mon],
                  lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec, 1900LL + lt.tm_year);
}

String String::formatSeconds(uint64_t s, bool compact) {
    const uint64_t parts[3] = {s / 3600, s / 60 % 60, s % 60};
    return formatDuration(parts, 3, compact, false);
}

String String::formatMilliSeconds(uint64_t ms, bool compact) {
    const uint64_t parts[4] = {ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000};
    return formatDuration(parts, 4, compact, false);
}

String String::formatMicroSeconds(uint64_t us, bool compact) {
    const uint64_t parts[5] = {us / 3600000000ULL, us / 60000000ULL % 60, us / 1000000 % 60,
                               us / 1000 % 1000, us % 1000};
    return formatDuration(parts, 5, compact, true);
}

// ---- parse ----

bool String::parse(String s, signed char& v, Radix radix) { return parseInt(s, v, radix); }
bool String::parse(String s, short& v, Radix radix) { return parseInt(s, v, radix); }
bool String::parse(String s, int& v, Radix radix) { return parseInt(s, v, radix); }
bool String::parse(String s, int64_t& v, Radix radix) { return parseInt(s, v, radix); }
bool String::parse(String s, unsigned char& v, Radix radix) { return parseInt(s, v, radix); }
bool String::parse(String s, unsigned short& v, Radix radix) { return parseInt(s, v, radix); }
bool String::parse(String s, unsigned int& v, Radix radix) { return parseInt(s, v, radix); }
bool String::parse(String s, uint64_t& v, Radix radix) { return parseInt(s, v, radix); }

bool String::parse(String s, char& v) {
    if (s.len() != 1) return false;
    v = s.buf()[0];
    return true;
}

bool String::parse(String s, bool& v) {
    // ASCII-lowered and trimmed of white space at both ends.
    const char* p = s.buf();
    uint64_t b = 0, e = s.len();
    while (b < e && isWhitespace(p[b])) ++b;
    while (e > b && isWhitespace(p[e - 1])) --e;
    char word[8];
    if (e - b >= sizeof word) return false;
    for (uint64_t i = b; i < e; ++i) word[i - b] = toLower(p[i]);
    word[e - b] = 0;
    for (const char* t : {"true", "yes", "on", "1"}) {
        if (std::strcmp(word, t) == 0) {
            v = true;
            return true;
        }
    }
    for (const char* f : {"false", "no", "off", "0"}) {
        if (std::strcmp(word, f) == 0) {
            v = false;
            return true;
        }
    }
    return false;
}

bool String::parse(String s, double& v) { return parseDouble(s, v); }

bool String::parse(String s, float& v) {
    double d;
    if (!parseDouble(s, d)) return false;
    v = float(d);
    return true;
}

// The colour is left at 0 when the text is not hexadecimal, as the integer readers do.
bool String::parse(String s, math::ColorRef& v) {
    unsigned int u = 0;
    const bool ok = parseInt(s, u, Radix::Hex);
    v.value = u;
    return ok;
}

bool String::parse(String s, math::Argb8& v) {
    unsigned int u = 0;
    const bool ok = parseInt(s, u, Radix::Hex);
    v.value = u;
    return ok;
}

bool String::parse(signed char& v, Radix radix) const { return parse(*this, v, radix); }
bool String::parse(short& v, Radix radix) const { return parse(*this, v, radix); }
bool String::parse(int& v, Radix radix) const { return parse(*this, v, radix); }
bool String::parse(int64_t& v, Radix radix) const { return parse(*this, v, radix); }
bool String::parse(unsigned char& v, Radix radix) const { return parse(*this, v, radix); }
bool String::parse(unsigned short& v, Radix radix) const { return parse(*this, v, radix); }
bool String::parse(unsigned int& v, Radix radix) const { return parse(*this, v, radix); }
bool String::parse(uint64_t& v, Radix radix) const { return parse(*this, v, radix); }
bool String::parse(char& v) const { return parse(*this, v); }
bool String::parse(bool& v) const { return parse(*this, v); }
bool String::parse(float& v) const { return parse(*this, v); }
bool String::parse(double& v) const { return parse(*this, v); }
bool String::parse(math::ColorRef& v) const { return parse(*this, v); }
bool String::parse(math::Argb8& v) const { return parse(*this, v); }

}  // namespace hl
