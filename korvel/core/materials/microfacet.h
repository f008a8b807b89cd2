#pragma once

#include <cstdint>

#include "korvel/core/color/spectral8.h"
#include "korvel/core/color/wavelength_set.h"
#include "korvel/core/materials/spectral_ior.h"
#include "korvel/core/runtime/core_vector.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/vector2d.h"

// GGX (Trowbridge-Reitz) microfacets with anisotropic roughness. Directions are unit vectors in
// the shading frame, z along the normal. A roughness pair (rx, ry) gives the widths rx^2, ry^2.
namespace hl::korvel {

struct EvalRecord;
struct MsaLobe;
struct ShadingPoint;

/// A microfacet distribution with its masking term and visible-normal sampling.
class Microfacet {
public:
    virtual double distribution(const double3& m, const float2& roughness) const = 0;
    /// G1(wi, m) * G1(wo, m).
    virtual double maskingShadowing(const double3& wi, const double3& wo, const double3& m,
                                    const float2& roughness) const = 0;
    /// Writes a visible normal for wo drawn from the uniform pair u; returns 1.
    virtual double sampleVisibleNormal(double3& m, const double3& wo, const float2& roughness,
                                       const double2& u) const = 0;

protected:
    // Microfacets live inside their interfaces and are never deleted through this base.
    ~Microfacet() = default;
};

/// The GGX distribution and the optics of the interface that owns it. Members are written by the
/// material updates before rendering and only read while rendering.
class MicrofacetGGX : public Microfacet {
public:
    double distribution(const double3& m, const float2& roughness) const override;
    double maskingShadowing(const double3& wi, const double3& wo, const double3& m,
                            const float2& roughness) const override;
    double sampleVisibleNormal(double3& m, const double3& wo, const float2& roughness,
                               const double2& u) const override;

    /// Reflection through the microfacet normal m: writes pdf[0] (of wi), pdf[1] (of wo from wi)
    /// and the weights G1 * F; both pdfs 0 when the masking is 0.
    static void evalReflection(double pdf[2], Spectral8& weight, Spectral8& weightReverse,
                               const Spectral8& F, const double3& wi, const double3& wo,
                               const double3& m, const float2& roughness);
    /// Refraction through m from the index etaGiven (wo's side) into etaNew (wi below).
    static void evalTransmission(double pdf[2], Spectral8& weight, Spectral8& weightReverse,
                                 const Spectral8& F, const double3& wi, const double3& wo,
                                 const double3& m, const float2& roughness, float etaGiven,
                                 float etaNew);

    // Reading the interface from a material's inputs. Handles are kept for per-hit
    // evaluation; constants are read now. An empty film node means no film.
    void setupConductor(const korvel_sdk::Input& reflectance, const korvel_sdk::Input& rough,
                        const korvel_sdk::Input& aniso, const korvel_sdk::Input& rot,
                        const korvel_sdk::Node& film);
    void setupComplexAbsorbing(const SpectralIor& ior, const korvel_sdk::Input& rough,
                               const korvel_sdk::Input& aniso, const korvel_sdk::Input& rot,
                               const korvel_sdk::Node& film, bool transmits);
    void setupComplexDielectric(const SpectralIor& ior, const korvel_sdk::Input& rough,
                                const korvel_sdk::Input& aniso, const korvel_sdk::Input& rot,
                                const korvel_sdk::Node& film, bool disperses);
    void setupDielectric(const korvel_sdk::Input& rough, const korvel_sdk::Input& aniso,
                         const korvel_sdk::Input& rot, const korvel_sdk::Input& ior,
                         const korvel_sdk::Input& abbeIn, const korvel_sdk::Node& film,
                         bool disperses);
    /// A conductor's n and k from its constant reflectance colour, the film, the roughness.
    void readReflectanceAndFilm(const korvel_sdk::Node& film);
    /// A dielectric's film (possibly tabulated), roughness, Abbe number and index.
    void readFilmAndIor(const korvel_sdk::Node& film, const korvel_sdk::Input& abbeIn,
                        bool disperses);
    /// The constant roughness pair and rotation from the stored inputs.
    void updateRoughness();
    /// The three film tables from a "complexIor" node's tabulated outputs.
    void readTabulatedFilm(const korvel_sdk::Node& complexIorNode);
    /// The roughness pair at a hit; returns the rotation in radians. Connected inputs are
    /// evaluated through the record (their stored values without one).
    float evalRoughness(float2& out, EvalRecord* record) const;

