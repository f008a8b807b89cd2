#pragma once

// The typed values of USD layers. Every authored value keeps the exact type it was written
// with: a read for another type fails instead of converting, which is what the importer's
// readers rely on to fall back. Arrays are plain vectors (one allocation each).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "hl/export.h"

namespace hl::korvel_sdk::usd {

/// IEEE 754 binary16, kept as its bits so that a value reads back exactly as authored.
struct HL_API Half {
    uint16_t bits = 0;

    static Half fromFloat(float f);  ///< rounds to nearest even; overflow becomes infinity
    float toFloat() const;
    friend bool operator==(Half a, Half b) { return a.bits == b.bits; }
};

/// A fixed-size vector of N components.
template <class T, int N>
struct Vec {
    T v[N] = {};

    T& operator[](int i) { return v[i]; }
    const T& operator[](int i) const { return v[i]; }
    friend bool operator==(const Vec& a, const Vec& b) {
        for (int i = 0; i < N; ++i)
            if (!(a.v[i] == b.v[i])) return false;
        return true;
    }
};

using Vec2h = Vec<Half, 2>;
using Vec3h = Vec<Half, 3>;
using Vec4h = Vec<Half, 4>;
using Vec2f = Vec<float, 2>;
using Vec3f = Vec<float, 3>;
using Vec4f = Vec<float, 4>;
using Vec2d = Vec<double, 2>;
using Vec3d = Vec<double, 3>;
using Vec4d = Vec<double, 4>;
using Vec2i = Vec<int32_t, 2>;
using Vec3i = Vec<int32_t, 3>;
using Vec4i = Vec<int32_t, 4>;

/// A square matrix of doubles, row-major as written in the text form ((row0), (row1), ...).
template <int N>
struct Matrix {
    double m[N * N] = {};

    double& at(int row, int col) { return m[row * N + col]; }
    double at(int row, int col) const { return m[row * N + col]; }
    static Matrix identity() {
        Matrix r;
        for (int i = 0; i < N; ++i) r.m[i * N + i] = 1.0;
        return r;
    }
    friend bool operator==(const Matrix& a, const Matrix& b) {
        for (int i = 0; i < N * N; ++i)
            if (!(a.m[i] == b.m[i])) return false;
        return true;
    }
};

using Matrix2d = Matrix<2>;
using Matrix3d = Matrix<3>;
using Matrix4d = Matrix<4>;

/// A quaternion, written in the text form as (real, i, j, k).
template <class T>
struct Quat {
    T real = {};
    Vec<T, 3> imaginary;

    friend bool operator==(const Quat& a, const Quat& b) {
        return a.real == b.real && a.imaginary == b.imaginary;
    }
};

using Quath = Quat<Half>;
using Quatf = Quat<float>;
using Quatd = Quat<double>;

/// A token: a name from a known vocabulary (schema names, interpolations, purposes). A type of
/// its own so that a token value and a string value stay apart.
struct Token {
    std::string text;

    Token() = default;
    explicit Token(std::string t) : text(std::move(t)) {}
    bool empty() const { return text.empty(); }
    friend bool operator==(const Token& a, const Token& b) { return a.text == b.text; }
    friend bool operator<(const Token& a, const Token& b) { return a.text < b.text; }
};

/// A time code value (the "timecode" type); a type of its own, apart from double.
struct TimeCode {
    double value = 0.0;
    friend bool operator==(TimeCode a, TimeCode b) { return a.value == b.value; }
};

/// An asset path: the text as authored and the resolved text (the file's absolute path,
/// "archive.usdz[inner/path]" for a package entry, empty when nothing was found).
struct AssetPath {
    std::string authored;
    std::string resolved;
    /// The identifier of the layer it was written in (empty when made in code): where a relative
    /// path that did not resolve was meant to lie. Not part of the value.
    std::string layer = std::string();

    friend bool operator==(const AssetPath& a, const AssetPath& b) {
        return a.authored == b.authored && a.resolved == b.resolved;
    }
};

/// A scene path: "/World/Geo" (a prim), "/World/Geo.points" (a property), "/" (the pseudo
/// root), or a relative form such as "../Geo" or ".points" before it is anchored. The text is
/// kept as written once normalised; no validation beyond what the reader checks.
class HL_API SdfPath {
public:
    SdfPath() = default;
    explicit SdfPath(std::string text) : text_(std::move(text)) {}

    static SdfPath absoluteRoot() { return SdfPath("/"); }

    const std::string& text() const { return text_; }
    bool isEmpty() const { return text_.empty(); }
    bool isAbsolute() const { return !text_.empty() && text_[0] == '/'; }
    bool isAbsoluteRoot() const { return text_ == "/"; }
    /// True for a property path ("/A.b"); the '.' after the last '/' marks it.
    bool isPropertyPath() const;
    /// The last element: a prim's name or a property's name ("points" of "/A.points").
    std::string name() const;
    /// The prim that owns a property path, or the path itself for a prim path.
    SdfPath primPath() const;
    /// The parent prim path ("/" for a root prim, empty for "/" and the empty path).
    SdfPath parent() const;
    SdfPath appendChild(std::string_view childName) const;
    SdfPath appendProperty(std::string_view propertyName) const;
    /// An absolute path from a relative one, anchored at a prim path ("../B", "./C", ".attr",
    /// "C"); absolute paths are returned as they are. Empty when ".." climbs above the root.
    SdfPath makeAbsolute(const SdfPath& anchor) const;
    /// True when this path equals prefix or lies below it ("/A/B" and "/A.x" are below "/A").
    bool hasPrefix(const SdfPath& prefix) const;

