#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "korvel/core/color/spectral8.h"
#include "korvel/core/color/wavelength_set.h"
#include "korvel/core/geometry/frame.h"
#include "korvel/core/geometry/intersector.h"
#include "korvel/core/geometry/ray_kernel.h"
#include "korvel/core/lights/light_sample.h"
#include "korvel/core/materials/shading_records.h"
#include "korvel/core/runtime/core_vector.h"
#include "korvel/core/scene/eval_record.h"
#include "korvel/core/vantor/cpu/medium_stack.h"
#include "korvel/core/vantor/cpu/random_manager_vantor.h"
#include "korvel_sdk/vector2d.h"

// The render thread's wavefront: a pool of path states, the rings of path numbers that sort
// them by the work they need next, and the per-path shading records. Stages pass path numbers,
// never pointers; everything here belongs to one render thread and is used without locks.
namespace hl::korvel {
class Instance;
class Material;
struct LightRecord;
}  // namespace hl::korvel

namespace hl::korvel::vantor::cpu {

/// Path states per render thread: at most this many paths are in flight.
inline constexpr uint32_t kPathStateCount = 512;
/// Paths a stage works on at once; stages run partial batches only when flushing.
inline constexpr uint32_t kBatchSize = 16;
/// Slots of every ring; one per path, so a ring never overflows.
inline constexpr uint32_t kRingSize = kPathStateCount;
inline constexpr uint32_t kRingCount = 10;

/// The rings, by what their paths need next (the number is the ring's index).
enum Ring : uint32_t {
    kRingFree = 0,         ///< free path numbers: drained by the primary stage
    kRingTrace = 1,        ///< rays to trace
    kRingShadowTrace = 2,  ///< shadow rays to trace
    kRingMiss = 3,         ///< rays that left the scene
    kRingHit = 4,    ///< hits, and misses inside a participating medium or on an analytic plane
    kRingBevel = 5,  ///< bevel probes still to trace
    kRingShade = 6,  ///< prepared hits to shade
    kRingDirectLight = 7,  ///< vertices that need direct light
    kRingNextLight = 8,    ///< finished shadow rays
    kRingContinue = 9,     ///< vertices to continue
};

/// Marks a number in the next-light ring whose shadow ray was blocked; the path number is the low
/// 15 bits.
inline constexpr uint16_t kShadowBlocked = 0x8000;
inline constexpr uint16_t kPathNumberMask = 0x7FFF;

/// Ray kinds, bits 0-1 of `PathState::flags`. The kind picks the environment role that answers a
/// miss and the visibility flag of an instance.
enum RayKind : uint16_t {
    kRayCamera = 0,
    kRayDiffuse = 1,
    kRayReflection = 2,
    kRayRefraction = 3,
};

/// `PathState::flags` bits.
enum PathFlag : uint16_t {
    kPathRayKindMask = 0x3,
    kPathSingleWavelength = 0x8,      ///< dispersion left one wavelength
    kPathShadowTransmittance = 0x10,  ///< `shadowTransmittance` has been written
    kPathShadowAnyHit = 0x20,         ///< the shadow ray is answered by an any-hit query
    kPathThroughGlass = 0x40,         ///< turned by smooth glass since it last sampled lights
    /// The last scattering vertex cannot connect its sampled direction to lights (its light
    /// evaluation gives nothing there): what the path finds takes the whole weight.
    kPathUnconnected = 0x80,
    /// The last scattering vertex connected distant lights from inside a coated clear body: a
    /// distant light the path meets is weighed against that connection.
    kPathDistantConnected = 0x100,
};

/// Indices of `PathState::bounces`, compared with the solver's limits of the same order.
enum BounceKind : uint32_t {
    kBounceDiffuse = 0,
    kBounceGlossy = 1,
    kBounceRefraction = 2,
    kBounceScattering = 3,
    kBounceVolumetric = 4,
    kBounceKindCount = 5,
};

/// Glossiness thresholds shared by several stages.
inline constexpr float kGlossyPath = 0.39999998f;
inline constexpr float kSmallestNormal = 1.1754944e-38f;
inline constexpr float kFarDistance = 1e24f;
/// Surfaces one ray segment may go on through (camera and other rays passing what they may not
/// see, shadow rays looking through what they may): a ray that reaches it counts as blocked.
inline constexpr uint16_t kMaxSurfacesPassed = 256;

/// The previous scattering vertex as multiple importance sampling at the next hit sees it.
struct PreviousVertex {
    float3 position;
    float3 normal;
    float pdf = 0;  ///< the sampled direction's pdf, survival included
    /// The part of `pdf` that a light connection from there draws as sampling did.
    float drawnPdf = 1;
    float glossiness = -1;
    uint8_t lightFlags = 0;  ///< the material's light-sampling flags; 7 at a medium vertex
    /// The length of the segments before the current one since the vertex: the surfaces the
    /// path went straight through (a sheet, a missing part) start no vertex.
    float passed = 0;
};

/// One light sample chosen for a vertex by the direct-light stage.
struct PathLightSample {
    const LightRecord* light = nullptr;
    const Material* material = nullptr;  ///< the light's emitting material
    const void* extra = nullptr;
    LightSample sample;    ///< direction, distance and pdf (selection included)
    float areaFactor = 1;  ///< converts the light's area pdf in MIS
    uint32_t flags = 0;    ///< 0x1 two-sided, 0x2 area, 0x4, 0x8, 0x10, 0x20 back side
};

/// Refraction bookkeeping of one shadow ray (first-order caustics through glass).
struct RefractionFactor {
    float factor = 1;
    uint32_t count = 0;
    float3 lastDirection;
    /// The refracted over the straight length inside the medium entered at the last crossing;
    /// 0 when the shadow ray has crossed no refracting surface yet.
    float entryLengthScale = 0;
};

/// One path of a render thread's wavefront. The render thread's states are reused path after
/// path; the primary stage resets what a new path needs. Begins with its sampler; owns nothing
/// that needs releasing.
///
/// Fields are grouped so that a bounce touches few cache lines: what every bounce reads and
/// writes first, then the medium stack (whose header shares a line with the empty-space entry),
/// then the shadow ray's fields, and last what only some vertices use.
struct alignas(64) PathState {
    static constexpr uint32_t kMaxLightSamples = 8;

