#pragma once

#include <cstdarg>
#include <cstdint>

#include "hl/bufref.h"
#include "hl/export.h"
#include "hl/string.h"
#include "hl/typed_vectors.h"

namespace hl {

/// Mutable, zero-terminated text builder. Up to 31 characters live inside the object; longer text
/// lives in an owned character array that is never shared (copies copy the characters). Lengths
/// and positions count bytes. No zero character is ever stored: added text ends at its first one.
/// Used by one thread at a time.
class HL_API StringIO {
public:
    static constexpr uint64_t kInlineCapacity = 31;

    StringIO();
    StringIO(const StringIO& other);
    /// The characters of s up to its first zero, at most n of them when n is not 0; null: empty.
    explicit StringIO(const char* s, uint64_t n = 0);
    explicit StringIO(const String& s);
    explicit StringIO(char c);
    /// n copies of c (empty for the zero character).
    StringIO(char c, uint64_t n);
    explicit StringIO(bool b);
    explicit StringIO(unsigned char v);
    explicit StringIO(short v);
    explicit StringIO(unsigned short v);
    explicit StringIO(int v);
    explicit StringIO(unsigned int v);
    explicit StringIO(int64_t v);
    explicit StringIO(uint64_t v);
    explicit StringIO(float v);
    explicit StringIO(double v);
    /// Text form of a typed buffer: with compress, one-byte component buffers become a text block
    /// ".1.<bytes>.<hex digits>.<hex>"; everything else is its components as numbers separated by
    /// single spaces. An invalid buffer gives the empty text.
    StringIO(BufRef buf, bool compress);
    ~StringIO();

    StringIO& operator=(const StringIO& other);
    StringIO& operator=(char c);
    StringIO& operator=(const char* s);
    StringIO& operator=(const String& s);

    StringIO& write(const StringIO& other, bool lineFeed = false);
    StringIO& writeLn(const StringIO& other) { return write(other, true); }
    StringIO& write(const String& s, bool lineFeed = false);
    StringIO& writeLn(const String& s) { return write(s, true); }

    StringIO& operator+=(const StringIO& other) { return write(other, false); }
    StringIO& operator+=(const char* s);
    StringIO& operator+=(const String& s) { return write(s, false); }
    StringIO& operator+=(char c);

    StringIO& operator<<(char c) { return *this += c; }
    StringIO& operator<<(signed char v) { return *this << static_cast<int>(v); }
    StringIO& operator<<(unsigned char v);
    StringIO& operator<<(short v);
    StringIO& operator<<(unsigned short v);
    StringIO& operator<<(int v);
    StringIO& operator<<(unsigned int v);
    StringIO& operator<<(int64_t v);
    StringIO& operator<<(uint64_t v);
    StringIO& operator<<(float v);
    StringIO& operator<<(double v);
    StringIO& operator<<(bool b);
    StringIO& operator<<(const char* s) { return *this += s; }
    StringIO& operator<<(const String& s) { return write(s, false); }
    /// Byte buffers in their compressed text form, others as plain numbers.
    StringIO& operator<<(BufRef buf);

    /// Appends printf-formatted text (the current locale applies).
    StringIO& print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    StringIO& printLn(const char* format, ...) __attribute__((format(printf, 2, 3)));

    StringIO operator+(const StringIO& other) const;
    StringIO operator+(char c) const;
    StringIO operator+(const char* s) const;
    StringIO operator+(const String& s) const;

    static StringIO format(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static StringIO formatv(const char* format, va_list args);

    /// The zero-terminated text; valid until the next change.
    const char* buf() const { return m_length <= kInlineCapacity ? m_inline : storageText(); }
    String str() const;
    /// The character at i, or the zero character at and beyond the end.
    char operator[](uint64_t i) const { return i < m_length ? buf()[i] : '\0'; }
    bool isEmpty() const { return m_length == 0; }
    uint64_t pos() const { return m_length; }
    bool startsWith(char c) const { return m_length && buf()[0] == c; }
    bool endsWith(char c) const { return m_length && buf()[m_length - 1] == c; }

    int compare(const StringIO& other, bool ignoreCase) const;
    int compareNoCase(const StringIO& other) const;
    static int compare(const char* a, const char* b, bool ignoreCase);
    static int compareNoCase(const char* a, const char* b);
    bool operator==(const StringIO& other) const;
    bool operator==(char c) const;
    bool operator==(const char* s) const;
    bool operator!=(const StringIO& other) const { return !(*this == other); }
    bool operator!=(char c) const { return !(*this == c); }
    bool operator!=(const char* s) const { return !(*this == s); }
    bool operator<(const StringIO& other) const { return compare(other, false) < 0; }
    bool operator>(const StringIO& other) const { return compare(other, false) > 0; }

    /// Empties the text and releases the array.
    void clear();
    /// Cuts the text to n characters and returns n; nothing changes when n >= the length. The
    /// array is kept for later growth.
    uint64_t seek(uint64_t n);
    /// Puts a backslash before every double quote and every backslash.
    StringIO& escape();
    /// Drops the backslash of every backslash-backslash and backslash-quote pair.
    StringIO& unescape();

private:
    void assign(const char* s, uint64_t n);
    void setText(const char* s, uint64_t n);
    void append(const char* s, uint64_t n, bool lineFeed);
    bool overlaps(const char* s) const;
    char* storageText() const;
    void appendBuffer(BufRef buf, bool compress);

    uint64_t m_length = 0;
    char m_inline[kInlineCapacity + 1] = {};
    ds::CharVector m_storage;
};

}  // namespace hl
