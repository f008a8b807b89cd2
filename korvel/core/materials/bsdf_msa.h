#pragma once

#include <cstdint>

#include "korvel/core/materials/bsdf.h"
#include "korvel/core/materials/microfacet.h"
#include "korvel/core/materials/shading_records.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/node.h"

// The rough microfacet interface of the layered materials: a conductor or a dielectric, with
// dispersion, thin film, tabulated reflectance and an absorbing or scattering interior.
namespace hl::korvel {

class RandomManager;

/// The medium behind a refracting interface, as the material update reads it.
struct InteriorMedium {
    korvel_sdk::Node scatteringNode;  ///< empty when the medium does not scatter
    korvel_sdk::Input transmittanceInput;
    uint8_t transmittanceBaked = 0;  ///< skip the per-hit evaluation of the transmittance
    float scattering[256] = {};
    float extinction[256] = {};  ///< a tint when invDepth is 0, else coefficients
    double unitScale = 1;
    float depth = 0;
    float invDepth = 0;  ///< 0: no absorbing interior
    float anisotropy = 0;
    float color[3] = {0, 0, 0};
    uint8_t active = 0;

    /// Keeps the transmittance and the depth (metres), then fills the spectra.
    void setup(const korvel_sdk::Input& transmittance, float depthMetres,
               const korvel_sdk::Node& scattering);
    /// With a complex index the absorption comes from its extinction; else from the
    /// transmittance colour over the depth, plus the scattering node's coefficients.
    void fillSpectra(const korvel_sdk::Node& scattering, const SpectralIor* ior);
};

/// Per-hit record of a microfacet interface.
struct MsaLobe : BsdfLobe {
    Spectral8 ior;  ///< the interface's index (the reflectance colour for a rough conductor)
    Spectral8 k;
    float2 roughness;
    float glossiness = 0;
    float rotation = 0;
    float filmThickness = 0;
    float filmIor = 0;
    uint8_t wavelengthIndex = 0;
    uint8_t roughConductor = 0;
    Spectral8 tint;
    Spectral8 mediumScattering;
};

/// Eight pre-drawn uniform pairs for the half-vector search of one interface, used in order.
struct LobeRandoms {
    float2 pairs[8];
};

/// v in the frame of an interface turned by phi about the normal (-phi turns back); no rotation
/// when phi is exactly 0.
double3 rotatedAbout(const double3& v, float phi);
/// The probability of choosing reflection at an interface of Fresnel term F (its mean).
float reflectChoiceOf(const Spectral8& F);

class BsdfMSA final : public Bsdf {
public:
    bool reflects() const override { return true; }
    bool transmits() const override { return microfacet.transmissive != 0; }
    bool refractsSpectrally() const override { return microfacet.transmissive && fixedIor == 0; }
    bool hasFixedIor() const override { return fixedIor > 0; }
    float minSmoothness() const override { return minSmoothnessValue; }
    float maxSmoothness() const override { return maxSmoothnessValue; }
    bool colorIsConnected() const override {
        return !microfacet.transmissive && microfacet.conductor &&
               microfacet.reflectanceInput.connected();
    }
    unsigned lobeRecordSize() const override { return sizeof(MsaLobe); }
    /// Reads the interface from a material node: 0 a coat over a refracting base, 1 a coat over
    /// an opaque base, 2 and 4 the interfaces of a sheet, 3 the node's own substrate.
    void setup(const korvel_sdk::Node& node, unsigned mode);
    void setupConductor(const korvel_sdk::Input& reflectance, const korvel_sdk::Input& rough,
                        const korvel_sdk::Input& aniso, const korvel_sdk::Input& rot,
                        const korvel_sdk::Node& film);
    void setupComplexAbsorbing(const SpectralIor& ior, const korvel_sdk::Input& rough,
                               const korvel_sdk::Input& aniso, const korvel_sdk::Input& rot,
                               const korvel_sdk::Node& film, bool transmits);
    void setupComplexDielectric(const SpectralIor& ior, const korvel_sdk::Input& rough,
                                const korvel_sdk::Input& aniso, const korvel_sdk::Input& rot,
                                const korvel_sdk::Node& film, bool disperses);
    /// `ior` may be null (the index input then applies); the scattering radius is not used.
    void setupDielectric(const SpectralIor* ior, const korvel_sdk::Input& rough,
                         const korvel_sdk::Input& aniso, const korvel_sdk::Input& rot,
                         const korvel_sdk::Input& iorIn, const korvel_sdk::Input& abbeIn,
                         const korvel_sdk::Node& film, const korvel_sdk::Input& transmittance,
                         float depthMetres, const korvel_sdk::Node& scattering,
                         const korvel_sdk::Node& scatteringRadius, bool disperses, bool multi);

