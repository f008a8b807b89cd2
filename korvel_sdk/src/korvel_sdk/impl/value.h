#pragma once

#include <cstdint>
#include <cstring>

#include "hl/bufref.h"
#include "hl/string.h"
#include "hl/string_vector.h"
#include "korvel_sdk/attr_type.h"
#include "korvel_sdk/value_types.h"

namespace hl::korvel_sdk::interfaces {
class INode;
class IInput;
}  // namespace hl::korvel_sdk::interfaces

namespace hl::korvel_sdk::impl {

/// The typed value of an input, of a definition's default and limits, and of the scene formats.
/// A plain record: copying it copies the payload words, pointers included, without taking
/// references; whoever owns a record releases what it points to with clear().
struct HL_API Value {
    AttrType type = AttrType::Null;
    union {
        uint64_t w[16];
        int64_t i[16];
        double d[16];
        bool b;
    };

    Value() : w{} {}
    explicit Value(AttrType t) : type(t), w{} {}

    // ---- Payload views by type ----
    const char* str() const { return reinterpret_cast<const char*>(w[0]); }
    interfaces::INode* node() const { return reinterpret_cast<interfaces::INode*>(w[0]); }
    void* bufData() const { return reinterpret_cast<void*>(w[0]); }
    uint64_t bufCount() const { return w[1]; }
    uint64_t bufBytes() const { return w[2]; }
    hl::DataType bufType() const { return static_cast<hl::DataType>(static_cast<uint32_t>(w[3])); }
    uint64_t bufOffset() const { return w[4]; }
    interfaces::IInput** children() const { return reinterpret_cast<interfaces::IInput**>(w[0]); }
    uint64_t childCount() const { return w[1]; }
    AttrType elementType() const { return static_cast<AttrType>(static_cast<uint32_t>(w[3])); }
    void setElementType(AttrType t) { w[3] = static_cast<uint32_t>(t); }

    // ---- Typed construction (the payload a setter stores) ----
    static Value fromBool(bool v);
    static Value fromInt(int64_t v);
    static Value fromUInt(uint64_t v);
    static Value fromReal(double v);
    /// A vector, point, quaternion, colour or matrix type from its components.
    static Value fromDoubles(AttrType t, const double* components);
    template <class M>
    static Value fromMath(AttrType t, const M& m) {
        return fromDoubles(t, reinterpret_cast<const double*>(&m));
    }
    /// A String value holding its own copy of the text (null for empty text).
    static Value fromString(const hl::String& text);

    /// Number of double components of a vector, point, quaternion, colour or matrix type; 0
    /// for every other type.
    static uint32_t componentCount(AttrType t);

    // ---- Reads: neutral value first, then the converted value when the type can be read ----
    bool asBool(bool& out) const;
    bool asInt(int64_t& out) const;
    bool asUInt(uint64_t& out) const;
    bool asReal(double& out) const;
    bool asVec2(Vec2& out) const;
    bool asVec3(Vec3& out) const;
    bool asVec4(Vec4& out) const;
    bool asPos2(Pos2& out) const;
    bool asPos3(Pos3& out) const;
    bool asQuat(Quat& out) const;
    bool asRgba(Rgba& out) const;
    bool asMat3(Mat3& out) const;
    bool asMat4(Mat4& out) const;
    bool asString(hl::String& out) const;
    /// The node pointer, no reference added; only a Node value reads.
    bool asNode(interfaces::INode*& out) const;
    /// A description of the stored elements (packed, offset 0, not owned); only a Buffer reads.
    bool asBuffer(hl::BufRef& out) const;

    // The fallback forms: the converted value, or the fallback when the type cannot be read.
    template <class T>
    T as(bool (Value::*read)(T&) const, const T& fallback) const {
        T out;
        return (this->*read)(out) ? out : fallback;
    }

    // ---- Owned text ----
    /// Only on a String value: replaces the text copy (null for an empty text).
    bool setString(const hl::String& text);
    /// Only on a String value: frees the text copy.
    bool freeString();

    /// Releases what the payload owns (text, buffer data, node reference, children) and zeroes
    /// the payload; the type stays.
    void clear();

    /// A copy for keeping: the payload words, with its own copy of a String's text. Node, Buffer,
    /// Array and Object payloads are shared, as their owners decide.
    Value keepCopy() const;

    // ---- Conversion between attribute types ----
    /// Whether a value of one type converts to another; narrowing is set when it may lose
    /// information.
    static bool canConvert(AttrType from, AttrType to, bool* narrowing = nullptr);
    /// Converts this value into target's type and stores it there; false, target untouched, when
    /// no conversion exists. Equal types copy the whole record.
    bool convertTo(Value& target, bool* narrowing = nullptr) const;

    // ---- Text ----
    /// Scene text: typed so that it parses back into the same type (0.5f, 42u, vec3(1 2 3)).
    hl::String serialize() const;
    /// Short description for people: 0.5, 1,2,3, Array(type=Real, count=3).
    hl::String describe() const;

    /// Content hash; nodes and children hash with the same ignore list.
    uint64_t hash(const hl::StringVector& ignore) const;
};

static_assert(sizeof(Value) == 136, "the value record is a 32-bit tag and sixteen words");

/// Vec2 to Vec4, Pos2, Pos3, Quat and Rgba: the types that convert into each other, for values
/// and for connections alike.
inline bool isVectorLike(AttrType t) {
    switch (t) {
        case AttrType::Vec2:
        case AttrType::Vec3:
        case AttrType::Vec4:
        case AttrType::Pos2:
        case AttrType::Pos3:
        case AttrType::Quat:
        case AttrType::Rgba:
            return true;
        default:
            return false;
    }
}

/// The components' number texts separated by single spaces (2, 3, 4, 9 or 16 components).
HL_API hl::String vectorText(const double* components, uint32_t count);

/// h ^= v + 0x9e3779b9 + (h << 6) + (h >> 2).
inline uint64_t hashCombine(uint64_t h, uint64_t v) {
    return h ^ (v + 0x9e3779b9ULL + (h << 6) + (h >> 2));
}

}  // namespace hl::korvel_sdk::impl
