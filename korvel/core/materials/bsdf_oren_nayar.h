#pragma once

#include "korvel/core/materials/bsdf.h"
#include "korvel/core/materials/shading_records.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/node.h"

// The rough diffuse base lobe (Oren-Nayar).
namespace hl::korvel {

/// Per-hit record of an Oren-Nayar lobe (only `shadingPoint` of the header is written).
struct OrenNayarLobe : BsdfLobe {
    Spectral8 albedo;
    float sigma2 = 0;
};

class BsdfOrenNayar final : public Bsdf {
public:
    bool reflects() const override { return true; }
    bool transmits() const override { return false; }
    bool refractsSpectrally() const override { return false; }
    bool hasFixedIor() const override { return false; }
    float minSmoothness() const override { return 0; }
    float maxSmoothness() const override { return 0; }
    bool colorIsConnected() const override { return reflectanceInput.connected(); }
    unsigned lobeRecordSize() const override { return sizeof(OrenNayarLobe); }
    /// Fills `albedo` from the reflectance input (clamped to [0, 1] per wavelength) and `sigma2`
    /// from the roughness. Reads only the lobe and the shading point.
    bool prepareLobe(BsdfLobe* lobe, ShadingPoint* shadingPoint, const Spectral8* etaFrom,
                     const Spectral8* etaTo, uint8_t wavelengthIndex,
                     bool setInterior) const override;

    /// Keeps the "reflectance" and "gd" inputs; a constant "gd" gives `roughnessTerm` now.
    bool setup(const korvel_sdk::Node& node);
    /// sigma^2 of the model for a roughness percentage.
    static double roughnessTermOf(double percent);

    double roughnessTerm = 0;
    korvel_sdk::Input reflectanceInput;
    korvel_sdk::Input roughnessInput;
};

/// f * cos / pdf relative to the albedo: A + B max(0, cos dphi) sin(max theta) tan(min theta);
/// 1 when sigma2 < 1e-6.
float orenNayarFactor(const float3& wi, const float3& wo, float sigma2);

void orenNayarEvaluate(Contribution& out, const float3& wi, const float3& wo,
                       const OrenNayarLobe& lobe);
void orenNayarEvaluateBidir(BidirContribution& out, const double3& wi, const double3& wo,
                            const OrenNayarLobe& lobe);
/// Cosine-weighted direction; false (pdf below 1e-6) at the grazing limit.
bool orenNayarSample(ScatterSample& out, float u1, float u2, const float3& wo,
                     const OrenNayarLobe& lobe);
bool orenNayarSampleBidir(LobeSample& out, double u1, double u2, const double3& wo,
                          const OrenNayarLobe& lobe);

}  // namespace hl::korvel