    // ---- sampler and evaluation context (whose hit place, written at every hit, is last)
    VantorRandomManager<kRadicalInverseDimensions> random;
    EvalRecord eval;

    // ---- the last scattering
    float pdf = 1;
    Spectral8 weight;
    float3 direction;
    const Spectral8* transmissionEta = nullptr;  ///< indices behind the surface; null: reflection
    float glossiness = -1;                       ///< of the sampled lobe, -1 none
    uint8_t dispersionWavelength = 255;          ///< 255 none
    ShadingPoint* closure = nullptr;             ///< the sampled closure
    float survival = 1;                          ///< of the last continuation
    PreviousVertex previous;

    // ---- the hit
    const Instance* instance = nullptr;
    const Material* material = nullptr;  ///< null at a medium vertex
    const WavelengthSet* wavelengths = nullptr;
    float* pixelTarget = nullptr;   ///< the pixel's XYZ in the image being accumulated
    float* bucketTarget = nullptr;  ///< the sub-pixel's luminance in its noise bucket
    uint32_t packedPosition = 0;    ///< sub-pixel column in the low, row in the high 16 bits
    float2 lightRandom;             ///< the light-sampling random pair of this hit

    uint8_t bounces[kBounceKindCount] = {};

    RayHit ray;

    Spectral8 throughput;
    Spectral8 selectionWeights;  ///< wavelength-selection weights of the free flight
    float3 xyz;                  ///< the sample's CIE XYZ sum
    float3 vertex;               ///< the last vertex
    float2 raster;
    float pathGlossiness = -1;
    float causticLimit = 0;
    float distance = 0;    ///< travelled since the last vertex
    float freeFlight = 0;  ///< sampled free-flight distance; negative after pass-throughs

    uint16_t flags = 0;  ///< ray kind and `PathFlag` bits
    uint8_t bounce = 1;  ///< 1 for the camera ray, raised at every shaded vertex
    uint8_t heroIndex = 0;
    uint8_t lightSampleCount = 0;
    uint8_t currentLightSample = 0;
    uint16_t surfacesPassed = 0;  ///< pass-throughs since the last vertex

    // ---- denoiser features
    float3 albedo;
    float3 normal;
    float featureWeight = 1;

    // ---- media: the path's nested media
    alignas(64) MediumStack media;

    // ---- the shadow ray of the current light sample
    RayHit shadowRay;
    Spectral8 shadowTransmittance;
    int32_t shadowObjectTracker = -1;
    RefractionFactor refraction;
    uint16_t shadowSurfacesPassed = 0;  ///< surfaces the current shadow ray looked through

    // ---- what only some vertices use
    Spectral8 displayEmission;  ///< display-level emission factors

