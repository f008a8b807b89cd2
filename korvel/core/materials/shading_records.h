#pragma once

#include <cstddef>
#include <cstdint>

#include "hl/math.h"
#include "korvel/core/color/spectral8.h"
#include "korvel/core/color/wavelength_set.h"
#include "korvel_sdk/vector2d.h"

// The per-hit records that solvers own and material operations fill. Directions inside them are
// in the shading frame of their shading point: x along the tangent, y along the bitangent, z
// along the normal. Every appended entry satisfies f * |cos| = pdf * weight per wavelength.
namespace hl::korvel {

class Instance;
class Material;
class RandomManager;
struct EvalRecord;

/// One shading event: a fixed header followed by a payload whose layout belongs to the material
/// that set it up (a blend nests complete shading points of its entries there). The header is
/// `kHeaderSize` bytes; the payload starts right after it.
struct alignas(32) ShadingPoint {
    static constexpr size_t kHeaderSize = 160;

    /// `flags` bits.
    enum : uint32_t {
        kFrontFace = 0x2,        ///< written by the solver: the hit is on the front face
        kNoEtaTo = 0x4,          ///< the solver gave no far-side index
        kFrameChanged = 0x8,     ///< the shading normal was bent toward the viewer
        kVolumeBoundary = 0x10,  ///< set up by a volumetric material
        kGlossyPath = 0x20,      ///< written by the solver: the path so far is glossy
        /// Written by the solver around a light evaluation: the light is a point, which no
        /// sampled direction reaches.
        kPointLightSample = 0x40,
        /// Written by the solver around a light evaluation: the light is distant (a sun), which
        /// a sampled direction meets only on its small disc.
        kDistantLightSample = 0x80,
        /// Set up by a coated clear body seen from inside: it connects point and distant lights
        /// through its coat, and a distant light that a path sampled from here meets is weighed
        /// against that connection.
        kConnectsFromInside = 0x100,
    };

    const Spectral8* etaFrom = nullptr;  ///< refractive index on the incident side
    const Spectral8* etaTo = nullptr;    ///< on the far side; etaFrom when the solver gave none
    float3 normal;                       ///< shading frame: N, T, B
    float3 tangent;
    float3 bitangent;
    float3 woLocal;  ///< toward the viewer in the frame; z >= 1e-6 after a successful set-up
    EvalRecord* evalCtx = nullptr;
    const Instance* instance = nullptr;
    const WavelengthSet* wavelengths = nullptr;  ///< non-null marks a point in use
    float minRoughness = 0;
    float normalMapWeight = 0;  ///< 0 disables the normal input for this hit
    float opacity = 1;
    const Spectral8* interiorA = nullptr;  ///< absorption or extinction of the medium behind
    const Spectral8* interiorB = nullptr;  ///< its scattering
    float interiorParam = 0;
    uint8_t interiorKind = 0;  ///< 0 none, 1 subsurface, 2 absorbing dielectric, 3 volume
    uint32_t flags = 0;

    unsigned char* payload() { return reinterpret_cast<unsigned char*>(this) + kHeaderSize; }
    const unsigned char* payload() const {
        return reinterpret_cast<const unsigned char*>(this) + kHeaderSize;
    }
    /// The payload as a material's own record.
    template <class T>
    T* payloadAs() {
        static_assert(alignof(T) <= 32);
        return reinterpret_cast<T*>(payload());
    }
    template <class T>
    const T* payloadAs() const {
        return reinterpret_cast<const T*>(payload());
    }
};

static_assert(sizeof(ShadingPoint) <= ShadingPoint::kHeaderSize);

/// Storage for one shading point: the header and `PayloadBytes` of payload (the CPU solver keeps
/// one slot with 65,536 bytes per path vertex).
template <size_t PayloadBytes = 65536>
struct alignas(32) ShadingPointSlot {
    ShadingPoint point;
    unsigned char bytes[ShadingPoint::kHeaderSize - sizeof(ShadingPoint) + PayloadBytes];
};

/// A sampled direction (one per path vertex).
struct ScatterSample {
    float pdf = 0;  ///< solid angle; below 1e-6 means no sample
    Spectral8 weight;
    float3 direction;                       ///< in the frame of `shadingPoint`
    const Spectral8* enteredEta = nullptr;  ///< index of the side entered; null: incident side
    float smoothness = 0;                   ///< 0 diffuse .. 1 mirror; -1 straight pass-through
    uint8_t wavelengthIndex = 255;          ///< 255 while all eight wavelengths go on
    /// The material's light evaluation gives nothing toward this direction: light sampling never
    /// brings its light, so what the path finds there takes the whole weight.
    bool unconnected = false;
    /// The density of the part of the direction that the light connections draw as sampling
    /// does (from inside a coated clear body, the way to the coat): they weigh the rest.
    float drawnPdf = 1;
    ShadingPoint* shadingPoint = nullptr;
};

struct Contribution {
    float pdf;  ///< density of the direction under the material's own sampling
    Spectral8 weight;
    ShadingPoint* shadingPoint;
    float smoothness;
};

/// Contributions toward one light direction; at most 16.
struct MaterialEvaluate {
    static constexpr uint32_t kCapacity = 16;

