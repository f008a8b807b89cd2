/*
 * Turns node inputs into the bounded values the CPU solver works with. readSettings stores its
 * results in members, while targetNoise and denoiseAtEachUpdate read their inputs anew under the
 * mirrored-input lock, so the update loop can pick up a change between iterations.
 */
#include <cmath>

#include "korvel/core/vantor/cpu/solver.h"
#include "korvel_sdk/input.h"

namespace hl::korvel::vantor::cpu {

namespace {

// -1 is "unlimited"; 0 and other negative counts switch the bounce kind off.
uint8_t bounceLimit(int64_t v) {
    if (v == -1 || v >= 250) return 250;
    if (v >= 1) return uint8_t(v);
    return 0;
}

// Falls from about 102 near 0 to 1 at 100; off (1e24) at 0 or below.
float glossyClamp(float u) {
    // The negated test sends NaN here as well.
    if (!(u > 0.0f)) return 1e24f;
    if (u >= 100.0f) return 1.0f;
    const float t = 3.17f - 0.0317f * u;
    // At u = 50, t is 1.585 and the clamp about 7.3.
    return t * t * t * t + 1.0f;
}

}  // namespace

void Solver::readSettings() {
    static const char* const kBounces[5] = {"bouncesDiffuse", "bouncesGlossy", "bouncesRefraction",
                                            "bouncesScattering", "bouncesVolumetric"};
    for (int i = 0; i < 5; ++i) bounces[i] = bounceLimit(passNode.input(kBounces[i]).asInt());
    clampGlossyInd = glossyClamp(float(passNode.input("clampGlossyInd").asReal()));
    const float sharpness = float(passNode.input("causticSharpness").asReal()) * 0.01f;
    // A percentage becomes 0 to 0.9: 50 gives 0.45, and 100 or more stays at 0.9.
    causticSharpness = std::fmin(std::fmax(sharpness, 0.0f), 1.0f) * 0.9f;
    devRaster = passNode.input("devRaster").asBool() ? 1 : 0;
    alpha = passNode.input("alpha").asString();
    iprPreview = settings.input("iprPreview").asString() == "off" ? 0 : 4;
}

int32_t Solver::targetNoise() const {
    if (interactive) return 8;
    const auto lock = lockMirroredInputs();
    const int64_t n = passNode.input("targetNoise").asInt();
    return n < 1 ? 0 : n > 10 ? 10 : int32_t(n);
}

bool Solver::denoiseAtEachUpdate(bool fallback) const {
    const auto lock = lockMirroredInputs();
    if (interactive) return settings.input("iprDenoise").asBool();
    const hl::String mode = passNode.input("denoiseImage").asString();
    if (mode.compareNoCase(hl::String("never")) == 0) return false;
    if (mode.compareNoCase(hl::String("atEachUpdate")) == 0) return true;
    // Any other mode leaves the choice to the caller.
    return fallback;
}

}  // namespace hl::korvel::vantor::cpu
