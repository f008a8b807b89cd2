/*
 * Turns the texts of value tokens into Values: integers, reals, quoted strings, vectors and typed
 * buffers. Failure comes back as false or as a BufferText status, and out is then left untouched.
 * Vector and floating-point buffer components share parseRealChars with single reals, so they
 * accept the same spellings. Type names and keywords go through sameWordNoCase, which ignores
 * ASCII letter case. parseBufferText allocates the element memory and hands it over inside the
 * resulting Value.
 */
#include "ksa_values.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

#include "hl/blocks.h"
#include "hl/compress.h"

namespace hl::korvel_sdk::impl::ksa {

namespace {

struct BufferName {
    const char* name;
    hl::DataType type;
};

// The 48 element type names the reader accepts.
constexpr BufferName kBufferNames[] = {
    {"char", hl::DataType::Char},      {"byte", hl::DataType::Byte},
    {"int16", hl::DataType::Int16},    {"int32", hl::DataType::Int32},
    {"int64", hl::DataType::Int64},    {"uint16", hl::DataType::UInt16},
    {"uint32", hl::DataType::UInt32},  {"uint64", hl::DataType::UInt64},
    {"float", hl::DataType::Float},    {"double", hl::DataType::Double},
    {"vec2i", hl::DataType::Vec2i},    {"vec3i", hl::DataType::Vec3i},
    {"vec4i", hl::DataType::Vec4i},    {"pos2i", hl::DataType::Pos2i},
    {"pos3i", hl::DataType::Pos3i},    {"mat3i", hl::DataType::Mat3i},
    {"vec2f", hl::DataType::Vec2f},    {"vec3f", hl::DataType::Vec3f},
    {"vec4f", hl::DataType::Vec4f},    {"pos2f", hl::DataType::Pos2f},
    {"pos3f", hl::DataType::Pos3f},    {"quatf", hl::DataType::Quatf},
    {"mat3f", hl::DataType::Mat3f},    {"mat4f", hl::DataType::Mat4f},
    {"rgbf", hl::DataType::Rgbf},      {"rgbaf", hl::DataType::Rgbaf},
    {"hsvf", hl::DataType::Hsvf},      {"hslf", hl::DataType::Hslf},
    {"vec2u", hl::DataType::Vec2u},    {"vec3u", hl::DataType::Vec3u},
    {"vec4u", hl::DataType::Vec4u},    {"mat4i", hl::DataType::Mat4i},
    {"vec2d", hl::DataType::Vec2d},    {"vec3d", hl::DataType::Vec3d},
    {"vec4d", hl::DataType::Vec4d},    {"pos2d", hl::DataType::Pos2d},
    {"pos3d", hl::DataType::Pos3d},    {"quatd", hl::DataType::Quatd},
    {"mat3d", hl::DataType::Mat3d},    {"mat4d", hl::DataType::Mat4d},
    {"rgbd", hl::DataType::Rgbd},      {"rgbad", hl::DataType::Rgbad},
    {"hsvd", hl::DataType::Hsvd},      {"hsld", hl::DataType::Hsld},
    {"rgb8", hl::DataType::Rgb8},      {"rgba8", hl::DataType::Rgba8},
    {"argb8", hl::DataType::Argb8},    {"colorref", hl::DataType::ColorRef},
};
// Adding or removing a name means changing this number as well.
static_assert(sizeof(kBufferNames) / sizeof(kBufferNames[0]) == 48);

/// How one component of an element type is read.
enum class Component { Char, Byte, Int16, Int32, Int64, UInt16, UInt32, UInt64, Float, Double };

Component componentOf(hl::DataType t) {
    switch (t) {
        case hl::DataType::Char: return Component::Char;
        case hl::DataType::Byte:
        case hl::DataType::Rgb8:
        case hl::DataType::Rgba8:
        case hl::DataType::Argb8:
        case hl::DataType::ColorRef: return Component::Byte;
        case hl::DataType::Int16: return Component::Int16;
        case hl::DataType::Int32: return Component::Int32;
        case hl::DataType::Int64: return Component::Int64;
        case hl::DataType::UInt16: return Component::UInt16;
        case hl::DataType::UInt32: return Component::UInt32;
        case hl::DataType::UInt64: return Component::UInt64;
        case hl::DataType::Double: return Component::Double;
        default: break;
    }
    // For the types not listed above, the last letter of the name decides, and anything but d, i
    // or u is read as Float. A new type whose name does not end that way has to be listed above,
    // as the byte colours are.
    const char* name = hl::dataTypeName(t);
    const char last = name[std::strlen(name) - 1];
    if (last == 'd') return Component::Double;
    if (last == 'i') return Component::Int32;
    if (last == 'u') return Component::UInt32;
    return Component::Float;
}

// Reads the whole range as one T and fails on an empty range, trailing characters or overflow. The
// memcpy needs no alignment of dst.
template <class T>
bool parseInt(const char* b, const char* e, unsigned char* dst) {
    T v{};
    // Plain short decimals, by far the most common, without from_chars; the rest through it.
    if (e - b <= 9) {
        uint64_t plain = 0;
        const char* p = b;
        for (; p < e && *p >= '0' && *p <= '9'; ++p) plain = plain * 10 + uint64_t(*p - '0');
        if (p == e && p > b && plain <= uint64_t(std::numeric_limits<T>::max())) {
            v = static_cast<T>(plain);
            std::memcpy(dst, &v, sizeof v);
            return true;
        }
    }
    auto r = std::from_chars(b, e, v);
    if (r.ec != std::errc() || r.ptr != e) return false;
    std::memcpy(dst, &v, sizeof v);
    return true;
}

bool parseComponent(Component c, const char* b, const char* e, unsigned char* dst) {
    switch (c) {
        // signed char fixes the range at -128 to 127, whether or not the platform's plain char is
        // signed.
        case Component::Char: return parseInt<signed char>(b, e, dst);
        case Component::Byte: return parseInt<unsigned char>(b, e, dst);
        case Component::Int16: return parseInt<int16_t>(b, e, dst);
        case Component::Int32: return parseInt<int32_t>(b, e, dst);
        case Component::Int64: return parseInt<int64_t>(b, e, dst);
        case Component::UInt16: return parseInt<uint16_t>(b, e, dst);
        case Component::UInt32: return parseInt<uint32_t>(b, e, dst);
        case Component::UInt64: return parseInt<uint64_t>(b, e, dst);
        case Component::Float:
        case Component::Double: {
            double d = 0;
            if (!parseRealChars(b, e, d)) return false;
            if (c == Component::Double) {
                std::memcpy(dst, &d, sizeof d);
            } else {
                const float f = static_cast<float>(d);
                std::memcpy(dst, &f, sizeof f);
            }
            return true;
        }
    }
    return false;
}

// Works on a range, so the count can be read in place. An empty range, a sign or an overflow gives
// nullopt.
std::optional<uint64_t> plainUnsigned(const char* b, const char* e) {
    if (b == e) return std::nullopt;
    for (const char* p = b; p < e; ++p)
        if (*p < '0' || *p > '9') return std::nullopt;
    uint64_t v = 0;
    auto r = std::from_chars(b, e, v);
    if (r.ec != std::errc() || r.ptr != e) return std::nullopt;
    return v;
}

// Zeros a text may ask for beyond the components it carries (short buffers are padded).
constexpr uint64_t kPaddingAllowance = 64ull << 20;
// Deflate never expands more than about 1032 to 1.
constexpr uint64_t kDeflateRatio = 1032;

}  // namespace

bool parseIntegerText(const hl::String& text, Value& out) {
    std::string s(text.buf(), text.len());
    // The suffix u selects the unsigned range: 18446744073709551615u is accepted, but without the
    // suffix it exceeds int64_t and returns false.
    const bool isUnsigned = !s.empty() && s.back() == 'u';
    if (!s.empty() && (s.back() == 'u' || s.back() == 'U')) s.pop_back();
    // A lone suffix without digits is no number.
    if (s.empty()) return false;
    const char* b = s.data();
    const char* e = b + s.size();
    if (isUnsigned) {
        uint64_t v = 0;
        auto r = std::from_chars(b, e, v);
        if (r.ec != std::errc() || r.ptr != e) return false;
        out = Value::fromUInt(v);
        return true;
    }
    int64_t v = 0;
    auto r = std::from_chars(b, e, v);
    if (r.ec != std::errc() || r.ptr != e) return false;
    out = Value::fromInt(v);
    return true;
}

bool parseRealText(const hl::String& text, double& out) {
    return parseRealChars(text.buf(), text.buf() + text.len(), out);
}

// Reads the longest number at the start and ignores what follows, so "1.5f" gives 1.5. A text that
// does not start with a number returns false.
bool parseRealChars(const char* b, const char* e, double& out) {
    double v = 0;
    auto r = std::from_chars(b, e, v);
    // from_chars leaves v unchanged in this case, so the value has to come from strtod: infinity
    // for "1e999", zero for "1e-999". The copy supplies the terminator strtod needs, which a range
    // inside a longer text lacks.
    if (r.ec == std::errc::result_out_of_range) {
        // Beyond the double range: strtod gives the infinity or the zero.
        std::string copy(b, size_t(e - b));
        char* end = nullptr;
        v = std::strtod(copy.c_str(), &end);
        if (end == copy.c_str()) return false;
    } else if (r.ec != std::errc() || r.ptr == b) {
        return false;
    }
    out = v;
    return true;
}

// Folds the text alone, so word must be given in lower case.
bool sameWordNoCase(const hl::String& text, const char* word) {
    const char* t = text.buf();
    const uint64_t n = text.len();
    uint64_t k = 0;
    for (; k < n && word[k]; ++k) {
        char c = t[k];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != word[k]) return false;
    }
    // Both must end together: "vec" against "vec3" leaves the loop with k == n, but word still has
    // a 3.
    return k == n && !word[k];
}

