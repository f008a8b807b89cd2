#include "korvel/core/vantor/cpu/shade_stage.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "korvel/core/color/color_conversions.h"
#include "korvel/core/geometry/mesh.h"
#include "korvel/core/geometry/mesh_light_quads.h"
#include "korvel/core/geometry/point_surface.h"
#include "korvel/core/lights/emitter.h"
#include "korvel/core/lights/emitter_hit.h"
#include "korvel/core/materials/layer_medium.h"
#include "korvel/core/scene/eval_record.h"
#include "korvel/core/scene/instance.h"
#include "korvel/core/scene/light_record.h"
#include "korvel/core/scene/scene.h"
#include "korvel/core/util/vector_ops.h"
#include "korvel/core/vantor/cpu/continuation_stage.h"
#include "korvel/core/vantor/cpu/light_selection.h"
#include "korvel/core/vantor/cpu/miss_hit_stages.h"
#include "korvel/core/vantor/cpu/render_passes.h"
#include "korvel/core/vantor/cpu/shadow_stage.h"
#include "korvel/core/vantor/cpu/solver.h"
#include "korvel/core/vantor/cpu/thread.h"

namespace hl::korvel::vantor::cpu {

EmissionTraits emissionTraits(const Emitter& emitter) {
    EmissionTraits e;
    // The emitter's fall-off says how its light dims with distance; the path tracer's
    // inverse-square law is undone by the distance (linear) or its square (constant).
    e.falloff = emitter.falloff == kFalloffLinear ? 1 : emitter.falloff == kFalloffConstant ? 2 : 0;
    e.diffuse = emitter.diffuse;
    e.specular = emitter.specular;
    e.splitMultipliers = emitter.diffuse != 1 || emitter.specular != 1;
    // Light sampling never picks either kind: one that does not illuminate needs no balance,
    // one with its illumination off shows only where nothing could have sampled it.
    e.noMis = (emitter.emitterFlags & Emitter::kNoIlluminate) != 0;
    e.nearSpecularOnly = (emitter.emitterFlags & Emitter::kIlluminationOff) != 0;
    return e;
}

float emissionShaping(const EmissionTraits& e, float glossiness, float distance) {
    float w = 1;
    if (e.falloff == 1)
        w = distance;
    else if (e.falloff == 2)
        w = distance * distance;
    if (e.splitMultipliers) {
        float m = e.specular;
        if (glossiness < 0.93f) {
            m = e.diffuse;
            if (glossiness > 0.73f) {
                const float t = (glossiness - 0.73f) * (glossiness - 0.73f) * 25.000006f;
                m += (e.specular - e.diffuse) * std::min(t, 1.0f);
            }
        }
        w *= m;
    }
    return w;
}

float emissionPathWeight(const EmissionTraits& e, uint32_t bounce, float previousGlossiness,
                         float distance, float misWeight) {
    float w = 1;
    if (bounce >= 3 && !e.noMis) {
        if (std::fabs(previousGlossiness) > 0.995f)
            w = 1;
        else if (e.nearSpecularOnly)
            w = std::clamp((previousGlossiness - 0.975f) * 40.00004f, 0.0f, 1.0f);
        else
            w = misWeight;
    }
    return w * emissionShaping(e, previousGlossiness, distance);
}

float lightVisibility(const EmissionTraits& e, uint32_t rayKind, float g) {
    const bool hidden = (e.hiddenFromReflection && rayKind == 2) ||
                        (e.hiddenFromRefraction && (rayKind == 3 || rayKind == 0));
    if (!hidden || g <= 0.73f) return 1;
    if (g >= 0.995f) return 0;
    return 1 - (g - 0.73f) * 3.773585f;
}

}  // namespace hl::korvel::vantor::cpu

// ---- The stages