    Contribution contributions[kCapacity];
    uint32_t count = 0;

    uint32_t numContributions() const { return count; }
    /// The next free entry, or null (with one assertion counted) when the list is full. Every
    /// material's evaluate calls it, so the common case stays inline.
    Contribution* append() {
        if (count < kCapacity) [[likely]]
            return &contributions[count++];
        return full();
    }

private:
    [[gnu::cold, gnu::noinline]] static Contribution* full();
};

/// The densities and weights of one lobe in both directions of a bidirectional path: what a
/// connection and a sampled direction have in common.
struct LobeWeights {
    double pdfForward;  ///< density of the new direction given the given one
    double pdfReverse;  ///< density of the given direction given the new one
    Spectral8 weightForward;
    Spectral8 weightReverse;
};

struct BidirContribution : LobeWeights {
    ShadingPoint* shadingPoint;
    float smoothness;
    /// The densities are functions of the two directions alone, which the sampled direction of
    /// the same lobe reports too, though the material's other lobes come from a walk fixed at
    /// set-up (`kLobeDirectionDensities`).
    uint8_t directionDensities;
};

/// The legacy solver's contributions toward one light direction; at most 16.
struct BidirEvaluate {
    static constexpr uint32_t kCapacity = 16;

    BidirContribution contributions[kCapacity];
    uint32_t count = 0;
    uint8_t radiance = 0;  ///< the path carries radiance from the camera side
    uint8_t unsupported = 0;
    uint8_t conductorMode = 0;

    uint32_t numContributions() const { return count; }
    /// The next free entry, or null (with one assertion counted) when the list is full.
    BidirContribution* append();
};

/// `LobeSample::lobeFlag` bit: as `BidirContribution::directionDensities`.
constexpr uint8_t kLobeDirectionDensities = 4;

/// One sampled or completed lobe of one interface: the sample without its shading point.
struct LobeSample : LobeWeights {
    double direction[3];          ///< in the shading frame
    const Spectral8* enteredEta;  ///< null for a reflection
    float smoothness;             ///< -1 straight pass-through
    uint8_t wavelengthIndex;      ///< 255 while all eight wavelengths go on
    uint8_t lobeFlag;
};

struct BidirSample : LobeSample {
    ShadingPoint* shadingPoint;
};

/// The legacy solver's sampling request: one sample at most per call.
struct BidirSampleList {
    BidirSample sample;
    uint32_t count = 0;
    double u1 = 0;  ///< the two uniform numbers the sampling material uses
    double u2 = 0;
    RandomManager* sampler = nullptr;
    uint8_t checkCosine = 0;  ///< sample only when cos theta_o >= 1e-6
    uint8_t unsupported = 0;
    uint8_t conductorMode = 0;
    /// The path runs from a light: a coat that does not bend light takes its transmission
    /// where the path leaves it, on the way toward the camera.
    uint8_t lightPath = 0;
};

/// One entry of the CPU solver's medium stack; `describeInterior` fills the material's part.
/// The small fields come first: every hit reads the current entry's object, material and flags.
struct MediumEntry {
    void* path = nullptr;
    const Material* material = nullptr;
    uint32_t solverWords[2] = {0, 0};
    float anisotropy = 0;
    uint16_t flags = 3;
    Spectral8 eta;
    Spectral8 coefficientA;  ///< absorption or extinction
    Spectral8 coefficientB;  ///< scattering
    Spectral8 albedo;        ///< coefficientB / coefficientA, 0 where coefficientA <= 1e-24
};

}  // namespace hl::korvel
