// Camera path construction: the start at the camera, the random numbers of each vertex, the
// tile record, the soft bounce limits, Russian roulette and the recursion vertex by vertex.
#include <algorithm>
#include <cmath>

#include "korvel/core/camera/camera.h"
#include "korvel/core/materials/layer_medium.h"
#include "korvel/core/materials/material.h"
#include "korvel/core/reko/reko.h"
#include "korvel/core/runtime/random_manager.h"
#include "korvel/core/scene/scene.h"
#include "korvel/core/util/vector_ops.h"

namespace hl::korvel {

namespace {

using reko::LobeSample;
using reko::MediumRecord;
using reko::SampleList;
using reko::ScatterRecord;
using reko::ScratchBlock;
using reko::Subpath;
using reko::Vertex;

float max8(const Spectral8& s) {
    float m = s[0];
    for (int i = 1; i < 8; ++i) m = std::max(m, s[i]);
    return m;
}

// Glossiness for roulette from the sample's g and the path's G (-1: unset): the rougher one,
// eased by how smooth the other is.
float rouletteGlossiness(float g, float G) {
    // An unset value yields to the other, and two unset values give -1. With G = 0.8 and g = 0.4
    // the result is 0.4 * (1 - 0.04) = 0.384; the factor never falls below 0.5.
    if (G == -1.0f) return g;
    if (g == -1.0f) return G;
    if (G > g) return g * std::max(0.5f, 1 - (1 - G) * (1 - G));
    return G * std::max(0.5f, 1 - (1 - g) * (1 - g));
}

float roulette(uint32_t depth, float h, float m, uint32_t sureDepth, float floor) {
    // Written as a negated comparison so that a NaN weight also ends the path.
    if (!(m >= 1e-9f)) return 0;
    if (depth <= sureDepth || h >= 0.93f) return 1;
    // Below depth 16 glossiness lifts the survival towards 1: h = 0.5 and m = 0.4 give 0.7. From
    // 16 on the weight alone counts.
    if (depth < 16) m = (1 - h) * m + h;
    // The 0.99 cap leaves even a bright path some chance to end, and the floor keeps dim ones from
    // being cut too often.
    return m > floor ? std::min(m, 0.99f) : floor;
}

}  // namespace

const MediumRecord* Reko::crossInterior(Subpath& path, const Scene& scene, const Vertex& v,
                                        const void* interior) {
    // Without an entry the pointer leads into the vertex's own incoming record, so it is good only
    // as long as the vertex is.
    const MediumRecord* current =
        v.incoming.interiorEntry ? v.incoming.interiorEntry : &v.incoming.medium;
    const MediumRecord* base = reko::outsideMedium(path, current);
    // The update runs even when the scratch block's medium replaces its result below, because the
    // path's interior state must follow the crossing either way.
    const MediumRecord* x =
        path.interior.update(scene, current, base, v.interiorIndex, v.instanceIndex, interior);
    // Out of a body into a listed medium the body's face shaded: the path runs in that medium.
    return v.scratch && v.scratch->mediumOut ? v.scratch->mediumOut : x;
}

// Called when the sampled lobe changes no interior: each deferred vertex on the same point as v
// has its instance and material toggled in the path's interior state.
void Reko::turnBack(Subpath& path, const Vertex& v) {
    for (const Vertex* d = v.deferredNext; d; d = d->deferredNext) {
        if (reko::onSamePoint(v, *d)) path.interior.toggle(d->instance, d->material);
    }
}

// Decides whether the path goes on from a surface and, if so, fills the record for the next
// vertex. On false neither the record nor the interior state has been touched.
bool Reko::surfaceStep(ScatterRecord& out, Subpath& path, Vertex& v, const LobeSample& s, float2 c,
                       RandomManager& draws, bool light, float seenBy) const {
    // Soft bounce limits: the excess over the limits ends the path with probability e^2, and
    // the draw is rescaled for the roulette that follows.
    double x = draws.sample1D();
    // Counters are fractional, so the excess is too: 4.5 diffuse bounces against a limit of 4 give
    // e = 0.5 and an end probability of 0.25.
    const float e = std::max(0.0f, c.x - float(settings.bouncesDiffuse)) +
                    std::max(0.0f, c.y - float(settings.bouncesSpecular));
    const double p = double(e) * e;
    if (p > 0) {
        if (x < p) return false;
        // Given survival, x is uniform over [p, 1), and this stretches it back to [0, 1): with p =
        // 0.25, 0.4 becomes 0.2. One draw thus serves both decisions.
        x = (x - p) / (1 - p);
    }
    const float h = rouletteGlossiness(s.glossiness, v.pathGlossiness);
    const float m = max8(s.weight);
    const float q = light ? rouletteSurvivalLight(v.depth, h, m) : rouletteSurvival(v.depth, h, m);
    if (x >= q) return false;

    // The interior state changes only after the roulette is passed.
    const MediumRecord* entry = s.interiorChange && coreScene
                                    ? crossInterior(path, *coreScene, v, s.interiorChange)
                                    : nullptr;
    if (!s.interiorChange) turnBack(path, v);
    // The absolute value lets one formula serve reflection and transmission.
    const double cosine = std::fabs(dot(v.geometricNormal, s.direction));
    const float bounces[2] = {c.x, c.y};
    // The scale is applied to a copy and after the roulette, so survival depends on the unscaled
    // weight.
    if (seenBy == 1) {
        makeRecord(out, v, bounces, entry, s, cosine, q, &draws);
    } else {
        LobeSample seen = s;
        seen.weight *= seenBy;
        seen.reverseWeight *= seenBy;
        makeRecord(out, v, bounces, entry, seen, cosine, q, &draws);
    }
    return true;
}

// The counterpart of surfaceStep inside a medium. It counts the bounce but applies no soft limits;
// the caller checks the depth.
bool Reko::mediumStep(ScatterRecord& out, Vertex& v, RandomManager& draws, const double2& pair) {
    const MediumRecord& m = v.incoming.medium;
    if (!m.scattering || !m.extinction) return false;
    const float g = m.anisotropy;
    LobeSample s;
    const double density = sampleDirectionAround(s.direction, v.incoming.direction, g, pair);
    double f = 1;
    if (m.chromatic) {
        float most = 0;
        for (int i = 0; i < 8; ++i) {
            const float sigmaT = (*m.extinction)[i];
            // A wavelength with practically no extinction counts as albedo 0, which avoids
            // dividing by zero.
            most = std::max(most, sigmaT > 1e-24f ? (*m.scattering)[i] / sigmaT : 0.0f);
        }
        // The largest albedo is the survival probability: at 0.8 a fifth of the paths end here. It
        // is handed to makeRecord in the place where surfaceStep passes its roulette survival.
        if (most < 1) {
            if (draws.sample1D() >= most) return false;
            f = most;
        }
    }
    s.pdfForward = s.pdfReverse = density;
    s.weight = s.reverseWeight = *m.scattering;
    s.glossiness = reko::phaseGlossiness(g);
    s.lobe = nullptr;
    const float2 c =
        updateBounceCounters(float2{v.incoming.bounces[0], v.incoming.bounces[1]}, s.glossiness);
    // Scattering crosses no boundary, so the current medium is passed on unchanged.
    const MediumRecord* entry =
        v.incoming.interiorEntry ? v.incoming.interiorEntry : &v.incoming.medium;
    const float bounces[2] = {c.x, c.y};
    makeRecord(out, v, bounces, entry, s, 1.0, f, &draws);
    return true;
}

float2 Reko::updateBounceCounters(float2 c, float g) {
    if (g < 0) return c;
    if (g <= 0.55f) return {c.x + 1, c.y};
    if (g >= 0.75f) return {c.x, c.y + 1};
    const float t = (g - 0.55f) * 5.0000005f;
    return {c.x + (1 - t), c.y + t};
}

float Reko::rouletteSurvival(uint32_t depth, float h, float m) {
    return roulette(depth, h, m, 3, 0.35f);
}

// Light paths face the roulette one vertex earlier and with a lower floor: at depth 20 a weight of
// 0.2 survives with 0.2 here, but with 0.35 on a camera path.
float Reko::rouletteSurvivalLight(uint32_t depth, float h, float m) {
    return roulette(depth, h, m, 2, 0.125f);
}

bool Reko::startCameraPath(RekoThread& worker, const WavelengthSet& wavelengths,
                           const Camera& camera, uint2 pixel, float2 jitter) {
    worker.draws = &worker.sampler;
    worker.stopAtMedium = false;
    const float2 raster{float(pixel.x) + jitter.x, float(pixel.y) + jitter.y};
    return startCameraPath(worker, wavelengths, camera, raster, worker.sampler.lensPair);
}

// This overload keeps a random source already set in the worker. A false return means there is no
// path to trace.
bool Reko::startCameraPath(RekoThread& worker, const WavelengthSet& wavelengths,
                           const Camera& camera, float2 raster, const double2& lens) {
    Subpath& path = worker.cameraPath;
    path.rewind();
    // Marks the sampler's first-bounce values as unused, for the test in traceCameraPath.
    path.firstBounceDepth = reko::kNone;
    worker.wavelengths = &wavelengths;
    if (!worker.draws) worker.draws = &worker.sampler;
    Vertex& root = reko::appendRoot(path);
    if (!startCameraSubpath(root, worker.record, path, wavelengths, camera, raster, lens))
        return false;
    root.flags = 0;
    enterCameraVolumes(worker, worker.record);
    // ISO 100 and an exposure of 0.02 give s = 0.02.
    const float s = 0.01f * camera.iso() * camera.exposureTime();
    for (int k = 0; k < 8; ++k) {
        const float w = worker.record.weight[k] * root.throughput[k] * s;
        path.inverseImportance.set(k, inverseCameraImportance(w));
    }
    return true;
}

// Each call adds one vertex from worker.record, then refills that record for the next call, so
// startCameraPath must have succeeded first.
void Reko::traceCameraPath(RekoThread& worker, Vertex& parent) {
    Subpath& path = worker.cameraPath;
    RandomManager& draws = worker.draws ? *worker.draws : worker.sampler;
    if (!coreScene || !worker.wavelengths) return;
    const Scene& scene = *coreScene;
    Vertex* found =
        extendCameraPath(scene, path, parent, draws, *worker.wavelengths, worker.record);
    if (!found || (found->flags & Vertex::kNoGeometry)) return;
    Vertex& v = *found;

    // The vertex's random numbers; the sampler's first-bounce values serve the first vertex.
    double2 pair;
    // Storing the depth makes the test fail for deeper vertices, which then draw fresh numbers. A
    // foreign random source never uses the sampler's values.
    if (&draws == &worker.sampler && v.depth < path.firstBounceDepth) {
        v.random[0] = static_cast<float>(worker.sampler.firstBounceValue);
        pair = worker.sampler.firstBouncePair;
        path.firstBounceDepth = v.depth;
    } else {
        v.random[0] = static_cast<float>(draws.sample1D());
        draws.sample2D(pair);
    }
    v.random[1] = static_cast<float>(pair.x);
    v.random[2] = static_cast<float>(pair.y);

    if (v.material && v.material->isEmitter()) return;
    const float2 counters{v.incoming.bounces[0], v.incoming.bounces[1]};

    if (v.type == Vertex::kMedium) {
        if (worker.stopAtMedium || v.depth >= maxPathDepth) return;
        if (mediumStep(worker.record, v, draws, pair)) traceCameraPath(worker, v);
        return;
    }

    // The tile record: the 8 x 8 block the vertex shows in.
    v.blockRecord = nullptr;
    if ((guiding.flags & reko::Guiding::kFirstVertexMasks) && camera) {
        double distance = 0;
        float2 raster;
        const double3& lens = path.vertices[0].position;
        // The bounds are checked before the casts, since a negative float has no valid unsigned
        // value.
        if (camera->projectToRaster(&distance, &raster, &lens, &v.position) && raster.x >= 0 &&
            raster.y >= 0 && raster.x < float(guiding.width) && raster.y < float(guiding.height))
            v.blockRecord = guiding.block(uint32_t(raster.x), uint32_t(raster.y));
    }

    SampleList& list = worker.sampleList;
    if (sampleCameraPath(v, list, &pair) == 0) return;
    LobeSample& s = list.sample;
    if (s.pdfForward < 1e-6) return;

    float2 c = counters;
    // Pass-through samples skip both the depth limit and the counters, so crossing such a surface
    // costs no bounce.
    if (!s.isPassThroughGlossiness()) {
        if (v.depth >= maxPathDepth) return;
        c = updateBounceCounters(counters, s.glossiness);
    }
    if (!surfaceStep(worker.record, path, v, s, c, draws, false)) return;
    // Set after surfaceStep, which fills the record this flag is added to.
    if ((scene.instances.size && v.instance == scene.instances[0]) ||
        (v.scratch && (v.scratch->flags & ScratchBlock::kFlagBit3)))
        worker.record.flags |= ScatterRecord::kIrreversible;
    traceCameraPath(worker, v);
}

}  // namespace hl::korvel
