/*
 * Holds the neutral defaults of an environment and the step that attaches a sun to it. Through
 * setSun, a placed sun instance becomes the direction, zenith, size and strength fields that a sky
 * reads when it is prepared and evaluated, so it has to run before them.
 */
#include "korvel/core/lights/environment.h"

#include <algorithm>
#include <cmath>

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
    // The early return leaves direction and size as they were, so test sunInstance, not those
    // fields, to learn whether a sun is attached.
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
    // For a pure rotation, row 2 of the inverse equals the third column of the transform, which is
    // the local z axis in world space.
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
    // Ranges from 0 at a horizon of 0 degrees down to about -0.293 at 45.
    sunHorizonTerm = float(std::cos(horizon * M_PI / 180.0) - 1.0);
    // The factor is the reciprocal of the default sun's diameter in radians, so 0.5327 degrees
    // gives a ratio of 1 and twice that size gives 2.
    sunSizeRatio =
        sunEmitter ? float(directionalLightSize(*sunEmitter) * 107.54806611329197) : 1.0f;
}

}  // namespace hl::korvel
