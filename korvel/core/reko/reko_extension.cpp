// Subpath extension: trace a vertex's next segment, sample a free flight in the medium it runs
// in, and append the vertex it leads to (a surface, an emitter or a scattering point in the
// medium) with its throughput and cumulative density.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "korvel/core/materials/layer_medium.h"
#include "korvel/core/materials/material.h"
#include "korvel/core/reko/reko.h"
#include "korvel/core/runtime/random_manager.h"
#include "korvel/core/scene/scene.h"
#include "korvel/core/util/vector_ops.h"

namespace hl::korvel {

namespace {

using reko::MediumRecord;
using reko::ScatterRecord;
using reko::ScratchBlock;
using reko::Subpath;
using reko::Vertex;

constexpr double kFarDistance = 1e24;
// A segment that keeps meeting hits to pass ends after this many: a numerical loop on one
// surface would otherwise never end.
constexpr uint32_t kMaxResumes = 4096;
// A throughput past this many times its subpath's start ends the path: a long chain of
// pass-throughs whose weights exceed 1 (a thousand stacked sheets) would otherwise leave the
// float range, and short of that the contributions still multiply it, in single precision, by
// emission and geometry factors. Measured from the start, since a light subpath starts with the
// light's power, which grows with the square of the scene's size (a sun over a plane of 4e7
// units sends some 1e15 into it), and never beyond kMaxThroughputAtAll.
constexpr double kMaxThroughputGain = 1e15;
constexpr double kMaxThroughputAtAll = 1e20;

// What completing a surface vertex decided.
enum class Completion { kDone, kEnds, kResume };

// The channel weights of a chromatic free flight, handed on to the vertex the segment reaches.
struct ChannelWeights {
    float w[8];
    bool valid = false;
};

float average8(const Spectral8& s) {
    float t = 0;
    for (int i = 0; i < 8; ++i) t += s[i];
    return t * 0.125f;
}

// Channel weights w_i = throughput_i weight_i albedo_i, normalised (even when they vanish).
void channelWeights(ChannelWeights& out, const Vertex& vertex, const ScatterRecord& record) {
    const MediumRecord& m = record.medium;
    float sum = 0;
    for (int i = 0; i < 8; ++i) {
        const float sigmaT = (*m.extinction)[i];
        const float albedo = m.scattering && sigmaT > 1e-24f ? (*m.scattering)[i] / sigmaT : 0.0f;
        out.w[i] = vertex.throughput[i] * record.weight[i] * albedo;
        sum += out.w[i];
    }
    for (int i = 0; i < 8; ++i) out.w[i] = sum > 1e-16f ? out.w[i] / sum : 0.125f;
    out.valid = true;
}

// The free-flight distance of a segment in the record's medium; infinite when it cannot scatter.
double freeFlight(ChannelWeights& weights, const Vertex& vertex, const ScatterRecord& record,
                  RandomManager& sampler) {
    const Spectral8& sigmaT = *record.medium.extinction;
    if (record.medium.chromatic) {
        channelWeights(weights, vertex, record);
        const double u = sampler.sample1D();
        int channel = 7;
        double running = 0;
        for (int i = 0; i < 8; ++i) {
            running += weights.w[i];
            if (running > u) {
                channel = i;
                break;
            }
        }
        const double v = sampler.sample1D();
        const double s = sigmaT[channel];
        return s > 0 ? -std::log(1.0 - v) / s : std::numeric_limits<double>::infinity();
    }
    const double v = sampler.sample1D();
    const double s = average8(sigmaT);
    if (!(s > 0)) return std::numeric_limits<double>::infinity();
    return std::max(-std::log(1.0 - v) / s, 1e-11);
}

// Path glossiness of a vertex reached through `record` from `parent`.
float pathGlossiness(const Vertex& parent, const ScatterRecord& record) {
    if (parent.depth == 1) return -1;
    return combineOptionalFactors(parent.pathGlossiness, record.glossiness);
}

// Whether parent x weight x factor stays within the subpath's limit in every channel, worked
// out in double so that the test itself cannot overflow.
bool throughputFits(const Subpath& subpath, const Spectral8& parent, const Spectral8& weight,
                    const Spectral8& factor) {
    double start = 1;
    for (int i = 0; i < 8 && subpath.count > 0; ++i) {
        start = std::max(start, double(subpath.vertices[0].throughput[i]));
    }
    const double limit = std::min(kMaxThroughputGain * start, kMaxThroughputAtAll);
    for (int i = 0; i < 8; ++i) {
        if (!(double(parent[i]) * weight[i] * factor[i] <= limit)) return false;
    }
    return true;
}

// The new vertex takes the deferred boundaries crossed on its way as its chain.
void takeDeferredQueue(Vertex& v, Subpath& subpath) {
    v.deferredNext = subpath.deferredHead;
    subpath.deferredHead = subpath.deferredTail = nullptr;
}

// A deferred boundary leaves its parent's children but keeps its slot, queued in order.
void queueDeferred(Vertex& v, Vertex& parent, Subpath& subpath) {
    if (parent.childCount) --parent.childCount;
    v.deferredNext = nullptr;
    if (subpath.deferredTail) {
        subpath.deferredTail->deferredNext = &v;
    } else {
        subpath.deferredHead = &v;
    }
    subpath.deferredTail = &v;
}

// A vertex reached across pass-through crossings takes its density from the last scattering
// event: the path also had to survive the free flights it drew in the media crossed since.
double carriedSurvival(const Vertex& parent, const ScatterRecord& record) {
    return record.effective ? parent.flightSurvival : 1.0;
}

// Throughput and cumulative density of a surface vertex reached through the record's medium,
// and the deferred boundaries crossed on the way; a path the medium ends loses the vertex.
// `hit` is the traced segment's: its length is what the medium attenuates (the vertex's own
// distance runs from the effective parent, across any cut-out passed on the way).
Completion finishSurfaceVertex(Vertex& v, const Vertex& parent, Subpath& subpath,
                               const ScatterRecord& record, const RayHitD& hit,
                               const ChannelWeights& weights) {
    const MediumRecord& m = record.medium;
    Spectral8 T = Spectral8::splat(1.0f);
    double l = 0;
    if (m.extinction) {
        const double t = hit.primId >= 0 ? hit.t : v.distance;
        transmittance8(T, *m.extinction, static_cast<float>(t));
        if (m.scattering) {
            if (weights.valid) {
                for (int i = 0; i < 8; ++i) l += double(weights.w[i]) * T[i];
                if (l < 1e-16) {
                    reko::removeLastVertex(subpath);
                    return Completion::kEnds;
                }
                // A short hop through a subsurface medium right after its surface counts as
                // a longer one: the free flight alone would let most light leak through.
                if (parent.type != Vertex::kMedium && m.chromatic && t < 0.0015)
                    transmittance8(T, *m.extinction,
                                   static_cast<float>(0.0146036 * std::pow(t, 0.35)));
            } else {
                l = average8(T);
            }
        }
    }
    Spectral8 factor = Spectral8::splat(1.0f);
    if (l != 0) {
        factor = T * static_cast<float>(1.0 / l);
    } else if (m.extinction && !m.scattering) {
        factor = T;
    }
    if (!throughputFits(subpath, parent.throughput, record.weight, factor)) {
        reko::removeLastVertex(subpath);
        return Completion::kEnds;
    }
    v.throughput = parent.throughput * record.weight * factor;
    const double cosine = std::fabs(dot(v.geometricNormal, record.direction));
    v.flightSurvival = (l != 0 ? l : 1.0) * carriedSurvival(parent, record);
    v.cumulativeDensity = reko::cumulativeDensity(v, cosine, v.flightSurvival);
    takeDeferredQueue(v, subpath);
    return Completion::kDone;
}

// Surface vertex completion of a camera subpath.
Completion completeCameraVertex(Vertex& v, Vertex& parent, Subpath& subpath,
                                RandomManager& sampler, const WavelengthSet& wavelengths,
                                const Scene& scene, const ScatterRecord& record, const RayD& ray,
                                const RayHitD& hit, const ChannelWeights& weights) {
    v.incoming = record;
    v.pathGlossiness = pathGlossiness(parent, record);
    if (Reko::resolveCameraHit(v, subpath, sampler, wavelengths, scene, ray, hit)) {
        v.flags &= uint8_t(~Vertex::kConnectionBit);
    } else {
        switch (v.type) {
            case Vertex::kRejected:
                reko::removeLastVertex(subpath);
                return Completion::kEnds;
            case Vertex::kPassThrough:
                reko::removeLastVertex(subpath);
                return Completion::kResume;
            case Vertex::kDeferred:
                queueDeferred(v, parent, subpath);
                return Completion::kResume;
            default:
                break;  // an escaped segment: the vertex stands for what lies beyond
        }
    }
    return finishSurfaceVertex(v, parent, subpath, record, hit, weights);
}

// Surface vertex completion of a light subpath: every failure but a deferred boundary ends it.
Completion completeLightVertex(Vertex& v, Vertex& parent, Subpath& subpath, RandomManager& sampler,
                               const WavelengthSet& wavelengths, const Scene& scene,
                               const ScatterRecord& record, const RayD& ray, const RayHitD& hit,
                               const ChannelWeights& weights) {
    v.incoming = record;
    v.pathGlossiness = pathGlossiness(parent, record);
    if (!Reko::resolveLightHit(v, subpath, sampler, wavelengths, scene, ray, hit)) {
        if (v.type == Vertex::kDeferred) {
            queueDeferred(v, parent, subpath);
            return Completion::kResume;
        }
        reko::removeLastVertex(subpath);
        return Completion::kEnds;
    }
    v.flags &= uint8_t(~Vertex::kConnectionBit);
    const Vertex* from = v.effectiveParent();
    const bool atInfinity =
        v.instance && v.instance->intersector && v.instance->intersector->unbounded;
    if ((from && from->material && from->material->isEmitter() && atInfinity) ||
        std::fabs(dot(v.geometricNormal, record.direction)) < 1e-6) {
        reko::removeLastVertex(subpath);
        return Completion::kEnds;
    }
    return finishSurfaceVertex(v, parent, subpath, record, hit, weights);
}

// A scattering point in the medium at distance `a` along the ray; null when the store is full.
Vertex* makeMediumVertex(const Scene& scene, Vertex& parent, Subpath& subpath,
                         const ScatterRecord& record, const RayD& ray, double a,
                         const ChannelWeights& weights, bool cameraPath) {
    Vertex& v = reko::appendChild(subpath, parent, record);
    if (!reko::isStored(subpath, v) || v.depth == reko::kNone) return nullptr;
    v.incoming = record;
    v.pathGlossiness = pathGlossiness(parent, record);
    v.type = Vertex::kMedium;
    v.flags = 0;
    v.environment = 0;
    v.position = {ray.org[0] + a * ray.dir[0], ray.org[1] + a * ray.dir[1],
                  ray.org[2] + a * ray.dir[2]};
    v.geometricNormal = v.facingNormal = {static_cast<float>(-ray.dir[0]),
                                          static_cast<float>(-ray.dir[1]),
                                          static_cast<float>(-ray.dir[2])};
    // Its distance is the stretch in the medium, which attenuates.
    v.distance = a;
    // The density's geometry runs from the last scattering event, across the boundaries passed
    // since, as a surface vertex's does (a segment from a light at infinity or the dome takes
    // that light's length): the connections to it measure it so.
    double reach = cameraPath ? 0 : Reko::lightSegmentLength(v, scene, ray);
    const Vertex* from = v.effectiveParent();
    if (!(reach > 0) && from && from != &parent) {
        const double3 d{v.position.x - from->position.x, v.position.y - from->position.y,
                        v.position.z - from->position.z};
        reach = std::max(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), a);
    }
    if (!(reach > 0)) reach = a;
    v.inverseSquaredDistance = 1.0 / (reach * reach);
    v.interiorIndex = reko::kNone;
    v.primitive = reko::kNone;
    v.instanceIndex = reko::kNone;
    v.instance = nullptr;
    v.material = parent.material;
    v.scratch = nullptr;
    v.blockRecord = nullptr;
    if (cameraPath) {
        ScratchBlock* block = subpath.allocate(reko::kBareScratchBytes);
        if (!block) {
            reko::removeLastVertex(subpath);
            return nullptr;
        }
        if (subpath.modeTwo) {
            const float g = record.glossiness < 0 ? 1.0f : record.glossiness;
            const float previous = parent.scratch ? parent.scratch->diffuseness : 0.0f;
            block->diffuseness = std::max(previous, 1.0f - g);
        }
        v.scratch = block;
    }

