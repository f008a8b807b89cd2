#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "korvel/core/color/spectral8.h"
#include "korvel/core/geometry/frame.h"
#include "korvel/core/geometry/intersector.h"
#include "korvel/core/materials/shading_records.h"
#include "korvel/core/reko/extended_double.h"
#include "korvel/core/reko/visited_list.h"
#include "korvel/core/scene/eval_record.h"
#include "korvel_sdk/vector2d.h"

// The records of the legacy solver's light transport: how a vertex was reached, the vertex
// itself and the per-thread store that owns the vertices of one subpath.
namespace hl::korvel {
class Instance;
class Material;
class RandomManager;
}  // namespace hl::korvel

namespace hl::korvel::reko {

struct Vertex;

constexpr uint32_t kNone = 0xFFFFFFFFu;

/// The participating medium a segment runs in.
struct MediumRecord {
    const Material* material = nullptr;  ///< the material that owns the medium
    /// The medium's identity, compared by address only: for a medium a sample entered, the
    /// index of the side it entered.
    const void* interior = nullptr;
    const Spectral8* extinction = nullptr;  ///< null: no medium
    const Spectral8* scattering = nullptr;
    float anisotropy = 0;            ///< Schlick phase g
    uint8_t chromatic = 0;           ///< coefficients differ per wavelength
    const Spectral8* eta = nullptr;  ///< the medium's refractive index; null: vacuum
};

/// The glossiness of a scatter in a medium of anisotropy g: |g|, short of near-specular. The
/// phase function stays a lobe of finite density even at |g| = 1, which the medium vertex's
/// light connections evaluate; read as near-specular, a hit there kept its whole weight beside
/// them.
inline float phaseGlossiness(float g) { return std::min(std::fabs(g), 0.995f); }

/// How a vertex was reached: the segment's direction, densities and medium.
struct ScatterRecord {
    /// `flags` bits.
    enum : uint16_t {
        kClassMask = 0x3,  ///< visibility class of the next hit: 1 indirect, 2 reflection,
                           ///< 3 refraction (0 camera)
        kNoInteriorChange = 0x4,
        /// The scattering vertex has a fixed walk, but drew this direction by a lobe whose
        /// densities are functions of its two directions alone (kLobeDirectionDensities).
        kDirectionDensities = 0x8,
        kSingleWavelength = 0x10,
        kScattering = 0x20,    ///< the path has met a scattering medium
        kIrreversible = 0x40,  ///< density walks stop here
    };

    MediumRecord medium;
    double3 direction;  ///< unit, away from the scattering vertex
    double cosine = 0;  ///< |cos| against the scattering vertex's geometric normal
    double pdfForward = 0;
    double pdfReverse = 0;
    Vertex* scatteringVertex = nullptr;
    /// The interior-list medium the segment runs in; null when it came from the sample.
    const MediumRecord* interiorEntry = nullptr;
    /// The record that counts for density and glossiness walks of a pass-through; null when
    /// this record is itself effective.
    const ScatterRecord* effective = nullptr;
    float bounces[2] = {0, 0};  ///< fractional diffuse and specular bounces
    double causticDistance = 0;
    float causticRamp = 0;
    float causticGlossiness = 0;
    uint32_t causticState = 0;
    float glossiness = -1;  ///< -1: a pass-through; |g| > 0.995 near-specular
    Spectral8 weight;
    Spectral8 reverseWeight;
    uint16_t flags = 0;

    bool isPassThrough() const { return glossiness == -1.0f; }
    uint32_t visibilityClass() const { return flags & kClassMask; }
};

/// One scattering sample of a material, as the subpath steps follow it.
struct LobeSample {
    double pdfForward = 0;
    double pdfReverse = 0;
    Spectral8 weight;
    Spectral8 reverseWeight;
    double3 direction;  ///< in the lobe's frame until the sampling step turns it into the world
    /// Non-null when the sample crosses into or out of a medium (a transmission).
    const Spectral8* interiorChange = nullptr;
    float glossiness = 0;      ///< -1 for a pass-through
    uint8_t wavelength = 255;  ///< the single wavelength kept, 255 for all
    uint8_t irreversible = 0;
    uint8_t lobeKind = 0;
    const ShadingPoint* lobe = nullptr;  ///< the lobe's frame and normal
    MediumRecord behind;                 ///< the medium the sample enters