bool isNonFiniteWord(const hl::String& text) {
    return sameWordNoCase(text, "inf") || sameWordNoCase(text, "inff") ||
           sameWordNoCase(text, "nan") || sameWordNoCase(text, "nanf");
}

hl::String unquote(const hl::String& quoted) {
    std::string out;
    const char* s = quoted.buf();
    uint64_t n = quoted.len();
    // The quotes are removed separately, so a missing one is tolerated. The test for two bytes
    // keeps a lone quote from being counted at both ends; it gives an empty String.
    uint64_t b = n && s[0] == '"' ? 1 : 0;
    uint64_t e = n >= 2 && s[n - 1] == '"' ? n - 1 : n;
    for (uint64_t k = b; k < e; ++k) {
        if (s[k] == '\\' && k + 1 < e && (s[k + 1] == '"' || s[k + 1] == '\\')) ++k;
        out += s[k];
    }
    return hl::String(out.data(), out.size());
}

// The whole name must match: "vec3f" is a buffer element name and gives Null here, which tells
// parseScalar that this is no vector.
AttrType vectorTypeOf(const hl::String& name) {
    struct VectorName {
        const char* name;
        AttrType type;
    };
    static constexpr VectorName kNames[] = {
        {"vec2", AttrType::Vec2}, {"vec3", AttrType::Vec3}, {"vec4", AttrType::Vec4},
        {"pos2", AttrType::Pos2}, {"pos3", AttrType::Pos3}, {"quat", AttrType::Quat},
        {"rgba", AttrType::Rgba}, {"mat3", AttrType::Mat3}, {"mat4", AttrType::Mat4},
    };
    for (const VectorName& v : kNames)
        if (sameWordNoCase(name, v.name)) return v.type;
    return AttrType::Null;
}

