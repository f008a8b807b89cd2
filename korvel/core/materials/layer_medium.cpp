/*
 * Carries light through the medium of a layer: transmittance and single-scatter colours for eight
 * wavelengths at once, sampling of a Schlick phase function, and the random step that either
 * passes or scatters. The anisotropy g is first remapped to the k of the phase function, and
 * directions come from inverting its cumulative distribution around an axis. The split samplers
 * store one candidate above and one below the horizon in the LayerMedium. stepThroughMedium reads
 * pass probabilities and lengths already stored there, so these must be filled in before it runs.
 * Axes and directions are taken to be unit vectors.
 */
#include "korvel/core/materials/layer_medium.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "hl/random.h"
#include "korvel/core/materials/sheet_scatter_scale.h"
#include "korvel/core/runtime/random_manager.h"
#include "korvel/core/util/vector_ops.h"

namespace hl::korvel {

namespace {

using Int4v = int32_t __attribute__((vector_size(16)));

constexpr float kFourPiF = 12.566371f;
constexpr double kFourPi = 12.566370614359172;
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

Float4v splat4(float x) { return Float4v{x, x, x, x}; }

// Four exponentials at once (the Cephes single-precision polynomial): the range is reduced by
// ln 2 in two parts, and the power of two is written straight into the exponent bits.
Float4v exp4(Float4v x) {
    x = x < splat4(88.37626f) ? x : splat4(88.37626f);
    // The lower clamp keeps the power of two a normal number, so a very large optical depth yields
    // about 1e-38 and not zero.
    x = x > splat4(-87.3f) ? x : splat4(-87.3f);
    Float4v fx = x * splat4(1.44269504088896341f) + splat4(0.5f);
    Float4v fl = __builtin_convertvector(__builtin_convertvector(fx, Int4v), Float4v);
    // The conversion truncates toward zero, and this turns it into a floor. For x = -1, fx is
    // -0.94 and truncates to 0, which is corrected to -1, leaving a remainder of about -0.307.
    fl = fl > fx ? fl - splat4(1.0f) : fl;
    // at the upper clamp a rounded 128 would overflow the exponent; 127 keeps it finite
    fl = fl < splat4(127.0f) ? fl : splat4(127.0f);
    // The first constant has so few significant bits that its product with fl is exact; the second
    // subtracts the small rest of ln 2. A single rounded ln 2 would lose accuracy for large fl.
    x -= fl * splat4(0.693359375f);
    x -= fl * splat4(-2.12194440e-4f);
    const Float4v z = x * x;
    Float4v y = splat4(1.9875691500e-4f);
    y = y * x + splat4(1.3981999507e-3f);
    y = y * x + splat4(8.3334519073e-3f);
    y = y * x + splat4(4.1665795894e-2f);
    y = y * x + splat4(1.6666665459e-1f);
    y = y * x + splat4(5.0000001201e-1f);
    y = y * z + x + splat4(1.0f);
    // fl lies in -126..127 here, so the biased exponent stays in 1..254, the range of normal
    // floats.
    const Int4v bits = (__builtin_convertvector(fl, Int4v) + 127) << 23;
    Float4v pow2;
    std::memcpy(&pow2, &bits, sizeof(pow2));
    return y * pow2;
}

using Double4v = double __attribute__((vector_size(32)));
using Long4v = int64_t __attribute__((vector_size(32)));

Double4v splat4d(double x) { return Double4v{x, x, x, x}; }

// Four double-precision exponentials at once (the Cephes rational form, within an ulp of the
// library's): the single-scatter colour of every hit takes eight of them.
Double4v exp4d(Double4v x) {
    // Within these limits n stays in -1021..1021, so the exponent needs no further clamp as it
    // does in exp4.
    x = x < splat4d(708.0) ? x : splat4d(708.0);
    x = x > splat4d(-708.0) ? x : splat4d(-708.0);
    Double4v n = x * splat4d(1.4426950408889634073599) + splat4d(0.5);
    // |n| < 1100: the 32-bit conversions truncate as the 64-bit ones would, and are packed.
    Double4v fl = __builtin_convertvector(__builtin_convertvector(n, Int4v), Double4v);
    n = fl > n ? fl - splat4d(1.0) : fl;
    x -= n * splat4d(6.93145751953125e-1);
    x -= n * splat4d(1.42860682030941723212e-6);
    const Double4v xx = x * x;
    Double4v p = splat4d(1.26177193074810590878e-4);
    p = p * xx + splat4d(3.02994407707441961300e-2);
    p = (p * xx + splat4d(9.99999999999999999910e-1)) * x;
    Double4v q = splat4d(3.00198505138664455042e-6);
    q = q * xx + splat4d(2.52448340349684104192e-3);
    q = q * xx + splat4d(2.27265548208155028766e-1);
    q = q * xx + splat4d(2.00000000000000000009e0);
    // p is odd and q even in x, so this quotient approximates e^x on the reduced range.
    const Double4v r = splat4d(1.0) + splat4d(2.0) * (p / (q - p));
    // Widened to 64 bits before the shift, since the exponent field of a double starts at bit 52.
    const Long4v bits =
        (__builtin_convertvector(__builtin_convertvector(n, Int4v), Long4v) + 1023) << 52;
    Double4v pow2;
    std::memcpy(&pow2, &bits, sizeof(pow2));
    return r * pow2;
}

// Probability per solid angle at cosine c to the axis. k must lie strictly between -1 and 1;
// positive values favour c = 1. For k = 0 it is 1 / 4 pi everywhere, and for k = 0.5 at c = 1 it
// is 0.75 / (4 pi 0.25), about 0.239.
float densityAt(float k, float c) {
    const float d = 1 - k * c;
    return (1 - k * k) / (kFourPiF * d * d);
}

double densityAtD(float k, double c) {
    const double kd = k, d = 1 - kd * c;
    return (1 - kd * kd) / (kFourPi * d * d);
}

// The cosine to the axis whose cumulative probability is xi.
template <class T>
T inverseCdf(T k, T xi) {
    // xi = 0 gives -1 and xi = 1 gives 1 for every k in range, with k = 0 reducing to 2 xi - 1.
    // For k = 0.5 and xi = 0.5 the cosine is 0.5.
    return (2 * xi + k - 1) / (2 * k * xi - k + 1);
}

float3 toFloat3(const double3& v) { return {float(v.x), float(v.y), float(v.z)}; }

// Frame around the axis, the azimuth and the probability t of a candidate below the horizon.
struct SplitSetup {
    Frame frame;
    double cosPhi, sinPhi, wz, t;
};

// The phase mass below the horizon in the half-plane of the axis whose perpendicular has
// height wz.
double downFractionAt(double wz, double axisZ, float k) {
    // The horizon crosses the half-plane at cosine -wz / o, and t is the cumulative probability up
    // to there. The low end of that order is the part below the horizon only when the axis does
    // not point downward. For a vertical axis wz is 0, so k = 0.5 gives t = 0.25.
    const double o = std::sqrt(wz * wz + axisZ * axisZ);
    const double kd = k;
    const double t = 0.5 * (1 - kd) * (o - wz) / (o + kd * wz);
    // Keeps both t and 1 - t above zero, because sampleUpward and upwardPdf divide by 1 - t.
    return std::clamp(t, 1e-16, 0.9999999999999999);
}

// u2 alone fixes the azimuth and with it the half-plane, which leaves the other random number free
// to choose the cosine within it.
SplitSetup splitSetup(const double3& axis, float k, double u2) {
    SplitSetup s;
    s.frame = Frame(toFloat3(axis));
    const double phi = kTwoPi * u2;
    s.cosPhi = std::cos(phi);
    s.sinPhi = std::sin(phi);
    s.wz = s.cosPhi * s.frame.tangent.z + s.sinPhi * s.frame.bitangent.z;
    s.t = downFractionAt(s.wz, axis.z, k);
    return s;
}

// normalise(c a + s w) with w = cos phi tangent + sin phi bitangent.
float3 splitCandidate(const Frame& f, double c, double cosPhi, double sinPhi) {
    const double s = std::sqrt(std::max(0.0, 1 - c * c));
    const double sc = s * cosPhi, ss = s * sinPhi;
    const double x = c * f.normal.x + sc * f.tangent.x + ss * f.bitangent.x;
    const double y = c * f.normal.y + sc * f.tangent.y + ss * f.bitangent.y;
    const double z = c * f.normal.z + sc * f.tangent.z + ss * f.bitangent.z;
    // The frame is built from an axis rounded to single precision, so the sum is brought back to
    // unit length.
    const double inv = 1 / std::sqrt(x * x + y * y + z * z);
    return {float(x * inv), float(y * inv), float(z * inv)};
}

}  // namespace

Spectral8& transmittance8(Spectral8& out, const Spectral8& sigma, float distance) {
    const Float4v d = splat4(-distance);
    out = Spectral8::fromHalves(exp4(d * sigma.half(0)), exp4(d * sigma.half(1)));
    return out;
}

// Maps g in -1..1 to a k strictly inside that interval, as the density and its inverse require.
// Zero stays zero, 0.5 becomes about 0.887 and -0.5 about -0.868. The ends land on about 0.995 and
// on the floor of -0.95.
float SchlickPhase::remapAnisotropy(float g) {
    const float gs = 0.9381f * g;
    const float k0 = (1.55f - 0.55f * gs * gs) * gs;
    if (k0 >= 0) return 0.995f * (1 - (1 - k0) * (1 - k0));
    const float q = 0.95f * k0 + 1;
    return std::max(q * q - 1, -0.95f);
}

// u.x chooses the cosine to the axis and u.y the azimuth. The return value is the density of the
// direction drawn, which pdf reproduces from the dot product up to rounding.
float SchlickPhase::sample(float3& out, const float3& axis, float g, const float2& u) {
    const float k = remapAnisotropy(g);
    const Frame f(axis);
    const float phi = float(kTwoPi) * u.y;
    const float c = inverseCdf(k, u.x);
    const float s = std::sqrt(std::max(0.0f, 1 - c * c));
    const float sc = s * std::cos(phi), ss = s * std::sin(phi);
    out = normalize(f.normal * c + f.tangent * sc + f.bitangent * ss);
    return densityAt(k, c);
}

// The factor that turns a phase density into the density of the sheet's lobe. For g = 0 it is 2
// |cos|, and times 1 / 4 pi that makes |cos| / 2 pi, which integrates to one half on each side.
float sheetSpread(double outZ, double axisZ, float g) {
    if (g == 0) return float(2 * std::fabs(outZ));
    const float k = SchlickPhase::remapAnisotropy(g);
    const float o = float(std::fabs(outZ));
    return o * sheetScatterScale(o, k, 1) * sheetScatterScale(float(std::fabs(axisZ)), k, 1);
}

float SchlickPhase::pdf(const float3& axis, const float3& dir, float g) {
    // Rounding can push the dot product of unit vectors just past 1, hence the clamp.
    return densityAt(remapAnisotropy(g), std::clamp(dot(axis, dir), -1.0f, 1.0f));
}

// The double-precision counterpart of SchlickPhase::sample; the axis is still rounded to single
// precision for the frame.
double sampleDirectionAround(double3& out, const double3& axis, float g, const double2& u) {
    const float k = SchlickPhase::remapAnisotropy(g);
    const Frame f(toFloat3(axis));
    const double phi = kTwoPi * u.y;
    const double c = inverseCdf<double>(k, u.x);
    const double s = std::sqrt(std::max(0.0, 1 - c * c));
    const auto w = f.toWorldSpherical(c, s, std::cos(phi), std::sin(phi));
    out = {w.x, w.y, w.z};
    return densityAtD(k, c);
}

void LayerMedium::setPhaseSplit(const Frame& frame, float k, double cosPhi, double sinPhi, double t,
                                double u1) {
    // The cumulative range 0..t lies below the horizon and t..1 above, and u1 is stretched over
    // each part. With t = 0.25 and u1 = 0.5 the upper candidate uses 0.625 and the lower 0.125.
    const double cUp = inverseCdf<double>(k, t + (1 - t) * u1);
    upDirection = splitCandidate(frame, cUp, cosPhi, sinPhi);
    // A density of zero marks a side without a usable candidate, here one too close to the horizon
    // or with almost no mass. The stored value is the plain phase density, not divided by the
    // side's share; downFraction carries that share separately.
    upPdf = (upDirection.z < 1e-6f || t >= 0.99999994f) ? 0.0f : float(densityAtD(k, cUp));
    const double cDown = inverseCdf<double>(k, t * u1);
    downDirection = splitCandidate(frame, cDown, cosPhi, sinPhi);
    downPdf = (downDirection.z > -1e-6f || t < 1e-16) ? 0.0f : float(densityAtD(k, cDown));
    downFraction = float(t);
}

void SchlickPhase::sampleSplit(LayerMedium& medium, const double3& axis, float g,
                               const double2& u) {
    const float k = remapAnisotropy(g);
    const SplitSetup s = splitSetup(axis, k, u.y);
    medium.setPhaseSplit(s.frame, k, s.cosPhi, s.sinPhi, s.t, u.x);
}

void SchlickPhase::sampleSheetSplit(LayerMedium& medium, const double3& axis, float g,
                                    const double2& u) {
    // These values remain if no try is kept for a side: a valid vertical direction with zero
    // density.
    medium.upPdf = medium.downPdf = 0;
    medium.upDirection = {0, 0, 1};
    medium.downDirection = {0, 0, -1};
    if (g == 0) {
        // An even phase function: the product is |cos| / 2 pi whatever the axis, a cosine lobe
        // on either side.
        const double r = std::sqrt(u.x), z = std::sqrt(std::max(0.0, 1 - u.x));
        const double phi = kTwoPi * u.y;
        const float x = float(r * std::cos(phi)), y = float(r * std::sin(phi));
        medium.upDirection = {x, y, float(z)};
        medium.downDirection = {x, y, -float(z)};
        // The cosine lobe's own density z / pi is halved because each side holds half the mass.
        // For u.x = 0.36, z is 0.8 and the density about 0.127.
        if (z >= 1e-6) medium.upPdf = medium.downPdf = float(z / kTwoPi);
        medium.downFraction = sheetBackShare(axis.z, g);
        return;
    }
    // Phase samples kept with probability |cos| s(|cos|) / peak, until each side has one. The
    // tries after the first take their numbers from a stream seeded by the first through the
    // generator's own seeding: a state set to those bits as they are makes its first output
    // follow them, and the first try's keep test would go with its direction.
    const float k = remapAnisotropy(g);
    // The keep test below divides by this bound in effect, so it must be no less than o times the
    // scale at any height.
    const float peak = sheetScatterPeak(k);
    const Frame f(toFloat3(axis));
    uint64_t bits[2];
    std::memcpy(&bits[0], &u.x, 8);
    std::memcpy(&bits[1], &u.y, 8);
    // The stream depends on u alone, so the same u always reproduces the same split.
    hl::PcgRng rng(bits[1], bits[0] ^ 0xd1b54a32d192ed03ULL);
    auto next = [&rng] { return rng.uniformDouble(); };
    bool up = false, down = false;
    constexpr int kTries = 256;
    for (int i = 0; i < kTries && !(up && down); ++i) {
        const double ux = i ? next() : u.x, uy = i ? next() : u.y;
        const double c = inverseCdf<double>(k, ux);
        const double sn = std::sqrt(std::max(0.0, 1 - c * c)), phi = kTwoPi * uy;
        const auto w = f.toWorldSpherical(c, sn, std::cos(phi), std::sin(phi));
        const bool above = w.z > 0;
        // A candidate for a side already filled is dropped before the keep test and draws no
        // number for it.
        if (above ? up : down) continue;
        const float o = float(std::fabs(w.z));
        if (next() * peak >= o * sheetScatterScale(o, k, 1)) continue;
        const float3 d{float(w.x), float(w.y), float(w.z)};
        const float pdf = float(densityAtD(k, c)) * sheetSpread(w.z, axis.z, g);
        if (above) {
            medium.upDirection = d;
            // A kept direction that grazes the horizon still fills its side; the density just
            // stays zero, so no further tries are spent on it.
            if (d.z >= 1e-6f) medium.upPdf = pdf;
            up = true;
        } else {
            medium.downDirection = d;
            if (d.z <= -1e-6f) medium.downPdf = pdf;
            down = true;
        }
    }
    medium.downFraction = sheetBackShare(axis.z, g);
}

float sheetBackShare(double axisZ, float g) {
    if (g == 0) return 0.5f;
    const float k = SchlickPhase::remapAnisotropy(g);
    // Neither share may reach 0 or 1, so each side keeps a nonzero probability.
    return std::clamp(sheetScatterBackShare(float(std::fabs(axisZ)), k), 1e-7f, 1 - 1e-7f);
}

double SchlickPhase::sampleUpward(double& pdf, double3& out, const double3& axis, float g,
                                  const double2& u) {
    const float k = remapAnisotropy(g);
    const SplitSetup s = splitSetup(axis, k, u.y);
    // Maps u.x onto the part of the cumulative range above the horizon: for t = 0.25, u.x = 0
    // starts at 0.25 and u.x = 1 ends at 1.
    const double c = inverseCdf<double>(k, (1 - s.t) * u.x + s.t);
    const double sn = std::sqrt(std::max(0.0, 1 - c * c));
    const auto w = s.frame.toWorldSpherical(c, sn, s.cosPhi, s.sinPhi);
    out = {w.x, w.y, w.z};
    // pdf receives the density over the whole sphere, even when the call returns 0. The return
    // value is the density among upward directions only, larger by 1 / (1 - t); 0 means the sample
    // must be discarded.
    pdf = densityAtD(k, c);
    if (out.z < 1e-6) return 0;
    return pdf / (1 - s.t);
}

// The density sampleUpward returns for dir, recomputed from the direction alone. Both must use the
// same horizon limit and the same split, or sampling and evaluation would disagree.
double SchlickPhase::upwardPdf(const double3& axis, const double3& dir, float g) {
    if (dir.z < 1e-6) return 0;
    const float k = remapAnisotropy(g);
    const double c = std::clamp(axis.x * dir.x + axis.y * dir.y + axis.z * dir.z, -1.0, 1.0);
    // The height of the unit perpendicular of dir's half-plane; along the axis any will do.
    const double px = dir.x - c * axis.x, py = dir.y - c * axis.y, pz = dir.z - c * axis.z;
    const double s = std::sqrt(px * px + py * py + pz * pz);
    const double wz = s > 1e-12 ? pz / s : 0;
    return densityAtD(k, c) / (1 - downFractionAt(wz, axis.z, k));
}

void slabSingleScatter8(Spectral8& out, const Spectral8& opticalDepth, const Spectral8& color,
                        double cosIn, double cosOut) {
    // Only effectively identical cosines take the factor 1. At zero depth a colour of 0.6 stays
    // 0.6 for equal cosines, and otherwise becomes 1.2 and is capped at 1.
    const double m = std::fabs(cosIn - cosOut) > 1e-16 ? 2.0 : 1.0;
    for (int h = 0; h < 2; ++h) {
        const Double4v e = exp4d(-__builtin_convertvector(opticalDepth.half(h), Double4v));
        const Double4v v = e * m * __builtin_convertvector(color.half(h), Double4v);
        for (int i = 0; i < 4; ++i) out.set(4 * h + i, float(std::min(1.0, v[i])));
    }
}

// Computes the exponentials once for a given depth and colour, so that later lookups need none. It
// has to run again whenever either changes.
void SlabColors::set(const Spectral8& opticalDepth, const Spectral8& color) {
    const Double4v one = splat4d(1.0);
    Float4v same[2], other[2];
    for (int h = 0; h < 2; ++h) {
        const Double4v e = exp4d(-__builtin_convertvector(opticalDepth.half(h), Double4v));
        const Double4v c = __builtin_convertvector(color.half(h), Double4v);
        // Kept in double precision because pair adds to it before rounding.
        std::memcpy(decay + 4 * h, &e, sizeof(e));
        // The same products and clamp as slabSingleScatter8 forms for m = 1 and m = 2.
        const Double4v s = e * 1.0 * c, o = e * 2.0 * c;
        same[h] = __builtin_convertvector(s < one ? s : one, Float4v);
        other[h] = __builtin_convertvector(o < one ? o : one, Float4v);
    }
    // Index 0 holds the colours for equal cosines and index 1 those for differing ones.
    single[0] = Spectral8::fromHalves(same[0], same[1]);
    single[1] = Spectral8::fromHalves(other[0], other[1]);
}

// Gives slabSingleScatterPair8Cos with the decay taken from set, so only the cosines and the
// colour vary per call. The cosines must not sum to zero.
void SlabColors::pair(Spectral8& out, const Spectral8& col, float c1, float c2) const {
    const double inv = 1 / (double(c1) + double(c2));
    for (int i = 0; i < 8; ++i) out.set(i, float(std::min(1.0, (decay[i] + inv) * col[i])));
}

void slabSingleScatterPair8Cos(Spectral8& out, const Spectral8& a, const Spectral8& col, float c1,
                               float c2) {
    const double inv = 1 / (double(c1) + double(c2));
    for (int i = 0; i < 8; ++i)
        out.set(i, float(std::min(1.0, (std::exp(-double(a[i])) + inv) * col[i])));
}

void slabSingleScatterPair8(Spectral8& out, const Spectral8& a, const Spectral8& col,
                            const float3& p, const float3& q) {
    // The sign of p.z is dropped but that of q.z counts, so q has to point upward.
    slabSingleScatterPair8Cos(out, a, col, std::fabs(p.z), q.z);
}

void slabSingleScatterDirs8(Spectral8& out, const Spectral8& a, const Spectral8& col,
                            const float3& p, const float3& q) {
    // The order of the two heights does not matter, as only their absolute difference is used.
    slabSingleScatter8(out, a, col, q.z, p.z);
}

float mediumPassProbability(float& length, const LayerMedium& medium, const float3& direction,
                            bool scatters) {
    // direction.z must be positive, or the length would come out negative. length is written on
    // every path, including the early returns.
    length = std::min(medium.thickness / direction.z, medium.maxLength);
    if (!scatters) return 1;
    const float a = medium.albedo;
    if (a >= 1) return 0;
    if (medium.meanAbsorption == 0) return 1 - a;
    // Equals 1 - a without absorption, matching the line above, and falls toward (1 - a) squared
    // as absorption grows. For a = 0.5 and a decay of 0.5 it is (0.25 + 0.5) * 0.5 = 0.375.
    return (std::exp(-length * medium.meanAbsorption) * a + (1 - a)) * (1 - a);
}

bool stepThroughMedium(MediumStep& out, RandomManager& rng, const LayerMedium& medium,
                       const float3& direction, const SlabColors* colors) {
    // Probability and length must come from the same slot, since each probability was formed for
    // its own length.
    const bool straight = medium.passProbability > medium.scatterChoice;
    const float p = straight ? medium.passProbabilityFirst : medium.passProbabilitySecond;
    const float length = straight ? medium.lengthFirst : medium.lengthSecond;
    const float u = rng.sample1Df();
    if (u >= p) {
        // The base lies below: a scatter toward it would come back up, so the phase function
        // is drawn above the horizon only, renormalised there.
        float2 pair;
        rng.sample2Df(pair);
        double up;
        double3 w;
        const double density = SchlickPhase::sampleUpward(
            up, w, {direction.x, direction.y, direction.z}, medium.anisotropy, {pair.x, pair.y});
        const float3 scattered = toFloat3(w);
        // On this return out is unchanged, though the random numbers are already spent.
        if (density <= 0 || scattered.z < 1e-6f) return false;
        // colors must have been set from this medium's absorption and scatterColor; it then stands
        // in for the direct computation in the other branch.
        if (colors) {
            out.weight = colors->singleFor(direction.z, scattered.z);
        } else {
            slabSingleScatter8(out.weight, medium.absorption, medium.scatterColor, direction.z,
                               scattered.z);
        }
        out.direction = scattered;
        // The chance of scattering times the density of the direction: p = 0.375 and a density of
        // 0.2 give 0.125. The weight is not divided by it here.
        out.probability = float((1 - p) * density);
        out.scattered = 1;
        return true;
    }
    // A negligible length passes with a weight of exactly 1 and skips the exponentials.
    if (std::fabs(length) < 1e-12f) {
        out.weight = Spectral8::splat(1);
    } else {
        transmittance8(out.weight, medium.absorption, length);
    }
    out.direction = direction;
    // A discrete probability, not a density per solid angle; scattered tells the two cases apart.
    out.probability = p;
    out.scattered = 0;
    return true;
}

}  // namespace hl::korvel