    /// Fills the lobe record; with setInterior hands an absorbing or scattering interior to the
    /// shading point. The result is informative only.
    bool prepareLobe(BsdfLobe* lobe, ShadingPoint* shadingPoint, const Spectral8* etaFrom,
                     const Spectral8* etaTo, uint8_t wavelengthIndex,
                     bool setInterior) const override;

    /// Fresnel reflectance of a prepared lobe at a cosine against the microfacet normal.
    void lobeFresnel(Spectral8& out, float cosine, const MsaLobe& lobe, bool fromOutside) const;
    bool interiorScattering(Spectral8& out, const WavelengthSet& set) const;
    /// The interior's tint; a connected transmittance is evaluated through the record.
    bool interiorTint(Spectral8& out, EvalRecord* record, const WavelengthSet& set) const;
    /// The interior's absorption (plus scattering) coefficients.
    bool interiorAbsorption(Spectral8& out, EvalRecord* record, const WavelengthSet& set) const;

    /// The smoothness range of a constant roughness pair; (0, 1) for a connected roughness.
    void updateSmoothness();

    // Single precision for the CPU core. Directions are local; `given` lies above the surface.
    // A failure leaves the record's pdf below 1e-6 (or returns false).

    /// Samples a direction for the viewer wo. F receives the Fresnel term of the sampled normal.
    void sampleAtHit(ScatterSample& out, Spectral8& F, RandomManager& rng, const MsaLobe& lobe,
                     const float3& wo) const;
    /// The cosine lobe of a rough conductor, weighted by its colour.
    static void sampleCosine(ScatterSample& out, RandomManager& rng, const MsaLobe& lobe);
    /// The mirror of `given` about the normal h (interface frame), compensated.
    bool sampleReflectionForNormal(ScatterSample& out, const Spectral8& F, const float3& given,
                                   const float3& h, const MsaLobe& lobe) const;
    /// Completes the sampled normal h (interface frame) into a reflected, refracted or passed
    /// direction, chosen by u against the reflection probability e (negative: from F). F may be
    /// cleared for a smooth interface facing a far-side medium.
    void sampleLobeFloat(ScatterSample& out, Spectral8& F, const float3& given, const float3& h,
                         const MsaLobe& lobe, float u, float reflectProbability) const;
    /// sampleLobeFloat with the multiple-scattering compensation; F is not changed.
    void sampleLobeCompensatedFloat(ScatterSample& out, const Spectral8& F, const float3& given,
                                    const float3& h, float u, const MsaLobe& lobe,
                                    float reflectProbability) const;
    /// The refraction of `given` (above) into `newDir` (below) through h with transmittance T.
    static bool refractionLobeFloat(ScatterSample& out, const Spectral8& F, const Spectral8& T,
                                    float etaGiven, float etaNew, const float3& newDir,
                                    const float3& given, const float3& h, const float2& roughness);
    /// The interface's contribution toward newDir; pdf 0 when there is none.
    void connectFloat(Contribution& out, const float3& newDir, const float3& given,
                      const MsaLobe& lobe, float reflectProbability) const;

    // Double precision with both directions for the legacy solver's bidirectional paths.
    // Directions are local; the lobe's etaFrom is the side of `given`. `radiance` is the
    // transport direction (which refraction weight carries the index ratio), `conductorMode`
    // the conductor compensation's variant. A false result (or pdfForward 0) means no lobe; the
    // record is then partly written and not to be read.

    /// The interface's Fresnel term at a cosine against the microfacet normal.
    void fresnel(Spectral8& out, double cosine, const MsaLobe& lobe, bool fromOutside) const;
    /// F against the interface's single index; the film of the lobe.
    void fixedIorFresnel(Spectral8& out, double cosine, const MsaLobe& lobe) const;
    /// A dielectric's F from etaFrom into etaTo, or back when not fromOutside.
    void dielectricFresnel(Spectral8& out, double cosine, const MsaLobe& lobe,
                           bool fromOutside) const;
    /// A conductor's F (the stored colour of a rough conductor).
    void opaqueFresnel(Spectral8& out, double cosine, const MsaLobe& lobe) const;

