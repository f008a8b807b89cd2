/*
 * Turns a dome node into two radiance colours and a gradient exponent, then answers per-ray
 * lookups from them. The update does the costly work once, so that a lookup is only a spectral
 * conversion of one or two colours and a blend by elevation. The sun is a separate path: its
 * radiance comes from the sky states, which have to be cooked by the prepare step first.
 */
#include "korvel/core/lights/color_dome.h"

#include <algorithm>
#include <cmath>

#include "korvel/core/color/spectral_tables.h"
#include "korvel/core/color/spectrum.h"
#include "korvel/core/lights/sky_model_state.h"

namespace hl::korvel {

void ColorDome::update(const korvel_sdk::Node& nodeIn) {
    node = nodeIn;
    double luminance = 0, multiplier = 1, altitude = 45;
    korvel_sdk::Rgba horizonIn, zenithIn;
    bool hemisphericalIn = false;
    if (node.type() == "colorDome") {
        luminance = node.input("luminance").asReal();
        multiplier = node.input("multiplier").asReal();
        horizonIn = node.input("horizon").asRgba();
        zenithIn = node.input("zenith").asRgba();
        altitude = node.input("altitude").asReal();
        hemisphericalIn = node.input("hemispherical").asBool();
    }
    const double h[3] = {horizonIn.r, horizonIn.g, horizonIn.b};
    const double z[3] = {zenithIn.r, zenithIn.g, zenithIn.b};
    for (int i = 0; i < 3; ++i) {
        // Only the upper end is limited; a negative channel passes through and is cut later, per
        // wavelength, in `radiance`.
        horizon[i] = float(std::min(h[i], 1.0));
        zenith[i] = float(std::min(z[i], 1.0));
    }
    hemispherical = hemisphericalIn;
    // Altitude as a fraction of 90 degrees, kept off 0 and 1, where the logarithm below is
    // infinite or zero. For 30 degrees the fraction is 1/3 and the power about 0.63, and
    // (1/3)^0.63 gives the weight 1/2.
    altitudeFraction = std::clamp(float(altitude * 0.011111111), 0.00001f, 0.99999f);
    gradientPower = -0.6931472f / std::log(altitudeFraction);
    scale = float(luminance * multiplier);

    Spectrum white;
    whiteLuminance = rgbToEmissionSpectrum(white, {1, 1, 1}) ? white.luminance() : 0.0f;
    // Dividing by the luminance of white makes a white dome emit a luminance of `scale`.
    const float factor = whiteLuminance > 1e-16f ? scale / whiteLuminance : 1.0f;
    for (int i = 0; i < 3; ++i) {
        horizonRadiance[i] = horizon[i] * factor;
        zenithRadiance[i] = zenith[i] * factor;
    }
    uniform = horizonRadiance[0] == zenithRadiance[0] && horizonRadiance[1] == zenithRadiance[1] &&
              horizonRadiance[2] == zenithRadiance[2];
}

float ColorDome::zenithWeight(float z) const {
    const float a = std::clamp(std::fabs(z), 0.0f, 1.0f);
    // The elevation is limited to 1 radian, so the zenith itself gets 2/pi, not 1.
    const float e = std::clamp(float(M_PI / 2) - std::acos(a), 0.0f, 1.0f);
    return std::clamp(std::pow(e * 0.6366198f, gradientPower), 0.0f, 1.0f);
}

int32_t ColorDome::radiance(Spectral8& out, const WavelengthSet& w, const float3& d, const float2&,
                            EnumTypeIllumination) const {
    if (hemispherical && d.z < 0.0f) {
        out = Spectral8::splat(0.0f);
        return -1;
    }
    // Per wavelength max(0, emission rows . colour), four wavelengths at a time.
    auto rows = [&w](const float c[3]) {
        return maxZero(w.emissionRed * c[0] + w.emissionGreen * c[1] + w.emissionBlue * c[2]);
    };
    const Spectral8 hz = rows(horizonRadiance);
    // One colour: the gradient weight would blend equal values (acos and pow saved per ray).
    if (uniform) {
        out = hz;
        return -1;
    }
    const float t = zenithWeight(d.z);
    out = hz * (1.0f - t) + rows(zenithRadiance) * t;
    return -1;
}

void ColorDome::prepare(Scene&) {
    cookSkyStates(skyStates, sunElevation(sunCosZenith), 3.0, nullptr, sunSizeRatio);
}

void ColorDome::sunRadiance(Spectral8& out, const WavelengthSet& w, const float3& d,
                            float scale) const {
    // The parameter hides the member `scale`, so the dome's own luminance and multiplier do not
    // affect the sun.
    clearSkySunRadiance(skyStates, out, w, d, sunDirection, scale);
}

}  // namespace hl::korvel
