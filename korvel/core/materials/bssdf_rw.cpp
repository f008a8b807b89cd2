/*
 * Turns a surface colour and a scattering radius into extinction and scattering coefficients for
 * the interior, and supplies the diffuse transmission that carries paths through the boundary.
 * Constants are read once when the inputs are set; prepareLobe uses them unless colour or radius
 * is connected, in which case it evaluates those at the hit. The resulting medium is stored in the
 * lobe record and reached through pointers on the shading point. The transmission functions work
 * in a local frame where entering directions have negative z, and give unit weight, since the
 * colour acts through the medium.
 */
#include "korvel/core/materials/bssdf_rw.h"

#include <algorithm>
#include <cmath>

#include "korvel/core/materials/lobe_inputs.h"

namespace hl::korvel {

namespace {

constexpr double kPi = 3.14159265358979323846;

}  // namespace

void BssdfRW::setInputs(const korvel_sdk::Input& radiusIn, const korvel_sdk::Input& scaleIn,
                        const korvel_sdk::Input& colour, const korvel_sdk::Input& anisotropyIn) {
    radiusInput = radiusIn;
    scaleInput = scaleIn;
    colorInput = colour;
    anisotropyInput = anisotropyIn;
    scale = float(scaleInput.asReal(false));
    // The handles must be stored before this call, which reads the constants through them.
    readConstants();
}

void BssdfRW::setup(const korvel_sdk::Node& node) {
    setInputs(node.input("radius"), node.input("scale"), node.input("color"),
              node.input("anisotropy"));
}

void BssdfRW::readConstants() {
    const korvel_sdk::Rgba c = colorInput.asRgba(false);
    const korvel_sdk::Rgba r = radiusInput.asRgba(false);
    const float cc[3] = {float(c.r), float(c.g), float(c.b)};
    const float rr[3] = {float(r.r), float(r.g), float(r.b)};
    for (int i = 0; i < 3; ++i) {
        color[i] = std::min(cc[i], 1.0f);
        radius[i] = std::min(rr[i], 1.0f);
    }
    anisotropy = std::clamp(float(anisotropyInput.asReal(false)), -0.999999f, 0.999999f);
}

// Fits the albedo as 1 - exp(polynomial in c): c = 0 gives 0, c = 0.5 about 0.912 and c = 1 about
// 0.999. The clamp keeps the exponential within float range.
float BssdfRW::singleScatteringAlbedo(float c) {
    const float x =
        std::clamp(c * (-5.09406f + c * (2.61188f - 4.31805f * c)), -88.37626f, 88.37626f);
    return 1 - std::exp(x);
}

void BssdfRW::medium(Spectral8& sigmaT, Spectral8& sigmaS, Spectral8& albedo,
                     const WavelengthSet& set, const float3& c, const float3& rc) const {
    albedo = spectralFromRgb8(set, c.x, c.y, c.z);
    const Spectral8 r = spectralFromRgb8(set, rc.x, rc.y, rc.z);
    const float w = scale * 0.01f;
    for (int i = 0; i < 8; ++i) {
        // The scaled radius acts as a mean free path, floored at 1e-6 so that a zero radius gives
        // a finite extinction of 1e6. Radius 0.5 with scale 1 gives 0.005 and so an extinction of
        // 200.
        const float t = 1 / std::max(r[i] * w, 1e-6f);
        sigmaT.set(i, t);
        sigmaS.set(i, t * singleScatteringAlbedo(albedo[i]));
    }
}

bool BssdfRW::constantMedium(Spectral8& sigmaT, Spectral8& sigmaS, const WavelengthSet& set) const {
    // A connected input can vary from hit to hit, so no single medium would hold; the outputs are
    // left untouched.
    if (colorInput.connected() || radiusInput.connected()) return false;
    Spectral8 albedo;
    medium(sigmaT, sigmaS, albedo, set, float3{color[0], color[1], color[2]},
           float3{radius[0], radius[1], radius[2]});
    return true;
}

bool BssdfRW::prepareLobe(BsdfLobe* base, ShadingPoint* sp, const Spectral8* etaFrom,
                          const Spectral8* etaTo, uint8_t, bool) const {
    auto* lobe = static_cast<RwLobe*>(base);
    lobe->shadingPoint = sp;
    sp->flags |= ShadingPoint::kVolumeBoundary;
    lobe->extinction = nullptr;
    lobe->etaFrom = etaFrom;
    if (etaTo) {
        lobe->etaTo = etaTo;
        // With a target index given, no medium is computed: the lobe's coefficients are not filled
        // and interiorB keeps its previous value.
        sp->interiorA = nullptr;
    } else {
        // Without a target index the incident one is copied, so the index does not change across
        // the boundary. This branch needs a non-null etaFrom.
        lobe->etaCopy = *etaFrom;
        lobe->etaTo = &lobe->etaCopy;
        const WavelengthSet& set = *sp->wavelengths;
        const float3 c = colorInput.connected() ? evalColorInput(sp->evalCtx, colorInput)
                                                : float3{color[0], color[1], color[2]};
        const float3 rc = radiusInput.connected() ? evalColorInput(sp->evalCtx, radiusInput)
                                                  : float3{radius[0], radius[1], radius[2]};
        medium(lobe->sigmaT, lobe->sigmaS, lobe->albedo, set, c, rc);
        // These pointers refer into the lobe record, which must stay alive and in place as long as
        // the shading point's interior is used.
        sp->interiorA = &lobe->sigmaT;
        sp->interiorB = &lobe->sigmaS;
    }
    sp->interiorKind = 1;
    sp->interiorParam = anisotropy;
    return true;
}

void diffuseTransmissionEvaluate(Contribution& out, const float3& wi) {
    // Only directions clearly below the surface count as transmission; for others the pdf is 0 and
    // the weight is not written.
    if (wi.z >= -1e-6f) {
        out.pdf = 0;
        return;
    }
    out.pdf = std::fabs(wi.z) / float(kPi);
    out.weight = Spectral8::splat(1);
}

bool diffuseTransmissionEvaluateBidir(BidirContribution& out, const double3& wi,
                                      const double3& wo) {
    if (wi.z >= -1e-6) {
        out.pdfForward = out.pdfReverse = 0;
        return false;
    }
    out.pdfForward = std::fabs(wi.z) / kPi;
    // Here wo.z keeps its sign, so the reverse pdf is positive only for wo above the surface.
    out.pdfReverse = wo.z / kPi;
    out.weightForward = out.weightReverse = Spectral8::splat(1);
    return true;
}

bool diffuseTransmissionSample(ScatterSample& out, const RwLobe& lobe, float u1, float u2) {
    const float z = std::sqrt(std::max(0.0f, 1 - u1));
    if (z < 1e-6f) {
        out.pdf = 0;
        return false;
    }
    const float phi = 2 * float(kPi) * u2, r = std::sqrt(u1);
    // The cosine-weighted hemisphere point is negated to lie below the surface: u1 = 0.36 gives r
    // = 0.6, z = 0.8, a direction z of -0.8 and a pdf of about 0.255.
    out.direction = {-r * std::sin(phi), -r * std::cos(phi), -z};
    out.pdf = z / float(kPi);
    out.weight = Spectral8::splat(1);
    out.enteredEta = lobe.etaTo;
    out.smoothness = 0;
    out.wavelengthIndex = 255;
    return true;
}

bool diffuseTransmissionSampleBidir(LobeSample& out, const RwLobe& lobe, double u1, double u2,
                                    bool refuse) {
    // A refusal returns before anything is written, so the caller must rely on the result and not
    // on the pdf.
    if (refuse) return false;
    const double z = std::sqrt(std::max(0.0, 1 - u1));
    if (z < 1e-6) {
        out.pdfForward = 0;
        return false;
    }
    const double phi = 2 * kPi * u2, r = std::sqrt(u1);
    out.direction[0] = -r * std::sin(phi);
    out.direction[1] = -r * std::cos(phi);
    out.direction[2] = -z;
    out.pdfForward = z / kPi;
    // No wo is passed in, so the reverse pdf cannot be derived from it here.
    out.pdfReverse = 0;
    out.weightForward = out.weightReverse = Spectral8::splat(1);
    out.enteredEta = lobe.etaTo;
    out.smoothness = 0;
    out.wavelengthIndex = 255;
    out.lobeFlag = 0;
    return true;
}

}  // namespace hl::korvel
