#pragma once

// Implementation objects behind hl::String and its UTF-16/32 buffers, and the code point reader
// that every UTF-8-aware String operation uses. Private to the SDK.

#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hl/hash.h"
#include "hl/refcounted.h"
#include "hl/string.h"
#include "hl/vector.h"

namespace hl::impl {

/// Immutable text block: len bytes at buf plus a NUL (buf null and hash 0 when empty). A text
/// made from bytes sits in the same heap block as its object, so it costs one allocation.
class String : public RefCounted {
public:
    /// The one empty text every empty String shares; never released.
    static String* empty();
    /// The bytes of s up to its first NUL, at most n of them when n is not 0; the shared empty
    /// text when there are none, null when out of memory.
    static String* make(const char* s, uint64_t n);
    /// Takes a malloc'ed block of at least len + 1 bytes; the text is cut at its first NUL.
    /// A null block gives an empty text.
    static String* adopt(char* block, uint64_t len);

    uint64_t len() const { return m_len; }
    const char* data() const { return m_buf; }  ///< null when empty
    uint64_t hash() const { return m_hash; }

    // The text's room follows the object: malloc and free, and never a sized delete.
    struct Room {
        uint64_t bytes;
    };
    static void* operator new(size_t size, Room room) noexcept;
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* p) noexcept { std::free(p); }
    static void operator delete(void* p, Room) noexcept { std::free(p); }

private:
    String() = default;
    ~String() override {
        if (m_adopted) std::free(m_buf);
    }
    void setText(char* buf, uint64_t len);

    uint64_t m_len = 0;
    char* m_buf = nullptr;
    uint64_t m_hash = 0;
    bool m_adopted = false;
};

class Utf16 : public RefCounted {
public:
    ds::Vector<uint16_t> units;
};

class Utf32 : public RefCounted {
public:
    ds::Vector<uint32_t> units;
};

/// Reads a String one code point at a time; an undecodable byte reads as U+FFFD and the reader
/// moves on by one byte.
class Utf8Reader {
public:
    explicit Utf8Reader(const hl::String& s);

    /// Steps to the next code point; false at the end.
    bool next();

    uint32_t codePoint() const { return m_cp; }
    /// UTF-8 bytes of the current code point, NUL-terminated.
    const char* utf8() const { return m_utf8; }
    /// UTF-16 units of the current code point; the second is 0 below U+10000.
    const uint16_t* utf16() const { return m_utf16; }
    /// Byte position of the next code point.
    uint64_t pos() const { return m_pos; }

private:
    hl::String m_str;
    uint64_t m_len;
    uint64_t m_pos = 0;
    char m_utf8[5] = {};
    uint16_t m_utf16[3] = {};
    uint32_t m_cp = 0;
};

/// printf into a malloc'ed block of n bytes plus a NUL (NUL bytes from the arguments kept);
/// null with n = 0 for an empty format, an empty result or a formatting error.
char* formatBlock(const char* fmt, va_list args, uint64_t& n);
/// The same bytes as a std::string; empty where formatBlock gives null.
std::string formatText(const char* fmt, va_list args);

/// UTF-8 bytes of a code point into out (room for 4); values above U+10FFFF give U+FFFD.
/// Returns the number of bytes written.
int encodeUtf8(uint32_t cp, char* out);

}  // namespace hl::impl
