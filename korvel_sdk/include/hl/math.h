#pragma once

#include <cmath>
#include <cstdint>
#include <type_traits>

namespace hl::math {

// Plain value types: contiguous components, nothing else, zero by default. Equality is
// component by component: doubles within 1e-12, floats within 1e-5 (difference in single
// precision), integers exactly.
//
// Matrix convention: rows 0-2 hold a frame's axes, row 3 its origin (translation in components
// 12, 13, 14); points are row vectors, p' = p * M, so a child's world matrix is local * parent.

namespace detail {

template <class T>
inline bool componentEqual(T a, T b) {
    if constexpr (std::is_same_v<T, double>) {
        return std::fabs(a - b) < 1e-12;
    } else if constexpr (std::is_same_v<T, float>) {
        return std::fabs(a - b) < 1e-5f;
    } else {
        return a == b;
    }
}

// Every math type is standard-layout with only T components, so it reads as an array of T.
template <class T, class V>
inline bool allComponentsEqual(const V& a, const V& b) {
    static_assert(sizeof(V) % sizeof(T) == 0);
    const T* pa = reinterpret_cast<const T*>(&a);
    const T* pb = reinterpret_cast<const T*>(&b);
    for (size_t i = 0; i < sizeof(V) / sizeof(T); ++i) {
        if (!componentEqual(pa[i], pb[i])) return false;
    }
    return true;
}

}  // namespace detail

#define HL_MATH_COMPONENT_ACCESS(T, first)       \
    T& operator[](int i) { return (&first)[i]; } \
    const T& operator[](int i) const { return (&first)[i]; }

#define HL_MATH_EQUALITY(Type, T)                          \
    friend bool operator==(const Type& a, const Type& b) { \
        return detail::allComponentsEqual<T>(a, b);        \
    }

template <int N, class T>
struct VecT;

template <class T>
struct VecT<2, T> {
    T x{}, y{};
    HL_MATH_COMPONENT_ACCESS(T, x)
    HL_MATH_EQUALITY(VecT, T)
};

template <class T>
struct VecT<3, T> {
    T x{}, y{}, z{};
    HL_MATH_COMPONENT_ACCESS(T, x)
    HL_MATH_EQUALITY(VecT, T)
};

template <class T>
struct VecT<4, T> {
    T x{}, y{}, z{}, w{};
    HL_MATH_COMPONENT_ACCESS(T, x)
    HL_MATH_EQUALITY(VecT, T)
};

/// A point rather than a direction.
template <int N, class T>
struct PosT;

template <class T>
struct PosT<2, T> {
    T x{}, y{};
    HL_MATH_COMPONENT_ACCESS(T, x)
    HL_MATH_EQUALITY(PosT, T)
};

template <class T>
struct PosT<3, T> {
    T x{}, y{}, z{};
    HL_MATH_COMPONENT_ACCESS(T, x)
    HL_MATH_EQUALITY(PosT, T)
};

/// N x N components, row after row.
template <int N, class T>
struct MatT {
    T m[N * N]{};
    T& operator[](int i) { return m[i]; }
    const T& operator[](int i) const { return m[i]; }
    T& operator()(int row, int col) { return m[row * N + col]; }
    const T& operator()(int row, int col) const { return m[row * N + col]; }
    HL_MATH_EQUALITY(MatT, T)

    static MatT identity() {
        MatT r;
        for (int i = 0; i < N; ++i) r.m[i * N + i] = T(1);
        return r;
    }
};

/// w is the real part; the identity rotation is (0, 0, 0, 1).
template <class T>
struct QuatT {
    T x{}, y{}, z{}, w{};
    HL_MATH_COMPONENT_ACCESS(T, x)
    HL_MATH_EQUALITY(QuatT, T)
};

template <class T>
struct RgbT {
    T r{}, g{}, b{};
    HL_MATH_COMPONENT_ACCESS(T, r)
    HL_MATH_EQUALITY(RgbT, T)
};

template <class T>
struct RgbaT {
    T r{}, g{}, b{}, a{};
    HL_MATH_COMPONENT_ACCESS(T, r)
    HL_MATH_EQUALITY(RgbaT, T)
};

template <class T>
struct HslT {
    T h{}, s{}, l{};
    HL_MATH_COMPONENT_ACCESS(T, h)
    HL_MATH_EQUALITY(HslT, T)
};

template <class T>
struct HsvT {
    T h{}, s{}, v{};
    HL_MATH_COMPONENT_ACCESS(T, h)
    HL_MATH_EQUALITY(HsvT, T)
};

/// Axis-aligned box: lower corner, then upper corner.
template <class T>
struct AabbT {
    VecT<3, T> min, max;
    HL_MATH_EQUALITY(AabbT, T)
};

/// Oriented box: `frame` places it (axes in rows 0-2, centre in row 3); `extent` holds the
/// half-lengths along the three axes.
template <class T>
struct ObbT {
    MatT<4, T> frame;
    VecT<3, T> extent;
    HL_MATH_EQUALITY(ObbT, T)
};

/// Position, rotation (unit or not: `apply` normalises it), scale.
template <class T>
struct XformT {
    VecT<3, T> pos;
    QuatT<T> rot;
    VecT<3, T> scale;
    HL_MATH_EQUALITY(XformT, T)