    /// Film parameters: the index clamped to [0.1, 8], the thickness range to [0, 1e6] with
    /// max at least min. Releases the tabulated film rows.
    void setThinFilm(float ior, float thickness, float minThickness, float maxThickness);
    /// No film: releases the tabulated rows, thickness 0.
    void clearThinFilm();
    /// The spectral index of a glass: n clamped to [0.1, 8] in every sample, or, with dispersion
    /// and an Abbe number below 100, the Cauchy fit through n at 589.3 nm.
    void setIor(float n);
    /// The microfacet part of a lobe's preparation: regularised roughness, film, the indices on
    /// both sides and the conductor's extinction.
    bool prepareLobe(MsaLobe& lobe, const ShadingPoint& shadingPoint, const Spectral8* etaFrom,
                     const Spectral8* etaTo, uint8_t wavelengthIndex) const;
    /// The interface's index at wavelength k of the sample.
    float iorAt(const WavelengthSet& set, int k) const;
    /// The Abbe number of an abbe input value: 5 at most 5, capped at 100.
    static float abbeOf(float value);
    /// The roughness pair from a roughness percentage and an anisotropy in [0, 1].
    static float2 roughnessPair(float roughnessPercent, float anisotropy01);
    /// The tabulated film reflectance at the eight grid indices (the transmission rows);
    /// false without rows.
    bool tabulatedReflectance(Spectral8& out, const int32_t indices[8], float cosine) const;
    /// Reads row-interpolated film data (filmErc, filmIrc or filmTc) at a cosine.
    void filmLookup(Spectral8& out, const Vector<float>& table, const int32_t indices[8],
                    float cosine) const;

    uint8_t transmissive = 0;
    uint8_t conductor = 0;
    uint8_t dispersion = 0;
    float iorN[256];
    float iorK[256];
    float2 roughness{3.4028235e38f, 3.4028235e38f};
    float anisotropy = 0;
    float rotation = 0;
    float abbe = 0;
    Vector<float> filmErc;  ///< rows of 256 values, one spare row
    Vector<float> filmIrc;
    Vector<float> filmTc;
    uint32_t filmColumns = 0;
    float filmIor = 0;
    float filmThickness = 0;
    float filmMinThickness = 0;
    float filmMaxThickness = 0;
    uint8_t constantRoughness = 0;
    SpectralIor complexIor;
    korvel_sdk::Input reflectanceInput;
    korvel_sdk::Input roughnessInput;
    korvel_sdk::Input anisotropyInput;
    korvel_sdk::Input rotationInput;
    korvel_sdk::Input iorInput;
    korvel_sdk::Input filmThicknessInput;

    MicrofacetGGX();
};

/// G1(v, m) in double precision.
double ggxMasking(const double3& v, const double3& m, const float2& roughness);

/// Single-precision forms for the CPU core's per-sample shading.
float ggxDistribution(const float3& m, const float2& roughness);
float ggxMasking(const float3& v, const float3& m, const float2& roughness);
void ggxSampleVisibleNormal(float3& m, const float3& wo, const float2& roughness, float u1,
                            float u2);
/// The double form behind `MicrofacetGGX::sampleVisibleNormal`.
void ggxSampleVisibleNormal(double3& m, const double3& wo, const float2& roughness,
                            const double2& u);
/// The forward half of `MicrofacetGGX::evalReflection`: returns the pdf of wi (0 on failure).
float ggxEvalReflection(Spectral8& weight, const Spectral8& F, const float3& wi, const float3& wo,
                        const float3& m, const float2& roughness);
/// Refraction with the transmittance T given: returns the pdf of wi (0 on failure).
float ggxEvalTransmission(Spectral8& weight, const Spectral8& T, const float3& wi, const float3& wo,
                          const float3& m, const float2& roughness, float etaGiven, float etaNew);

/// The fade of the refraction masking near index matching: 0 at equal indices, 1 above a ratio
/// of 1.01.
inline float refractionMaskingFade(float etaGiven, float etaNew) {
    float q = etaGiven / etaNew;
    if (q < 1) q = 1 / q;
    return q > 1.01f ? 1.0f : (q - 1) / 0.01f;
}

}  // namespace hl::korvel
