/*
 * Models a distant sun-like light whose radiance depends on direction, not on a position. update()
 * chooses the node and resets colour and sky model, then prepare() derives sunPower from that
 * node, so it has to run after a change. Hits, light samples and emitted paths all end in
 * radiance(), which expects the direction towards the sun. Emission is aimed at a disc around the
 * scene, and its density repeats the same centre and radius.
 */
#include "korvel/core/lights/emitter_directional.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "korvel/core/color/spectral_tables.h"
#include "korvel/core/lights/emitter_sampling.h"
#include "korvel/core/lights/environment.h"
#include "korvel/core/lights/light_sample.h"
#include "korvel/core/util/vector_ops.h"

namespace hl::korvel {

using namespace emitter_math;

namespace {

constexpr double kDefaultSunSize = 0.5327457906377089;  // degrees
// tan(default size / 2) squared: a sun of any size keeps the default size's irradiance.
constexpr double kDefaultSunTan2 = 2.161429405646069e-5;

// Other node types, a sky dome's for instance, get the default size. The lower clamp keeps the
// tangent in prepare() above zero, since it is divided by there.
double sizeDegrees(const korvel_sdk::Node& node) {
    if (!node.isTypeOf(hl::String("directionalLight"))) return kDefaultSunSize;
    return std::clamp(node.input("size").asReal(), 1e-4, 120.0);
}

}  // namespace

double directionalLightSize(const Emitter& emitter) {
    return sizeDegrees(emitter.node) * M_PI / 180.0;
}

EmitterDirectional::EmitterDirectional(const korvel_sdk::Node& lightNode) : Emitter(lightNode) {
    // The scene bounds are needed because sampleEmission() and emissionPdf() aim at the scene's
    // centre and radius.
    flags |= kEmitter | kNeedsSceneBounds;
    updateBase(node);
    updateFromNode(node);
    priority = INT32_MIN;
    isSolar = false;
    update(lightNode);
}

void EmitterDirectional::update(const korvel_sdk::Node& source) {
    updateFromNode(source);
    dirty = true;
    // The node is kept only if one of the tests below accepts its type; otherwise it stays null
    // and prepare() makes the light dark.
    node = korvel_sdk::Node();
    isSolar = false;
    if (source.isTypeOf(hl::String("solarContext"))) {
        node = source;
        isSolar = true;
        if (source.isTypeOf(hl::String("skyDome")) && !source.input("sunShadows").asBool()) {
            emitterFlags |= kIlluminationOff;
        }
    } else if (source.isTypeOf(hl::String("directionalLight"))) {
        node = source;
    }
    // With the model cleared, radiance() falls back to the constant colour, so a sky model has to
    // be assigned after this call.
    skyModel = nullptr;
    sunR = sunG = sunB = 1;
    // A solar node can pass this test too; one that does not keeps the white set above.
    if (node.isTypeOf(hl::String("directionalLight"))) {
        colorInput = node.input("color");
        readLimitedColor(colorInput, sunR, sunG, sunB);
    }
    setShadingRecordSize(true);
}

void EmitterDirectional::prepare() {
    // The disc's radius f at a far distance D grows as tan(size / 2); D cancels in D^2 / f^2.
    const double halfTan = std::tan(sizeDegrees(node) * M_PI / 360.0);
    // The scale is 1 at the default size. Doubling the size to about 1.0655 degrees makes the
    // squared tangent four times as large and the scale about 0.25, which offsets the larger disc.
    const double sizeScale = kDefaultSunTan2 / (halfTan * halfTan);
    const bool isDirectionalNode = node.isTypeOf(hl::String("directionalLight"));
    // A solar light always takes the size scale, a plain one only with the "absolute" output. In
    // the other modes its radiance ignores the size, so a larger disc delivers more light.
    if (isSolar) {
        sunMultiplier = isDirectionalNode ? float(node.input("multiplier").asReal()) : 1.0f;
        sunPower = float(sizeScale * sunMultiplier);
    } else if (!node.isNull()) {
        sunMultiplier = float(node.input("multiplier").asReal());
        double power = double(sunMultiplier) * node.input("intensity").asReal() * 1000000.0;
        if (node.input("output").asString() == "absolute") power *= sizeScale;
        sunPower = float(power);
    } else {
        sunPower = 0;  // no light node yet: dark until the environment set gives it one
    }
    prepareFlagOnly();
}

void EmitterDirectional::radiance(Spectral8& out, const WavelengthSet& wavelengths,
                                  const float3& towardSun) const {
    // The sky model receives sunPower as it is; only the constant colour is divided by whitePower,
    // hence the guard against a value near zero.
    if (skyModel) {
        skyModel->sunRadiance(out, wavelengths, towardSun, sunPower);
    } else if (whitePower > 1e-9) {
        out = spectralColor(wavelengths, sunR, sunG, sunB) * float(sunPower / whitePower);
    } else {
        out = Spectral8::splat(0.0f);
    }
}

void EmitterDirectional::storeHitEmission(ShadingPoint& sp, const float3& wo) const {
    // `wo` leaves the sun, so it is negated. The direction is used up here, which is why
    // hitRadiance() can ignore its ray and copy the payload.
    radiance(sp.payloadAs<EmissionPayload>()->emission, *sp.wavelengths, -wo);
}

void EmitterDirectional::hitRadiance(Spectral8& out, const ShadingPoint& sp, const float3&) const {
    out = sp.payloadAs<EmissionPayload>()->emission;
}

void EmitterDirectional::sampleRadiance(Spectral8& out, const WavelengthSet& wavelengths,
                                        const LightSample& sample) const {
    // A sample's direction already points to the light and keeps its sign, unlike `w` in
    // emittedRadiance().
    radiance(out, wavelengths, sample.direction);
}

void EmitterDirectional::emittedRadiance(Spectral8& out, const WavelengthSet& wavelengths,
                                         const EmitterVertex&, const double3& w) const {
    radiance(out, wavelengths, {float(-w.x), float(-w.y), float(-w.z)});
}

double EmitterDirectional::sampleEmission(Spectral8& weight, double3& origin, const double3& point,
                                          double3& direction, const Frame& frame, double u0,
                                          double u1) const {
    const double3 m = {sceneCenter[0], sceneCenter[1], sceneCenter[2]};
    // The disc has the full scene radius, whatever the distance of the point. emissionPdf() has to
    // pass the same centre and radius, or the density no longer matches the sampled directions.
    return sampleTowardDisk(weight, origin, direction, point, frame, m, sceneRadius,
                            1.01 * sceneRadius, u0, u1);
}

double EmitterDirectional::emissionPdf(const double3& localDir, const double3& point,
                                       const Frame& frame) const {
    if (localDir.z < kMinLeavingCosine) return 0;  // `sampleEmission` never leaves below the light
    const double3 m = {sceneCenter[0], sceneCenter[1], sceneCenter[2]};
    // The density helper works in world space, so the local direction is turned back through the
    // frame first.
    return towardDiskDensity(worldFromLocal(frame, localDir), point, m, sceneRadius);
}

}  // namespace hl::korvel
