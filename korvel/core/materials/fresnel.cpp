/*
 * Computes how much unpolarised light an interface reflects, for eight wavelengths at once.
 * fresnel8 chooses a formula from the arguments it is given, hands over to one of the eight-lane
 * functions and clamps the result. Those mostly loop over scalar helpers working in double, with
 * shortcuts where the lanes are equal and a vector version for conductors against index 1.
 * conductorF0 and artistConductorIor deal with normal incidence, the latter going backwards from a
 * colour to an index. No state is kept between calls.
 */
#include "korvel/core/materials/fresnel.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>

namespace hl::korvel {

namespace {

constexpr double kPi = 3.14159265358979323846;

// A NaN fails the first comparison and becomes 0.
float clamp01f(float x) { return x > 0 ? (x < 1 ? x : 1) : 0; }

using Int4v = int32_t __attribute__((vector_size(16)));
using Double4v = double __attribute__((vector_size(32)));
using Int64x4v = int64_t __attribute__((vector_size(32)));

Double4v splat4(double x) { return Double4v{x, x, x, x}; }

// Correctly rounded in either form.
Double4v sqrt4(Double4v x) {
#if defined(__AVX__)
    return Double4v(_mm256_sqrt_pd(__m256d(x)));
#else
    return Double4v{std::sqrt(x[0]), std::sqrt(x[1]), std::sqrt(x[2]), std::sqrt(x[3])};
#endif
}

// clamp01f on each lane: a NaN becomes 0.
Float4v clamp01f4(Float4v x) {
    const Float4v zero = {0, 0, 0, 0}, one = {1, 1, 1, 1};
    x = x > zero ? x : zero;
    return x < one ? x : one;
}

// Every lane of x equals its first (as ==: a NaN lane never does).
bool isUniform(const Spectral8& x) {
    const Float4v first = Float4v{x[0], x[0], x[0], x[0]};
    Int4v same = (x.half(0) == first) & (x.half(1) == first);
    // Folds the comparison masks: swapping pairs, then neighbours, leaves the AND of all eight
    // lanes in lane 0.
    same &= __builtin_shufflevector(same, same, 2, 3, 0, 1);
    same &= __builtin_shufflevector(same, same, 1, 0, 3, 2);
    return same[0] != 0;
}

// s and p reflectances of n + ik below a dielectric of index eta at cosine c.
void conductorRsRp(double c, double eta, double n, double k, double& rs, double& rp) {
    const double s2 = 1 - c * c;
    const double g = n * n - k * k - eta * eta * s2;
    // S is the modulus of (n + ik)^2 - eta^2 * s2, whose real part is g. With k = 0 and g
    // negative, S + g is 0 and the reflection is total: n = 1 below eta = 1.5 at c = 0.5 gives g =
    // -0.6875 and S = 0.6875.
    double S = std::sqrt(g * g + 4 * n * n * k * k);
    if (S + g <= 0) {
        rs = rp = 1;
        return;
    }
    double a = std::sqrt((S + g) / 2);
    // Dividing comes after a is taken, because S and g must share one scale there. From here on
    // the formulas are those against index 1: n = 1.5, k = 0, eta = 1, c = 1 gives S = 2.25, a =
    // 1.5 and rs = 0.25 / 6.25 = 0.04.
    S /= eta * eta;
    a /= eta;
    const double c2 = c * c;
    rs = (S + c2 - 2 * a * c) / (S + c2 + 2 * a * c);
    rp = rs * (S * c2 + s2 * s2 - 2 * a * c * s2) / (S * c2 + s2 * s2 + 2 * a * c * s2);
}

float absorbing(double c, std::complex<double> n1, std::complex<double> n2) {
    const std::complex<double> n = n1 / n2;
    const std::complex<double> z = 1.0 - n * n * (1 - c * c);
    // Principal root: half the angle, root of the modulus.
    const double angle =
        z.real() == 0 ? (z.imag() >= 0 ? kPi / 2 : -kPi / 2) : std::atan2(z.imag(), z.real());
    // The complex root covers total reflection without a branch. From 1.5 into 1 at c = 0.5, z is
    // -0.6875 and cosT is imaginary, so numerator and denominator have equal modulus and both
    // reflectances come out as 1.
    const std::complex<double> cosT = std::polar(std::sqrt(std::abs(z)), angle / 2);
    const std::complex<double> rs = (n * c - cosT) / (n * c + cosT);
    const std::complex<double> rp = (c - n * cosT) / (c + n * cosT);
    return clamp01f(float((std::norm(rs) + std::norm(rp)) / 2));
}

// Phase shifts on reflection from eta1 into eta2 + i kappa2 at cosine c.
void phaseShifts(double eta1, double eta2, double kappa2, double c, double& phiS, double& phiP) {
    const double e22 = eta2 * eta2;
    const double A = e22 * (1 - kappa2 * kappa2) - eta1 * eta1 * (1 - c * c);
    const double B = std::sqrt(A * A + (2 * e22 * kappa2) * (2 * e22 * kappa2));
    // B is at least |A| in exact arithmetic; the max keeps a rounding error from reaching the
    // square roots as a negative number.
    const double U2 = std::max((B + A) / 2, 0.0), V2 = std::max((B - A) / 2, 0.0);
    const double U = std::sqrt(U2), V = std::sqrt(V2);
    // atan2 keeps the quadrant and accepts a zero denominator. Without absorption and below the
    // critical angle V is 0, so phiS is 0 going into a higher index and pi going into a lower one.
    phiS = std::atan2(2 * eta1 * V * c, U2 + V2 - (eta1 * c) * (eta1 * c));
    const double q = e22 * (1 + kappa2 * kappa2) * c;
    phiP = std::atan2(2 * eta1 * e22 * c * (2 * kappa2 * U - (1 - kappa2 * kappa2) * V),
                      q * q - eta1 * eta1 * (U2 + V2));
}

float thinFilm(double c1, double eta1, double eta2, double d, double eta3, double kappa3,
               double lambda) {
    // First interface, eta1 into the film.
    double c2 = 0, r12[2] = {1, 1};
    const double s2 = (1 - c1 * c1) * (eta1 / eta2) * (eta1 / eta2);
    if (1 - s2 >= 0) {
        c2 = std::sqrt(1 - s2);
        const double rs = (eta1 * c1 - eta2 * c2) / (eta1 * c1 + eta2 * c2);
        const double rp = (eta1 * c2 - eta2 * c1) / (eta2 * c1 + eta1 * c2);
        r12[0] = std::min(rs * rs, 1.0);
        r12[1] = std::min(rp * rp, 1.0);
    }
    // Second interface, the film onto the base.
    double r23[2];
    conductorRsRp(c2, eta2, eta3, kappa3, r23[0], r23[1]);
    r23[0] = std::max(r23[0], 0.0);
    r23[1] = std::max(r23[1], 0.0);
    double phi12[2], phi23[2];
    phaseShifts(eta1, eta2, 0, c1, phi12[0], phi12[1]);
    phaseShifts(eta2, eta3, kappa3, c2, phi23[0], phi23[1]);
    // Phase of one round trip through the film; d and lambda must share a unit. With eta2 = 1.5, d
    // = 100, c2 = 1 and lambda = 600 the path is 300, half a wavelength, and D is pi.
    const double D = 2 * kPi * 2 * eta2 * d * c2 / lambda;
    double sum = 0;
    for (int x = 0; x < 2; ++x) {
        const double t121 = 1 - r12[x];
        const double phi21 = kPi - phi12[x];
        const double r = std::sqrt(r12[x] * r23[x]);
        // With both reflectances at 1 the quotient would be 0 / 0. Taking 1 instead makes total
        // reflection consistent: t121 is 0, airy is -0.5, and the sum gains 1 + 1 - 1 = 1 per
        // polarisation.
        const double c0 = (r12[x] > 0.999999 && r23[x] > 0.999999)
                              ? 1.0
                              : t121 * t121 * r23[x] / (1 - r23[x] * r12[x]);
        // Keeping q off 1 and -1 keeps the denominator of airy above zero even when r is 1.
        const double q = std::clamp(std::cos(D + phi23[x] + phi21), -0.999999, 0.999999);
        // Airy sum of the film's inner reflections.
        const double airy = (r * q - r * r) / (1 - 2 * r * q + r * r);
        sum += r12[x] + c0 + 2 * (c0 - t121) * airy;
    }
    return float(0.5 * std::clamp(sum, 0.0, 2.0));
}

}  // namespace

float fresnelDielectric(float cosine, float eta1, float eta2) {
    float cosT;
    return fresnelDielectricCos(cosT, cosine, eta1, eta2);
}

float fresnelDielectricCos(float& cosT, float c, float eta1, float eta2) {
    // Beyond saving work, this avoids 0 / 0 in rs and rp at a cosine of 0. cosT is not written on
    // this path.
    if (eta1 == eta2) return 0;
    const float ratio = eta1 / eta2;
    const float s2 = (1 - c * c) * ratio * ratio;
    // From 1.5 into 1 at c = 0.5, s2 is 0.75 * 2.25 = 1.6875, so no refracted direction exists.
    if (1 - s2 < 0) {
        cosT = 0;
        return 1;
    }
    const float t = std::sqrt(1 - s2);
    cosT = t;
    const float rs = (eta1 * c - eta2 * t) / (eta1 * c + eta2 * t);
    const float rp = (eta1 * t - eta2 * c) / (eta2 * c + eta1 * t);
    return std::min((rs * rs + rp * rp) / 2, 1.0f);
}

void fresnelDielectric8(Spectral8& out, float cosine, const Spectral8& eta1,
                        const Spectral8& eta2) {
    const float e1 = eta1[0], e2 = eta2[0];
    // Lane 0 is computed once and reused for every lane with the same pair of indices.
    const float f0 = fresnelDielectric(cosine, e1, e2);
    if (isUniform(eta1) && isUniform(eta2)) {
        out = Spectral8::splat(f0);
        return;
    }
    for (int i = 0; i < 8; ++i)
        out.set(
            i, (eta1[i] == e1 && eta2[i] == e2) ? f0 : fresnelDielectric(cosine, eta1[i], eta2[i]));
}

void fresnelConductor8(Spectral8& out, float cosine, const Spectral8& n, const Spectral8& k) {
    // conductorRsRp against index 1, four wavelengths at a time: the same double operations in
    // the same order, so the same bits as one wavelength after the other.
    const double c = cosine, s2 = 1 - c * c, c2 = c * c;
    const Double4v s2v = splat4(s2), c2v = splat4(c2), cv = splat4(c), one = splat4(1);
    Float4v halves[2];
    for (int h = 0; h < 2; ++h) {
        const Double4v nv = __builtin_convertvector(n.half(h), Double4v);
        const Double4v kv = __builtin_convertvector(k.half(h), Double4v);
        const Double4v g = nv * nv - kv * kv - s2v;
        const Double4v S = sqrt4(g * g + 4 * nv * nv * kv * kv);
        const Double4v a = sqrt4((S + g) / 2);
        const Double4v t = 2 * a * cv;
        Double4v rs = (S + c2v - t) / (S + c2v + t);
        // u and ts group the terms as conductorRsRp does; another grouping could change the last
        // bits.
        const Double4v u = S * c2v + s2v * s2v, ts = t * s2v;
        Double4v rp = rs * (u - ts) / (u + ts);
        // No real root: everything is reflected.
        const Int64x4v full = (S + g) <= splat4(0);
        // The divisions above run on every lane, so lanes without a real root are overwritten
        // here, whatever they gave.
        rs = full ? one : rs;
        rp = full ? one : rp;
        halves[h] = clamp01f4(__builtin_convertvector((rs + rp) / 2, Float4v));
    }
    out = Spectral8::fromHalves(halves[0], halves[1]);
}

void fresnelConductorIn8(Spectral8& out, float cosine, const Spectral8& eta1, const Spectral8& n,
                         const Spectral8& k) {
    // A coat of one index (no dispersion, no extinction spectrum) is the same on every lane.
    const bool uniform = isUniform(eta1) && isUniform(n) && isUniform(k);
    const int lanes = uniform ? 1 : 8;
    for (int i = 0; i < lanes; ++i) {
        double rs, rp;
        conductorRsRp(cosine, eta1[i], n[i], k[i], rs, rp);
        out.set(i, clamp01f(float((rs + rp) / 2)));
    }
    // Only lane 0 has been written when uniform is set, so it must be spread to the others.
    if (uniform) out = Spectral8::splat(out[0]);
}

void fresnelAbsorbing8(Spectral8& out, float cosine, const Spectral8& eta1, const Spectral8& kappa1,
                       const Spectral8& eta2, const Spectral8& kappa2) {
    for (int i = 0; i < 8; ++i)
        out.set(i, absorbing(cosine, {eta1[i], kappa1[i]}, {eta2[i], kappa2[i]}));
}

void fresnelAbsorbingOuter8(Spectral8& out, float cosine, const Spectral8& eta1,
                            const Spectral8& kappa1, const Spectral8& eta2) {
    for (int i = 0; i < 8; ++i) out.set(i, absorbing(cosine, {eta1[i], kappa1[i]}, {eta2[i], 0}));
}

void fresnelThinFilm8(Spectral8& out, float cosine, const Spectral8& eta1, float filmIor,
                      float thickness, const Spectral8& eta3, const Spectral8& kappa3,
                      const Spectral8& lambda) {
    // The film has one index for all lanes, but the phase depends on lambda, so equal indices do
    // not make the lanes equal and there is no uniform shortcut.
    for (int i = 0; i < 8; ++i)
        out.set(i, thinFilm(cosine, eta1[i], filmIor, thickness, eta3[i], kappa3[i], lambda[i]));
}

void fresnel8(Spectral8& out, float cosine, const Spectral8& outerN, const Spectral8& innerN,
              const Spectral8* outerK, const Spectral8* innerK, const WavelengthSet* wavelengths,
              float filmThickness, float filmIor, uint8_t conductorMode) {
    // The order of the tests matters. A film comes first and ignores outerK; without wavelengths
    // it is skipped and the bare interface is evaluated. The conductor mode comes next and ignores
    // both outerN and outerK.
    if (filmThickness != 0 && wavelengths) {
        // A base without extinction is treated as a conductor with k = 0.
        const Spectral8 k = innerK ? *innerK : Spectral8::splat(0);
        fresnelThinFilm8(out, cosine, outerN, filmIor, filmThickness, innerN, k,
                         wavelengths->wavelengths);
    } else if (innerK && conductorMode) {
        fresnelConductor8(out, cosine, innerN, *innerK);
    } else if (innerK && !outerK) {
        fresnelConductorIn8(out, cosine, outerN, innerN, *innerK);
    } else if (innerK) {
        fresnelAbsorbing8(out, cosine, outerN, *outerK, innerN, *innerK);
    } else if (outerK) {
        fresnelAbsorbingOuter8(out, cosine, outerN, *outerK, innerN);
    } else {
        fresnelDielectric8(out, cosine, outerN, innerN);
    }
    out = clamp01(out);
}

void conductorF0(Spectral8& out, const Spectral8& n, const Spectral8& k) {
    const Spectral8 one = Spectral8::splat(1);
    // a - 2n is (n - 1)^2 + k^2 and a + 2n is (n + 1)^2 + k^2. For n = 1.5, k = 0 that is 0.25 /
    // 6.25 = 0.04.
    const Spectral8 a = n * n + k * k + one;
    out = (a - 2.0f * n) / (a + 2.0f * n);
}

void artistConductorIor(const WavelengthSet& set, Spectral8& n, Spectral8& k, const float rgb[3]) {
    const Spectral8 colour = spectralFromRgb8(set, rgb[0], rgb[1], rgb[2]);
    for (int i = 0; i < 8; ++i) {
        // The cap keeps 1 - sr and 1 - r away from zero for a fully reflecting channel.
        const double r = std::min(colour[i], 0.999f);
        const double g = set.white[i];
        const double sr = std::sqrt(r);
        // g blends between the largest n that can give the reflectance r (g = 0, where k is 0) and
        // the smallest (g = 1). For r = 0.25 these are 3 and 0.6.
        const double ni = (1 - g) * (1 + sr) / (1 - sr) + g * (1 - r) / (1 + r);
        // Solves the normal-incidence reflectance for k^2 once n is fixed. With r = 0.25 and ni =
        // 0.6, q is (0.64 - 0.16) / 0.75 = 0.64 and k is 0.8, which conductorF0 turns back into
        // 0.25. At g = 0 the exact q is 0, and rounding below it is caught when k is set.
        const double q = ((ni + 1) * (ni + 1) * r - (ni - 1) * (ni - 1)) / (1 - r);
        n.set(i, float(ni));
        k.set(i, q > 0 ? float(std::sqrt(q)) : 0.0f);
    }
}

}  // namespace hl::korvel
