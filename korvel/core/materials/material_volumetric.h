#pragma once

#include "korvel/core/materials/material.h"

namespace hl::korvel {

/// The boundary of a homogeneous participating medium. The surface itself is index-matched and
/// lets every ray through; the solvers march the medium with the coefficients it reports.
class MaterialVolumetric : public Material {
public:
    struct Payload {
        Spectral8 etaCopy;  ///< the incident index, as the far side's
        Spectral8 extinction;
        Spectral8 scattering;
    };

    explicit MaterialVolumetric(const korvel_sdk::Node& materialNode);

    /// Re-reads the node's constants and input handles.
    void update();
    /// Scattering and extinction (absorption plus scattering) at the sample's wavelengths;
    /// connected inputs are evaluated through `ctx`.
    void mediumCoefficients(Spectral8& scattering, Spectral8& extinction, EvalRecord* ctx,
                            const WavelengthSet& wavelengths) const;

    void prepare() override;
    bool setupShading(ShadingPoint& sp, RandomManager& rng, const float3& wo,
                      const float3& faceNormal, const Spectral8* etaFrom, const Spectral8* etaTo,
                      unsigned wavelengthIndex, bool keepNormal) const override;
    bool interiorCoefficients(Spectral8& out, EvalRecord* ctx,
                              const WavelengthSet& wavelengths) const override;
    bool interiorIor(Spectral8& eta, const Spectral8& etaOutside, EvalRecord* ctx,
                     const WavelengthSet& wavelengths, bool flag) const override;
    float shadowTransmission(Spectral8& tint, float absCosine, EvalRecord* ctx,
                             const WavelengthSet* wavelengths, const Spectral8* etaValues,
                             const Spectral8* etaOverride, unsigned index,
                             bool flag) const override;
    /// The boundary passes a shadow ray unchanged into the medium the solver then measures.
    const MediumEntry* transmit(Spectral8& transmittance, void* pathState, double& distance,
                                const Instance* instance, const double3& direction,
                                const HitGeometry& hit, const Frame& frame, const UvSet* uvs,
                                const MediumEntry* inside, const MediumEntry* outside,
                                const void* unused, float opacityOverride) const override;
    void sample(ScatterSample& out, RandomManager& rng, ShadingPoint& sp) const override;
    void sampleBidirectional(BidirSampleList& list, ShadingPoint& sp) const override;
    bool isVolumetric() const override;
    void describeInterior(MediumEntry& entry, EvalRecord* ctx,
                          const WavelengthSet& wavelengths) const override;

    float scatteringDensity = 1e-5f;
    float absorptionDensity = 0;
    float anisotropy = 0;
    float scatteringColor[3] = {0, 0, 0};
    float absorptionComplement[3] = {0, 0, 0};
    korvel_sdk::Input scatteringColorInput;
    korvel_sdk::Input scatteringDensityInput;
    korvel_sdk::Input absorptionColorInput;
    korvel_sdk::Input absorptionDensityInput;
    float densityScale = 1;  ///< 0.1 for a material built from a node
};

}  // namespace hl::korvel