bool parseComponents(AttrType t, const hl::String& list, Value& out) {
    const uint32_t need = Value::componentCount(t);
    // Types without components cannot be read from a list.
    if (!need) return false;
    std::string_view inner(list.buf(), list.len());
    if (inner.size() >= 2) inner = inner.substr(1, inner.size() - 2);
    // Sixteen doubles are enough for the largest type, mat4.
    double comps[16] = {};
    uint32_t got = 0;
    size_t at = 0;
    // Stops once enough components are read, so surplus ones are ignored, unlike in
    // parseBufferText, where they are an error.
    while (at < inner.size() && got < need) {
        size_t end = inner.find(' ', at);
        if (end == std::string::npos) end = inner.size();
        // Empty stretches between repeated spaces are skipped and do not count as components.
        if (end > at) {
            double d = 0;
            if (!parseRealChars(inner.data() + at, inner.data() + end, d)) return false;
            comps[got++] = d;
        }
        at = end + 1;
    }
    if (got < need) {
        // Rgba alone may leave out its last component, which becomes 1: "(0.2 0.4 0.6)" is read as
        // 0.2 0.4 0.6 1. Other short lists fail.
        if (!(t == AttrType::Rgba && got == 3)) return false;
        comps[3] = 1.0;
    }
    out = Value::fromDoubles(t, comps);
    return true;
}

hl::DataType bufferTypeOf(const hl::String& name) {
    for (const BufferName& b : kBufferNames)
        if (sameWordNoCase(name, b.name)) return b.type;
    return hl::DataType::Null;
}

