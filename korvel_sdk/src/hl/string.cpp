#include "hl/string.h"

#include <utf8proc.h>

#include <cstdlib>
#include <cstring>

#include "hl/string_impl.h"

namespace hl {

namespace {

const char kEmptyText[1] = {0};

const impl::String* implOf(const IRefCounted* p) { return static_cast<const impl::String*>(p); }

// Text of a + b as a new implementation; reuses a side when the other is empty.
String concat(const String& a, const String& b) {
    if (b.isEmpty()) return a;
    if (a.isEmpty()) return b;
    const uint64_t n = a.len() + b.len();
    char* block = static_cast<char*>(std::malloc(n + 1));
    if (!block) return String();
    std::memcpy(block, a.buf(), a.len());
    std::memcpy(block + a.len(), b.buf(), b.len());
    block[n] = 0;
    return String(impl::String::adopt(block, n));
}

// n copies of c; a NUL fill gives an empty text.
impl::String* filled(char c, uint64_t n) {
    char* block = (c && n) ? static_cast<char*>(std::malloc(n + 1)) : nullptr;
    if (block) std::memset(block, c, n);
    return impl::String::adopt(block, block ? n : 0);
}

// Parses into v and hands back the text, for the chained >> forms.
template <class T>
String& parsedInto(String& s, T& v) {
    String::parse(s, v);
    return s;
}

}  // namespace

// ---- impl::String ----

namespace impl {

void* String::operator new(size_t size, Room room) noexcept {
    return std::malloc(size + room.bytes);
}

void* String::operator new(size_t size) noexcept { return std::malloc(size); }

void String::setText(char* buf, uint64_t len) {
    m_buf = buf;
    m_len = len;
    m_hash = hl::hash(buf, len);
}

String* String::empty() {
    // One reference is held for the life of the process, so the count never reaches 0.
    static String* const shared = [] {
        String* s = new String();
        if (s) s->incRef();
        return s;
    }();
    return shared;
}

String* String::make(const char* s, uint64_t n) {
    if (!s) return empty();
    const uint64_t count = n ? strnlen(s, n) : std::strlen(s);
    if (count == 0) return empty();
    String* made = new (Room{count + 1}) String();
    if (!made) return nullptr;  // out of memory
    char* room = reinterpret_cast<char*>(made + 1);
    std::memcpy(room, s, count);
    room[count] = 0;
    made->setText(room, count);
    return made;
}

String* String::adopt(char* block, uint64_t len) {
    if (!block) return empty();
    const void* nul = std::memchr(block, 0, len);
    if (nul) len = uint64_t(static_cast<const char*>(nul) - block);
    if (len == 0) {
        std::free(block);
        return empty();
    }
    String* s = new String();
    if (!s) {
        std::free(block);
        return nullptr;
    }
    block[len] = 0;
    s->setText(block, len);
    s->m_adopted = true;
    return s;
}

}  // namespace impl

// ---- Construction ----

String::String() : RefersTo(impl::String::empty()) {}
String::String(const char* s, uint64_t n) : String(impl::String::make(s, n)) {}
String::String(char c) : String(impl::String::make(&c, 1)) {}
String::String(char c, uint64_t n) : RefersTo(filled(c, n)) {}
String::String(bool b) : String(impl::String::make(b ? "true" : "false", 0)) {}
String::String(signed char v) : String(format(v)) {}
String::String(unsigned char v) : String(format(v)) {}
String::String(short v) : String(format(v)) {}
String::String(unsigned short v) : String(format(v)) {}
String::String(int v) : String(format(v)) {}
String::String(unsigned int v) : String(format(v)) {}
String::String(int64_t v) : String(format(v)) {}
String::String(uint64_t v) : String(format(v)) {}
String::String(float v) : String(format(v)) {}
String::String(double v) : String(format(v)) {}
String::String(const String& other) : RefersTo(other) {}
String::String(impl::String* p) : RefersTo(p ? p : impl::String::empty()) {}
String::~String() = default;

String& String::operator=(const String& other) {
    RefersTo::operator=(other);
    return *this;
}
String& String::operator=(char c) { return *this = String(c); }
String& String::operator=(const char* s) { return *this = String(s); }

// ---- Appending ----

String& String::operator<<(signed char v) { return *this = concat(*this, String(v)); }
String& String::operator<<(char v) { return *this = concat(*this, String(v)); }
String& String::operator<<(unsigned char v) { return *this = concat(*this, String(v)); }
String& String::operator<<(short v) { return *this = concat(*this, String(v)); }
String& String::operator<<(unsigned short v) { return *this = concat(*this, String(v)); }
String& String::operator<<(int v) { return *this = concat(*this, String(v)); }
String& String::operator<<(unsigned int v) { return *this = concat(*this, String(v)); }
String& String::operator<<(float v) { return *this = concat(*this, String(v)); }
String& String::operator<<(double v) { return *this = concat(*this, String(v)); }
String& String::operator<<(const char* v) { return *this = concat(*this, String(v)); }
String& String::operator<<(const String& v) { return *this = concat(*this, v); }
String& String::operator<<(int64_t v) { return *this = concat(*this, String(v)); }
String& String::operator<<(uint64_t v) { return *this = concat(*this, String(v)); }
String& String::operator<<(bool v) { return *this = concat(*this, String(v)); }
String& String::operator+=(char v) { return *this << v; }
String& String::operator+=(const char* v) { return *this << v; }
String& String::operator+=(const String& v) { return *this << v; }

String& String::operator>>(signed char& v) { return parsedInto(*this, v); }
String& String::operator>>(char& v) { return parsedInto(*this, v); }
String& String::operator>>(unsigned char& v) { return parsedInto(*this, v); }
String& String::operator>>(short& v) { return parsedInto(*this, v); }
String& String::operator>>(unsigned short& v) { return parsedInto(*this, v); }
String& String::operator>>(int& v) { return parsedInto(*this, v); }
String& String::operator>>(unsigned int& v) { return parsedInto(*this, v); }
String& String::operator>>(float& v) { return parsedInto(*this, v); }
String& String::operator>>(double& v) { return parsedInto(*this, v); }
String& String::operator>>(int64_t& v) { return parsedInto(*this, v); }
String& String::operator>>(uint64_t& v) { return parsedInto(*this, v); }
String& String::operator>>(bool& v) { return parsedInto(*this, v); }
String& String::operator>>(String& v) {
    v = *this;
    return *this;
}

String String::operator+(char c) const { return concat(*this, String(c)); }
String String::operator+(const char* s) const { return concat(*this, String(s)); }
String String::operator+(const String& s) const { return concat(*this, s); }
String operator+(const char* a, const String& b) { return concat(String(a), b); }

// ---- Comparison ----

bool String::operator==(const String& other) const {
    const impl::String* a = implOf(m_ptr);
    const impl::String* b = implOf(other.m_ptr);
    if (a == b || (a->len() == 0 && b->len() == 0)) return true;
    if (a->hash() != b->hash() || a->len() != b->len()) return false;
    return std::memcmp(a->data(), b->data(), a->len()) == 0;
}
// Texts hold no NUL, so a C string matches on its length and bytes; no String is made.
bool String::operator==(const char* s) const {
    const impl::String* a = implOf(m_ptr);
    const uint64_t n = s ? std::strlen(s) : 0;
    return a->len() == n && (n == 0 || std::memcmp(a->data(), s, n) == 0);
}
bool String::operator==(char c) const {
    const impl::String* a = implOf(m_ptr);
    if (c == 0) return a->len() == 0;
    return a->len() == 1 && a->data()[0] == c;
}
bool String::operator!=(const String& other) const { return !(*this == other); }
bool String::operator!=(const char* s) const { return !(*this == s); }
bool String::operator!=(char c) const { return !(*this == c); }
bool String::operator<(const String& other) const { return compare(other, false) < 0; }
bool String::operator>(const String& other) const { return compare(other, false) > 0; }

namespace {

inline signed char foldByte(char c, bool ignoreCase) {
    if (ignoreCase && c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return static_cast<signed char>(c);
}

// Bytes compare as signed values, so every non-ASCII byte sorts before ASCII.
int compareTexts(const char* a, uint64_t la, const char* b, uint64_t lb, bool ignoreCase) {
    const uint64_t n = la < lb ? la : lb;
    for (uint64_t i = 0; i < n; ++i) {
        const signed char x = foldByte(a[i], ignoreCase);
        const signed char y = foldByte(b[i], ignoreCase);
        if (x != y) return x < y ? -1 : 1;
    }
    if (la == lb) return 0;
    return la < lb ? -1 : 1;
}

}  // namespace

int String::compare(const String& other, bool ignoreCase) const {
    if (buf() == other.buf()) return 0;
    if (ignoreCase && *this == other) return 0;
    return compareTexts(buf(), len(), other.buf(), other.len(), ignoreCase);
}

int String::compare(char a, char b, bool ignoreCase) {
    const signed char x = foldByte(a, ignoreCase);
    const signed char y = foldByte(b, ignoreCase);
    return x == y ? 0 : (x < y ? -1 : 1);
}

int String::compare(const char* a, const char* b, bool ignoreCase) {
    if (!a) a = kEmptyText;
    if (!b) b = kEmptyText;
    return compareTexts(a, std::strlen(a), b, std::strlen(b), ignoreCase);
}

int String::compareNoCase(const String& other) const { return compare(other, true); }
int String::compareNoCase(const char* a, const char* b) { return compare(a, b, true); }

// ---- Accessors ----

uint64_t String::len() const { return implOf(m_ptr)->len(); }
const char* String::buf() const {
    const char* p = implOf(m_ptr)->data();
    return p ? p : kEmptyText;
}
uint64_t String::hash() const { return implOf(m_ptr)->hash(); }
uint64_t String::hash(const char* s) {
    if (!s || !*s) return 0;
    return ::hl::hash(s, std::strlen(s));
}
bool String::isEmpty() const { return len() == 0; }
String::operator bool() const { return !isEmpty(); }
String String::orElse(const String& other) const { return isEmpty() ? other : *this; }
char String::operator[](uint64_t i) const { return i < len() ? buf()[i] : '\0'; }

bool String::isNull(char c) { return c == 0; }
bool String::isNull(const char* s) { return s == nullptr; }
bool String::isEmpty(const char* s) { return s && !*s; }
bool String::isNullOrEmpty(const char* s) { return !s || !*s; }

// ---- Character classes ----

bool String::isDigit(char c) { return c >= '0' && c <= '9'; }
bool String::isHexDigit(char c) {
    return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
bool String::isLetter(char c) { return isLower(c) || isUpper(c); }
bool String::isLower(char c) { return c >= 'a' && c <= 'z'; }
bool String::isUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool String::isLower(uint32_t cp) { return toLower(cp) == cp; }
bool String::isUpper(uint32_t cp) { return toUpper(cp) == cp; }
bool String::isSpace(char c) { return c == ' '; }
bool String::isWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool String::isPrintable(char c) { return c >= 32 && c <= 126; }
int String::toDigit(char c) { return int(static_cast<signed char>(c)) - '0'; }
unsigned char String::toHexDigit(char c) {
    if (isDigit(c)) return static_cast<unsigned char>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<unsigned char>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<unsigned char>(c - 'a' + 10);
    return 0;
}
String String::toHex(unsigned char b) {
    static const char kDigits[] = "0123456789abcdef";
    const char text[3] = {kDigits[b >> 4], kDigits[b & 15], 0};
    return String(text);
}
char String::toLower(char c) { return isUpper(c) ? char(c - 'A' + 'a') : c; }
char String::toUpper(char c) { return isLower(c) ? char(c - 'a' + 'A') : c; }
uint32_t String::toLower(uint32_t cp) { return uint32_t(utf8proc_tolower(utf8proc_int32_t(cp))); }
uint32_t String::toUpper(uint32_t cp) { return uint32_t(utf8proc_toupper(utf8proc_int32_t(cp))); }

}  // namespace hl
