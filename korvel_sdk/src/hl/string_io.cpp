/*
 * Builds text piece by piece in a small buffer inside the object and moves it to an array once it
 * outgrows kInlineCapacity. Assignments go through setText, which replaces the content, while
 * write, print and the stream operators extend it through append; numbers are first formatted to a
 * String. m_length decides where the text lives: up to kInlineCapacity in m_inline, above that in
 * m_storage, so an edit that crosses the limit has to move the bytes. Typed buffers are written as
 * numbers separated by spaces or as a compressed block behind a short header.
 */
#include "hl/string_io.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hl/compress.h"
#include "hl/string_impl.h"

namespace hl {

namespace {

// A count of 0 means that s ends at its zero byte. Otherwise n is an upper limit and an earlier
// zero byte wins: the five bytes a, b, zero, c, d give 2. With a count, s needs no terminator.
// Null gives 0.
uint64_t boundedLength(const char* s, uint64_t n) {
    if (!s) return 0;
    if (n == 0) return std::strlen(s);
    const void* zero = std::memchr(s, 0, n);
    return zero ? static_cast<uint64_t>(static_cast<const char*>(zero) - s) : n;
}

}  // namespace

// ---- Construction and assignment ----

StringIO::StringIO() = default;

StringIO::StringIO(const StringIO& other) { setText(other.buf(), other.m_length); }

StringIO::StringIO(const char* s, uint64_t n) { assign(s, n); }

StringIO::StringIO(const String& s) { setText(s.buf(), s.len()); }

StringIO::StringIO(char c) {
    if (c) setText(&c, 1);
}

StringIO::StringIO(char c, uint64_t n) {
    // A run of zero characters is no text: the builder never stores one.
    if (!c || n == 0) return;
    if (n <= kInlineCapacity) {
        std::memset(m_inline, c, n);
        m_inline[n] = 0;
    } else {
        m_storage.resize(2 * n + 1, true, 0);
        std::memset(storageText(), c, n);
    }
    m_length = n;
}

StringIO::StringIO(bool b) : StringIO(b ? "true" : "false") {}
// Integers are shown in decimal, this one too: the value 65 gives the text 65, not the letter A.
StringIO::StringIO(unsigned char v) : StringIO(String::format(v, String::Radix::Dec)) {}
StringIO::StringIO(short v) : StringIO(String::format(v, String::Radix::Dec)) {}
StringIO::StringIO(unsigned short v) : StringIO(String::format(v, String::Radix::Dec)) {}
StringIO::StringIO(int v) : StringIO(String::format(v, String::Radix::Dec)) {}
StringIO::StringIO(unsigned int v) : StringIO(String::format(v, String::Radix::Dec)) {}
StringIO::StringIO(int64_t v) : StringIO(String::format(v, String::Radix::Dec)) {}
StringIO::StringIO(uint64_t v) : StringIO(String::format(v, String::Radix::Dec)) {}
StringIO::StringIO(float v) : StringIO(String::format(v)) {}
StringIO::StringIO(double v) : StringIO(String::format(v)) {}

StringIO::StringIO(BufRef buf, bool compress) { appendBuffer(buf, compress); }

StringIO::~StringIO() = default;

StringIO& StringIO::operator=(const StringIO& other) {
    // setText could cope with the builder's own text by way of a temporary copy; the test spares
    // that work.
    if (this != &other) setText(other.buf(), other.m_length);
    return *this;
}

StringIO& StringIO::operator=(char c) {
    // Assigning a zero character leaves the builder empty.
    setText(&c, c ? 1 : 0);
    return *this;
}

StringIO& StringIO::operator=(const char* s) {
    assign(s, 0);
    return *this;
}

StringIO& StringIO::operator=(const String& s) {
    setText(s.buf(), s.len());
    return *this;
}

// Null becomes the empty text: boundedLength gives 0, and setText does not read s for a length of
// 0.
void StringIO::assign(const char* s, uint64_t n) { setText(s, boundedLength(s, n)); }

// Tells whether s points into either buffer of this builder. Both are tested whatever the length,
// because seek can leave the array allocated while the text is inline. The range is the array's
// capacity, not the text length, so a pointer into the spare room counts too.
bool StringIO::overlaps(const char* s) const {
    if (s >= m_inline && s < m_inline + sizeof(m_inline)) return true;
    const char* array = storageText();
    return array && s >= array && s < array + m_storage.capacity();
}

char* StringIO::storageText() const {
    return reinterpret_cast<char*>(const_cast<signed char*>(m_storage.data()));
}

// Takes n bytes as they come, zero bytes included. The call to itself goes one level deep, since
// the copy lies outside both buffers.
void StringIO::setText(const char* s, uint64_t n) {
    if (n && overlaps(s)) {
        const std::string copy(s, n);  // the source is about to be released
        setText(copy.data(), n);
        return;
    }
    std::memset(m_inline, 0, sizeof(m_inline));
    m_storage.clear();
    m_length = n;
    if (n <= kInlineCapacity) {
        if (n) std::memcpy(m_inline, s, n);
        return;
    }
    // Twice the length, so that the next appends need no reallocation.
    m_storage.resize(2 * n + 1, true, 0);
    std::memcpy(storageText(), s, n);
}

// ---- Appending ----

void StringIO::append(const char* s, uint64_t n, bool lineFeed) {
    if (n && overlaps(s)) {
        const std::string copy(s, n);  // appending to itself: the text as it was before
        append(copy.data(), n, lineFeed);
        return;
    }
    // The new length without the terminator. With 10 characters stored, 4 new ones and a line feed
    // it is 15: the line feed lands at index 14 and the zero at index 15.
    const uint64_t a = m_length + n + (lineFeed ? 1 : 0);
    if (a <= kInlineCapacity) {
        if (n) std::memcpy(m_inline + m_length, s, n);
        if (lineFeed) m_inline[a - 1] = '\n';
        m_inline[a] = 0;
        m_length = a;
        return;
    }
    // The extra element is for the terminator. The first allocation is exact, later ones take
    // twice the length, so a text that keeps growing seldom reallocates. After a seek the array
    // may already be large enough although the text is inline.
    if (m_storage.capacity() < a + 1)
        m_storage.resize(m_storage.capacity() == 0 ? a + 1 : 2 * a + 1, true, 0);
    char* text = storageText();
    // m_length is still the old length here, so this asks whether the text was inline until now.
    // It must reach the array before the new bytes are placed behind it.
    if (m_length <= kInlineCapacity) {
        std::memcpy(text, m_inline, m_length);
        std::memset(m_inline, 0, sizeof(m_inline));
    }
    if (n) std::memcpy(text + m_length, s, n);
    if (lineFeed) text[a - 1] = '\n';
    text[a] = 0;
    m_length = a;
}

StringIO& StringIO::write(const StringIO& other, bool lineFeed) {
    append(other.buf(), other.m_length, lineFeed);
    return *this;
}

StringIO& StringIO::write(const String& s, bool lineFeed) {
    append(s.buf(), s.len(), lineFeed);
    return *this;
}

StringIO& StringIO::operator+=(const char* s) {
    append(s, boundedLength(s, 0), false);
    return *this;
}

StringIO& StringIO::operator+=(char c) {
    // A zero character is dropped, as in the constructors.
    if (c) append(&c, 1, false);
    return *this;
}

StringIO& StringIO::operator<<(unsigned char v) {
    return write(String::format(v, String::Radix::Dec));
}
StringIO& StringIO::operator<<(short v) { return write(String::format(v, String::Radix::Dec)); }
StringIO& StringIO::operator<<(unsigned short v) {
    return write(String::format(v, String::Radix::Dec));
}
StringIO& StringIO::operator<<(int v) { return write(String::format(v, String::Radix::Dec)); }
StringIO& StringIO::operator<<(unsigned int v) {
    return write(String::format(v, String::Radix::Dec));
}
StringIO& StringIO::operator<<(int64_t v) { return write(String::format(v, String::Radix::Dec)); }
StringIO& StringIO::operator<<(uint64_t v) { return write(String::format(v, String::Radix::Dec)); }
StringIO& StringIO::operator<<(float v) { return write(String::format(v)); }
StringIO& StringIO::operator<<(double v) { return write(String::format(v)); }
StringIO& StringIO::operator<<(bool b) { return *this += (b ? "true" : "false"); }

StringIO& StringIO::operator<<(BufRef buf) {
    // Compression is requested, but appendBuffer applies it to one-byte components alone; wider
    // ones come out as numbers.
    appendBuffer(buf, true);
    return *this;
}

StringIO& StringIO::print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The text is complete before append touches the buffers, so arguments may point into this
    // builder's own text.
    const std::string text = impl::formatText(format, args);
    va_end(args);
    append(text.data(), text.size(), false);
    return *this;
}