    /// Single-scattering reflection of given into newDir through h (interface frame).
    static bool reflectionLobe(LobeWeights& out, const Spectral8& F, const double3& newDir,
                               const double3& given, const double3& h, const float2& roughness);
    /// Refraction of given (above, index etaGiven) into newDir (below, etaNew) through h.
    static bool refractionLobe(LobeWeights& out, const Spectral8& F, float etaGiven, float etaNew,
                               const double3& newDir, const double3& given, const double3& h,
                               const float2& roughness, bool radiance);
    /// The compensated reflection lobe, weighted by the reflection choice of a dielectric.
    bool evalReflection(LobeWeights& out, const Spectral8& F, const double3& newDir,
                        const double3& given, const double3& h, const MsaLobe& lobe, bool radiance,
                        uint8_t conductorMode) const;
    /// The reflection lobe between two shading-frame directions; F receives the Fresnel term.
    bool connectReflection(LobeWeights& out, Spectral8& F, const double3& newDir,
                           const double3& given, const MsaLobe& lobe, bool radiance,
                           uint8_t conductorMode) const;
    /// The refraction lobe between two shading-frame directions (newDir below).
    bool connectTransmission(LobeWeights& out, Spectral8& F, const double3& newDir,
                             const double3& given, const MsaLobe& lobe, bool radiance) const;
    /// Either lobe toward newDir, chosen with the reflection probability m (negative: from F);
    /// pdfForward 0 when there is none or the interface is smooth.
    void connect(LobeWeights& out, const double3& newDir, const double3& given, const MsaLobe& lobe,
                 bool radiance, uint8_t conductorMode, float m) const;
    /// Completes the sampled normal h into the refracted direction (a reflection on total
    /// internal reflection); interface frame in and out.
    bool refractThrough(LobeSample& out, const Spectral8& F, const double3& given, const double3& h,
                        const MsaLobe& lobe, bool radiance) const;
    /// refractThrough with compensation; a reflection fails with pdfForward -1.
    bool refractThroughCompensated(LobeSample& out, const Spectral8& F, const double3& given,
                                   const double3& h, const MsaLobe& lobe, bool radiance) const;
    /// The compensated mirror of given about h; the direction rotated back into the shading frame.
    bool finishReflectionSample(LobeSample& out, const Spectral8& F, const double3& given,
                                const double3& h, const MsaLobe& lobe, bool radiance,
                                uint8_t conductorMode) const;
    /// Both lobes of one sampled normal, each divided by its choice probability.
    bool sampleBothLobes(LobeSample& reflection, LobeSample& transmission, const Spectral8& F,
                         const double3& given, const double3& h, const MsaLobe& lobe,
                         bool radiance) const;
    /// One lobe of the sampled normal h, chosen by u against the reflection probability m
    /// (negative: from F). zeroSheetFresnel: a single-index sheet carrying radiance refracts
    /// with F taken as 0.
    bool sampleLobe(LobeSample& out, const Spectral8& F, const double3& given, const double3& h,
                    const MsaLobe& lobe, double u, bool radiance, bool zeroSheetFresnel,
                    float m) const;
    bool sampleLobeCompensated(LobeSample& out, const Spectral8& F, const double3& given,
                               const double3& h, double u, const MsaLobe& lobe, bool radiance,
                               bool zeroSheetFresnel, uint8_t conductorMode, float m) const;
    /// sampleLobeCompensated with the Fresnel term of h computed into F.
    bool sampleLobeForNormal(LobeSample& out, Spectral8& F, const double3& given, const double3& h,
                             double u, const MsaLobe& lobe, bool radiance,
                             uint8_t conductorMode) const;
    /// Both compensated lobes of the normal h. Status bits: 1 no reflection, 2 no transmission,
    /// 4 nothing at all; 5 when h does not face given.
    uint32_t sampleEvents(LobeSample& reflection, LobeSample& transmission, const Spectral8& F,
                          const double3& given, const double3& h, const MsaLobe& lobe,
                          bool radiance) const;
    /// The half-vector search with the eight pre-drawn pairs; the cosine, 0 on failure.
    double sampleHalfVector(double3& h, uint32_t& tries, const double3& given, const MsaLobe& lobe,
                            const LobeRandoms& randoms) const;
    /// A sampled lobe for the shading-frame direction w from the pre-drawn pairs and u.
    bool sampleWithRandoms(LobeSample& out, Spectral8& F, const MsaLobe& lobe, const double3& w,
                           const LobeRandoms& randoms, double u, bool radiance,
                           uint8_t conductorMode) const;
    /// A sampled lobe for w: the first pair given, further pairs and u from the sampler.
    bool sampleBidirectional(LobeSample& out, Spectral8& F, RandomManager& sampler,
                             const MsaLobe& lobe, const double3& w, const double2& first,
                             bool radiance, uint8_t conductorMode) const;

    MicrofacetGGX microfacet;
    InteriorMedium medium;
    float minSmoothnessValue = 0;
    float maxSmoothnessValue = 1;
    float fixedIor = 0;
    uint8_t multiScattering = 0;
};

}  // namespace hl::korvel
