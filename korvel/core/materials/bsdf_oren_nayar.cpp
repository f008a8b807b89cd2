/*
 * Rough diffuse reflection for the material system: material inputs become a small per-hit record,
 * which free functions then evaluate or sample in a local frame whose z axis is the normal. Setup
 * runs first and turns a constant roughness into a stored term; prepareLobe copies or recomputes
 * that term at each hit and adds the spectral albedo. The evaluate and sample functions read only
 * that record and share orenNayarFactor, in float and in double variants. Weights are already
 * divided by the cosine-weighted pdf, so callers must not apply the cosine again.
 */
#include "korvel/core/materials/bsdf_oren_nayar.h"

#include <algorithm>
#include <cmath>

#include "korvel/core/materials/lobe_inputs.h"

namespace hl::korvel {

namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr double kPiD = 3.14159265358979323846;
// The float value 1e-6f widened to double, so both precisions cut off at the same cosine.
constexpr double kMinDouble = 9.999999974752427e-7;

}  // namespace

bool BsdfOrenNayar::setup(const korvel_sdk::Node& node) {
    reflectanceInput = node.input("reflectance");
    roughnessInput = node.input("gd");
    // A connected roughness has no constant to precompute; prepareLobe evaluates it at each hit
    // instead.
    if (!roughnessInput.connected()) roughnessTerm = roughnessTermOf(roughnessInput.asReal(false));
    return true;
}

double BsdfOrenNayar::roughnessTermOf(double percent) {
    const double x = std::clamp(percent / 100, 0.0, 1.0);
    // A roughness of 50 gives x = 0.5 and a term of 4 * 0.125 = 0.5; 100 and above give 4.
    return 4 * x * x * x;
}

bool BsdfOrenNayar::prepareLobe(BsdfLobe* base, ShadingPoint* sp, const Spectral8*,
                                const Spectral8*, uint8_t, bool) const {
    auto* lobe = static_cast<OrenNayarLobe*>(base);
    lobe->shadingPoint = sp;
    const float3 c = evalColorInput(sp->evalCtx, reflectanceInput);
    lobe->albedo = spectralFromRgb8(*sp->wavelengths, c.x, c.y, c.z);
    lobe->sigma2 = float(roughnessTerm);
    if (roughnessInput.connected()) {
        const double r = evalFactorInput(sp->evalCtx, roughnessInput);
        // The evaluated input is used directly as a fraction, without the division by 100 that the
        // constant goes through.
        lobe->sigma2 = float(4 * r * r * r);
    }
    return true;
}

float orenNayarFactor(const float3& wi, const float3& wo, float s) {
    if (s < 1e-6f) return 1;
    const float a = 1 - 0.5f * s / (s + 0.33f), b = 0.45f * s / (s + 0.09f);
    // Rounding can push a unit vector's z slightly above 1, where acos would return NaN.
    const float thetaI = std::acos(std::min(std::fabs(wi.z), 1.0f));
    const float thetaO = std::acos(std::min(std::fabs(wo.z), 1.0f));
    const float pi2 = wi.x * wi.x + wi.y * wi.y, po2 = wo.x * wo.x + wo.y * wo.y;
    const float denom = std::sqrt(pi2 * po2);
    // A direction along the normal has no azimuth; 0 avoids dividing by zero, and the tangent of
    // the smaller angle vanishes there anyway.
    const float cosPhi = denom > 0 ? (wi.x * wo.x + wi.y * wo.y) / denom : 0;
    return a + b * std::max(0.0f, cosPhi) * std::sin(std::max(thetaI, thetaO)) *
                   std::tan(std::min(thetaI, thetaO));
}

void orenNayarEvaluate(Contribution& out, const float3& wi, const float3& wo,
                       const OrenNayarLobe& lobe) {
    const float c = std::min(std::fabs(wi.z), 1.0f);
    if (c < 1e-6f) {
        // Only the pdf is written here, so callers must test it before reading the weight.
        out.pdf = 0;
        return;
    }
    out.pdf = c / kPi;
    out.weight = lobe.albedo * orenNayarFactor(wi, wo, lobe.sigma2);
}

void orenNayarEvaluateBidir(BidirContribution& out, const double3& wi, const double3& wo,
                            const OrenNayarLobe& lobe) {
    const double c = std::min(std::fabs(wi.z), 1.0);
    if (c < kMinDouble) {
        out.pdfForward = 0;
        return;
    }
    out.pdfForward = c / kPiD;
    out.pdfReverse = std::min(std::fabs(wo.z), 1.0) / kPiD;
    const float3 i{float(wi.x), float(wi.y), float(wi.z)}, o{float(wo.x), float(wo.y), float(wo.z)};
    out.weightForward = lobe.albedo * orenNayarFactor(i, o, lobe.sigma2);
    // The factor is symmetric in its two directions, so one evaluation serves both ways.
    out.weightReverse = out.weightForward;
}

bool orenNayarSample(ScatterSample& out, float u1, float u2, const float3& wo,
                     const OrenNayarLobe& lobe) {
    // Uniform points on the unit disc are lifted to the hemisphere: u1 = 0.75 gives r = 0.866, z =
    // 0.5 and a pdf of 0.5 / pi = 0.159.
    const float phi = 2 * kPi * u2, r = std::sqrt(u1), z = std::sqrt(std::max(0.0f, 1 - u1));
    out.direction = {r * std::sin(phi), r * std::cos(phi), z};
    out.pdf = z / kPi;
    out.weight = lobe.albedo * orenNayarFactor(out.direction, wo, lobe.sigma2);
    out.enteredEta = nullptr;
    out.smoothness = 0;
    out.wavelengthIndex = 255;
    return out.pdf >= 1e-6f;
}

bool orenNayarSampleBidir(LobeSample& out, double u1, double u2, const double3& wo,
                          const OrenNayarLobe& lobe) {
    const double phi = 2 * kPiD * u2, r = std::sqrt(u1), z = std::sqrt(std::max(0.0, 1 - u1));
    out.direction[0] = r * std::sin(phi);
    out.direction[1] = r * std::cos(phi);
    out.direction[2] = z;
    out.pdfForward = z / kPiD;
    out.pdfReverse = std::min(std::fabs(wo.z), 1.0) / kPiD;
    const float3 i{float(out.direction[0]), float(out.direction[1]), float(z)};
    const float3 o{float(wo.x), float(wo.y), float(wo.z)};
    out.weightForward = lobe.albedo * orenNayarFactor(i, o, lobe.sigma2);
    out.weightReverse = out.weightForward;
    out.enteredEta = nullptr;
    out.smoothness = 0;
    out.wavelengthIndex = 255;
    out.lobeFlag = 0;
    // A grazing wo also rejects the sample, because the reverse pdf would be near zero.
    return out.pdfForward >= kMinDouble && out.pdfReverse >= kMinDouble;
}

}  // namespace hl::korvel