std::string bufferTypeName(hl::DataType type) {
    std::string s(hl::dataTypeName(type));
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// Checks the count against the text, allocates zeroed memory, then fills it by decompression or
// component by component. Until finish() passes the memory to out, each failing path has to free
// it.
BufferText parseBufferText(hl::DataType type, const hl::String& typeText,
                           const hl::String& countText, const hl::String& items, Value& out) {
    BufferText result;
    const char* cb = countText.buf();
    const char* ce = cb + countText.len();
    if (ce > cb && *cb == '[') ++cb;
    if (ce > cb && ce[-1] == ']') --ce;
    const auto count = plainUnsigned(cb, ce);
    const uint64_t size = hl::typeSize(type);
    const uint64_t compSize = hl::typeElemSize(type);
    // The zero sizes must be refused here because both serve as divisors below. An empty count, as
    // in "[]", also ends as BadCount.
    if (!count || !size || !compSize) {
        result.status = BufferText::BadCount;
        return result;
    }
    // The elements between the braces, read in place: buffer texts run to many megabytes.
    std::string_view inner(items.buf(), items.len());
    if (inner.size() >= 2) inner = inner.substr(1, inner.size() - 2);
    // A leading dot marks compressed data, and just for one-byte components. These are integers,
    // so a plain list cannot start with a dot.
    const bool compressed = compSize == 1 && !inner.empty() && inner[0] == '.';

    // The byte count must fit and stay within what the text can carry.
    if (*count > std::numeric_limits<uint64_t>::max() / size) {
        result.status = BufferText::BadCount;
        return result;
    }
    const uint64_t bytes = *count * size;
    // Plain text needs at least a digit and a space per element, hence half its length plus one.
    // For int32 and "1 2 3" that is (5 / 2 + 1) * 4 = 12 bytes, plus the padding allowance of
    // 67,108,864. A short text with a huge count is thus refused before memory is allocated.
    const uint64_t carried = compressed ? (inner.size() / 2 + 64) * kDeflateRatio
                                        : (inner.size() / 2 + 1) * size + kPaddingAllowance;
    if (bytes > carried) {
        result.status = BufferText::BadCount;
        return result;
    }
    unsigned char* memory = nullptr;
    // A count of zero allocates nothing and gives a buffer value with a null pointer.
    if (bytes) {
        memory = static_cast<unsigned char*>(hl::blockAllocateZeroed(bytes));
        if (!memory) {
            result.status = BufferText::BadCount;
            return result;
        }
    }
    // Passes the memory to out: w[0] is the address, w[1] the element count, w[2] the byte count,
    // w[3] the element type. The memory must not be freed here afterwards.
    auto finish = [&]() {
        out = Value(AttrType::Buffer);
        out.w[0] = reinterpret_cast<uint64_t>(memory);
        out.w[1] = *count;
        out.w[2] = bytes;
        out.w[3] = static_cast<uint32_t>(type);
        out.w[4] = 0;
    };

    if (compressed) {
        hl::String error;
        const hl::ds::Vector<unsigned char> raw =
            hl::decompress(inner.data(), inner.size(), error, bytes);
        // Compressed data must give exactly the announced number of bytes; unlike a plain list it
        // is not padded.
        if (!error.isEmpty() || raw.size() != bytes) {
            hl::blockFree(memory);
            result.status = BufferText::BadCompressed;
            result.message = error.isEmpty() ? "invalid compressed byte array" : error.buf();
            return result;
        }
        if (bytes) std::memcpy(memory, raw.cdata(), bytes);
        finish();
        return result;
    }

    const Component component = componentOf(type);
    const uint64_t perElement = size / compSize;
    // For vec3f[2] this is 2 * (12 / 4) = 6 components. It cannot overflow, since *count * size
    // was checked and perElement is not larger than size.
    const uint64_t total = *count * perElement;
    uint64_t index = 0;
    bool failed = false;
    size_t at = 0;
    const char* items0 = inner.data();
    const size_t itemsLen = inner.size();
    while (at < itemsLen) {
        size_t end = at;
        while (end < itemsLen && items0[end] != ' ') ++end;
        if (end > at) {
            // Tested before the write, so nothing is stored past the end of the block.
            if (index >= total) {
                hl::blockFree(memory);
                result.status = BufferText::TooMany;
                char text[256];
                // snprintf cuts the message to the array, however long the offending item is.
                std::snprintf(text, sizeof text, "Cannot add %s @ index %d of %s[%d].",
                              std::string(inner.substr(at, end - at)).c_str(), int(index),
                              typeText.toLower(true).buf(), int(*count));
                result.message = text;
                return result;
            }
            // A bad component does not end the loop, so a list that is also too long is reported
            // as TooMany, not as BadComponent.
            if (!parseComponent(component, inner.data() + at, inner.data() + end,
                                memory + index * compSize))
                failed = true;
            ++index;
        }
        at = end + 1;
    }
    if (failed) {
        hl::blockFree(memory);
        result.status = BufferText::BadComponent;
        return result;
    }
    // Comes before the test for a short list because TooFew delivers the value too, with the
    // allocated zeros in the places that were not filled.
    finish();
    if (index < total) {
        result.status = BufferText::TooFew;
        // Counts complete elements: 7 components for vec3f[4] give 7 / 3 = 2. The third element
        // keeps its one component and two zeros.
        result.elements = index / perElement;
    }
    return result;
}

}  // namespace hl::korvel_sdk::impl::ksa
