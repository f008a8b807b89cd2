/*
 * Serves point lights that shine equally in every direction. The update method reduces the node to
 * a colour and one scale, and both radiance methods multiply the two, so light samples and light
 * paths see the same emission.
 */
#include "korvel/core/lights/emitter_point.h"

namespace hl::korvel {

double samplePointEmission(Spectral8& weight, double3& origin, const double3& point,
                           double3& direction, const Frame& frame) {
    // The random choice is already in the frame, whose normal is the sampled direction; hence
    // EmitterPoint::sampleEmission ignores its two random numbers.
    direction = {frame.normal.x, frame.normal.y, frame.normal.z};
    origin = point;
    // Weight times density is 1: 12.566371 * 0.0795775.
    weight = Spectral8::splat(12.566371f);
    return kPointEmissionPdf;
}

EmitterPoint::EmitterPoint(const korvel_sdk::Node& lightNode) : Emitter(lightNode) { update(); }

void EmitterPoint::update() {
    updateCommon();
    colorInput = node.hasInput(hl::String("color")) ? node.input("color") : korvel_sdk::Input();
    readLimitedColor(colorInput, pointR, pointG, pointB);
    pointPower =
        float(node.input("intensity").asReal() * node.input("multiplier").asReal() * 0.006);
    // The radiance methods read this cached ratio and not pointPower, so a change to pointPower
    // has no effect until it is recomputed.
    radianceScale = float(pointPower / whitePower);
    setShadingRecordSize(false);
}

double EmitterPoint::sampleEmission(Spectral8& weight, double3& origin, const double3& point,
                                    double3& direction, const Frame& frame, double, double) const {
    return samplePointEmission(weight, origin, point, direction, frame);
}

void EmitterPoint::sampleRadiance(Spectral8& out, const WavelengthSet& wavelengths,
                                  const LightSample&) const {
    out = spectralColor(wavelengths, pointR, pointG, pointB) * radianceScale;
}

void EmitterPoint::emittedRadiance(Spectral8& out, const WavelengthSet& wavelengths,
                                   const EmitterVertex&, const double3&) const {
    out = spectralColor(wavelengths, pointR, pointG, pointB) * radianceScale;
}

double EmitterPoint::emissionPdf(const double3&, const double3&, const Frame&) const {
    return kPointEmissionPdf;
}

}  // namespace hl::korvel