StringIO& StringIO::printLn(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = impl::formatText(format, args);
    va_end(args);
    append(text.data(), text.size(), true);
    return *this;
}

StringIO StringIO::format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    StringIO result = formatv(format, args);
    va_end(args);
    return result;
}

StringIO StringIO::formatv(const char* format, va_list args) {
    const std::string text = impl::formatText(format, args);
    StringIO result;
    // setText keeps the size as given, where assign would cut the text at a zero byte.
    result.setText(text.data(), text.size());
    return result;
}

StringIO StringIO::operator+(const StringIO& other) const {
    StringIO result(*this);
    return result.write(other);
}

StringIO StringIO::operator+(char c) const {
    StringIO result(*this);
    return result += c;
}

StringIO StringIO::operator+(const char* s) const {
    StringIO result(*this);
    return result += s;
}

StringIO StringIO::operator+(const String& s) const {
    StringIO result(*this);
    return result.write(s);
}

// ---- Reading and comparison ----

String StringIO::str() const { return m_length ? String(buf(), m_length) : String(); }

int StringIO::compare(const char* a, const char* b, bool ignoreCase) {
    return String::compare(a, b, ignoreCase);
}

// Folds ASCII case, as its name says (String::compareNoCase does the same).
int StringIO::compareNoCase(const char* a, const char* b) { return String::compare(a, b, true); }

