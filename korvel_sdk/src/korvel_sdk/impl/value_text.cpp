/*
 * Turns values into scene text, into short descriptions and into content hashes. The hash of
 * numbers, vectors and matrices is taken from their text, so a change to number formatting also
 * changes hashes. Nodes appear in text by their id, and hashing descends into children, passing on
 * the ignore list.
 */
#include <cmath>
#include <string>

#include "hl/hash.h"
#include "hl/string_io.h"
#include "korvel_sdk/interfaces/i_input.h"
#include "korvel_sdk/interfaces/i_node.h"
#include "value.h"

namespace hl::korvel_sdk::impl {

namespace {

// The overloads keep signed, unsigned and real values apart; callers cast enums to uint64_t to
// select the unsigned one.
hl::String numberText(double x) { return hl::String::format(x); }
hl::String numberText(int64_t x) { return hl::String::format(x); }
hl::String numberText(uint64_t x) { return hl::String::format(x); }

// Folds A to Z by hand, so the type names in scene text do not depend on the locale.
std::string lowerName(const char* name) {
    std::string s(name);
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

hl::String joined(const double* c, uint32_t n, const char* separator) {
    std::string s;
    for (uint32_t k = 0; k < n; ++k) {
        if (k) s += separator;
        s += numberText(c[k]).buf();
    }
    return hl::String(s.c_str());
}

// Text that already ends in the suffix is returned unchanged, so the marker is not doubled.
hl::String withSuffix(const hl::String& text, char suffix) {
    const uint64_t n = text.len();
    if (n && text.buf()[n - 1] == suffix) return text;
    return text + hl::String(suffix);
}

}  // namespace

// (1, 2, 3) gives three number texts with two spaces between them; a count of 0 gives empty text.
hl::String vectorText(const double* components, uint32_t count) {
    return joined(components, count, " ");
}

hl::String Value::serialize() const {
    switch (type) {
        case AttrType::Null:
            return hl::String("null");
        case AttrType::Bool:
            return hl::String(b ? "true" : "false");
        case AttrType::Int:
            return numberText(i[0]);
        case AttrType::UInt:
            // The suffix is what tells a UInt 42, written 42u, from an Int 42 when the text is
            // parsed again.
            return withSuffix(numberText(w[0]), 'u');
        case AttrType::Real:
            return withSuffix(numberText(d[0]), 'f');
        case AttrType::String: {
            std::string s("\"");
            // Empty text is stored as a null pointer; the test on p turns it into a pair of
            // quotes.
            for (const char* p = str(); p && *p; ++p) {
                // Quotes and backslashes get a backslash in front, so a"b is written as "a\"b";
                // other characters, line breaks included, go out as they are.
                if (*p == '"' || *p == '\\') s += '\\';
                s += *p;
            }
            s += '"';
            return hl::String(s.c_str());
        }
        case AttrType::Node:
            return node() ? node()->id() : hl::String("null");
        case AttrType::Buffer: {
            std::string s = lowerName(hl::dataTypeName(bufType()));
            s += "[" + std::to_string(bufCount()) + "]{";
            if (bufData() && bufCount()) {
                hl::BufRef ref;
                // ref borrows this value's data while it is formatted. The result needs no check,
                // since the case has already established a Buffer.
                asBuffer(ref);
                s += hl::StringIO(ref, false).buf();
            }
            s += "}";
            return hl::String(s.c_str());
        }
        case AttrType::Array:
        case AttrType::Object:
            // Containers have no text of their own here; a caller that gets an empty string has to
            // handle the children itself.
            return hl::String();
        default: {
            const uint32_t n = componentCount(type);
            if (!n) return hl::String();
            const hl::String text = vectorText(d, n);
            if (text.isEmpty()) return text;
            return hl::String((lowerName(attrTypeName(type)) + "(" + text.buf() + ")").c_str());
        }
    }
}

// Meant for display and not for reading back: an Int 5 and a UInt 5 look the same, and text comes
// without quotes or escapes.
hl::String Value::describe() const {
    switch (type) {
        case AttrType::Null:
            return hl::String("null");
        case AttrType::Bool:
            return hl::String(b ? "true" : "false");
        case AttrType::Int:
            return numberText(i[0]);
        case AttrType::UInt:
            return numberText(w[0]);
        case AttrType::Real:
            return numberText(d[0]);
        case AttrType::Vec2:
        case AttrType::Vec3:
        case AttrType::Vec4:
        case AttrType::Pos2:
        case AttrType::Pos3:
        case AttrType::Quat:
        case AttrType::Mat3:
        case AttrType::Mat4:
            return joined(d, componentCount(type), ",");
        case AttrType::Rgba: {
            // Channels as bytes, clamped rather than wrapped; alpha is not shown.
            std::string s;
            for (int k = 0; k < 3; ++k) {
                // 0.5 * 255 is 127.5, which rounds to 128.
                double c = std::round(d[k] * 255.0);
                // Written as a negated comparison so that NaN also becomes 0; casting NaN to int
                // below would be undefined.
                if (!(c > 0.0)) c = 0.0;
                if (c > 255.0) c = 255.0;
                if (k) s += ",";
                s += std::to_string(static_cast<int>(c));
            }
            return hl::String(s.c_str());
        }
        case AttrType::String:
            return hl::String(str());
        case AttrType::Node:
            return node() ? node()->id() : hl::String("null");
        case AttrType::Buffer:
            // The casts match %llu, as uint64_t is a different type on some platforms.
            return hl::String::format("Buffer(type=%s, count=%llu)", hl::dataTypeName(bufType()),
                                      static_cast<unsigned long long>(bufCount()));
        case AttrType::Array:
            return hl::String::format("Array(type=%s, count=%llu)", attrTypeName(elementType()),
                                      static_cast<unsigned long long>(childCount()));
        case AttrType::Object:
            return hl::String::format("Object(inputs=%llu)",
                                      static_cast<unsigned long long>(childCount()));
        default:
            return hl::String("Unknown attr type");
    }
}

uint64_t Value::hash(const hl::StringVector& ignore) const {
    // The type number goes in first, so an Int 1 and a UInt 1, whose number texts match, start
    // from different seeds.
    uint64_t h = numberText(static_cast<uint64_t>(type)).hash();
    switch (type) {
        case AttrType::Null:
            break;
        case AttrType::Bool:
            h = hashCombine(h, hl::String(b ? "true" : "false").hash());
            break;
        case AttrType::Int:
            h = hashCombine(h, numberText(i[0]).hash());
            break;
        case AttrType::UInt:
            h = hashCombine(h, numberText(w[0]).hash());
            break;
        case AttrType::Real:
            h = hashCombine(h, numberText(d[0]).hash());
            break;
        case AttrType::String:
            h = hashCombine(h, hl::String(str()).hash());
            break;
        case AttrType::Node:
            if (node()) {
                // With an empty ignore list the id alone stands for the node, so changes inside
                // the node do not show in this hash. A list with entries hashes the node itself.
                h = hashCombine(h, ignore.empty() ? node()->id().hash() : node()->hash(ignore));
            }
            break;
        case AttrType::Buffer:
            h = hashCombine(h, numberText(bufCount()).hash());
            h = hashCombine(h, numberText(bufBytes()).hash());
            h = hashCombine(h, numberText(static_cast<uint64_t>(bufType())).hash());
            h = hashCombine(h, numberText(bufOffset()).hash());
            // Hashes the stored bytes and not the address, so two buffers with equal contents and
            // equal description get the same hash.
            h = hashCombine(h, hl::hash(static_cast<const char*>(bufData()), bufBytes()));
            break;
        case AttrType::Array:
        case AttrType::Object:
            for (uint64_t k = 0; k < childCount(); ++k) {
                const uint64_t x = children()[k] ? children()[k]->hash(ignore) : 0;
                // A null child, or one whose hash is 0, is skipped and leaves h unchanged. The mix
                // depends on order, so swapping two different children generally changes the
                // result.
                if (x) h = hashCombine(h, x);
            }
            break;
        default:
            // Covers the types with components; the rest contribute their type number alone.
            if (const uint32_t n = componentCount(type))
                h = hashCombine(h, vectorText(d, n).hash());
            break;
    }
    return h;
}

}  // namespace hl::korvel_sdk::impl
