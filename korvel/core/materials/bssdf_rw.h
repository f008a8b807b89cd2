#pragma once

#include "korvel/core/materials/bsdf.h"
#include "korvel/core/materials/shading_records.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/node.h"

// The random-walk subsurface base lobe: per-hit medium coefficients from the user's colours and
// the diffuse transmission through which paths enter. The walk itself belongs to the solver.
namespace hl::korvel {

/// Per-hit record of the random-walk lobe; the header's `extinction` is always null.
struct RwLobe : BsdfLobe {
    Spectral8 etaCopy;  ///< the incident index, used as etaTo when none is given
    Spectral8 sigmaT;
    Spectral8 sigmaS;
    Spectral8 albedo;
};

class BssdfRW final : public Bsdf {
public:
    bool reflects() const override { return false; }
    bool transmits() const override { return true; }
    bool refractsSpectrally() const override { return false; }
    bool hasFixedIor() const override { return false; }
    float minSmoothness() const override { return 0; }
    float maxSmoothness() const override { return 0; }
    bool colorIsConnected() const override { return false; }
    unsigned lobeRecordSize() const override { return sizeof(RwLobe); }
    /// Hands the interior medium (extinction and scattering per wavelength, anisotropy) to the
    /// shading point; with an etaTo given only the kind and the anisotropy.
    bool prepareLobe(BsdfLobe* lobe, ShadingPoint* shadingPoint, const Spectral8* etaFrom,
                     const Spectral8* etaTo, uint8_t wavelengthIndex,
                     bool setInterior) const override;

    /// Reads the "radius", "scale", "color" and "anisotropy" inputs of the material's node.
    void setup(const korvel_sdk::Node& node);
    /// Colour and radius capped at 1 per channel, anisotropy within +-0.999999.
    void readConstants();
    /// Stores the four handles, reads the constant scale and the other constants.
    void setInputs(const korvel_sdk::Input& radius, const korvel_sdk::Input& scaleIn,
                   const korvel_sdk::Input& colour, const korvel_sdk::Input& anisotropyIn);

    /// The interior medium for surface colour c and radius rc at the given wavelengths.
    void medium(Spectral8& sigmaT, Spectral8& sigmaS, Spectral8& albedo, const WavelengthSet& set,
                const float3& c, const float3& rc) const;
    /// The interior medium where neither colour nor radius is connected; false otherwise.
    bool constantMedium(Spectral8& sigmaT, Spectral8& sigmaS, const WavelengthSet& set) const;

    /// The single-scattering albedo that makes the walk come out near the surface colour c.
    static float singleScatteringAlbedo(float c);

    korvel_sdk::Input radiusInput;
    korvel_sdk::Input scaleInput;
    korvel_sdk::Input colorInput;
    korvel_sdk::Input anisotropyInput;
    float color[3] = {0, 0, 0};
    float radius[3] = {0, 0, 0};
    float anisotropy = 0;
    float scale = 0;  ///< hundredths of the scene unit per unit radius
};

void diffuseTransmissionEvaluate(Contribution& out, const float3& wi);
bool diffuseTransmissionEvaluateBidir(BidirContribution& out, const double3& wi, const double3& wo);
/// Cosine-weighted into the lower hemisphere; false (pdf 0) at the grazing limit.
bool diffuseTransmissionSample(ScatterSample& out, const RwLobe& lobe, float u1, float u2);
bool diffuseTransmissionSampleBidir(LobeSample& out, const RwLobe& lobe, double u1, double u2,
                                    bool refuse);

}  // namespace hl::korvel