int StringIO::compare(const StringIO& other, bool ignoreCase) const {
    // The lengths are not handed on, so where each text ends is up to String::compare.
    return String::compare(buf(), other.buf(), ignoreCase);
}

int StringIO::compareNoCase(const StringIO& other) const { return compare(other, true); }

bool StringIO::operator==(const StringIO& other) const {
    if (m_length == 0 && other.m_length == 0) return true;
    return compare(other, false) == 0;
}

// A zero character makes an empty temporary, which equals an empty builder.
bool StringIO::operator==(char c) const { return *this == StringIO(c); }

bool StringIO::operator==(const char* s) const { return *this == StringIO(s); }

// ---- Editing ----

void StringIO::clear() {
    std::memset(m_inline, 0, sizeof(m_inline));
    m_storage.clear();
    m_length = 0;
}

// Cuts the text to n characters and cannot extend it. At or past the end nothing changes, yet n is
// returned all the same, so the result is not a reliable length.
uint64_t StringIO::seek(uint64_t n) {
    if (n >= m_length) return n;
    // The text stays in the buffer it is in, so a new length and a terminator are enough.
    if (n > kInlineCapacity || m_length <= kInlineCapacity) {
        m_length = n;
        const_cast<char*>(buf())[n] = 0;
        return n;
    }
    // Back into the inline buffer; the array stays for later growth.
    std::memcpy(m_inline, storageText(), kInlineCapacity + 1);
    m_length = n;
    m_inline[n] = 0;
    return n;
}

StringIO& StringIO::escape() {
    if (m_length == 0) return *this;
    std::string out;
    out.reserve(2 * m_length + 1);
    const char* s = buf();
    for (uint64_t i = 0; i < m_length; ++i) {
        if (s[i] == '"' || s[i] == '\\') out.push_back('\\');
        out.push_back(s[i]);
    }
    // out is separate memory, so setText can reset both buffers before it copies.
    setText(out.data(), out.size());
    return *this;
}