    const Spectral8& sigmaT = *record.medium.extinction;
    Spectral8 T;
    transmittance8(T, sigmaT, static_cast<float>(a));
    double density = 0;
    if (weights.valid) {
        for (int i = 0; i < 8; ++i) density += double(weights.w[i]) * sigmaT[i] * T[i];
    } else {
        for (int i = 0; i < 8; ++i) density += double(sigmaT[i]) * T[i];
        density *= 0.125;
    }
    const Spectral8 factor = T * static_cast<float>(density > 0 ? 1.0 / density : 0.0);
    if (!throughputFits(subpath, parent.throughput, record.weight, factor)) {
        reko::removeLastVertex(subpath);
        return nullptr;
    }
    v.throughput = parent.throughput * record.weight * factor;
    v.flightSurvival = carriedSurvival(parent, record);
    v.cumulativeDensity = reko::cumulativeDensity(v, 1.0, density * v.flightSurvival);
    takeDeferredQueue(v, subpath);
    return &v;
}

// Whether a segment crosses the surface of the vertex it leaves where another object's face
// on the same point may be crossed with it: on an object that another lies against, inside
// nested media or after overridden faces met there.
bool crossesSurface(const Vertex& vertex, const Subpath& subpath, const ScatterRecord& record,
                    const double3* origin) {
    if (origin || vertex.type != Vertex::kSurface || !vertex.instance ||
        !vertex.instance->nearClearObject || !(dot(vertex.facingNormal, record.direction) < 0))
        return false;
    if (subpath.interior.entries.size) return true;
    for (const Vertex* d = vertex.deferredNext; d; d = d->deferredNext) {
        if (reko::onSamePoint(vertex, *d)) return true;
    }
    return false;
}

// The tnear and the skipped faces of a query for the faces that lie on the point of `hit`,
// from those met so far.
void metAt(KernelSkip& skip, double& tnear, const KernelSkip& met, double from, const RayHitD& hit,
           double w) {
    if (met.count && hit.t <= met.until) {
        skip = met;
        tnear = from;
        return;
    }
    skip.count = 0;
    tnear = std::max(from, std::max(hit.t - w, met.count ? double(met.until) : 0.0));
}

// The instance of `hit` when another object lies against it (see `Instance::nearClearObject`).
const Instance* nearClearInstance(const Scene& scene, const RayHitD& hit) {
    const Instance* instance =
        hit.instanceId >= 0 && uint64_t(hit.instanceId) < scene.instances.size
            ? scene.instances[hit.instanceId]
            : nullptr;
    return instance && instance->nearClearObject ? instance : nullptr;
}

// Where the segment looks on after a hit it passed: for further faces on the same point, with
// those met there skipped, where other objects lie against the hit one; else past it.
void skipMet(KernelSkip& met, double& from, const RayHitD& hit, const RayD& ray,
             const Scene& scene) {
    if (!nearClearInstance(scene, hit)) {
        from = hit.t;
        met.count = 0;
        return;
    }
    const double w = reko::coincidence(reko::pointOn(ray, hit.t));
    KernelSkip next;
    double tnear;
    metAt(next, tnear, met, from, hit, w);
    if (next.count == KernelSkip::kCapacity) {
        // As many faces as it keeps on one point: it looks beyond them.
        from = std::max(hit.t, double(met.until));
        met.count = 0;
        return;
    }
    next.instances[next.count++] = uint32_t(hit.instanceId);
    if (next.count == 1) next.until = static_cast<float>(hit.t + w);
    met = next;
    from = tnear;
}

// When another object's face lies on the point of `hit` and must be taken before it (see
// `Reko::takesFirst`), `hit` becomes that face; the first one is met again after it. Only
// where the interior list is concerned, at a face that transmits or inside a medium, and on an
// object that another lies against (the query costs a tenth of a glass scene's time).
template <bool kLightPath>
void takeCoincidentFirst(RayHitD& hit, const Scene& scene, const Subpath& subpath,
                         const ScatterRecord& record, const RayD& ray, double from,
                         const KernelSkip& met) {
    const Instance* instance = nearClearInstance(scene, hit);
    if (!instance) return;
    const Material* material = uint32_t(hit.primId) < instance->elementMaterials.size &&
                                       instance->elementMaterials[hit.primId]
                                   ? instance->elementMaterials[hit.primId]
                                   : instance->material;
    const bool transmits = material && (material->sides & Material::kTransmits);
    if (!transmits && subpath.interior.marker == reko::kNone) return;
    const double w = reko::coincidence(reko::pointOn(ray, hit.t));
    KernelSkip skip;
    double tnear;
    metAt(skip, tnear, met, from, hit, w);
    if (skip.count == KernelSkip::kCapacity) return;
    skip.instances[skip.count++] = uint32_t(hit.instanceId);
    skip.until = static_cast<float>(hit.t + w);
    RayHitD other;
    other.t = hit.t + w;
    scene.spacePartition.intersectD(other, ray, static_cast<float>(tnear), false, &skip);
    if (other.primId >= 0 && other.instanceId != hit.instanceId &&
        Reko::takesFirst(subpath, scene, record, hit, other, kLightPath))
        hit = other;
}

template <bool kLightPath>
Vertex* extend(const Scene& scene, Subpath& subpath, Vertex& vertex, RandomManager& sampler,
               const WavelengthSet& wavelengths, const ScatterRecord& record,
               const double3* origin) {
    RayD ray = reko::spawn(vertex, record, origin);
    const bool coherent = !kLightPath && vertex.type == Vertex::kCamera;
    // Only a medium that scatters samples a free flight: an absorbing one attenuates the
    // segment by its transmittance at the surface vertex, and ending paths in it as well took
    // the transmittance twice (a tint of 1 in some channels then darkened all of them).
    const bool inMedium =
        record.medium.extinction != nullptr && record.medium.scattering != nullptr;
    ChannelWeights weights;
    // One free flight per segment: it is measured from the segment's start, so passing a hit
    // leaves it as it was.
    const double flight = inMedium ? freeFlight(weights, vertex, record, sampler)
                                   : std::numeric_limits<double>::infinity();
    double from = 0;
    // The objects whose faces the segment has met at its current point, skipped while it looks
    // for further faces there: one boundary may be the faces of several objects.
    KernelSkip met;
    if (crossesSurface(vertex, subpath, record, origin)) {
        // It starts a little behind the surface it crosses, so that another object's face on
        // the same point is crossed with it.
        const double w = reko::coincidence(vertex.position);
        const double3& p = vertex.position;
        ray.org[0] = p.x - w * ray.dir[0];
        ray.org[1] = p.y - w * ray.dir[1];
        ray.org[2] = p.z - w * ray.dir[2];
        met.instances[0] = uint32_t(vertex.instance->id);
        met.count = 1;
        met.until = static_cast<float>(2 * w);
        // The overridden faces its own segment met on the same point were crossed there.
        for (const Vertex* d = vertex.deferredNext; d && met.count < KernelSkip::kCapacity;
             d = d->deferredNext) {
            if (d->instance && reko::onSamePoint(vertex, *d))
                met.instances[met.count++] = uint32_t(d->instance->id);
        }
    }
    for (uint32_t resumes = 0; resumes < kMaxResumes; ++resumes) {
        RayHitD hit;
        hit.t = kFarDistance;
        scene.spacePartition.intersectD(hit, ray, static_cast<float>(from), coherent,
                                        met.count ? &met : nullptr);
        const bool missed = hit.primId < 0;
        if (!missed) takeCoincidentFirst<kLightPath>(hit, scene, subpath, record, ray, from, met);
        if (inMedium) {
            bool scatters;
            if (record.medium.chromatic) {
                scatters = (missed ? std::numeric_limits<double>::max() : hit.t) > flight;
            } else if (kLightPath) {
                // A light segment that leaves the scene never scatters in a grey medium.
                scatters = !missed && hit.t > flight;
            } else {
                scatters = (missed ? kFarDistance : hit.t) > flight;
            }
            if (scatters)
                return makeMediumVertex(scene, vertex, subpath, record, ray, flight, weights,
                                        !kLightPath);
        }
        Vertex& v = reko::appendChild(subpath, vertex, record);
        if (!reko::isStored(subpath, v) || v.depth == reko::kNone) return nullptr;
        Completion c;
        if constexpr (kLightPath) {
            v.type = origin ? Vertex::kLightMarker : Vertex::kRejected;
            c = completeLightVertex(v, vertex, subpath, sampler, wavelengths, scene, record, ray,
                                    hit, weights);
        } else {
            c = completeCameraVertex(v, vertex, subpath, sampler, wavelengths, scene, record, ray,
                                     hit, weights);
        }
        if (c == Completion::kDone) return &v;
        if (c == Completion::kEnds || missed) return nullptr;
        skipMet(met, from, hit, ray, scene);
    }
    return nullptr;
}

}  // namespace

Reko::Vertex* Reko::extendCameraPath(const Scene& scene, Subpath& subpath, Vertex& vertex,
                                     RandomManager& sampler, const WavelengthSet& wavelengths,
                                     const ScatterRecord& record) {
    return extend<false>(scene, subpath, vertex, sampler, wavelengths, record, nullptr);
}

Reko::Vertex* Reko::extendLightPath(const Scene& scene, Subpath& subpath, Vertex& vertex,
                                    RandomManager& sampler, const WavelengthSet& wavelengths,
                                    const ScatterRecord& record, const double3* origin) {
    return extend<true>(scene, subpath, vertex, sampler, wavelengths, record, origin);
}

}  // namespace hl::korvel
