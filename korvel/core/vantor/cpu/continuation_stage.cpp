/*
 * Moves paths on from a lit vertex: stageMaterialSample takes a batch from the continue ring and
 * sends paths with a material through continueSurface and the others through continueMedium. Both
 * pick a direction, play Russian roulette, enforce the bounce limits, set up the next ray and
 * record the vertex in path.previous. A true result means the path has already been pushed onto
 * another ring, usually the trace ring; false means it has not, and the stage ends it. The steps
 * share the path's random generator, so their order decides which number each one gets.
 */
#include "korvel/core/vantor/cpu/continuation_stage.h"

#include <algorithm>
#include <cmath>

#include "korvel/core/lights/light_sample.h"
#include "korvel/core/materials/layer_medium.h"
#include "korvel/core/materials/material.h"
#include "korvel/core/scene/instance.h"
#include "korvel/core/util/vector_ops.h"
#include "korvel/core/vantor/cpu/closure_sampling.h"
#include "korvel/core/vantor/cpu/shade_stage.h"
#include "korvel/core/vantor/cpu/solver.h"
#include "korvel/core/vantor/cpu/thread.h"

namespace hl::korvel::vantor::cpu {

namespace {

bool isTransmission(const PathState& path) { return path.transmissionEta != nullptr; }

}  // namespace

// The diffuse kind is sticky: once a path has it, later specular vertices do not change it.
// Between glossiness 0.73 and 0.995 the kind is drawn at random, with the specular chance rising
// from 0 to 1; at 0.8, e is about 0.26, so about a quarter of the paths stay specular.
void Solver::chooseRayKind(PathState& path) {
    if (path.glossiness == -1 || path.rayKind() == kRayDiffuse) return;
    const float g = std::fabs(path.glossiness);
    const RayKind specular = isTransmission(path) ? kRayRefraction : kRayReflection;
    if (g <= 0.73f) {
        path.setRayKind(kRayDiffuse);
    } else if (g >= 0.995f) {
        path.setRayKind(specular);
    } else {
        const float e = (g - 0.73f) * 3.773585f;
        path.setRayKind(e <= path.random.sample1Df() ? kRayDiffuse : specular);
    }
}

namespace {

// The body of continueSurface, given the path itself and kept out of line: working on the path
// found from its number, the compiler recomputed its address (number x the state's size) at
// nearly every use.
[[gnu::noinline]] bool continueAt(Solver& solver, PathPool& pool, PathState& path,
                                  ShadingRecord& record, uint32_t number) {
    const Material* material = path.material;
    const bool sampled = material->plainLambert ? sampleLambertClosure(solver, path, record)
                                                : solver.sampleClosure(path, record);
    if (!sampled) return false;

    // Denoiser features.
    if (path.glossiness != -1 && path.featureWeight > 0) {
        // This runs before roulette and the bounce limits, so a path that ends below has already
        // left its share here. A rough vertex takes the whole weight, which keeps the stage from
        // depositing again.
        depositFeatures(path, path.glossiness, featureAlbedo(material, record),
                        record.point.normal);
    }
    solver.chooseRayKind(path);

    // Russian roulette.
    const bool startMode = solver.productionMode.mode == ProductionMode::NAVIGATION;
    float p = 1.0f;
    if (startMode) {
        // survivalOf returns 1 for vertex counts up to 3, so with the added 1 roulette can begin
        // at bounce 3 in this mode, against bounce 4 in the other modes.
        p = survivalOf(path.weight, path.pathGlossiness, 1.0f, path.bounce + 1u);
    } else if (path.bounce >= 4) {
        p = survivalOf(path.weight, path.pathGlossiness, 1.0f, path.bounce);
    }
    // A number is drawn only when p is below 1. With p = 0 no draw passes, so the division below
    // never sees zero.
    if (p < 1.0f && !(path.random.sample1Df() < p)) return false;
    path.survival = p;
    if (p < 1.0f) {
        // Survivors carry the share of the paths that ended: at p = 0.5 the weight doubles and the
        // density halves.
        path.weight *= 1.0f / p;
        path.pdf *= p;
    }

    // Which side the next ray leaves from, and the bounce limits.
    const HitGeometry& hit = record.hit;
    const float eps = rayOffsetEpsilon(hit.position, path.ray.ray.tfar);
    const float3& ng = hit.geometricNormal;
    float3 origin;
    if (isTransmission(path)) {
        const uint32_t words[2] = {path.ray.hit.primId, path.ray.hit.instId[0]};
        // The medium stack has to change before the checks below, which read its pending state,
        // and before the free flight, which uses its top entry.
        path.media.update(path.instance, material, path.transmissionEta, *path.closure, words);
        const bool thin = (path.closure->flags & ShadingPoint::kVolumeBoundary) != 0;
        // Thin boundaries are not counted. The counter is raised before the comparison, so a limit
        // of 2 lets two refractions through and ends the path at the third.
        if (!thin && ++path.bounces[kBounceRefraction] > solver.bounces[kBounceRefraction])
            return false;
        // The path returns to the hit ring with its old ray, and path.previous stays as it was.
        // The result is still true because the path lives on.
        if ((material->flags & MediumStack::kShadeAgain) && path.media.pending) {
            pool.push(kRingHit, number);
            return true;
        }
        origin = hit.position - ng * eps;
    } else if (path.glossiness == -1) {
        // A pass-through starts beyond the surface, as a transmission does, but uses up no bounce.
        origin = hit.position - ng * eps;
    } else {
        const BounceKind kind = path.glossiness > 0 ? kBounceGlossy : kBounceDiffuse;
        if (++path.bounces[kind] > solver.bounces[kind]) return false;
        origin = hit.position + ng * eps;
    }

    if (path.glossiness == -1) {
        // path.previous keeps describing the last real vertex while the distances add up: passing
        // surfaces after 2 and then 3 units gives 5. This must read path.distance before it is
        // reset below.
        path.previous.passed += path.distance;
    } else {
        path.previous.passed = 0;
        path.previous.position = origin;
        path.previous.normal = sideNormal(hit);
        // This density already includes the survival probability and the surface's presence.
        path.previous.pdf = path.pdf;
        path.previous.glossiness = path.glossiness;
        path.previous.lightFlags = lightSamplingFlags(material);
        // A smooth vertex samples no light: the one before it still speaks for the glass.
        if (std::fabs(path.glossiness) <= 0.995f) path.flags &= uint16_t(~kPathThroughGlass);
    }
    path.vertex = origin;
    setNewRay(path.ray, origin, path.direction, kFarDistance);

    // Free flight inside a participating medium.
    path.freeFlight = 0;
    if (path.media.participating()) {
        const bool subsurface = path.closure->interiorKind == 1;
        // A subsurface walk over its scattering limit does not end here; it goes on without a
        // sampled flight, so freeFlight stays 0 and the ray keeps its far distance. Other media
        // skip the counter.
        if (!subsurface || ++path.bounces[kBounceScattering] <= solver.bounces[kBounceScattering]) {
            const float a = path.random.sample1Df();
            const float b = path.random.sample1Df();
            sampleFreeFlight(path, path.media.top(), a, b);
        }
    }
    path.distance = 0;
    pool.push(kRingTrace, number);
    return true;
}

}  // namespace

bool Solver::continueSurface(PathPool& pool, uint32_t number) {
    return continueAt(*this, pool, pool.paths[number], pool.record(number), number);
}

bool Solver::continueMedium(PathPool& pool, uint32_t number) {
    PathState& path = pool.paths[number];
    const MediumEntry& medium = path.media.top();
    const bool volumetric = medium.material && medium.material->isVolumetric();
    const BounceKind kind = volumetric ? kBounceVolumetric : kBounceScattering;
    if (++path.bounces[kind] > bounces[kind]) return false;

    // The phase function around the incoming direction.
    const float3 incoming{path.ray.ray.dir[0], path.ray.ray.dir[1], path.ray.ray.dir[2]};
    const float g = medium.anisotropy;
    float2 u;
    path.random.sample2Df(u);
    float3 direction;
    const float q = SchlickPhase::sample(direction, incoming, g, u);
    const float g2 = g * g;
    // The lobe's glossiness is the fourth power of the anisotropy, capped at 0.995: 0.9 gives
    // about 0.656. Backward scattering counts as fully rough.
    const float lobeGlossiness = g >= 0 ? std::min(g2 * g2, 0.995f) : 0.0f;

    float p = 1.0f;
    if (path.bounce > 4) {
        // The floor of 0.01 keeps the factor 1 / p at 100 or less, even in a medium with a black
        // albedo.
        p = std::max(0.01f, maxOf(medium.albedo));
        if (p < 1.0f && !(path.random.sample1Df() < p)) return false;
        if (p >= 1.0f) p = 1.0f;
    }

    // The new ray comes first because sampleFreeFlight may shorten its far distance. The incoming
    // direction was copied above, before this call replaces it.
    setNewRay(path.ray, path.vertex, direction, kFarDistance);
    const float a = path.random.sample1Df();
    const float b = path.random.sample1Df();
    sampleFreeFlight(path, medium, a, b);

    path.direction = direction;
    path.pdf = p * q;
    path.glossiness = lobeGlossiness;
    path.weight = medium.coefficientB * (1.0f / p);
    path.transmissionEta = nullptr;
    path.survival = p;
    path.previous.position = path.vertex;
    path.previous.pdf = path.pdf;
    path.previous.glossiness = lobeGlossiness;
    path.previous.lightFlags = kLightMediumVertex;
    path.previous.passed = 0;
    path.flags &= uint16_t(~(kPathThroughGlass | kPathUnconnected | kPathDistantConnected));
    // A walk's vertices sample no lights: what its next ray meets is its own.
    if (medium.flags & MediumStack::kSubsurface) path.flags |= kPathUnconnected;
    path.distance = 0;
    pool.push(kRingTrace, number);
    return true;
}

// Returns whether any path was taken, even if all of them ended.
bool Solver::stageMaterialSample(Thread& thread, bool flush) {
    PathPool& pool = *thread.pathStates;
    uint16_t batch[kBatchSize];
    const uint32_t n = pool.takeBatch(kRingContinue, flush, batch);
    // The paths that end are recorded after the batch, in their order: the places their samples
    // are added to, asked for as each ends, arrive while the others continue.
    uint16_t ended[kBatchSize];
    uint32_t endedCount = 0;
    for (uint32_t b = 0; b < n; ++b) {
        const uint32_t number = batch[b];
        PathState& path = pool.paths[number];
        // A path without a material stands at a scattering point inside a medium, so it has no
        // shading record to read here.
        if (!path.material) {
            if (continueMedium(pool, number)) continue;
        } else if (continueSurface(pool, number)) {
            continue;
        } else if (path.featureWeight > 0) {
            // The path ends here: what is left of its feature weight stays at this vertex.
            const ShadingRecord& record = pool.record(number);
            // Glossiness 0 makes depositFeatures hand over the whole remainder instead of a share.
            depositFeatures(path, 0.0f, featureAlbedo(path.material, record), record.point.normal);
        }
        prefetchSampleTargets(path);
        ended[endedCount++] = uint16_t(number);
    }
    for (uint32_t e = 0; e < endedCount; ++e) endPath(pool, ended[e]);
    return n != 0;
}

}  // namespace hl::korvel::vantor::cpu