    // ---- bevel probes
    float3 bevelNormalSum;
    float3 bevelPlaneSum;
    uint8_t bevelPlaneHits = 0;
    uint8_t bevelProbesLeft = 0;
    uint8_t bevelProbes = 0;

    // ---- direct light
    PathLightSample lightSamples[kMaxLightSamples];
    MaterialEvaluate lobes;  ///< of the current light sample
    /// The shadow ray's own copy of the medium stack, made at the first surface it looks through.
    MediumStack shadowMedia;

    RayKind rayKind() const { return RayKind(flags & kPathRayKindMask); }
    void setRayKind(RayKind kind) { flags = uint16_t((flags & ~kPathRayKindMask) | kind); }
};

/// The material's closure for a path's current hit: what the hit stage learnt of the surface,
/// then the shading point, whose payload runs on to the end of the record's slot.
struct alignas(32) ShadingRecord {
    HitGeometry hit;
    Frame frame;
    float3 objectPoint;
    UvSet uvs;
    const Instance* instance = nullptr;
    float causticLimit = 0;
    float detailWeight = 0;  ///< 0 keeps the surface smooth; above 0 bevels may round it
    /// Counts kept by the stages; both are 0 when the records are made.
    uint32_t evaluationCount = 0;
    uint32_t sampleCount = 0;
    ShadingPoint point;  ///< last: its payload follows
};

/// Bytes of one shading record whose shading points need at most `shadingPointSize` bytes
/// (header included), rounded up to the records' alignment.
inline uint64_t shadingRecordStride(uint32_t shadingPointSize) {
    const uint64_t point =
        shadingPointSize < ShadingPoint::kHeaderSize ? ShadingPoint::kHeaderSize : shadingPointSize;
    const uint64_t bytes = offsetof(ShadingRecord, point) + point;
    return (bytes + alignof(ShadingRecord) - 1) & ~uint64_t(alignof(ShadingRecord) - 1);
}

/// A render thread's hand-out state in the production modes: up to 16 entries of (pixel, sample
/// number), and the pixel that did not fit in the last warp.
struct PrimaryWarpState {
    uint2 warpPixels[kBatchSize];
    uint32_t sampleNumbers[kBatchSize] = {};
    uint2 currentPixel;             ///< the pixel whose samples did not all fit
    uint32_t currentSample = 0;     ///< the sample number the current pixel's next entry gets
    uint32_t remainingSamples = 0;  ///< samples of the current pixel still to hand out

    /// What `set` reads besides the thread's chunk.
    struct Inputs {
        uint32_t* numSamples = nullptr;  ///< per-pixel sample counts, width x height
        uint64_t numSamplesLength = 0;
        const uint32_t* pixels = nullptr;  ///< the alive pixels (y * width + x)
        const uint8_t* classes = nullptr;  ///< per-pixel noise class in bits 3-5
        uint2 size;
        int32_t mode = 0;
        uint32_t factor = 1;  ///< the adaptive mode's product of the two 16-bit factors
        uint32_t maxSamples = 0;
    };

    /// Fills entries from `firstFree` with the pixels of the chunk [workBegin, workEnd) of
    /// `in.pixels`, counting the handed-out samples in `numSamples`; advances `workBegin` past
    /// finished pixels. Returns the new number of entries (16 when full).
    uint32_t set(const Inputs& in, uint32_t firstFree, uint32_t& workBegin, uint32_t workEnd);
};

/// A render thread's path states and rings in one cache-line aligned block, made once per set-up
/// so that no path allocates while rendering. The shading-record buffer comes first; it is
/// empty when the pool is made.
///
/// A ring is read at (head + i) mod 512 and written at (head + count) mod 512. A stage takes its
/// batch out of its ring before it works on it, so a path it sends back to the same ring queues
/// behind the others.
struct PathPool {
    Vector<uint8_t, 32> shadingRecords;
    uint64_t shadingRecordBytes = 0;  ///< stride of `shadingRecords`
    PathState paths[kPathStateCount];
    uint16_t queues[kRingCount][kRingSize] = {};
    uint32_t heads[kRingCount] = {};
    uint32_t nextNew = 0;
    uint32_t counts[kRingCount] = {};
    /// The primary stage's hand-out state; it keeps a partly handed-out pixel across calls.
    PrimaryWarpState warp;
    /// This thread's statistics since they were last added to the solver's (indices of
    /// `Solver::Statistic`): plain counts, added once per iteration.
    uint64_t tallies[8] = {};