namespace hl::korvel::vantor::cpu {

namespace {

float3 rayDirection(const RayHit& r) { return {r.ray.dir[0], r.ray.dir[1], r.ray.dir[2]}; }

// The light-sampling draw that picks the point on a light: its dimension is taken with the
// others, its value worked out only for a light that takes one (a point or a one-face mesh
// does not), once for all the samples of a vertex.
struct PointChoice {
    const VantorRandomManager<kRadicalInverseDimensions>& random;
    mutable VantorRandomManager<kRadicalInverseDimensions>::DeferredDraw draw;
    float operator()() const { return random.deferredValue(draw); }
};

// The scene's lights as light selection sees them. Points and meshes without an analytic shape
// (the masks, by position in the list) are answered here, as their shapes would answer.
struct SceneLights {
    const LightRecordList& list;
    uint64_t pointLights = 0;
    uint64_t plainMeshLights = 0;
    uint64_t coloredLights = 0;

    static bool has(uint64_t mask, uint32_t i) { return i < 64 && (mask >> i & 1); }

    uint32_t count() const { return uint32_t(list.size); }
    bool canLight(uint32_t i, const LightVertex& v, bool pointOnly) const {
        // A mesh lights every point; a point is in front of every point.
        if (has(plainMeshLights, i)) return true;
        const Instance& instance = *list[i].instance;
        const bool point = has(pointLights, i);
        if (pointOnly || v.hit.mode == 2)
            return point || instance.intersector->isInFront(v.hit.position, instance);
        const float3& n = sideNormal(v.hit);
        if (point)
            return v.receivesBack || pointLightSide(instance.transform, v.hit.position, n) > 0;
        return instance.intersector->canIlluminate(v.hit.position, n, instance, true,
                                                   v.receivesBack);
    }
    bool twoSided(uint32_t) const { return false; }
    bool sample(uint32_t i, LightSample& s, const LightVertex& v, const PointChoice& choice,
                const float h[2]) const {
        const LightRecord& record = list[i];
        s.instance = record.instance;
        s.emitter = static_cast<const Emitter*>(record.material);
        s.lightRecord = &record;
        s.evalCtx = nullptr;
        s.flags =
            LightSample::kFrontSide | (v.receivesBack ? uint32_t(LightSample::kBackSide) : 0u);
        // A light whose colour is connected is evaluated where it was sampled: it wants the
        // point's (u, v).
        if (i < 64 ? has(coloredLights, i) : s.emitter->isColorConnected())
            s.flags |= LightSample::kWantUv;
        // A point's sample writes every other field when it succeeds; a refused sample is not
        // kept.
        if (has(pointLights, i)) return samplePointLight(s, record.instance->transformF, v.hit);
        const Intersector* shape = record.instance->intersector;
        // So does a small polygon mesh's, sampled here without a call; the face draw is worked
        // out only when there is a face to choose.
        if (has(plainMeshLights, i) && keepsLightQuads(*static_cast<const Mesh*>(shape)))
            return sampleLightQuad(*static_cast<const Mesh*>(shape), s, *record.instance, v.hit,
                                   choice, h);
        // Field by field: clearing the whole record compiles to a string store, slow to start.
        static_assert(sizeof(LightSample) == 96, "a new field of LightSample is cleared here");
        s.position = s.lightNormal = s.direction = float3{0, 0, 0};
        s.uv[0] = s.uv[1] = 0;
        s.pdf = s.geometryFactor = s.distance = 0;
        s.element = 0;
        if (has(plainMeshLights, i))
            return static_cast<const Mesh*>(shape)->Mesh::sampleEmission(s, *record.instance, v.hit,
                                                                         choice(), h);
        return shape->sampleEmission(s, *record.instance, v.hit, choice(), h);
    }
};

// A point says so in its sample's flags, a directional emitter in its own flag.
bool isDeltaLight(const LightSample& s) {
    return (s.flags & LightSample::kPointLight) || (s.emitter && s.emitter->isDirectionalEmitter());
}

// A distant light (a sun): met by paths only on its far disc.
bool isDistantLight(const PathLightSample& light) {
    return light.light && light.light->isDirectional;
}

}  // namespace

// Inline in the direct-light stage's batch loop: a call per vertex set up a large frame.
[[gnu::always_inline]] inline uint32_t Solver::selectLights(PathState& path,
                                                            const LightVertex& vertex,
                                                            uint64_t mask, bool glossyPath) {
    const float u = path.random.sample1Df();
    const PointChoice choice{path.random, path.random.defer1Df()};
    const float h[2] = {path.lightRandom.x, path.lightRandom.y};
    // Written in place: a scratch array of samples would be cleared and copied at every vertex.
    const uint32_t n = selectLightSamples(
        [&path](uint32_t i) -> LightSample& { return path.lightSamples[i].sample; },
        SceneLights{scene->lighting.lights, pointLights, plainMeshLights, coloredLights}, vertex,
        mask, glossyPath, u, choice, h);
    for (uint32_t i = 0; i < n; ++i) {
        PathLightSample& out = path.lightSamples[i];
        out.light = static_cast<const LightRecord*>(out.sample.lightRecord);
        out.material = out.light->material;
        out.areaFactor = (out.sample.flags & LightSample::kAreaPdf) ? out.sample.geometryFactor : 1;
    }
    path.lightSampleCount = uint8_t(n);
    return n;
}

float Solver::lightSelectionProbability(uint32_t hitLight, const LightVertex& vertex, uint64_t mask,
                                        bool glossyPath) const {
    return lightSelectionProbabilityFor(
        SceneLights{scene->lighting.lights, pointLights, plainMeshLights, coloredLights}, hitLight,
        vertex, mask, glossyPath);
}

// Inline in its one caller, the shadow-ray start: a call per light sample cost more than the
// plain Lambert's evaluation.
[[gnu::always_inline]] inline bool Solver::evaluateLightSample(PathState& path,
                                                               ShadingRecord& record) {
    const PathLightSample& light = path.lightSamples[path.currentLightSample];
    const LightSample& s = light.sample;
    MaterialEvaluate& lobes = path.lobes;
    lobes.count = 0;
    if (path.material) {
        if (path.material->plainLambert) {
            static_cast<const MaterialLambert*>(path.material)
                ->evaluateInline(lobes, record.point, s.direction, record.hit.geometricNormal);
        } else {
            // A point light's light reaches the material by its connections alone; so may a
            // distant light's where its sampled ways hardly meet it (inside a coated body).
            const uint32_t mark =
                (s.flags & LightSample::kPointLight) ? uint32_t(ShadingPoint::kPointLightSample)
                : isDistantLight(light)              ? uint32_t(ShadingPoint::kDistantLightSample)
                                                     : 0u;
            record.point.flags |= mark;
            path.material->evaluate(lobes, record.point, s.direction, record.hit.geometricNormal);
            record.point.flags &= ~mark;
        }
        if (record.detailWeight > 0) {
            for (uint32_t j = 0; j < lobes.count; ++j) {
                Contribution& c = lobes.contributions[j];
                const float3& n = c.shadingPoint ? c.shadingPoint->normal : record.point.normal;
                c.weight *= shadowTerminator(s.direction, record.hit.geometricNormal, n);
            }
        }
    } else {
        // A medium vertex: the Schlick phase function of the medium's anisotropy.
        const MediumEntry& medium = path.media.top();
        const float g = medium.anisotropy;
        const float k = SchlickPhase::remapAnisotropy(g);
        const float c = dot(normalize(rayDirection(path.ray)), s.direction);
        const float d = 1 - k * c;
        Contribution* lobe = lobes.append();
        lobe->pdf = (1 - k * k) / (4 * float(kPi) * d * d);
        lobe->weight = medium.coefficientB;
        lobe->shadingPoint = nullptr;
        lobe->smoothness = g >= 0 ? std::min(g * g * g * g, 0.995f) : 0.0f;
    }
    return lobes.count != 0;
}

namespace {

// The closure of a random-walk subsurface whose lobe takes the light sample into the body from
// outside (its interior set), or null.
const ShadingPoint* subsurfaceInterior(const PathState& path, const ShadingRecord& record) {
    if (!(path.material->sides & Material::kTransmits)) return nullptr;
    for (uint32_t j = 0; j < path.lobes.count; ++j) {
        const Contribution& lobe = path.lobes.contributions[j];
        const ShadingPoint* sp = lobe.shadingPoint ? lobe.shadingPoint : &record.point;
        if (lobe.pdf >= 1e-6f && sp->interiorKind == 1 && sp->interiorA && sp->interiorB) return sp;
    }
    return nullptr;
}

}  // namespace

// Here, beside its only caller, and forced inline there: the compiler kept it a call per ray.
[[gnu::always_inline]] inline bool Solver::shadowRayNeedsAnyHitOnly(const PathState& path,
                                                                    const LightSample& light,
                                                                    RayHit& ray) const {
    // In a medium the stack may skip surfaces.
    if (!opaqueShadowCasters || !light.instance || path.media.current != 0 || path.media.pending ||
        path.shadowMedia.used != 0)
        return false;
    if (light.instance->geometryId == kInvalidId) return true;
    // The light's own surface would count as a blocker: the ray stops short of it by the
    // offset that keeps rays off a surface, taken along the ray (over the cosine at the light).
    const LightRecord* record = static_cast<const LightRecord*>(light.lightRecord);
    if (!record || record->index < 0 || record->index >= 64 || !(flatLights >> record->index & 1) ||
        (light.flags & (LightSample::kNoSurface | LightSample::kAtInfinity)))
        return false;
    const float cosine = -dot(light.direction, light.lightNormal);
    const float shortBy = rayOffsetEpsilon(light.position, ray.ray.tfar) / cosine;
    // A grazing ray would leave too much of itself untested: it keeps the walk.
    if (!(cosine > 0) || !(shortBy < 1e-3f * ray.ray.tfar)) return false;
    ray.ray.tfar -= shortBy;
    return true;
}

// The first light sample (from the current one down) whose lobes respond gets its shadow ray;
// false when none is left. Inline in the two stages' batch loops that start shadow rays.
[[gnu::always_inline]] inline bool Solver::startShadowRay(PathState& path, ShadingRecord& record) {
    for (;;) {
        if (evaluateLightSample(path, record)) {
            path.refraction = RefractionFactor{};
            path.shadowObjectTracker = -1;
            path.shadowSurfacesPassed = 0;
            path.shadowMedia.used = 0;  // copied from the path's at the first surface
            // A surface vertex leaves from its hit as it is (a conditional would copy it).
            const LightSample& light = path.lightSamples[path.currentLightSample].sample;
            if (path.material) {
                light.shadowRay(path.shadowRay, record.hit);
                // On the face of the body the path is inside, a sample on the far side leaves
                // the body at once: the ray runs in the medium outside it, not the body's.
                const float3& n = record.hit.geometricNormal;
                const bool through =
                    dot(rayDirection(path.shadowRay), n) * dot(rayDirection(path.ray), n) > 0;
                if (through && path.media.current != 0 && path.media.top().path == path.instance) {
                    path.shadowMedia.copyFrom(path.media);
                    leaveShadowMedium(path.shadowMedia);
                } else if (through && path.media.top().path != path.instance) {
                    // Into a walk's body from outside: the ray runs in the medium the walk
                    // would enter, as the paths that reach the light unscattered do.
                    if (const ShadingPoint* interior = subsurfaceInterior(path, record)) {
                        path.shadowMedia.copyFrom(path.media);
                        const uint32_t words[2] = {path.ray.hit.primId, path.ray.hit.instId[0]};
                        path.shadowMedia.update(path.instance, path.material, nullptr, *interior,
                                                words);
                    }
                }
            } else {
                light.shadowRay(path.shadowRay, mediumVertexGeometry(path));
            }
            // Decided here, where the path's media and the light are at hand, once per ray: a
            // ray answered by any hit is never continued through a surface.
            const bool anyHit = shadowRayNeedsAnyHitOnly(path, light, path.shadowRay);
            path.flags = uint16_t((path.flags & ~(kPathShadowTransmittance | kPathShadowAnyHit)) |
                                  (anyHit ? kPathShadowAnyHit : 0));
            return true;
        }
        if (path.currentLightSample == 0) return false;
        --path.currentLightSample;
    }
}

LightVertex Solver::previousLightVertex(const PathState& path, HitGeometry& geometry) {
    geometry.position = path.previous.position;
    geometry.shadingNormal = geometry.geometricNormal = path.previous.normal;
    LightVertex vertex(geometry);
    vertex.flags = path.previous.lightFlags;
    return vertex;
}

HitGeometry Solver::mediumVertexGeometry(const PathState& path) {
    HitGeometry g;
    g.position = g.above = g.below = path.vertex;
    g.mode = 2;
    return g;
}

bool Solver::stageShade(Thread& thread, bool flush) {
    PathPool& pool = *thread.pathStates;
    return forEachInBatch(pool, kRingShade, flush, [&](uint32_t number) {
        PathState& path = pool.paths[number];
        ShadingRecord& record = pool.record(number);
        const Material* m = path.material;
        // Paths end on emitters: their sample's places are asked for before the emission work.
        if (m->isEmitter()) prefetchSampleTargets(path);
        ShadingPoint& sp = record.point;
        const float3 dir = normalize(rayDirection(path.ray));
        // A dispersive interface refracts at the index of the path's hero wavelength, to which
        // the refraction then collapses the path; a collapsed path keeps that wavelength.
        const unsigned wavelength = path.heroIndex;
        const float3 wo = dir * -1.0f;
        const Spectral8* etaFrom = &path.media.top().eta;
        if (m->plainLambert) {
            // Set up inline; its completion is the base's, which does nothing.
            static_assert(std::is_same_v<decltype(&MaterialLambert::completeSetup),
                                         void (Material::*)(ShadingPoint&, void*) const>,
                          "a Lambert that completes its set-up must not skip it here");
            if (!static_cast<const MaterialLambert*>(m)->setupShadingInline(
                    sp, path.random, wo, record.hit.geometricNormal, etaFrom, path.media.outsideEta,
                    wavelength, false)) {
                endPath(pool, number);
                return;
            }
        } else {
            if (!m->setupShading(sp, path.random, wo, record.hit.geometricNormal, etaFrom,
                                 path.media.outsideEta, wavelength, false)) {
                endPath(pool, number);
                return;
            }
            m->completeSetup(sp, &path.random);
        }
        // Lights are sided by the frame the material shades in: one bent toward the viewer
        // takes light that the unbent normal would refuse.
        if (sp.flags & ShadingPoint::kFrameChanged) record.hit.shadingNormal = sp.normal;
        if (path.bounce == 2 && samplePasses.size &&
            productionMode.mode != ProductionMode::NAVIGATION && sp.opacity > 0)
            feedFirstHitPasses(thread, path, record);
        path.throughput *= path.weight;

        if (!m->isEmitter()) {
            if (iprPreview == 0 || !camera) {
                pool.push(kRingDirectLight, number);
                return;
            }
            // The interactive preview lights the vertex from the camera instead.
            MaterialEvaluate& lobes = path.lobes;
            lobes.count = 0;
            m->evaluate(lobes, sp, dir * -1.0f, record.hit.geometricNormal);
            float3 sum{0, 0, 0};
            for (uint32_t j = 0; j < lobes.count; ++j) {
                const Contribution& c = lobes.contributions[j];
                if (c.pdf >= 1e-6f)
                    sum =
                        sum + spectralToXyz(*path.wavelengths, c.weight * path.throughput * c.pdf);
            }
            if (sum.y > kSmallestNormal) path.xyz = path.xyz + sum;
            if ((lightSamplingFlags(m) & kLightPointTest) || lobes.count == 0)
                pool.push(kRingContinue, number);
            else
                endPath(pool, number);
            return;
        }
        // Emission, balanced against light sampling from the previous vertex.
        const Emitter& emitter = static_cast<const Emitter&>(*m);
        const float presence = sp.opacity;
        if ((sp.flags & ShadingPoint::kFrontFace) &&
            (presence >= 1 || surfacePresent(presence, path.random.sample1Df()))) {
            Spectral8 e;
            emitter.hitRadiance(e, sp, dir);
            const EmissionTraits traits = emissionTraits(emitter);
            float mis = 1;
            const float d = path.previous.glossiness;
            // From the vertex that sampled the light, across what the path went straight through.
            const float distance = path.previous.passed + path.distance;
            if (path.bounce >= 3 && !traits.noMis && std::fabs(d) <= 0.995f &&
                !traits.nearSpecularOnly)
                mis = emissionMis(path, record);
            // Light sampling at the last vertex that sampled lights brought the light behind
            // smooth glass (its transmitted shadow): a path that the glass turned since does
            // not bring it again.
            const bool sampled = !traits.noMis && !traits.nearSpecularOnly &&
                                 path.instance->lightRecord &&
                                 path.instance->lightRecord->index >= 0;
            const float w = sampled && (path.flags & kPathThroughGlass)
                                ? 0.0f
                                : emissionPathWeight(traits, path.bounce, d, distance, mis);
            float3 value = spectralToXyz(*path.wavelengths, e * path.throughput * w);
            if (path.bounce > 3)
                value = indirectClamp(value, path.causticLimit, internalGlossyClamp);
            path.xyz = path.xyz + value;
            if (path.instance->lightRecord)
                addToLightGroup(path.instance->lightRecord->liveLightGroup, path, value);
        }
        // Emitters get no direct light; the path ends on them.
        endPath(pool, number);
    });
}

void Solver::feedFirstHitPasses(const Thread& thread, const PathState& path,
                                const ShadingRecord& record) {
    const ShadingPoint& sp = record.point;
    const Material& m = *path.material;
    const float frame[6] = {sp.normal.x,  sp.normal.y,  sp.normal.z,
                            sp.tangent.x, sp.tangent.y, sp.tangent.z};
    Passes::PassSample sample;
    sample.frame = frame;
    sample.depth = path.distance;
    sample.materialColor = {m.idColor[0], m.idColor[1], m.idColor[2]};
    sample.objectColor = {path.instance->color[0], path.instance->color[1],
                          path.instance->color[2]};
    sample.albedo = featureAlbedo(&m, record);
    sample.uv = {path.ray.hit.u, path.ray.hit.v};
    sample.pixel = {(path.packedPosition & 0xFFFFu) >> 1, path.packedPosition >> 17};
    sample.threadIndex = thread.index;
    for (Passes::Pass* pass : samplePasses) pass->addSample(sample);
}

float Solver::emissionMis(const PathState& path, const ShadingRecord& record) const {
    const Instance* instance = path.instance;
    if (!instance->lightRecord || instance->lightRecord->index < 0) return 1;
    // Light sampling could not have brought this light from that vertex, but for a distant
    // light connected from inside a coated clear body: the connection drew the way to the coat
    // as the path did, and only the rest of the path's density weighs against it.
    const bool distant =
        (path.flags & kPathDistantConnected) && instance->lightRecord->isDirectional;
    if ((path.flags & kPathUnconnected) && !distant) return 1;
    EmitterHit hit;
    hit.instance = instance;
    hit.origin = path.previous.position;
    hit.originNormal = path.previous.normal;
    hit.element = path.ray.hit.primId;
    hit.flags = EmitterHit::kFrontSide | EmitterHit::kBackSide;
    if (!instance->intersector->emissionAreaPdf(hit)) return 1;
    HitGeometry geometry;
    const LightVertex previous = previousLightVertex(path, geometry);
    const float p = lightSelectionProbability(uint32_t(instance->lightRecord->index), previous,
                                              ~0ull, path.pathGlossiness >= kGlossyPath);
    const float3 dir = normalize(rayDirection(path.ray));
    const float pdf = distant ? path.previous.pdf / path.previous.drawnPdf : path.previous.pdf;
    return emissionMisWeight(p, hit.pdf, pdf, (hit.flags & EmitterHit::kAreaPdf) != 0,
                             dot(dir, record.hit.geometricNormal),
                             path.previous.passed + path.distance);
}

bool Solver::stageDirectLight(Thread& thread, bool flush) {
    PathPool& pool = *thread.pathStates;
    return forEachInBatch(pool, kRingDirectLight, flush, [&](uint32_t number) {
        PathState& path = pool.paths[number];
        ShadingRecord& record = pool.record(number);
        const auto select = [&](const LightVertex& vertex) {
            ++pool.tallies[kPrepareDirectLights];
            const uint32_t count =
                selectLights(path, vertex, ~0ull, path.pathGlossiness >= kGlossyPath);
            if (count == 0) {
                pool.push(kRingContinue, number);
                return;
            }
            path.currentLightSample = uint8_t(count - 1);
            pool.push(startShadowRay(path, record) ? kRingShadowTrace : kRingContinue, number);
        };
        if (path.material) {
            LightVertex vertex(record.hit);
            vertex.flags = lightSamplingFlags(path.material);
            vertex.emissive = path.material->isEmitter();
            vertex.receivesBack = (path.material->sides & Material::kTransmits) != 0;
            select(vertex);
            return;
        }
        const bool volume = !(path.media.top().flags & MediumStack::kSubsurface);
        const uint32_t kind = volume ? kBounceVolumetric : kBounceScattering;
        if (path.bounces[kind] >= bounces[kind]) {
            pool.push(kRingContinue, number);
            return;
        }
        const HitGeometry geometry = mediumVertexGeometry(path);
        LightVertex vertex(geometry);
        vertex.flags = kLightMediumVertex;
        select(vertex);
    });
}

namespace {

// The radiance of a light whose colour is connected, its inputs evaluated at the sampled point:
// apart, so that the common light keeps a small frame.
[[gnu::noinline]] void connectedLightRadiance(Spectral8& e, const WavelengthSet& wavelengths,
                                              const LightSample& s) {
    EvalRecord record;
    initEvalRecord(record);
    LightSample at = s;
    at.evalCtx = &record;
    s.emitter->sampleRadiance(e, wavelengths, at);
}

// The body of `Solver::addDirectLight`, inline in the next-light stage that runs it for every
// unblocked shadow ray.
[[gnu::always_inline]] inline void addLightOfSample(Solver& solver, PathState& path,
                                                    ShadingRecord& record) {
    const PathLightSample& light = path.lightSamples[path.currentLightSample];
    const LightSample& s = light.sample;
    if (!s.emitter || s.pdf <= 0) return;
    const float o = light.areaFactor / s.pdf;
    Spectral8 e;
    if (s.flags & LightSample::kWantUv)
        connectedLightRadiance(e, *path.wavelengths, s);
    else
        s.emitter->sampleRadiance(e, *path.wavelengths, s);
    e *= path.throughput;
    // A matte seen by the camera keeps the light unshadowed and its visibility apart, for the
    // shadow passes.
    const bool matte = path.rayKind() == kRayCamera && path.instance &&
                       (path.instance->renderFlags & kCaptureShadows);
    float visibility = 1;
    if (matte) {
        if (path.flags & kPathShadowTransmittance) {
            visibility = 0;
            for (int i = 0; i < 8; ++i) visibility += path.shadowTransmittance[i] * 0.125f;
        }
    } else if (path.flags & kPathShadowTransmittance) {
        e *= path.shadowTransmittance;
    }
    if (path.refraction.count) {
        const float f = refractionLightFactor(path.refraction.factor, path.refraction.lastDirection,
                                              s.direction);
        e *= f;
        visibility *= f;
    }

    const EmissionTraits traits = emissionTraits(*s.emitter);
    const bool delta = isDeltaLight(s);
    const bool production = solver.productionMode.mode != ProductionMode::NAVIGATION;
    const MediumEntry& medium = path.media.top();
    const float coverage = path.material ? record.point.opacity : 1.0f;
    const float presence = matte ? 1.0f : coverage;
    float3 sum{0, 0, 0};
    for (uint32_t j = 0; j < path.lobes.count; ++j) {
        const Contribution& lobe = path.lobes.contributions[j];
        if (lobe.pdf < 1e-6f) continue;
        // The lobe adds light only while its kind of bounce is below its limit.
        uint32_t kind;
        if (!path.material)
            kind =
                (medium.flags & MediumStack::kSubsurface) ? kBounceScattering : kBounceVolumetric;
        else if (dot(s.direction, record.hit.geometricNormal) < 0)
            kind = kBounceRefraction;
        else
            kind = lobe.smoothness > 0 ? kBounceGlossy : kBounceDiffuse;
        if (path.bounces[kind] >= solver.bounces[kind]) continue;

        float survival = 1;
        if (path.material) {
            if (!production)
                survival = survivalOf(lobe.weight, path.pathGlossiness, 1, path.bounce + 1);
            else if (path.bounce >= 4)
                survival = survivalOf(lobe.weight, path.pathGlossiness, 1, path.bounce);
        } else if (path.bounce > 4) {
            survival = std::max(0.01f, maxOf(medium.albedo));
        }
        // A shadow ray that refracted is a way no sampled path takes: its light is its own. A
        // sampled path leaves a partly present surface with the lobe's density times the
        // presence, and is weighed with that density where it lands.
        const float d = delta || path.refraction.count
                            ? 1.0f
                            : lightMisWeight(s, lobe.pdf * coverage, survival);
        const float v = lightVisibility(traits, path.rayKind(), lobe.smoothness);
        const float w = v * d * o * presence * emissionShaping(traits, lobe.smoothness, s.distance);
        float3 value = spectralToXyz(*path.wavelengths, lobe.weight * e * (lobe.pdf * w));
        if (value.x + value.y + value.z < 1e-24f) continue;
        const float h = std::min(1 - path.causticLimit, lobe.smoothness);
        if (path.bounce >= 3 && h >= 0.4f && h <= 0.97f)
            value = indirectClamp(value, h, solver.internalGlossyClamp);
        sum = sum + value;
    }
    if (matte) {
        if (!production) return;
        const uint2 pixel{(path.packedPosition & 0xFFFFu) >> 1, path.packedPosition >> 17};
        for (Passes::Pass* pass : solver.shadowPasses)
            static_cast<Passes::Shadow*>(pass)->addLightEstimate(pixel, sum.x + sum.y + sum.z,
                                                                 visibility);
        return;
    }
    if (sum.y > kSmallestNormal) {
        path.xyz = path.xyz + sum;
        // Most lights belong to no live group: spare the call.
        if (light.light && light.light->liveLightGroup >= 0)
            solver.addToLightGroup(light.light->liveLightGroup, path, sum);
    }
}

}  // namespace

void Solver::addDirectLight(PathState& path, ShadingRecord& record) {
    addLightOfSample(*this, path, record);
}

namespace {

// The next sample's shadow ray, out of line: few vertices take more than one light sample.
[[gnu::noinline]] bool startNextShadowRay(Solver& solver, PathState& path, ShadingRecord& record) {
    return solver.startShadowRay(path, record);
}

// One entry of the next-light stage. The path comes in by reference: inline in the batch loop,
// its address was worked out again from the path number at nearly every field.
[[gnu::noinline]] void nextLightAt(Solver& solver, PathPool& pool, PathState& path,
                                   ShadingRecord& record, uint32_t number, bool blocked) {
    if (!blocked) {
        ++pool.tallies[Solver::kComputeDirectLights];
        addLightOfSample(solver, path, record);
    }
    bool started = false;
    if (path.currentLightSample > 0) {
        --path.currentLightSample;
        started = startNextShadowRay(solver, path, record);
    }
    pool.push(started ? kRingShadowTrace : kRingContinue, number);
}

}  // namespace

bool Solver::stageNextLight(Thread& thread, bool flush) {
    PathPool& pool = *thread.pathStates;
    return forEachInBatch(pool, kRingNextLight, flush, [&](uint32_t entry) {
        const uint32_t number = entry & kPathNumberMask;
        nextLightAt(*this, pool, pool.paths[number], pool.record(number), number,
                    (entry & kShadowBlocked) != 0);
    });
}

}  // namespace hl::korvel::vantor::cpu
