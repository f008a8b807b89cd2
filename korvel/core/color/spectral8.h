#pragma once

#include <immintrin.h>

#include <cstdint>
#include <cstring>

// Values at the eight wavelengths of one camera sample: one 256-bit register where the build
// targets AVX, two 128-bit halves otherwise. Both forms hold the same 32 bytes in wavelength
// order and give the same bits for every operation.
namespace hl::korvel {

/// Four floats processed together (SSE register width).
using Float4v = float __attribute__((vector_size(16)));

#if defined(__AVX__)
#define KORVEL_SPECTRAL8_WIDE 1
/// Eight floats in one register, aligned as two halves would be so that the records holding
/// spectral values keep their layout.
typedef float Float8v __attribute__((vector_size(32), aligned(16)));
#else
#define KORVEL_SPECTRAL8_WIDE 0
#endif

/// One value per wavelength of the current sample. Colours, refractive indices, Fresnel values
/// and path weights travel in this form.
struct alignas(16) Spectral8 {
#if KORVEL_SPECTRAL8_WIDE
    Float8v w;
#else
    Float4v v[2];
#endif

    static Spectral8 splat(float x) {
#if KORVEL_SPECTRAL8_WIDE
        return {Float8v{x, x, x, x, x, x, x, x}};
#else
        const Float4v s = {x, x, x, x};
        return {{s, s}};
#endif
    }

    /// The eight floats at `p` (any alignment), wavelength 0 first.
    static Spectral8 load(const float* p) {
        Spectral8 r;
        std::memcpy(static_cast<void*>(&r), p, sizeof(r));
        return r;
    }

    /// Wavelengths 0 to 3 (h = 0) or 4 to 7 (h = 1) joined back by `fromHalves`: for the few
    /// steps that only have a four-wide form.
    static Spectral8 fromHalves(Float4v low, Float4v high) {
#if KORVEL_SPECTRAL8_WIDE
        return {__builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7)};
#else
        return {{low, high}};
#endif
    }
    Float4v half(int h) const {
#if KORVEL_SPECTRAL8_WIDE
        return h == 0 ? __builtin_shufflevector(w, w, 0, 1, 2, 3)
                      : __builtin_shufflevector(w, w, 4, 5, 6, 7);
#else
        return v[h];
#endif
    }

#if KORVEL_SPECTRAL8_WIDE
    float operator[](int i) const { return w[i]; }
    void set(int i, float x) { w[i] = x; }

    Spectral8& operator+=(const Spectral8& o) {
        w += o.w;
        return *this;
    }
    Spectral8& operator*=(const Spectral8& o) {
        w *= o.w;
        return *this;
    }
    Spectral8& operator*=(float s) {
        w *= s;
        return *this;
    }

    friend Spectral8 operator+(const Spectral8& a, const Spectral8& b) { return {a.w + b.w}; }
    friend Spectral8 operator-(const Spectral8& a, const Spectral8& b) { return {a.w - b.w}; }
    friend Spectral8 operator*(const Spectral8& a, const Spectral8& b) { return {a.w * b.w}; }
    friend Spectral8 operator/(const Spectral8& a, const Spectral8& b) { return {a.w / b.w}; }
    friend Spectral8 operator*(const Spectral8& a, float s) { return {a.w * s}; }
#else
    float operator[](int i) const { return v[i >> 2][i & 3]; }
    void set(int i, float x) { v[i >> 2][i & 3] = x; }

    Spectral8& operator+=(const Spectral8& o) {
        v[0] += o.v[0];
        v[1] += o.v[1];
        return *this;
    }
    Spectral8& operator*=(const Spectral8& o) {
        v[0] *= o.v[0];
        v[1] *= o.v[1];
        return *this;
    }
    Spectral8& operator*=(float s) {
        v[0] *= s;
        v[1] *= s;
        return *this;
    }

    friend Spectral8 operator+(const Spectral8& a, const Spectral8& b) {
        return {{a.v[0] + b.v[0], a.v[1] + b.v[1]}};
    }
    friend Spectral8 operator-(const Spectral8& a, const Spectral8& b) {
        return {{a.v[0] - b.v[0], a.v[1] - b.v[1]}};
    }
    friend Spectral8 operator*(const Spectral8& a, const Spectral8& b) {
        return {{a.v[0] * b.v[0], a.v[1] * b.v[1]}};
    }
    friend Spectral8 operator/(const Spectral8& a, const Spectral8& b) {
        return {{a.v[0] / b.v[0], a.v[1] / b.v[1]}};
    }
    friend Spectral8 operator*(const Spectral8& a, float s) { return {{a.v[0] * s, a.v[1] * s}}; }
#endif
    friend Spectral8 operator*(float s, const Spectral8& a) { return a * s; }
};

static_assert(sizeof(Spectral8) == 32 && alignof(Spectral8) == 16);

/// Per wavelength: x clamped to [0, 1]; a NaN becomes 0.
inline Spectral8 clamp01(const Spectral8& x) {
    // x > 0 is false for NaN, so NaN takes 0
#if KORVEL_SPECTRAL8_WIDE
    const Float8v zero = {0, 0, 0, 0, 0, 0, 0, 0}, one = {1, 1, 1, 1, 1, 1, 1, 1};
    const Float8v lo = x.w > zero ? x.w : zero;
    return {lo < one ? lo : one};
#else
    Spectral8 r;
    for (int h = 0; h < 2; ++h) {
        const Float4v zero = {0, 0, 0, 0}, one = {1, 1, 1, 1};
        const Float4v lo = x.v[h] > zero ? x.v[h] : zero;
        r.v[h] = lo < one ? lo : one;
    }
    return r;
#endif
}

/// Per wavelength: max(x, 0); a NaN becomes 0.
inline Spectral8 maxZero(const Spectral8& x) {
#if KORVEL_SPECTRAL8_WIDE
    const Float8v zero = {0, 0, 0, 0, 0, 0, 0, 0};
    return {x.w > zero ? x.w : zero};
#else
    const Float4v zero = {0, 0, 0, 0};
    return {{x.v[0] > zero ? x.v[0] : zero, x.v[1] > zero ? x.v[1] : zero}};
#endif
}

/// Bit i set where x[i] >= t (never for a NaN).
inline uint32_t atLeastMask(const Spectral8& x, float t) {
#if KORVEL_SPECTRAL8_WIDE
    const Float8v tv = {t, t, t, t, t, t, t, t};
    return uint32_t(_mm256_movemask_ps(__m256(x.w >= tv)));
#else
    const Float4v tv = {t, t, t, t};
    return uint32_t(_mm_movemask_ps(__m128(x.v[0] >= tv)) |
                    (_mm_movemask_ps(__m128(x.v[1] >= tv)) << 4));
#endif
}

}  // namespace hl::korvel
