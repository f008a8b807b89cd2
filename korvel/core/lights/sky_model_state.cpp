/*
 * Evaluates the Hosek-Wilkie sky and sun from coefficient tables. Cooking blends the tables for
 * one sun elevation, turbidity and albedo into a few numbers per 40 nm channel, and the sky's
 * radiance is then computed from those alone. The solar disc instead goes back to the current
 * tables on each call and takes only turbidity, disc size and corrections from the state.
 * Replacing the tables therefore changes the sun at once but the sky only after cooking again.
 */
#include "korvel/core/lights/sky_model_state.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "hl/log.h"
#include "korvel/core/color/spectrum.h"
#include "korvel/core/color/wavelength_set.h"

namespace hl::korvel {

namespace {

constexpr double kHalfPi = M_PI / 2;
constexpr int kStateCount = 256;

// Null selects the built-in tables. The pointer is not owned, so the tables must outlive their use
// here.
std::atomic<const SkyModelData*> g_override{nullptr};

// The quintic Bezier of the tables over their six control points, `stride` apart.
double bezier(const double* m, int stride, double x) {
    // The weights 1, 5, 10, 10, 5, 1 sum to 1 over the span: x = 0 returns the first control point
    // and x = 1 the sixth.
    const double y = 1 - x;
    const double y2 = y * y, x2 = x * x;
    return y2 * y2 * y * m[0] + 5 * y2 * y2 * x * m[stride] + 10 * y2 * y * x2 * m[2 * stride] +
           10 * y2 * x2 * x * m[3 * stride] + 5 * y * x2 * x2 * m[4 * stride] +
           x2 * x2 * x * m[5 * stride];
}

// One cooked value: the blocks of the two albedos at turbidity n, then at n + 1 weighted by r.
// `block` is the size of one (albedo, turbidity) block, `stride` the control-point spacing.
double cook(const double* table, int block, int stride, double x, double albedo, int n, double r) {
    // Each albedo holds 10 turbidity blocks. With block = 54, turbidity 3 starts at 108 for albedo
    // 0 and at 648 for albedo 1.
    const int albedoBlock = block * 10;
    const double* low0 = table + (n - 1) * block;
    const double* low1 = low0 + albedoBlock;
    double v = (1 - albedo) * (1 - r) * bezier(low0, stride, x) +
               albedo * (1 - r) * bezier(low1, stride, x);
    // Turbidity 10 has no next block: one step on from low0 would land in the other albedo's data.
    // r is 0 there, so nothing is lost.
    if (n != 10) {
        v += (1 - albedo) * r * bezier(low0 + block, stride, x) +
             albedo * r * bezier(low1 + block, stride, x);
    }
    return v;
}

// The sky's radiance distribution for one channel's configuration.
double distribution(const double* c, double cosTheta, double gamma, double cosGamma) {
    const double expM = std::exp(c[4] * gamma);
    const double rayM = cosGamma * cosGamma;
    const double mieBase = 1 + c[8] * c[8] - 2 * c[8] * cosGamma;
    const double mieM = (1 + rayM) / (mieBase * std::sqrt(mieBase));
    // cosTheta must not be negative here; skyRadiance clamps it. The 0.01 below keeps the division
    // finite at the horizon.
    const double zenith = std::sqrt(cosTheta);
    return (1 + c[0] * std::exp(c[1] / (cosTheta + 0.01))) *
           (c[2] + c[3] * expM + c[5] * rayM + c[6] * mieM + c[7] * zenith);
}

// The solar disc of one state at one wavelength.
double solarOne(const SkyModelData& data, const SkyModelState& s, double wavelength,
                double elevation, double gamma) {
    const int n = int(s.turbidity);
    int t1 = n, t2 = n + 1;
    double tf = s.turbidity - n;
    // From 10 up, blocks 9 and 10 are used with the whole weight on 10, which keeps t2 inside the
    // table.
    if (n >= 10) {
        t1 = 9;
        t2 = 10;
        tf = 1;
    }

    const double w = std::min(wavelength, 720.0);
    if (w < 320) return 0;
    // 550 nm gives c = 5 and wf = 0.75, between the channels at 520 and 560. The fmod works
    // because 320 is itself a multiple of 40.
    int c = int((w - 320) * 0.025);
    double wf = std::fmod(w, 40.0) * 0.025;
    // Exactly 720 nm would need a channel past the last, so the last pair is used with full weight
    // on its upper one.
    if (c >= 10) {
        c = 9;
        wf = 1;
    }

    // The 45 segments are even in the cube root of elevation, hence narrower near the horizon. An
    // elevation of pi / 16 has ratio 1 / 8 and root 0.5, so p = 22.
    const int p = std::clamp(int(std::cbrt(std::max(elevation, 0.0) / kHalfPi) * 45), 0, 44);
    // The polynomials take the offset from the segment's start, (p / 45)^3 * pi / 2. For p = 22
    // that start is about 0.1836, leaving x near 0.0128.
    const double x = elevation - double(p) * p * p * 1.72378197727835e-5;
    auto piece = [&](int t, int ch) {
        const double* k = data.solar[ch] + ((t - 1) * 45 + p) * 4;
        return (((k[0] * x + k[1]) * x + k[2]) * x + k[3]) * s.sunCorrection[ch];
    };
    const double direct = (1 - tf) * ((1 - wf) * piece(t1, c) + wf * piece(t1, c + 1)) +
                          tf * ((1 - wf) * piece(t2, c) + wf * piece(t2, c + 1));

    // Darkening toward the limb: a quintic in the cosine across the disc.
    const double* l0 = data.limbDarkening[c];
    const double* l1 = data.limbDarkening[c + 1];
    const double sinGamma = std::sin(gamma);
    // k is 1 at the disc's centre and 0 at its edge. Outside the disc the max holds it at 0, so
    // the result is the limb's value, not black; the cut at the edge is not made here.
    const double k = std::sqrt(std::max(0.0, 1 - s.invSinSolarRadius2 * sinGamma * sinGamma));
    double darkening = 0, power = 1;
    for (int i = 0; i < 6; ++i) {
        darkening += ((1 - wf) * l0[i] + wf * l1[i]) * power;
        power *= k;
    }
    return direct * darkening;
}

}  // namespace

const SkyModelData* skyModelData() {
    const SkyModelData* data = g_override.load(std::memory_order_acquire);
    return data ? data : builtInSkyModelData();
}

void useSkyModelData(const SkyModelData* data) {
    // Release pairs with the acquire in skyModelData, so a thread that sees the pointer also sees
    // the tables filled in before this call. Null restores the built-in ones.
    g_override.store(data, std::memory_order_release);
}

void SkyModelState::init(SkyModelState& state, double elevation, double turbidity, double albedo,
                         double sunSizeRatio) {
    state.solarRadius = sunSizeRatio * 0.004649084149979654;
    const double sinRadius = std::sin(state.solarRadius);
    state.invSinSolarRadius2 = 1 / (sinRadius * sinRadius);
    state.turbidity = turbidity;
    state.albedo = albedo;
    state.elevation = elevation;

    const SkyModelData* data = skyModelData();
    // The same cube-root spacing as the solar segments; a sun below the horizon is cooked as one
    // on it.
    const double x = std::cbrt(std::max(elevation, 0.0) / kHalfPi);
    const double t = std::clamp(turbidity, 1.0, 10.0);
    const int n = int(t);
    const double r = t - n;
    for (int c = 0; c < SkyModelData::kChannels; ++c) {
        for (int i = 0; i < 9; ++i) {
            // The offset i picks the coefficient, the stride of 9 steps through control points,
            // and 54 is 6 points of 9 coefficients.
            state.configs[c][i] = cook(data->configs[c] + i, 54, 9, x, albedo, n, r);
        }
        state.radiances[c] = cook(data->radiances[c], 6, 1, x, albedo, n, r);
        // 1 leaves the radiance unchanged; both corrections are plain factors.
        state.skyCorrection[c] = 1;
        state.sunCorrection[c] = 1;
    }
}

double SkyModelState::skyRadiance(const SkyModelState& state, double theta, double gamma,
                                  double wavelength) {
    // Above the last channel the model holds its 720 nm value.
    const double u = (std::min(wavelength, 720.0) - 320) / 40;
    // Wavelengths below 320 nm return 0, and so does NaN.
    if (!(u >= 0)) return 0;
    const int c = int(u);
    const double f = u - c;
    // Directions below the horizon take the horizon's value in this term.
    const double cosTheta = std::max(std::cos(theta), 0.0);
    const double cosGamma = std::cos(gamma);

    double l = distribution(state.configs[c], cosTheta, gamma, cosGamma) * state.radiances[c] *
               state.skyCorrection[c];
    if (f >= 1e-6) {
        l *= 1 - f;
        // u is at most 10, where f is 0, so the upper channel exists whenever it is needed.
        if (c < 10) {
            l += f * distribution(state.configs[c + 1], cosTheta, gamma, cosGamma) *
                 state.radiances[c + 1] * state.skyCorrection[c + 1];
        }
    }
    return std::max(l, 0.0);
}

void SkyModelState::solarRadiance(const SkyModelState* states, Spectral8& out,
                                  const Spectral8& wavelengths, const int32_t bins[8],
                                  double elevation, double gamma) {
    const SkyModelData* data = skyModelData();
    if (!states) {
        out = Spectral8::splat(0.0f);
        return;
    }
    for (int k = 0; k < 8; ++k) {
        // Each of the eight wavelengths reads its own state, so the bins must be valid indices
        // into states.
        out.set(k, float(solarOne(*data, states[bins[k]], wavelengths[k], elevation, gamma)));
    }
}

float sunElevation(float sunCosZenith) {
    // The clamp keeps a cosine rounded past 1 from giving NaN. A cosine of 0.5 is 60 degrees from
    // the zenith, so 30 degrees of elevation.
    return std::max(float(kHalfPi) - std::acos(std::clamp(sunCosZenith, -1.0f, 1.0f)), 0.0f);
}

bool cookSkyStates(Vector<SkyModelState>& states, float elevation, double turbidity,
                   const Spectrum* albedo, float sunSizeRatio) {
    if (!states.create(kStateCount)) {
        hl::logError("Sky model states could not be allocated.");
        return false;
    }
    // An albedo spectrum with another number of values is ignored, and 0.2 is used for each state.
    const bool perSample = albedo && albedo->count() == kStateCount;
    for (int s = 0; s < kStateCount; ++s) {
        SkyModelState::init(states[s], elevation, turbidity, perSample ? albedo->values[s] : 0.2,
                            sunSizeRatio);
    }
    return true;
}

double limitUnit(float c) {
    // The constant is the largest float below 1, so this is a clamp: 1.0000001 becomes 1 while
    // smaller values pass unchanged.
    if (c > 0.99999994f) return 1;
    if (c < -0.99999994f) return -1;
    return c;
}

void clearSkySunRadiance(const Vector<SkyModelState>& states, Spectral8& out,
                         const WavelengthSet& wavelengths, const float3& d,
                         const float sunDirection[3], float scale) {
    if (d.z < 0 || states.size < kStateCount) {
        out = Spectral8::splat(0.0f);
        return;
    }
    const double theta = clampedAcos(d.z);
    const float c = d.x * sunDirection[0] + d.y * sunDirection[1] + d.z * sunDirection[2];
    // Clamping at 0 holds gamma to 90 degrees at most. solarOne uses only its sine, which falls
    // again beyond that, so a direction opposite the sun would otherwise look like the disc's
    // centre.
    const double gamma = std::acos(std::clamp(double(c), 0.0, 1.0));
    // The elevation passed is that of the direction d, not of the sun's centre, so the radiance
    // varies with height across the disc.
    SkyModelState::solarRadiance(states.data, out, wavelengths.wavelengths, wavelengths.indices,
                                 kHalfPi - theta, gamma);
    out *= scale;
}

}  // namespace hl::korvel
