#pragma once

#include <cmath>
#include <cstdint>

namespace hl::korvel::reko {

/// A non-negative number as mantissa times 2^exponent, in which path densities are multiplied
/// along hundreds of vertices without overflow. The mantissa is kept at most 1e64 by steps of
/// 2^128; values are never scaled upward. Inline: every path vertex multiplies one.
struct ExtendedDouble {
    static constexpr double kLimit = 1e64;

    double mantissa = 0;
    int32_t exponent = 0;

    ExtendedDouble() = default;
    explicit ExtendedDouble(double value) : mantissa(value) { normalize(); }

    /// Brings the mantissa to at most 1e64. A mantissa that is not finite is left as it is
    /// (scaling it would never end).
    void normalize() {
        while (mantissa > kLimit && std::isfinite(mantissa)) {
            mantissa *= 0x1p-128;
            exponent += 128;
        }
    }

    /// a * b, written into a as well.
    static ExtendedDouble& multiply(ExtendedDouble& a, const ExtendedDouble& b) {
        a.mantissa *= b.mantissa;
        a.exponent += b.exponent;
        a.normalize();
        return a;
    }

    /// a + b into a. The smaller operand is scaled by an exact power of two (steps of 2^64 and
    /// the rest), and dropped when it lies 1024 or more exponents below.
    static ExtendedDouble& add(ExtendedDouble& a, const ExtendedDouble& b) {
        if (a.exponent == b.exponent) {
            a.mantissa += b.mantissa;
        } else if (a.exponent > b.exponent) {
            const int64_t d = int64_t(a.exponent) - b.exponent;
            if (d < 1024) a.mantissa += scaledDown(b.mantissa, d);
        } else {
            const int64_t d = int64_t(b.exponent) - a.exponent;
            a.mantissa = d < 1024 ? b.mantissa + scaledDown(a.mantissa, d) : b.mantissa;
            a.exponent = b.exponent;
        }
        a.normalize();
        return a;
    }

    /// a squared; not normalised (the next multiply or add does it).
    static ExtendedDouble square(const ExtendedDouble& a) {
        ExtendedDouble r;
        r.mantissa = a.mantissa * a.mantissa;
        r.exponent = a.exponent * 2;
        return r;
    }

    /// a / b as a double; 0 when a's mantissa is below 1e-256.
    static double ratio(const ExtendedDouble& a, const ExtendedDouble& b) {
        if (a.mantissa < 1e-256) return 0;
        const double r = a.mantissa / b.mantissa;
        return a.exponent == b.exponent ? r : std::ldexp(r, a.exponent - b.exponent);
    }

    /// m / 2^d for 0 < d < 1024, each factor an exact power of two.
    static double scaledDown(double m, int64_t d) {
        m *= std::ldexp(1.0, -int(d % 64));
        for (int64_t k = d / 64; k > 0; --k) m *= 0x1p-64;
        return m;
    }
};

}  // namespace hl::korvel::reko