    /// p' = pos + R(rot / |rot|) * (scale * p). A zero quaternion gives non-finite results.
    VecT<3, double> apply(const VecT<3, double>& p) const requires std::is_same_v<T, double> {
        const double len = std::sqrt(rot.x * rot.x + rot.y * rot.y + rot.z * rot.z + rot.w * rot.w);
        const double x = rot.x / len, y = rot.y / len, z = rot.z / len, w = rot.w / len;
        const double sx = scale.x * p.x, sy = scale.y * p.y, sz = scale.z * p.z;
        return {
            pos.x + (1 - 2 * (y * y + z * z)) * sx + 2 * (x * y - z * w) * sy +
                2 * (x * z + y * w) * sz,
            pos.y + 2 * (x * y + z * w) * sx + (1 - 2 * (x * x + z * z)) * sy +
                2 * (y * z - x * w) * sz,
            pos.z + 2 * (x * z - y * w) * sx + 2 * (y * z + x * w) * sy +
                (1 - 2 * (x * x + y * y)) * sz,
        };
    }
};

/// Packed colour: alpha in bits 24-31, red 16-23, green 8-15, blue 0-7.
struct Argb8 {
    uint32_t value = 0;
    uint8_t a() const { return uint8_t(value >> 24); }
    uint8_t r() const { return uint8_t(value >> 16); }
    uint8_t g() const { return uint8_t(value >> 8); }
    uint8_t b() const { return uint8_t(value); }
    friend bool operator==(const Argb8& p, const Argb8& q) { return p.value == q.value; }
};

/// Packed colour in the Windows COLORREF order: red in bits 0-7, green 8-15, blue 16-23, the
/// fourth channel (alpha) in 24-31.
struct ColorRef {
    uint32_t value = 0;
    uint8_t r() const { return uint8_t(value); }
    uint8_t g() const { return uint8_t(value >> 8); }
    uint8_t b() const { return uint8_t(value >> 16); }
    uint8_t a() const { return uint8_t(value >> 24); }
    friend bool operator==(const ColorRef& p, const ColorRef& q) { return p.value == q.value; }
};

/// Image region: size, then origin.
template <class T>
struct RegionT {
    T width{}, height{}, x{}, y{};
    HL_MATH_EQUALITY(RegionT, T)
};

#undef HL_MATH_COMPONENT_ACCESS
#undef HL_MATH_EQUALITY

// ---- Names; the unsuffixed forms are the double ones ----

using Vec2 = VecT<2, double>;
using Vec2d = VecT<2, double>;
using Vec2f = VecT<2, float>;
using Vec2i = VecT<2, int>;
using Vec2u = VecT<2, unsigned int>;
using Vec3 = VecT<3, double>;
using Vec3d = VecT<3, double>;
using Vec3f = VecT<3, float>;
using Vec3i = VecT<3, int>;
using Vec3u = VecT<3, unsigned int>;
using Vec4 = VecT<4, double>;
using Vec4d = VecT<4, double>;
using Vec4f = VecT<4, float>;
using Vec4i = VecT<4, int>;
using Vec4u = VecT<4, unsigned int>;
using Pos2 = PosT<2, double>;
using Pos2d = PosT<2, double>;
using Pos2f = PosT<2, float>;
using Pos2i = PosT<2, int>;
using Pos3 = PosT<3, double>;
using Pos3d = PosT<3, double>;
using Pos3f = PosT<3, float>;
using Pos3i = PosT<3, int>;
using Quat = QuatT<double>;
using Quatd = QuatT<double>;
using Quatf = QuatT<float>;
using Rgb = RgbT<double>;
using Rgbd = RgbT<double>;
using Rgbf = RgbT<float>;
using Rgb8 = RgbT<unsigned char>;
using Rgba = RgbaT<double>;
using Rgbad = RgbaT<double>;
using Rgbaf = RgbaT<float>;
using Rgba8 = RgbaT<unsigned char>;
using Mat3 = MatT<3, double>;
using Mat3d = MatT<3, double>;
using Mat3f = MatT<3, float>;
using Mat3i = MatT<3, int>;
using Mat4 = MatT<4, double>;
using Mat4d = MatT<4, double>;
using Mat4f = MatT<4, float>;
using Mat4i = MatT<4, int>;
using Xform = XformT<double>;
using Xformd = XformT<double>;
using Xformf = XformT<float>;
using Xformi = XformT<int>;
using Aabb = AabbT<double>;
using Aabbd = AabbT<double>;
using Aabbf = AabbT<float>;
using Aabbi = AabbT<int>;
using Obb = ObbT<double>;
using Obbd = ObbT<double>;
using Obbf = ObbT<float>;
using Obbi = ObbT<int>;
using Hsvd = HsvT<double>;
using Hsvf = HsvT<float>;
using Hsld = HslT<double>;
using Hslf = HslT<float>;
using Region = RegionT<int>;

// File formats and typed buffers depend on these layouts.
static_assert(sizeof(Vec3) == 24 && sizeof(Vec2f) == 8 && sizeof(Vec4u) == 16);
static_assert(sizeof(Mat4) == 128 && sizeof(Mat3f) == 36 && sizeof(Mat4i) == 64);
static_assert(sizeof(Obb) == 152 && sizeof(Obbf) == 76);
static_assert(sizeof(Xform) == 80 && sizeof(Xformf) == 40 && sizeof(Xformi) == 40);
static_assert(sizeof(Rgb8) == 3 && sizeof(Rgba8) == 4 && sizeof(Argb8) == 4);
static_assert(sizeof(ColorRef) == 4 && sizeof(Aabbf) == 24 && sizeof(Aabb) == 48);
static_assert(sizeof(Region) == 16 && sizeof(Quat) == 32 && sizeof(Hslf) == 12);
static_assert(std::is_trivially_copyable_v<Obb> && std::is_standard_layout_v<Obb>);

// ---- Operations ----

/// Every component with its sign flipped (0 becomes -0 for floating types).
template <int N, class T>
inline VecT<N, T> operator-(const VecT<N, T>& v) {
    VecT<N, T> r;
    for (int i = 0; i < N; ++i) r[i] = -v[i];
    return r;
}

/// Every component with its sign bit cleared.
template <int N, class T>
inline VecT<N, T> abs(const VecT<N, T>& v) {
    VecT<N, T> r;
    for (int i = 0; i < N; ++i) r[i] = std::fabs(v[i]);
    return r;
}

template <class T>
inline VecT<3, T> cross(const VecT<3, T>& a, const VecT<3, T>& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

/// Unit vector; the zero vector gives NaN components (no guard, by design of its callers).
template <class T>
inline VecT<3, T> normalize(const VecT<3, T>& v) {
    const T inv = T(1) / std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x * inv, v.y * inv, v.z * inv};
}

/// Identity with the factors in components 0, 5, 10.
inline Mat4 scaleMatrix(double sx, double sy, double sz) {
    Mat4 r = Mat4::identity();
    r.m[0] = sx;
    r.m[5] = sy;
    r.m[10] = sz;
    return r;
}

/// Identity with the translation in components 12, 13, 14.
template <class T>
requires std::is_floating_point_v<T>
inline Mat4 translationMatrix(T x, T y, T z) {
    Mat4 r = Mat4::identity();
    r.m[12] = double(x);
    r.m[13] = double(y);
    r.m[14] = double(z);
    return r;
}

/// Rows 0-2 the axes (fourth component 0), row 3 the origin (fourth component 1).
inline Mat4 frameMatrix(const Vec3& xAxis, const Vec3& yAxis, const Vec3& zAxis,
                        const Vec3& origin) {
    return {{xAxis.x, xAxis.y, xAxis.z, 0, yAxis.x, yAxis.y, yAxis.z, 0, zAxis.x, zAxis.y, zAxis.z,
             0, origin.x, origin.y, origin.z, 1}};
}

/// A copy of `*m`, or the all-zero matrix when `m` is null.
inline Mat4 matrixFrom(const Mat4* m) { return m ? *m : Mat4{}; }

template <int N, class T>
inline MatT<N, T> transpose(const MatT<N, T>& a) {
    MatT<N, T> r;
    for (int i = 0; i < N; ++i) {
        for (int j = 0; j < N; ++j) r(i, j) = a(j, i);
    }
    return r;
}

/// Matrix product; with row-vector points, `local * parent` applies local first.
template <int N, class T>
inline MatT<N, T> operator*(const MatT<N, T>& a, const MatT<N, T>& b) {
    MatT<N, T> r;
    for (int i = 0; i < N; ++i) {
        for (int j = 0; j < N; ++j) {
            T s{};
            for (int k = 0; k < N; ++k) s += a(i, k) * b(k, j);
            r(i, j) = s;
        }
    }
    return r;
}

/// The point p (as the row vector (p, 1)) times M.
inline Vec3 transformPoint(const Vec3& p, const Mat4& m) {
    return {p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12],
            p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
            p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]};
}

}  // namespace hl::math