    friend bool operator==(const SdfPath& a, const SdfPath& b) { return a.text_ == b.text_; }
    friend bool operator<(const SdfPath& a, const SdfPath& b) { return a.text_ < b.text_; }

private:
    std::string text_;
};

/// The element type and size of the vector, matrix and quaternion types, for code written once
/// for all of them.
template <class>
struct VecTraits : std::false_type {};
template <class T, int N>
struct VecTraits<Vec<T, N>> : std::true_type {
    using Elem = T;
    static constexpr int size = N;
};
template <class>
struct MatrixTraits : std::false_type {};
template <int N>
struct MatrixTraits<Matrix<N>> : std::true_type {
    static constexpr int size = N;
};
template <class>
struct QuatTraits : std::false_type {};
template <class T>
struct QuatTraits<Quat<T>> : std::true_type {
    using Elem = T;
};

/// The authored "None" of a value: an explicit block of weaker opinions.
struct ValueBlock {
    friend bool operator==(ValueBlock, ValueBlock) { return true; }
};

class Value;

/// A dictionary value (customData, assetInfo, customLayerData, ...): keys in sorted order, as
/// the text form's readers see them; nested dictionaries are Values holding a Dictionary.
class HL_API Dictionary {
public:
    bool empty() const { return keys_.empty(); }
    size_t size() const { return keys_.size(); }
    const std::string& keyAt(size_t i) const { return keys_[i]; }
    const Value& valueAt(size_t i) const;

    /// The value under key; null when absent.
    const Value* find(std::string_view key) const;
    /// The value under a ':'-separated key path through nested dictionaries ("Blender:generated").
    const Value* findPath(std::string_view keyPath) const;
    /// Sets key (replacing an earlier value); returns the stored value.
    Value& set(std::string key, Value value);

    HL_API friend bool operator==(const Dictionary& a, const Dictionary& b);

private:
    std::vector<std::string> keys_;
    std::vector<Value> values_;
};

template <class T>
using Array = std::vector<T>;

// Every type a value can hold, scalars then arrays; a new type goes into both lists.
#define HL_USD_SCALAR_TYPES(X)                                                                  \
    X(bool) X(uint8_t) X(int32_t) X(uint32_t) X(int64_t) X(uint64_t) X(Half) X(float) X(double) \
    X(TimeCode) X(std::string) X(Token) X(AssetPath) X(SdfPath) X(Vec2h) X(Vec3h) X(Vec4h)      \
    X(Vec2f) X(Vec3f) X(Vec4f) X(Vec2d) X(Vec3d) X(Vec4d) X(Vec2i) X(Vec3i) X(Vec4i)            \
    X(Matrix2d) X(Matrix3d) X(Matrix4d) X(Quath) X(Quatf) X(Quatd)

/// One authored value: empty (nothing authored), a block ("None"), a dictionary, or one of the
/// scalar types or an array of one of them. Reads are exact: get<float>() of a double is null.
class HL_API Value {
public:
#define HL_USD_SCALAR_ALT(T) , T
#define HL_USD_ARRAY_ALT(T) , Array<T>
    using Storage = std::variant<std::monostate, ValueBlock, Dictionary HL_USD_SCALAR_TYPES(
        HL_USD_SCALAR_ALT) HL_USD_SCALAR_TYPES(HL_USD_ARRAY_ALT)>;
#undef HL_USD_SCALAR_ALT
#undef HL_USD_ARRAY_ALT

    Value() = default;
    template <class T, class = std::enable_if_t<!std::is_same_v<std::decay_t<T>, Value>>>
    Value(T&& v) : storage_(std::forward<T>(v)) {}

    bool isEmpty() const { return std::holds_alternative<std::monostate>(storage_); }
    bool isBlock() const { return std::holds_alternative<ValueBlock>(storage_); }
    /// True when the value holds an array of any element type.
    bool isArray() const;

    template <class T>
    bool is() const {
        return std::holds_alternative<T>(storage_);
    }
    /// The value when it holds exactly T; null otherwise.
    template <class T>
    const T* get() const {
        return std::get_if<T>(&storage_);
    }
    template <class T>
    T* get() {
        return std::get_if<T>(&storage_);
    }

    const Storage& storage() const { return storage_; }

    friend bool operator==(const Value& a, const Value& b) { return a.storage_ == b.storage_; }

private:
    Storage storage_;
};

inline const Value& Dictionary::valueAt(size_t i) const { return values_[i]; }

/// Hashes for the key types, so that maps can be keyed by them.
struct TokenHash {
    size_t operator()(const Token& t) const { return std::hash<std::string>()(t.text); }
};
struct SdfPathHash {
    size_t operator()(const SdfPath& p) const { return std::hash<std::string>()(p.text()); }
};

}  // namespace hl::korvel_sdk::usd
