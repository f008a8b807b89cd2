/*
 * Computes an analytic sky and its solar disc from precomputed spectral states. The update method
 * reads turbidity, ground albedo and the lower dome mode, and prepare cooks the states from these
 * and the sun fields set by setSun. Both must therefore run before prepare, and a later change
 * shows fully only after another prepare. Then radiance evaluates the sky for eight wavelengths,
 * treating directions near or below the horizon by mode, while sunRadiance gives the disc.
 */
#include "korvel/core/lights/hosek_sky.h"

#include <algorithm>
#include <cmath>

#include "korvel/core/color/color_conversions.h"
#include "korvel/core/color/spectral_tables.h"
#include "korvel/core/lights/sky_model_state.h"

namespace hl::korvel {

namespace {

constexpr int kStateCount = 256;
constexpr float kHorizonStrip = 0.025f;

// Fades a sky seen from below the horizon toward the sun: nothing left at 32 powers of the
// sun's depth.
double belowHorizonFactor(float sunZ) { return sunZ < 0 ? std::pow(1.0 + sunZ, 32) : 1.0; }

}  // namespace

bool HosekSky::update(const korvel_sdk::Node& nodeIn) {
    node = nodeIn;
    // These defaults stay in force for a node that is not a sky dome, such as a null one.
    double turbidityIn = 3;
    float albedo[3] = {0.2f, 0.2f, 0.2f};
    if (node.type() == "skyDome") {
        // A turbidity of 25 is taken as 10, and one of 0 as 1.
        turbidityIn = std::clamp(node.input("turbidity").asReal(), 1.0, 10.0);
        const korvel_sdk::Rgba a = node.input("groundAlbedo").asRgba();
        albedo[0] = float(std::min(double(a.r), 1.0));
        albedo[1] = float(std::min(double(a.g), 1.0));
        albedo[2] = float(std::min(double(a.b), 1.0));
    }
    turbidity = float(turbidityIn);

    const hl::String mode =
        node.hasInput(hl::String("lowerDome")) ? node.input("lowerDome").asString() : hl::String();
    if (mode.compareNoCase(hl::String("extend")) == 0) {
        lowerDome = kLowerDomeExtend;
    } else if (mode.compareNoCase(hl::String("ground")) == 0) {
        lowerDome = kLowerDomeGround;
    } else if (mode.compareNoCase(hl::String("reflect")) == 0) {
        lowerDome = kLowerDomeReflect;
    } else {
        // An unknown mode or a missing input ends here, with black below the horizon.
        lowerDome = kLowerDomeBlack;
    }

    // A failed allocation leaves the spectrum empty: the states then use albedo 0.2.
    rgbToSkySpectrum(albedoSpectrum, {albedo[0], albedo[1], albedo[2]});
    return true;
}

void HosekSky::prepare(Scene&) {
    cookSkyStates(skyStates, sunElevation(sunCosZenith), turbidity, &albedoSpectrum, sunSizeRatio);
}

int32_t HosekSky::radiance(Spectral8& out, const WavelengthSet& w, const float3& d, const float2&,
                           EnumTypeIllumination) const {
    // The wavelength indices below address the 256 states directly, so a shorter array would be
    // read out of bounds.
    if (skyStates.size < kStateCount) {  // never prepared
        out = Spectral8::splat(0.0f);
        return -1;
    }
    double scale = sunMultiplier;
    float z = d.z;
    if (z < kHorizonStrip) {
        // The depth is measured from the top of the strip and capped at 0.99. At z = -0.475 it is
        // 0.5, so extend scales by 0.25 and ground by 0.4375, which never drops below 0.25.
        const double depth = std::min(double(kHorizonStrip) - z, 0.99);
        if (lowerDome == kLowerDomeExtend) {
            scale *= (1 - depth) * (1 - depth);
            // The lookup stays at the strip's height, so everything lower repeats the sky just
            // above the horizon, dimmed by the scale.
            z = kHorizonStrip;
        } else if (lowerDome == kLowerDomeGround) {
            scale *= 0.75 * (1 - depth) * (1 - depth) + 0.25;
            z = kHorizonStrip;
        } else if (z < 0) {
            // Reflect mirrors the direction upward and keeps the full scale.
            if (lowerDome != kLowerDomeReflect) {
                out = Spectral8::splat(0.0f);
                return -1;
            }
            z = -z;
        }
    }

    const double theta = clampedAcos(z);
    const float c = d.x * sunDirection[0] + d.y * sunDirection[1] + z * sunDirection[2];
    // z may have been raised without rescaling x and y, so the dot product can exceed 1, where
    // acos is undefined. The lower bound caps gamma at 90 degrees.
    const double gamma = std::acos(std::clamp(double(c), 0.0, 1.0));
    // A sun slightly below the horizon already dims the sky strongly: a z of -0.05 leaves 0.95 to
    // the power 32, about 0.19.
    scale *= belowHorizonFactor(sunDirection[2]);
    for (int k = 0; k < 8; ++k) {
        const SkyModelState& state = skyStates[w.indices[k]];
        out.set(k,
                float(SkyModelState::skyRadiance(state, theta, gamma, w.wavelengths[k]) * scale));
    }

    // Toward and below the horizon the ground modes fade to a grey of the same luminance.
    if (d.z < kHorizonStrip && (lowerDome == kLowerDomeGround || lowerDome == kLowerDomeExtend)) {
        float3 xyz;
        for (int k = 0; k < 8; ++k) {
            xyz.x += out[k] * w.xBar[k];
            xyz.y += out[k] * w.yBar[k];
            xyz.z += out[k] * w.zBar[k];
        }
        const float3 rgb = xyzToLinearSrgb(xyz);
        const float luminance = 0.2126f * rgb.x + 0.7152f * rgb.y + 0.0722f * rgb.z;
        // The depth is 0 at the top of the strip, where b is 1, so the fade starts without a seam.
        // At a depth of 0.5, b is 0.0625 for extend and about 0.297 for ground.
        const float depth = kHorizonStrip - d.z;
        float b;
        if (lowerDome == kLowerDomeExtend) {
            const float keep = 1 - depth;
            // The depth is not capped in this branch and reaches 1.025 straight down; the even
            // power keeps b positive for the slightly negative keep.
            b = keep * keep * keep * keep;
        } else {
            const float keep = 1 - std::min(depth, 0.99f);
            b = 0.75f * keep * keep * keep * keep + 0.25f;
        }
        for (int k = 0; k < 8; ++k) {
            out.set(k, (1 - b) * w.emissionWhite[k] * luminance + b * out[k]);
        }
    }
    return -1;
}

void HosekSky::sunRadiance(Spectral8& out, const WavelengthSet& w, const float3& d,
                           float scale) const {
    float z = d.z;
    // The modes other than black still show the disc below the horizon, evaluated as if z were 0.
    if (skyStates.size < kStateCount || (z < 0 && lowerDome == kLowerDomeBlack)) {
        out = Spectral8::splat(0.0f);
        return;
    }
    z = std::max(z, 0.0f);
    // The floor of 0.001 keeps theta just under a quarter turn, so the elevation passed on stays
    // above zero.
    const double theta = std::acos(std::max(limitUnit(z), 0.001));
    const float c = d.x * sunDirection[0] + d.y * sunDirection[1] + z * sunDirection[2];
    const double gamma = std::acos(std::clamp(double(c), 0.0, 1.0));
    SkyModelState::solarRadiance(skyStates.data, out, w.wavelengths, w.indices, M_PI / 2 - theta,
                                 gamma);
    // The caller's scale stands alone here: sunMultiplier, which radiance applies itself, is not
    // included.
    out *= float(scale * belowHorizonFactor(sunDirection[2]));
}

}  // namespace hl::korvel
