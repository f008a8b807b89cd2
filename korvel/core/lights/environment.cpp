#include "korvel/core/lights/environment.h"

#include <algorithm>
#include <cmath>

#include "korvel/core/color/spectral_tables.h"
#include "korvel/core/color/spectrum.h"
#include "korvel/core/scene/instance.h"

namespace hl::korvel {

Environment::~Environment() { node = korvel_sdk::Node(); }

void Environment::prepare(Scene&) {}

bool Environment::imageLight(IblSphericalMap*& map, Emitter*& emitter) const {
    map = nullptr;
    emitter = nullptr;
    return false;
}

float Environment::pdf(const EnvironmentPdfQuery&) const { return -1.0f; }

void Environment::sunRadiance(Spectral8& out, const WavelengthSet&, const float3&, float) const {
    out = Spectral8::splat(0.0f);
}

void Environment::setSun(const Instance* sunInstanceIn) {
    if (!sunInstanceIn) {
        sunDisc = nullptr;
        sunEmitter = nullptr;
        sunInstance = nullptr;
        return;
    }
    sunInstance = sunInstanceIn;
    sunDisc = dynamic_cast<const DiskSurface*>(sunInstanceIn->intersector);
    sunEmitter = dynamic_cast<const EmitterDirectional*>(sunInstanceIn->material);

    // The disc faces along its local z: the sun lies against the world image of that axis.
    const Mat4d& m = sunInstanceIn->inverse;
    const double v[3] = {m(2, 0) + m(3, 0), m(2, 1) + m(3, 1), m(2, 2) + m(3, 2)};
    const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (len > 0.0) {
        for (int i = 0; i < 3; ++i) sunDirection[i] = float(-v[i] / len);
    } else {
        sunDirection[0] = sunDirection[1] = 0;  // a degenerate transform: the zenith
        sunDirection[2] = 1;
    }
    const float x = sunDirection[0], y = sunDirection[1], z = sunDirection[2];
    if (z < 0.0f) {
        // A sun below the horizon counts as on it.
        sunCosZenith = 0;
        sunSinZenith = 1;
        sunAzimuthY = y;
        sunAzimuthX = x;
    } else if (z > 0.99999994f) {
        sunCosZenith = 1;
        sunSinZenith = 0;
        sunAzimuthY = 1;
        sunAzimuthX = 0;
    } else {
        sunCosZenith = z;
        sunSinZenith = std::sqrt(1.0f - z * z);
        sunAzimuthY = y / sunSinZenith;
        sunAzimuthX = x / sunSinZenith;
    }

    sunMultiplier = sunEmitter ? sunEmitter->sunMultiplier : 1.0f;
    double horizon = 0;
    if (sunEmitter && sunEmitter->node.hasInput(hl::String("horizon"))) {
        horizon = std::clamp(sunEmitter->node.input("horizon").asReal(), 0.0, 45.0);
    }
    sunHorizonTerm = float(std::cos(horizon * M_PI / 180.0) - 1.0);
    sunSizeRatio =
        sunEmitter ? float(directionalLightSize(*sunEmitter) * 107.54806611329197) : 1.0f;
}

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
        horizon[i] = float(std::min(h[i], 1.0));
        zenith[i] = float(std::min(z[i], 1.0));
    }
    hemispherical = hemisphericalIn;
    altitudeFraction = std::clamp(float(altitude * 0.011111111), 0.00001f, 0.99999f);
    gradientPower = -0.6931472f / std::log(altitudeFraction);
    scale = float(luminance * multiplier);

    Spectrum white;
    whiteLuminance = rgbToEmissionSpectrum(white, {1, 1, 1}) ? white.luminance() : 0.0f;
    const float factor = whiteLuminance > 1e-16f ? scale / whiteLuminance : 1.0f;
    for (int i = 0; i < 3; ++i) {
        horizonRadiance[i] = horizon[i] * factor;
        zenithRadiance[i] = zenith[i] * factor;
    }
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
    const float t = zenithWeight(d.z);
    for (int k = 0; k < 8; ++k) {
        const float er = w.emissionRed[k], eg = w.emissionGreen[k], eb = w.emissionBlue[k];
        const float hz = std::max(
            0.0f, er * horizonRadiance[0] + eg * horizonRadiance[1] + eb * horizonRadiance[2]);
        const float zz = std::max(
            0.0f, er * zenithRadiance[0] + eg * zenithRadiance[1] + eb * zenithRadiance[2]);
        out.set(k, (1.0f - t) * hz + t * zz);
    }
    return -1;
}

}  // namespace hl::korvel
