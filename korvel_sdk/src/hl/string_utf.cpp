#include <utf8proc.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "hl/string.h"
#include "hl/string_impl.h"

namespace hl {

namespace impl {

int encodeUtf8(uint32_t cp, char* out) {
    if (cp < 0x80) {
        out[0] = char(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = char(0xC0 | (cp >> 6));
        out[1] = char(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp <= 0xFFFF) {  // surrogate values are written like any other
        out[0] = char(0xE0 | (cp >> 12));
        out[1] = char(0x80 | ((cp >> 6) & 0x3F));
        out[2] = char(0x80 | (cp & 0x3F));
        return 3;
    }
    if (cp > 0x10FFFF) return encodeUtf8(0xFFFD, out);
    out[0] = char(0xF0 | (cp >> 18));
    out[1] = char(0x80 | ((cp >> 12) & 0x3F));
    out[2] = char(0x80 | ((cp >> 6) & 0x3F));
    out[3] = char(0x80 | (cp & 0x3F));
    return 4;
}

Utf8Reader::Utf8Reader(const hl::String& s) : m_str(s), m_len(s.len()) {}

bool Utf8Reader::next() {
    std::memset(m_utf8, 0, sizeof m_utf8);
    std::memset(m_utf16, 0, sizeof m_utf16);
    m_cp = 0;
    if (m_len == 0 || m_pos >= m_len) return false;

    const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(m_str.buf()) + m_pos;
    utf8proc_int32_t cp = 0;
    const utf8proc_ssize_t n = utf8proc_iterate(p, utf8proc_ssize_t(m_len - m_pos), &cp);
    if (n <= 0 || cp < 0) {
        m_cp = 0xFFFD;
        m_pos += 1;
    } else {
        m_cp = uint32_t(cp);
        m_pos += uint64_t(n);
    }
    encodeUtf8(m_cp, m_utf8);
    if (m_cp < 0x10000) {
        m_utf16[0] = uint16_t(m_cp);
    } else {
        m_utf16[0] = uint16_t(0xD7C0 + (m_cp >> 10));
        m_utf16[1] = uint16_t(0xDC00 | (m_cp & 0x3FF));
    }
    return true;
}

}  // namespace impl

namespace {

// Growing UTF-8 output for the conversions; one malloc'ed block handed to the String at the end.
struct Utf8Out {
    char* data = nullptr;
    uint64_t size = 0;
    uint64_t capacity = 0;
    bool failed = false;

    ~Utf8Out() { std::free(data); }
    void append(const char* p, int n) {
        if (failed) return;
        if (size + uint64_t(n) + 1 > capacity) {
            uint64_t cap = capacity ? capacity * 2 : 32;
            while (cap < size + uint64_t(n) + 1) cap *= 2;
            char* q = static_cast<char*>(std::realloc(data, cap));
            if (!q) {
                failed = true;
                return;
            }
            data = q;
            capacity = cap;
        }
        std::memcpy(data + size, p, size_t(n));
        size += uint64_t(n);
    }
    void appendCodePoint(uint32_t cp) {
        char b[4];
        append(b, impl::encodeUtf8(cp, b));
    }
    String take() {
        if (failed || size == 0) return String();
        data[size] = 0;
        char* block = data;
        data = nullptr;
        return String(impl::String::adopt(block, size));
    }
};

// Unpaired surrogates become U+FFFD; `n` bounds the read when no 0 unit comes first.
String fromUtf16(const uint16_t* s, uint64_t n) {
    Utf8Out out;
    if (!s) return String();
    for (uint64_t i = 0; i < n && s[i] != 0;) {
        const uint32_t u = s[i];
        const uint32_t v = (i + 1 < n) ? s[i + 1] : 0;
        if (u >= 0xDC00 && u <= 0xDFFF) {
            out.appendCodePoint(0xFFFD);
            i += 1;
        } else if (u >= 0xD800 && u <= 0xDBFF) {
            if (v >= 0xDC00 && v <= 0xDFFF) {
                out.appendCodePoint(0x10000 + ((u & 0x3FF) << 10) + (v & 0x3FF));
                i += 2;
            } else {
                out.appendCodePoint(0xFFFD);
                i += 1;
            }
        } else {
            out.appendCodePoint(u);
            i += 1;
        }
    }
    return out.take();
}

String fromUtf32(const uint32_t* s, uint64_t n) {
    Utf8Out out;
    if (!s) return String();
    for (uint64_t i = 0; i < n && s[i] != 0; ++i) out.appendCodePoint(s[i]);
    return out.take();
}

}  // namespace

String::String(const uint16_t* s) : String(fromUtf16(s, UINT64_MAX)) {}
String::String(const uint32_t* s) : String(fromUtf32(s, UINT64_MAX)) {}
String::String(const Utf16& u) : String(fromUtf16(u.buf(), u.len())) {}
String::String(const Utf32& u) : String(fromUtf32(u.buf(), u.len())) {}

uint64_t String::ulen() const {
    uint64_t n = 0;
    impl::Utf8Reader r(*this);
    while (r.next()) ++n;
    return n;
}

bool String::isValidUtf8() const {
    const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(buf());
    uint64_t pos = 0;
    const uint64_t n = len();
    while (pos < n) {
        utf8proc_int32_t cp;
        const utf8proc_ssize_t k = utf8proc_iterate(p + pos, utf8proc_ssize_t(n - pos), &cp);
        if (k <= 0 || cp < 0) return false;
        pos += uint64_t(k);
    }
    return true;
}

String String::cleanUtf8() const {
    if (isEmpty()) return String();
    Utf8Out out;
    impl::Utf8Reader r(*this);
    while (r.next()) out.append(r.utf8(), int(std::strlen(r.utf8())));
    return out.take();
}

String String::removeUtf8Bom() const {
    uint64_t i = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(buf());
    while (i < len() && (p[i] == 0xEF || p[i] == 0xBB || p[i] == 0xBF)) ++i;
    if (i == 0) return *this;
    return String(buf() + i);
}

// ---- UTF-16 and UTF-32 buffers ----

namespace {

// An allocation failure leaves the array empty: nothing escapes a String call.
impl::Utf16* makeUtf16(const String& s) {
    auto* u = new impl::Utf16();
    try {
        impl::Utf8Reader r(s);
        while (r.next()) {
            u->units.push_back(r.utf16()[0]);
            if (r.utf16()[1]) u->units.push_back(r.utf16()[1]);
        }
        u->units.push_back(0);
    } catch (const std::bad_alloc&) {
        u->units.clear();
    }
    return u;
}

impl::Utf32* makeUtf32(const String& s) {
    auto* u = new impl::Utf32();
    try {
        impl::Utf8Reader r(s);
        while (r.next()) u->units.push_back(r.codePoint());
        u->units.push_back(0);
    } catch (const std::bad_alloc&) {
        u->units.clear();
    }
    return u;
}

template <class U>
U* zeroUnits(uint64_t n) {
    auto* u = new U();
    try {
        u->units.resize(n, true, 0);
    } catch (const std::bad_alloc&) {
        // A size too large to allocate gives an empty array.
    }
    return u;
}

impl::Utf16* u16Of(IRefCounted* p) { return static_cast<impl::Utf16*>(p); }
impl::Utf32* u32Of(IRefCounted* p) { return static_cast<impl::Utf32*>(p); }

}  // namespace

String::Utf16::Utf16(const String& s) : RefersTo(makeUtf16(s)) {}
String::Utf16::Utf16(uint64_t n) : RefersTo(zeroUnits<impl::Utf16>(n)) {}
String::Utf16::Utf16(const Utf16& other) : RefersTo(other) {}
String::Utf16& String::Utf16::operator=(const Utf16& other) {
    RefersTo::operator=(other);
    return *this;
}
String::Utf16::~Utf16() = default;
uint16_t String::Utf16::operator[](uint64_t i) const { return u16Of(m_ptr)->units[i]; }
uint16_t* String::Utf16::buf() { return u16Of(m_ptr)->units.data(); }
const uint16_t* String::Utf16::buf() const { return u16Of(m_ptr)->units.data(); }
uint64_t String::Utf16::len() const { return u16Of(m_ptr)->units.size(); }

String::Utf32::Utf32(const String& s) : RefersTo(makeUtf32(s)) {}
String::Utf32::Utf32(uint64_t n) : RefersTo(zeroUnits<impl::Utf32>(n)) {}
String::Utf32::Utf32(const Utf32& other) : RefersTo(other) {}
String::Utf32& String::Utf32::operator=(const Utf32& other) {
    RefersTo::operator=(other);
    return *this;
}
String::Utf32::~Utf32() = default;
uint32_t String::Utf32::operator[](uint64_t i) const { return u32Of(m_ptr)->units[i]; }
uint32_t* String::Utf32::buf() { return u32Of(m_ptr)->units.data(); }
const uint32_t* String::Utf32::buf() const { return u32Of(m_ptr)->units.data(); }
uint64_t String::Utf32::len() const { return u32Of(m_ptr)->units.size(); }

String::Utf16 String::toUtf16() const { return Utf16(*this); }
String::Utf32 String::toUtf32() const { return Utf32(*this); }

uint64_t String::toUtf16(uint16_t* dst) const {
    Utf16 u(*this);
    if (dst) std::memcpy(dst, u.buf(), u.len() * sizeof(uint16_t));
    return u.len();
}

uint64_t String::toUtf32(uint32_t* dst) const {
    Utf32 u(*this);
    if (dst) std::memcpy(dst, u.buf(), u.len() * sizeof(uint32_t));
    return u.len();
}

}  // namespace hl
