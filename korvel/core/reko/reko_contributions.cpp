// Connection contributions: next-event estimation, light vertices splatted to the camera and
// connections between the two subpaths.
#include <algorithm>
#include <cmath>

#include "korvel/core/camera/camera.h"
#include "korvel/core/color/spectral_tables.h"
#include "korvel/core/lights/emitter.h"
#include "korvel/core/lights/light_sample.h"
#include "korvel/core/materials/layer_medium.h"
#include "korvel/core/materials/material.h"
#include "korvel/core/reko/reko.h"
#include "korvel/core/reko/reko_local.h"
#include "korvel/core/reko/spectral_xyz.h"
#include "korvel/core/scene/instance.h"
#include "korvel/core/scene/light_record.h"
#include "korvel/core/scene/scene.h"
#include "korvel/core/util/vector_ops.h"

namespace hl::korvel {

namespace {

constexpr double kMinWeight = 1e-9;
// Below this length a scattering medium is measured over a stretched length, so that
// connections between close surfaces in fog do not lose their attenuation altogether.
constexpr double kShortConnection = 0.0015;
// A vertex connection whose shadow test took its media stretch by stretch runs in none here.
const MediumRecord kNoMedium;

// The emitter of a light subpath's root; null for anything else.
const Emitter* rootEmitter(const reko::Subpath& lightStore) {
    if (!lightStore.vertices || lightStore.count == 0) return nullptr;
    const Material* m = lightStore.vertices[0].material;
    return m && m->isEmitter() ? static_cast<const Emitter*>(m) : nullptr;
}

bool hasFlag(const Emitter* e, uint16_t flag) { return e && (e->emitterFlags & flag); }

// The weight a lobe's component contributes: the scratch block's own lobe carries it.
float componentWeight(const Vertex& v, const BidirContribution& lobe) {
    return v.scratch && lobe.shadingPoint == &v.scratch->point ? v.scratch->one : 1.0f;
}

// Whether a render flags word lets the camera see a light vertex on the instance.
bool cameraSees(const Instance* instance) {
    if (!instance) return false;
    const uint32_t f = instance->renderFlags;
    return (f & kPathVisible) && !(f & kCaptureShadows) && (f & kVisibleToCamera);
}

bool parentIsCameraRoot(const reko::Subpath& store, const Vertex& v) {
    return v.parentIndex < store.count && store.vertices[v.parentIndex].type == Vertex::kCamera;
}

}  // namespace

float Reko::lobeLightScale(const Emitter& emitter, float g) {
    if (!(emitter.emitterFlags & Emitter::kPartialFractions)) return 1;
    float s = 0;
    if (g >= 0.75f) {
        s = 1;
    } else if (g > 0.55f) {
        s = (g - 0.55f) * (g - 0.55f) * 25.000006f;
    }
    return (1 - s) * emitter.diffuse + s * emitter.specular;
}

double Reko::rangeFactor(const Emitter& emitter, double d) {
    if (!(emitter.emitterFlags & Emitter::kRamped)) return 1;
    const double nearStart = std::fabs(emitter.rampInStart), nearEnd = std::fabs(emitter.rampInEnd);
    const double farStart = std::fabs(emitter.rampOutStart), farEnd = std::fabs(emitter.rampOutEnd);
    if (d < emitter.rampInStart || d > emitter.rampOutEnd) return 0;
    if (d < emitter.rampInEnd) return (d - nearStart) / (nearEnd - nearStart);
    if (d > emitter.rampOutStart) return 1 - (d - farStart) / (farEnd - farStart);
    return 1;
}

float Reko::nextEvent(Spectral8& out, Connection& c, RekoThread& worker, Vertex& v, double u0,
                      double u1, double u) {
    out = Spectral8::splat(0.0f);
    if (uniqueUnion && (v.depth != depthImportanceContribution || depthRadianceContribution != 1))
        return 0;
    if (!coreScene || !wavelengthTable || wavelengthTable->sets.size == 0) return 0;

    // A light point among the lights the vertex's block selects.
    const bool first = parentIsCameraRoot(worker.cameraPath, v);
    LightSample light;
    const double uv[2] = {u0, u1};
    if (!connectToLights(light, v.position, u, uv, v, selectionMask(v, first))) return 0;
    if (!connectLight(c, v, light)) return 0;
    evaluateEnds(c);
    const BidirEvaluate& lobes = c.first.lobes;
    bool any = false;
    for (uint32_t i = 0; i < lobes.count; ++i)
        any |= lobes.contributions[i].pdfForward >= kMinDensity;
    if (!any) return 0;

    // A medium vertex lies on no instance: its light is always shadowed.
    const Instance* instance = v.instance;
    const bool noShadows = !isMedium(v) && (!instance || !(instance->renderFlags & kCastShadows));
    const bool atInfinity = instance && instance->intersector && instance->intersector->unbounded;
    const bool twoStrategy = noShadows || atInfinity;

    // The emission and the shadow at the wavelengths the vertex was shaded with: the path's
    // eight channels become XYZ with that record's matrix, and a record of its own (the one of
    // the render's sample count, the same for every pixel of a pass) made a non-flat emission
    // spectrum meet the path's channels at other wavelengths, which read 0.65 % high under a
    // white disc light.
    const WavelengthSet* own = c.wavelengths ? c.wavelengths : worker.wavelengths;
    if (!own) return 0;
    const WavelengthSet& wavelengths = *own;
    const Emitter* emitter = light.emitter;
    const auto* record = static_cast<const LightRecord*>(light.lightRecord);
    if (!emitter) return 0;
    Spectral8 emission;
    UvSet uvs;
    const EmitterVertex ev = emitterVertexOf(light, &uvs, &worker.lightShading);
    const double3 toVertex{-c.direction.x, -c.direction.y, -c.direction.z};
    emitter->emittedRadiance(emission, wavelengths, ev, toVertex);

    // The weights need the segment's media, in which a light path would draw free flights and
    // through which a camera path would drop its hit on the light; a blocked segment is still
    // counted as tried below.
    bool open = true;
    if (noShadows) {
        c.freeFlight = c.lightFreeFlight = Spectral8::splat(1.0f);
    } else {
        c.wavelengths = &wavelengths;
        open = transmittance(c, worker.random, *coreScene, worker.cameraPath);
    }

    const float2 counters{v.incoming.bounces[0], v.incoming.bounces[1]};
    Spectral8 sum = Spectral8::splat(0.0f);
    bool contributed = false;
    for (uint32_t i = 0; i < lobes.count; ++i) {
        const BidirContribution& lobe = lobes.contributions[i];
        if (!(lobe.pdfForward >= kMinDensity)) continue;
        const float g = lobe.smoothness;
        double w = lobeBounceWeight(counters, g, settings.bouncesDiffuse, settings.bouncesSpecular);
        if (w <= 0) continue;
        const float scale = lobeLightScale(*emitter, g);
        w *= scale;
        w *= nextEventCausticWeight(v, c, g, scale);
        const double mis = nextEventWeight(c, i, twoStrategy, emission);
        if (!(mis >= kMinWeight)) continue;
        w *= mis * componentWeight(v, lobe);
        sum += lobe.weightForward * static_cast<float>(lobe.pdfForward * w);
        contributed = true;
    }
    if (!contributed) return 0;
    if (emitter->emitterFlags & Emitter::kSourceColor) sum *= worker.cameraPath.inverseImportance;
    sum *= v.throughput;
    sum *= emission;
    const double pdf = light.pdf;
    if (!(pdf > 0)) return 0;
    sum *= static_cast<float>(std::fabs(c.second.cosine) * c.inverseSquaredDistance / pdf);

    // The block learns which lights its vertices try and which ones reach them.
    auto* block = static_cast<BlockRecord*>(v.blockRecord);
    const int32_t index = record ? record->index : -1;
    const bool indexed = index >= 0 && uint32_t(index) < BlockRecord::kMaxEmitters;
    if (block && indexed) block->count(!first, uint32_t(index));

    if (!open) return 0;
    if (!noShadows) sum *= c.transmittance;
    if (block && indexed) block->markKnown(!first, uint32_t(index));
    if (settings.rrGuiding) worker.shallowestDepth = std::min(worker.shallowestDepth, v.depth);
    out = sum;
    return static_cast<float>(std::fabs(c.first.cosine) * c.second.cosine);
}

void Reko::splatToCamera(RekoThread& worker, const Subpath& lightStore,
                         const WavelengthSet& wavelengths, Vertex& v, const double3& lensPoint) {
    // A medium vertex lies on no instance: the fog it scatters in is seen wherever it lies.
    const bool medium = isMedium(v);
    if ((!medium && !cameraSees(v.instance)) || !camera || !coreScene) return;
    if (uniqueUnion && (depthImportanceContribution != 1 || v.depth != depthRadianceContribution))
        return;
    const Emitter* emitter = rootEmitter(lightStore);
    double range = 1;
    if (emitter) {
        const double3& r = lightStore.vertices[0].position;
        const double3 d{v.position.x - r.x, v.position.y - r.y, v.position.z - r.z};
        range = rangeFactor(*emitter, std::sqrt(dot(d, d)));
        if (!(range > 0)) return;
    }

    Connection& c = worker.link;
    if (!connectCamera(c, v, *camera, lensPoint)) return;
    evaluateEnds(c);
    // The weights need the segment's media, which a camera path would have crossed.
    c.wavelengths = &wavelengths;
    if (!transmittance(c, worker.random, *coreScene, lightStore)) return;
    const BidirEvaluate& lobes = c.second.lobes;
    const bool scaled = v.depth == 2 && hasFlag(emitter, Emitter::kPartialFractions);
    Spectral8 sum = Spectral8::splat(0.0f);
    bool contributed = false;
    double largest = 0;
    for (uint32_t i = 0; i < lobes.count; ++i) {
        const BidirContribution& lobe = lobes.contributions[i];
        if (!(lobe.pdfForward >= kMinDensity)) continue;
        const float g = lobe.smoothness;
        double w =
            bounceWeight(float2{0, 0}, v, g, settings.bouncesDiffuse, settings.bouncesSpecular);
        w *= lightTracingCausticWeight(v, g);
        if (scaled) w *= lobeLightScale(*emitter, g);
        const double mis = lightToCameraWeight(c, lensPoint, i);
        if (!(mis >= kMinWeight)) continue;
        largest = std::max(largest, mis);
        w *= mis;
        if (!medium) {
            const float3& n = c.second.bent       ? c.second.bentNormal
                              : lobe.shadingPoint ? lobe.shadingPoint->normal
                                                  : v.facingNormal;
            w *= shadingNormalCorrection(v.incoming.direction, c.direction, n, v.geometricNormal,
                                         std::fabs(c.second.cosine), !c.second.bent) *
                 componentWeight(v, lobe);
        }
        sum += lobe.weightForward * static_cast<float>(lobe.pdfForward * w);
        contributed = true;
    }
    if (!contributed) return;

    float response[8];
    const float3 toVertex{float(c.direction.x), float(c.direction.y), float(c.direction.z)};
    camera->rayWeight(response, &toVertex, lightStore.wavelengthIndex);
    Spectral8 value = Spectral8::load(response);
    value *= worker.cameraPath.vertices[0].throughput;
    value *= c.transmittance;
    value *= v.throughput;
    value *= sum;
    value *= static_cast<float>(std::fabs(c.first.cosine) * c.inverseSquaredDistance * range);
    if (hasFlag(emitter, Emitter::kSourceColor)) value *= worker.cameraPath.inverseImportance;

    const float px = std::floor(c.raster.x), py = std::floor(c.raster.y);
    if (px < 0 || py < 0 || px >= float(imageWidth) || py >= float(imageHeight)) return;
    // The vertex that left the path's photon: the camera paths that see it gather that photon,
    // over a disc many pixels wide, where this splat would land on one pixel.
    const bool gathered = !uniqueUnion && v.depth == worker.photonMark;
    if (!gathered)
        splatSampleAt(reko::xyzFromSpectral8(wavelengths, value),
                      uint2{uint32_t(px), uint32_t(py)}, float2{c.raster.x - px, c.raster.y - py});
    if (worker.emitterMapIndex != reko::kNone)
        worker.lightPathValue = std::max(worker.lightPathValue, static_cast<float>(largest));
}

bool Reko::connectVertex(Spectral8& out, RekoThread& worker, Vertex& a, Vertex& q, bool caustic) {
    if (uint64_t(a.depth) + q.depth > maxPathDepth) return false;
    if (uniqueUnion &&
        (a.depth != depthImportanceContribution || q.depth != depthRadianceContribution))
        return false;
    if (!coreScene || !wavelengthTable || wavelengthTable->sets.size == 0) return false;
    Connection& c = worker.link;
    if (!connectVertices(c, a, q)) return false;
    evaluateEnds(c);

    const Subpath& lightStore = worker.lightPath;
    const Emitter* emitter = rootEmitter(lightStore);
    const bool scaled = q.depth == 2 && hasFlag(emitter, Emitter::kPartialFractions);
    const BidirEvaluate& lobesA = c.first.lobes;
    const BidirEvaluate& lobesQ = c.second.lobes;
    const float2 countersA{a.incoming.bounces[0], a.incoming.bounces[1]};
    // The shadow test first: a segment that met surfaces on the way has its media's
    // attenuation from it, and its weights the free flights its paths draw in them.
    if (!c.wavelengths) c.wavelengths = worker.wavelengths;
    if (!c.wavelengths) return false;
    if (!transmittance(c, worker.random, *coreScene, worker.cameraPath)) return false;
    const MediumRecord* current =
        c.crossed ? &kNoMedium
                  : (a.incoming.interiorEntry ? a.incoming.interiorEntry : &a.incoming.medium);
    const double l = c.distance;
    Spectral8 sum = Spectral8::splat(0.0f);
    bool contributed = false;
    double largest = 0;
    for (uint32_t i = 0; i < lobesA.count; ++i) {
        const BidirContribution& li = lobesA.contributions[i];
        if (!(li.pdfForward >= kMinDensity)) continue;
        const float gi = li.smoothness;
        const float2 counters = updateBounceCounters(countersA, gi);

        // The medium the connection runs in: A's, or behind A the lobe's own.
        const Spectral8* extinction = current->extinction;
        const Spectral8* scattering = current->scattering;
        const ShadingPoint* sp = li.shadingPoint;
        if (c.first.cosine < 0 && sp && sp->etaTo != current->interior) {
            const Vertex& root = worker.cameraPath.vertices[0];
            const MediumRecord* base =
                root.childCount ? &worker.cameraPath.vertices[root.children[0]].incoming.medium
                                : current;
            const MediumRecord* picked = worker.cameraPath.interior.connectionMedium(
                a.interiorIndex, a.instanceIndex, sp->etaTo, current, base);
            if (picked) {
                extinction = picked->extinction;
                scattering = picked->scattering;
            } else {
                extinction = sp->interiorA;
                scattering = sp->interiorB;
            }
        }
        Spectral8 T = Spectral8::splat(1.0f);
        if (extinction && l >= kMinMediumLength) {
            const bool stretch = scattering && !isMedium(a) && !isMedium(q) && l < kShortConnection;
            const double length = stretch ? 0.0146036 * std::pow(l, 0.35) : l;
            transmittance8(T, *extinction, static_cast<float>(length));
        }

        const Spectral8 valueI = li.weightForward * static_cast<float>(li.pdfForward);
        for (uint32_t j = 0; j < lobesQ.count; ++j) {
            const BidirContribution& lj = lobesQ.contributions[j];
            if (!(lj.pdfForward >= kMinDensity)) continue;
            const float gj = lj.smoothness;
            // A caustic the photon estimate already found at A.
            if (caustic && gi <= 0.55f && gj * q.pathGlossiness >= 0.85f && !scatteredInMedium(q))
                continue;
            double w =
                bounceWeight(counters, q, gj, settings.bouncesDiffuse, settings.bouncesSpecular);
            w *= vertexConnectionCausticWeight(lightStore, a, q, gi, gj, l);
            if (scaled) w *= lobeLightScale(*emitter, gj);
            const double mis = vertexConnectionWeight(a, q, c, i, j, scattering,
                                                      scattering ? extinction : nullptr);
            if (!(mis >= kMinWeight)) continue;
            largest = std::max(largest, mis);
            w *= mis;
            if (!isMedium(q)) {
                const float3& n = c.second.bent     ? c.second.bentNormal
                                  : lj.shadingPoint ? lj.shadingPoint->normal
                                                    : q.facingNormal;
                w *=
                    shadingNormalCorrection(q.incoming.direction, c.direction, n, q.geometricNormal,
                                            std::fabs(c.second.cosine), !c.second.bent) *
                    componentWeight(q, lj);
            }
            if (!isMedium(a)) w *= componentWeight(a, li);
            Spectral8 pair = valueI * (lj.weightForward * static_cast<float>(lj.pdfForward * w));
            if (extinction) pair *= T;
            sum += pair;
            contributed = true;
        }
    }
    if (!contributed) return false;
    sum *= a.throughput;
    sum *= q.throughput;
    sum *= static_cast<float>(c.inverseSquaredDistance);
    // A dispersed end already carries eight times its wavelength's share.
    if ((a.incoming.flags & ScatterRecord::kSingleWavelength) &&
        (q.incoming.flags & ScatterRecord::kSingleWavelength))
        sum *= 0.125f;
    if (hasFlag(emitter, Emitter::kSourceColor)) sum *= worker.cameraPath.inverseImportance;
    // The shadow at the camera vertex's wavelengths, as the pair's channels (see nextEvent).
    sum *= c.transmittance;
    out += sum;

    if (settings.rrGuiding) worker.shallowestDepth = std::min(worker.shallowestDepth, a.depth);
    if (worker.emitterMapIndex != reko::kNone)
        worker.lightPathValue = std::max(worker.lightPathValue, static_cast<float>(largest));
    return true;
}

void Reko::connectTree(Spectral8& out, RekoThread& worker, Vertex& a, Vertex& q, bool caustic) {
    connectVertex(out, worker, a, q, caustic);
    const Subpath& store = worker.lightPath;
    for (uint32_t k = 0; k < q.childCount; ++k) {
        const uint32_t child = q.children[k];
        if (child < store.count) connectTree(out, worker, a, store.vertices[child], caustic);
    }
}

}  // namespace hl::korvel