    bool isPassThroughGlossiness() const { return glossiness == -1.0f; }
};

/// Room for the one sample a material appends, and the count.
struct SampleList {
    LobeSample sample;
    uint32_t count = 0;
};

/// What the legacy solver keeps per hit in the subpath's scratch arena: a small header of its
/// own, then the material's shading point with its payload.
struct alignas(32) ScratchBlock {
    /// `flags` bits that the material may set.
    enum : uint32_t { kFlagBit2 = 0x4, kFlagBit3 = 0x8 };

    const Spectral8* interiorChange = nullptr;  ///< the cut-out pass-through's interior change
    RandomManager* sampler = nullptr;
    float diffuseness = 0;  ///< 0 unless the store carries its mode-2 mark
    float one = 1;
    uint32_t flags = 0;
    /// The vertex is on a camera path: its walk and samples carry radiance.
    uint8_t radiance = 0;
    /// The stack walk drawn at set-up decides the vertex's densities: they are not functions
    /// of the two directions, so no two strategies can compare them.
    uint8_t fixedWalk = 0;
    /// A light vertex whose light arrived below its shading normal: it continues in a frame
    /// bent toward the light, while its connections start again from `unbent`.
    uint8_t bentToLight = 0;
    /// The block was set up for a light path, with what follows.
    uint8_t lightVertex = 0;
    /// What the material's set-up at the hit was given, so that a light vertex can be set up
    /// again in the frame a connection needs.
    uint32_t wavelengthIndex = 0;
    uint32_t initialFlags = 0;
    const Spectral8* etaFrom = nullptr;
    const Spectral8* etaTo = nullptr;
    /// The index-matched medium a refracting body's face leads out into: the path runs in it
    /// beyond the face, whatever the body's own set-up describes there.
    const MediumRecord* mediumOut = nullptr;
    double walk[2] = {0, 0};
    Frame unbent;
    ShadingPoint point;  ///< frame, context, instance, opacity and the medium behind

    /// Bytes of a block whose shading point takes `shadingPointSize` bytes (header included).
    static uint64_t bytesFor(uint32_t shadingPointSize) {
        const uint64_t point =
            shadingPointSize == 0xFFFFFFFFu || shadingPointSize < ShadingPoint::kHeaderSize
                ? ShadingPoint::kHeaderSize
                : shadingPointSize;
        return (offsetof(ScratchBlock, point) + point + 31) & ~uint64_t(31);
    }
};

/// The block of medium and environment vertices: the header and a bare shading point.
constexpr uint64_t kBareScratchBytes = offsetof(ScratchBlock, point) + ShadingPoint::kHeaderSize;

/// The surface's shading data for a hit.
struct ShadingRecord {
    UvSet uvs;
    float3 objectPosition;
    HitGeometry geometry;
    Frame frame;  ///< shading normal first
};

/// A random-walk subsurface's colour and radius as read at one point of its wall.
struct WalkInputs {
    float3 colour;
    float3 radius;
};

/// One path vertex.
struct Vertex {
    /// `type` values.
    enum : uint8_t {
        kRejected = 0,
        kPassThrough = 1,
        kDeferred = 2,
        kCamera = 4,
        kEmitter = 5,
        kSurface = 6,
        kMedium = 7,
        kLightMarker = 8,
    };
    /// `flags` bits.
    enum : uint8_t {
        kFront = 0x1,
        kConnectionBit = 0x2,
        kEscaped = 0x8,
        kNoGeometry = 0x10,
        kReflectionClass = 0x20,
        kRefractionClass = 0x40,
        kIndirectClass = 0x80,
    };
    static constexpr uint32_t kMaxChildren = 6;

    double distance = 0;
    float hitNormal[3] = {0, 0, 0};  ///< object-space geometric normal of the hit
    float barycentric[2] = {0, 0};
    uint32_t primitive = kNone;
    uint32_t instanceIndex = kNone;
    double3 position;
    const Instance* instance = nullptr;
    const Material* material = nullptr;
    float3 geometricNormal;
    /// The geometric normal turned toward the side the segment arrived from.
    float3 facingNormal;
    ShadingRecord shading;
    uint32_t interiorIndex = kNone;
    uint8_t type = kRejected;
    uint8_t environment = 0;
    EvalRecord evalCtx;
    ScatterRecord incoming;
    ExtendedDouble cumulativeDensity;
    /// The free-flight survival since the effective parent, which the cumulative density holds:
    /// across pass-through crossings, that of every medium crossed on the way.
    double flightSurvival = 1;
    ScratchBlock* scratch = nullptr;
    Vertex* deferredNext = nullptr;
    void* blockRecord = nullptr;
    double inverseSquaredDistance = 1;
    Spectral8 throughput;
    float pathGlossiness = -1;
    uint32_t depth = 1;
    uint8_t flags = 0;
    uint32_t parentIndex = kNone;  ///< in the store's array; none for the root
    uint32_t childCount = 0;
    uint32_t children[kMaxChildren] = {};
    float random[3] = {0, 0, 0};