// Works in place: each step reads at least as many bytes as it writes, so kept cannot overtake i.
// Other backslash pairs and a lone backslash at the end stay as they are.
StringIO& StringIO::unescape() {
    if (m_length == 0) return *this;
    char* s = const_cast<char*>(buf());
    uint64_t kept = 0;
    for (uint64_t i = 0; i < m_length; ++i) {
        if (s[i] == '\\' && i + 1 < m_length && (s[i + 1] == '\\' || s[i + 1] == '"')) ++i;
        s[kept++] = s[i];
    }
    // The text has shrunk below the inline limit and must move there, because the new length will
    // point readers to m_inline. The test needs the old m_length, which is why that is updated
    // last.
    if (kept <= kInlineCapacity && m_length > kInlineCapacity) {
        std::memcpy(m_inline, s, kept);
        m_inline[kept] = 0;
    } else {
        s[kept] = 0;
    }
    m_length = kept;
    return *this;
}

// ---- Typed buffers ----

void StringIO::appendBuffer(BufRef buf, bool compress) {
    const uint64_t size = typeSize(buf.type);
    const uint64_t elemSize = typeElemSize(buf.type);
    // A null pointer, no elements, a type without a size, or a size that is no whole number of
    // components: nothing is appended.
    if (!buf.ptr || buf.count == 0 || size == 0 || elemSize == 0 || size % elemSize != 0) return;
    // A stride of 0 means that the elements lie back to back. The offset counts bytes.
    const uint64_t step = buf.stride ? buf.stride : size;
    const auto* base = static_cast<const unsigned char*>(buf.ptr) + buf.offset;

    if (compress && elemSize == 1) {
        const uint64_t bytes = buf.count * size;
        std::vector<unsigned char> packed;
        const unsigned char* data = base;
        // The compressor takes one contiguous run, so spaced elements are gathered first. With
        // size 3, stride 4 and count 2, bytes 0 to 2 and 4 to 6 become 6 adjacent bytes.
        if (step != size) {
            packed.resize(bytes);
            for (uint64_t i = 0; i < buf.count; ++i)
                std::memcpy(packed.data() + i * size, base + i * step, size);
            data = packed.data();
        }
        // The hl:: prefix is needed here, because the bool parameter compress hides the function
        // of that name.
        const ds::Vector<unsigned char> hex = hl::compress(data, bytes, true, Compression::Zlib);
        const unsigned long long rawLength = hex.empty() ? 0 : bytes;
        // The header holds the method, the raw length and the length of the text behind it. 6 raw
        // bytes that pack into 28 characters end the header with 6.28, and an empty result ends it
        // with 0.0.
        print(".%d.%llu.%llu.", static_cast<int>(Compression::Zlib), rawLength,
              static_cast<unsigned long long>(hex.size()));
        if (!hex.empty()) append(reinterpret_cast<const char*>(hex.cdata()), hex.size(), false);
        return;
    }

    const DataType component = typeElemType(buf.type);
    const uint64_t components = size / elemSize;
    for (uint64_t i = 0; i < buf.count; ++i) {
        const unsigned char* element = base + i * step;
        for (uint64_t k = 0; k < components; ++k) {
            // A space precedes each component but the very first, and elements are not set apart:
            // two elements of three components read 1 2 3 4 5 6.
            if (i || k) append(" ", 1, false);
            const unsigned char* p = element + k * elemSize;
            switch (component) {
                case DataType::Bool:
                    *this << (*p != 0);
                    break;
                // Written as a signed number, so the byte 255 gives -1 whatever sign plain char
                // has on the platform.
                case DataType::Char:
                    *this << static_cast<int>(static_cast<signed char>(*p));
                    break;
                case DataType::Byte:
                    *this << static_cast<unsigned char>(*p);
                    break;
// Copies the bytes instead of casting the pointer, since offset and stride may put a component at
// an unaligned address.
#define HL_COMPONENT(TYPE, CTYPE)     \
    case DataType::TYPE: {            \
        CTYPE v;                      \
        std::memcpy(&v, p, sizeof v); \
        *this << v;                   \
        break;                        \
    }
                    HL_COMPONENT(Int16, short)
                    HL_COMPONENT(Int32, int)
                    HL_COMPONENT(Int64, int64_t)
                    HL_COMPONENT(UInt16, unsigned short)
                    HL_COMPONENT(UInt32, unsigned int)
                    HL_COMPONENT(UInt64, uint64_t)
                    HL_COMPONENT(Float, float)
                    HL_COMPONENT(Double, double)
#undef HL_COMPONENT
                default:
                    break;  // Ptr: the separators only
            }
        }
    }
}

}  // namespace hl