    /// Makes one shading record per path, each with room for `shadingPointSize` bytes, with
    /// both counts zeroed. False (no records) when the memory cannot be had.
    bool allocateShadingRecords(uint32_t shadingPointSize);
    ShadingRecord& record(uint32_t path) {
        return *reinterpret_cast<ShadingRecord*>(shadingRecords.data + path * shadingRecordBytes);
    }

    /// Empties every ring and starts handing out path numbers from 0 again.
    void resetRings();
    /// Forgets the free ring: the primary stage rebuilds it from `nextNew`.
    void resetFreeRing() {
        heads[kRingFree] = 0;
        counts[kRingFree] = 0;
        nextNew = 0;
    }

    uint32_t count(Ring ring) const { return counts[ring]; }
    uint16_t at(Ring ring, uint32_t i) const {
        return queues[ring][(heads[ring] + i) & (kRingSize - 1)];
    }
    void push(Ring ring, uint32_t number) {
        queues[ring][(heads[ring] + counts[ring]) & (kRingSize - 1)] = uint16_t(number);
        ++counts[ring];
    }
    /// Takes the first n numbers out of the ring.
    void take(Ring ring, uint32_t n) {
        counts[ring] -= n;
        heads[ring] = counts[ring] ? (heads[ring] + n) & (kRingSize - 1) : 0;
    }
    /// Moves up to 16 numbers from the front of the ring into `out` and returns how many: a
    /// full batch, or with `flush` whatever the ring holds; 0 (ring untouched) otherwise.
    uint32_t takeBatch(Ring ring, bool flush, uint16_t out[kBatchSize]) {
        const uint32_t available = counts[ring];
        const uint32_t n = available < kBatchSize ? available : kBatchSize;
        if (n == 0 || (n < kBatchSize && !flush)) return 0;
        const uint32_t head = heads[ring];
        if (n == kBatchSize && head + kBatchSize <= kRingSize) {
            // A full batch that does not wrap: one block copy.
            std::memcpy(out, &queues[ring][head], sizeof(uint16_t) * kBatchSize);
        } else {
            for (uint32_t i = 0; i < n; ++i) out[i] = at(ring, i);
        }
        take(ring, n);
        return n;
    }
};

/// The distance a new ray's origin keeps from the surface it leaves: relative to the hit point's
/// largest coordinate and its ray distance `t`, at least 1e-12.
inline float rayOffsetEpsilon(const float3& point, float t) {
    const float m =
        std::max(std::max(std::fabs(point.x), std::fabs(point.y)), std::max(std::fabs(point.z), t));
    const float e = m * 3.814688e-6f;
    return e > 1e-12f ? e : 1e-12f;
}

/// Where a ray going on through the surface it hit at `p` starts again: `e` behind the surface
/// along `n` turned away from the ray's origin (a smooth normal may face either way), or `e`
/// along the ray when `n` gives no side (edge-on or degenerate), so that it cannot hit that
/// surface there again.
inline float3 beyondSurface(const float3& p, const float3& n, const float3& unitDirection,
                            float e) {
    const float side = n.x * unitDirection.x + n.y * unitDirection.y + n.z * unitDirection.z;
    if (side < 0) return {p.x - n.x * e, p.y - n.y * e, p.z - n.z * e};
    if (side > 0) return {p.x + n.x * e, p.y + n.y * e, p.z + n.z * e};
    return {p.x + unitDirection.x * e, p.y + unitDirection.y * e, p.z + unitDirection.z * e};
}

/// Starts `ray` at `origin` along `direction` over (smallest normal float, `tfar`), with no hit.
inline void setNewRay(RayHit& ray, const float3& origin, const float3& direction, float tfar) {
    ray.ray.org[0] = origin.x;
    ray.ray.org[1] = origin.y;
    ray.ray.org[2] = origin.z;
    ray.ray.dir[0] = direction.x;
    ray.ray.dir[1] = direction.y;
    ray.ray.dir[2] = direction.z;
    ray.ray.tnear = kSmallestNormal;
    ray.ray.time = 1;
    ray.ray.tfar = tfar;
    ray.ray.mask = 1;
    ray.ray.flags = 0;
    ray.hit.geomId = kInvalidId;
    ray.hit.primId = kInvalidId;
    ray.hit.instId[0] = kInvalidId;
}

static_assert(kRingSize >= kPathStateCount && (kRingSize & (kRingSize - 1)) == 0);
static_assert(kPathStateCount <= kPathNumberMask + 1);

}  // namespace hl::korvel::vantor::cpu