    /// The record that counts for density and glossiness walks.
    const ScatterRecord& effectiveRecord() const {
        return incoming.effective ? *incoming.effective : incoming;
    }
    /// The vertex of the last real scattering event.
    Vertex* effectiveParent() const { return effectiveRecord().scatteringVertex; }
    /// Whether the camera sees the vertex directly: the first scattering event after it.
    bool seenDirectly() const {
        const Vertex* p = effectiveParent();
        return p && p->type == kCamera;
    }
};

/// The vertices of one subpath of a render thread, with its interior list, deferred queue and
/// scratch arena. Allocated once per thread; a path only rewinds it.
struct Subpath {
    static constexpr uint32_t kCapacity = 512;
    static constexpr uint64_t kArenaBytes = 3670016;

    Subpath();
    ~Subpath();
    Subpath(const Subpath&) = delete;
    Subpath& operator=(const Subpath&) = delete;

    /// False when the vertex array or the arena could not be had.
    bool valid() const { return vertices && arena; }
    /// Starts a new path: no vertices, an empty interior list and queue, a rewound arena.
    void rewind();
    /// `bytes` of the arena, 32-byte aligned; null when they do not fit.
    ScratchBlock* allocate(uint64_t bytes);

    Vertex* vertices = nullptr;  ///< kCapacity entries; element 0 is the root
    uint32_t capacity = kCapacity;
    uint32_t count = 0;
    /// Stands for the new vertex when the array is full; its depth of all ones ends the path.
    Vertex spare;
    VisitedList interior;
    Vertex* deferredHead = nullptr;
    Vertex* deferredTail = nullptr;
    unsigned char* arena = nullptr;
    uint64_t arenaOffset = 0;
    uint32_t wavelengthIndex = 0;
    uint8_t modeTwo = 0;  ///< camera store of a ptmis render: scratch blocks keep diffuseness
    /// The root's built-in camera block.
    ScratchBlock cameraBlock;

    // Camera paths.
    /// Depth of the vertex that used the sampler's first-bounce values; all ones at a start.
    uint32_t firstBounceDepth = kNone;
    /// Inverse camera importance per wavelength, set when the path starts.
    Spectral8 inverseImportance;

    // Both kinds.
    /// Set when the path's start (the light point, or the camera) lies inside a medium: the
    /// path's first segment runs in it, and leaving every listed medium leads into none.
    bool startsInside = false;
    /// The interior list at the start, which the walks along the path start from.
    VisitedList startInterior;
    /// The coefficients and the index of the medium around the start.
    Spectral8 startExtinction, startScattering, startEta;
};

/// The medium outside every listed object: that of the path's first segment, or none for a
/// path that started inside a medium; `fallback` for a path with no segment yet.
inline const MediumRecord* outsideMedium(const Subpath& subpath, const MediumRecord* fallback) {
    static constexpr MediumRecord kNone{};
    if (subpath.startsInside) return &kNone;
    if (subpath.vertices && subpath.count > 0) {
        const Vertex& root = subpath.vertices[0];
        if (root.childCount && root.children[0] < subpath.count)
            return &subpath.vertices[root.children[0]].incoming.medium;
    }
    return fallback;
}

/// The root of a new path: the store's first vertex (the store must be rewound).
inline Vertex& appendRoot(Subpath& subpath) {
    subpath.count = 1;
    Vertex& root = subpath.vertices[0];
    root.parentIndex = kNone;
    root.childCount = 0;
    root.depth = 1;
    root.deferredNext = nullptr;
    return root;
}
/// A new vertex appended as a child of `parent`, reached through `record`; the store's spare
/// vertex (depth all ones) when the array is full or the parent has all its children.
Vertex& appendChild(Subpath& subpath, Vertex& parent, const ScatterRecord& record);
/// Removes the last vertex; its parent loses its last child.
void removeLastVertex(Subpath& subpath);
/// Whether `vertex` is a real vertex and not the store's spare.
inline bool isStored(const Subpath& subpath, const Vertex& vertex) {
    return &vertex != &subpath.spare;
}
/// The cumulative density of a new vertex: the effective record's forward density (times the
/// medium's share `mediumFactor`) times |cos| at the vertex times its inverse squared distance,
/// times the cumulative density of the effective parent.
ExtendedDouble cumulativeDensity(const Vertex& vertex, double absCosine, double mediumFactor);

}  // namespace hl::korvel::reko
