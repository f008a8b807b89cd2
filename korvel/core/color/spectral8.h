#pragma once

#include <cstdint>

// Values at the eight wavelengths of one camera sample, computed four at a time.
namespace hl::korvel {

/// Four floats processed together (SSE register width).
using Float4v = float __attribute__((vector_size(16)));

/// One value per wavelength of the current sample: wavelengths 0 to 3 in `v[0]`, 4 to 7 in
/// `v[1]`. Colours, refractive indices, Fresnel values and path weights travel in this form.
struct alignas(16) Spectral8 {
    Float4v v[2];

    static Spectral8 splat(float x) {
        const Float4v s = {x, x, x, x};
        return {{s, s}};
    }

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
    friend Spectral8 operator*(float s, const Spectral8& a) { return a * s; }
};

static_assert(sizeof(Spectral8) == 32);

/// Per wavelength: x clamped to [0, 1]; a NaN becomes 0.
inline Spectral8 clamp01(const Spectral8& x) {
    Spectral8 r;
    for (int h = 0; h < 2; ++h) {
        const Float4v zero = {0, 0, 0, 0}, one = {1, 1, 1, 1};
        // x > 0 is false for NaN, so NaN takes 0
        const Float4v lo = x.v[h] > zero ? x.v[h] : zero;
        r.v[h] = lo < one ? lo : one;
    }
    return r;
}

}  // namespace hl::korvel
