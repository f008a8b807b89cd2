#include "korvel/core/vantor/cpu/shadow_stage.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <typeinfo>

#include "korvel/core/geometry/mesh.h"
#include "korvel/core/geometry/point_surface.h"
#include "korvel/core/geometry/ray_kernel.h"
#include "korvel/core/lights/emitter.h"
#include "korvel/core/materials/layer_medium.h"
#include "korvel/core/materials/material.h"
#include "korvel/core/scene/instance.h"
#include "korvel/core/scene/light_record.h"
#include "korvel/core/scene/scene.h"
#include "korvel/core/util/vector_ops.h"
#include "korvel/core/vantor/cpu/medium_stack.h"
#include "korvel/core/vantor/cpu/solver.h"
#include "korvel/core/vantor/cpu/thread.h"

namespace hl::korvel::vantor::cpu {

namespace {

// Crossings whose index ratio is this close to 1 barely bend the light.
constexpr float kNearlyMatched = 0.98039216f;

// x blended toward 1 by how close `ratio` is to an index match.
float towardOneNearMatch(float x, float ratio) {
    if (ratio <= kNearlyMatched) return x;
    const float t = std::min((ratio - kNearlyMatched) * 51.000004f, 1.0f);
    return x + (1 - x) * t;
}

// The refracted over the straight length inside a medium of index `inside` next to `outside`
// at a crossing of `cosine`, for a straight ray along the light's direction outside.
float refractedLengthScale(float cosine, float inside, float outside) {
    if (std::fabs(inside - outside) <= 1e-6f || inside <= 0) return 1;
    const float ratio = outside / inside;
    const float sin2 = (1 - cosine * cosine) * ratio * ratio;
    if (sin2 >= 1) return 1;  // no light reaches this side at that angle: nothing to rescale
    return cosine / std::sqrt(1 - sin2);
}

}  // namespace

void crossRefractingSurface(float& factor, uint32_t& count, float3& lastDirection, float before,
                            float after, const float3& direction) {
    if (before < after) {
        if (count == 0)
            factor = -before / after;
        else if (factor < 0)
            factor = 1;
    } else if (count == 0) {
        factor = -after / before;
    } else {
        float f = std::min(1000 * std::fabs(dot(direction, lastDirection)), 1.0f);
        f = towardOneNearMatch(f, after / before);
        factor = factor >= 0 ? f * factor : f;
    }
    ++count;
    lastDirection = direction;
}

float refractionLightFactor(float factor, const float3& lastDirection,
                            const float3& lightDirection) {
    if (factor >= 0) return factor;
    return towardOneNearMatch(std::fabs(dot(lightDirection, lastDirection)), -factor);
}

}  // namespace hl::korvel::vantor::cpu

// ---- The stage

namespace hl::korvel::vantor::cpu {

void leaveShadowMedium(MediumStack& stack) {
    stack.entries[stack.current].flags &= ~MediumStack::kActive;
    stack.current = stack.previous;
    stack.previous = stack.current != 0 ? stack.highestPriority() : 0;
}

namespace {

float3 rayDirection(const RayHit& r) { return {r.ray.dir[0], r.ray.dir[1], r.ray.dir[2]}; }

// Follows a shadow ray through the surface of `object`: leaving the shadow stack's current
// entry or entering a new one described by the material. An `indexMatched` boundary (a volume's)
// keeps the indices of the medium it is entered from. False when no entry is left.
bool crossShadowMedium(MediumStack& stack, const Instance* object, const Material* material,
                       const WavelengthSet& wavelengths, bool indexMatched) {
    if (stack.current != 0 && stack.top().path == object) {
        leaveShadowMedium(stack);
        return true;
    }
    const uint8_t n = stack.allocate();
    if (n == MediumStack::kNone) return false;
    MediumEntry& e = stack.entries[n];
    e = MediumEntry{};
    material->describeInterior(e, nullptr, wavelengths);
    if (indexMatched) e.eta = stack.top().eta;
    e.path = const_cast<Instance*>(object);
    e.material = material;
    e.flags = uint16_t((e.flags & (MediumStack::kAbsorbing | MediumStack::kParticipating)) |
                       MediumStack::kActive | MediumStack::kEtaSet);
    stack.previous = stack.current;
    stack.current = n;
    return true;
}

}  // namespace

namespace {

// The shadow weight of a surface whose opacity is connected: the hit is prepared as the hit
// stage prepares it, so a map is read where the shadow ray crossed. The path's record lends
// its camera context; its own shading point stays as it was.
[[gnu::noinline]] float connectedShadowTransmission(Spectral8& tint, float absCosine,
                                                    const Material& material,
                                                    const Instance& instance, const RayHit& ray,
                                                    const PathState& path,
                                                    const Spectral8* etaValues,
                                                    const Spectral8* etaOverride) {
    HitGeometry hit;
    Frame frame;
    float3 objectPoint;
    UvSet uvs;
    instance.intersector->evaluateHit(objectPoint, hit, frame, uvs, ray, instance, &material);
    EvalRecord record = path.eval;
    bindEvalCtxHit(record, instance, &uvs, objectPoint, frame, instance.intersector->bounds);
    return material.shadowTransmission(tint, absCosine, &record, path.wavelengths, etaValues,
                                       etaOverride, path.heroIndex, false);
}

// The shadow ray's weight, set to 1 by the first surface or medium that takes a share of it.
Spectral8& shadowWeight(PathState& path) {
    if (!(path.flags & kPathShadowTransmittance)) {
        path.shadowTransmittance = Spectral8::splat(1);
        path.flags |= kPathShadowTransmittance;
    }
    return path.shadowTransmittance;
}

// The medium's share of a stretch the ray runs on in it (past a sheet, or a face the medium
// outranks), along the refracted length when the segment entered a body through a face.
void absorbStretch(PathState& path, const Spectral8& coefficient, float length) {
    const float scale = path.refraction.entryLengthScale;
    Spectral8 t;
    shadowWeight(path) *= transmittance8(t, coefficient, length * (scale > 0 ? scale : 1.0f));
}

}  // namespace

bool Solver::lookThrough(PathState& path, const Instance& instance, const RayHit& ray) {
    const Material* material = ray.hit.primId < instance.elementMaterials.size
                                   ? instance.elementMaterials[ray.hit.primId]
                                   : instance.material;
    if (!material) return false;
    MediumStack& stack = path.shadowMedia;
    if (stack.used == 0) stack.copyFrom(path.media);  // the first surface looked through
    const uint32_t words[2] = {ray.hit.primId, ray.hit.instId[0]};
    const Material* shown = material;
    const float length = ray.ray.tfar - ray.ray.tnear;
    if (!stack.resolveHit(&instance, instance.renderFlags, shown, words)) {
        // No boundary (a body the medium outranks): the ray runs on in the same medium, as past
        // a sheet, and the medium still takes its share of the stretch up to here.
        if (stack.absorbing() && length >= 1e-12f)
            absorbStretch(path, stack.top().coefficientA, length);
        return true;
    }

    shadowWeight(path);
    // A volume's boundary neither scatters nor transmits, yet the ray crosses it into or out
    // of its medium as the camera's paths do.
    const bool volume = shown->sides == 0 && shown->isVolumetric();
    const bool transmits = (shown->sides & Material::kTransmits) != 0 || volume;
    // The absorption of the segment that ends here waits for the indices on both sides.
    const bool absorbs = transmits && stack.absorbing() && length >= 1e-12f;
    const Spectral8 absorption = absorbs ? stack.top().coefficientA : Spectral8::splat(0);
    Spectral8 tint;
    const float3 dir = normalize(rayDirection(ray));
    float3 normal = dir * -1.0f;
    instance.intersector->facingNormal(normal, ray, instance);
    const float cosine = std::fabs(dot(dir, normal));
    // The face's two sides, as a camera path's shading takes them: the medium the ray is in,
    // and the one it leaves into (none when it enters: the material's own).
    const Spectral8* etaNear = &stack.top().eta;
    const Spectral8* etaFar = stack.outsideEta;
    const float o = shown->opacityConnected
                        ? connectedShadowTransmission(tint, cosine, *shown, instance, ray, path,
                                                      etaNear, etaFar)
                        : shown->shadowTransmission(tint, cosine, nullptr, path.wavelengths,
                                                    etaNear, etaFar, path.heroIndex, false);
    if (tint[0] >= 0) {
        path.shadowTransmittance *= tint * o + Spectral8::splat(1 - o);
    } else {
        if (o >= 1) return false;
        path.shadowTransmittance *= 1 - o;
    }
    if (!transmits) return true;
    if (shown->sides & Material::kThin) {
        // A sheet leaves the ray in the medium it was in: no crossing, no refraction.
        if (absorbs) absorbStretch(path, absorption, length);
        return true;
    }
    const float etaBefore = stack.top().eta[path.heroIndex];
    if (!crossShadowMedium(stack, &instance, shown, *path.wavelengths, volume)) return false;
    const float etaAfter = stack.top().eta[path.heroIndex];
    const bool refracts = std::fabs(etaAfter - etaBefore) > 1e-6f;
    if (absorbs) {
        // The light crosses the body along its refracted path, not the shadow ray's straight
        // one, the ray's direction being the light's outside: the length is rescaled by the
        // refraction at the crossings that bound the segment (exact for parallel faces).
        float scale = path.refraction.entryLengthScale;
        if (refracts) {
            const float end = refractedLengthScale(cosine, etaBefore, etaAfter);
            scale = scale > 0 ? 0.5f * (scale + end) : end;
        }
        Spectral8 t;
        transmittance8(t, absorption, length * (scale > 0 ? scale : 1.0f));
        path.shadowTransmittance *= t;
    }
    if (refracts) {
        path.refraction.entryLengthScale = refractedLengthScale(cosine, etaAfter, etaBefore);
        crossRefractingSurface(path.refraction.factor, path.refraction.count,
                               path.refraction.lastDirection, etaBefore, etaAfter, dir);
    }
    return true;
}

namespace {

// Whether a shadow ray's first surface on `instance` always ends it, as the stage would find:
// a caster that is not looked through, or one whose every material blocks at its first crossing
// from empty space (no boolean object, a priority that outranks empty space).
bool blocksAtFirstSurface(const Instance& instance) {
    const uint32_t f = instance.renderFlags;
    if (!(f & kCastShadows)) return false;
    const bool lookedThrough =
        (f & (kPathVisible | kVisibleToIndirect)) == (kPathVisible | kVisibleToIndirect) &&
        !(f & kCaptureShadows);
    if (!lookedThrough) return true;
    if (f & (MediumStack::kObjectRemove | MediumStack::kObjectSubtract)) return false;
    const auto blocks = [](const Material* m) {
        return !m ||
               (m->blocksEveryShadowRay() && m->priority < std::numeric_limits<int32_t>::max());
    };
    if (!blocks(instance.material)) return false;
    for (const Material* m : instance.elementMaterials)
        if (!blocks(m)) return false;
    return true;
}

// A shadow ray stopped by a surface: a matte vertex keeps the light with zero visibility, else
// the light sample adds nothing.
void shadowBlocked(PathPool& pool, PathState& path, uint32_t number) {
    if (path.instance && (path.instance->renderFlags & kCaptureShadows)) {
        path.shadowTransmittance = Spectral8::splat(0);
        path.flags |= kPathShadowTransmittance;
        pool.push(kRingNextLight, number);
    } else if (path.currentLightSample > 0) {
        pool.push(kRingNextLight, number | kShadowBlocked);
    } else {
        pool.push(kRingContinue, number);
    }
}

// The segment that ends at the light: inside a volume's medium (a light in a fog), a clear
// body's (a lamp under water) or a walk's (a lamp in wax) it takes the medium's transmittance,
// as each segment before it did at the surface that ended it.
void absorbToLight(PathState& path, float length) {
    const MediumStack& stack = path.shadowMedia.used != 0 ? path.shadowMedia : path.media;
    if (!stack.absorbing() || !(length >= 1e-12f)) return;
    const Material* medium = stack.top().material;
    if (!medium) return;
    float scale = 1;
    // A clear body's light runs the refracted length of a segment that entered it through a
    // face; a walk's medium (matched to its outside) and a volume take the straight one.
    if (!medium->isVolumetric() && !(stack.top().flags & MediumStack::kSubsurface) &&
        path.refraction.entryLengthScale > 0)
        scale = path.refraction.entryLengthScale;
    Spectral8 t;
    shadowWeight(path) *= transmittance8(t, stack.top().coefficientA, length * scale);
}

// The closest hit of one shadow ray. The path comes in by reference: written inline in the batch
// loop, its address was worked out again from the path number some twenty times per ray.
[[gnu::noinline]] void shadowHitAt(Solver& solver, PathPool& pool, PathState& path,
                                   const RayHit& ray, uint32_t number) {
    const LightSample& light = path.lightSamples[path.currentLightSample].sample;
    const float travelled = ray.ray.tfar;
    const float before = path.shadowRay.ray.tfar;
    if (ray.hit.geomId == kInvalidId) {
        absorbToLight(path, before - ray.ray.tnear);
        pool.push(kRingNextLight, number);
        return;
    }
    const Instance* instance = solver.hitInstance(ray);
    if (instance == light.instance) {
        absorbToLight(path, travelled - ray.ray.tnear);
        pool.push(kRingNextLight, number);
        return;
    }
    bool blocked = true;
    if (solver.scene->spacePartition.clipPlanes &&
        clippedByPlanes(ray, *solver.scene->spacePartition.clipPlanes, false)) {
        blocked = true;  // the clipped side of a plane that applies to every ray
    } else if (instance && !(instance->renderFlags & kCastShadows)) {
        blocked = false;  // casts no shadow: the ray goes on unchanged
    } else if (instance &&
               (instance->renderFlags & (kPathVisible | kVisibleToIndirect)) ==
                   (kPathVisible | kVisibleToIndirect) &&
               !(instance->renderFlags & kCaptureShadows)) {
        blocked = !solver.lookThrough(path, *instance, ray);
    }
    if (!blocked && ++path.shadowSurfacesPassed < kMaxSurfacesPassed) {
        const float3 dir = normalize(rayDirection(ray));
        float3 normal = dir * -1.0f;
        if (instance) instance->intersector->facingNormal(normal, ray, *instance);
        const float3 p{ray.ray.org[0] + travelled * ray.ray.dir[0],
                       ray.ray.org[1] + travelled * ray.ray.dir[1],
                       ray.ray.org[2] + travelled * ray.ray.dir[2]};
        const float e = rayOffsetEpsilon(p, travelled);
        const float left = before >= kFarDistance ? kFarDistance : before - travelled;
        setNewRay(path.shadowRay, beyondSurface(p, normal, dir, e), rayDirection(ray), left);
        pool.push(kRingShadowTrace, number);
        return;
    }
    shadowBlocked(pool, path, number);
}

}  // namespace

void Solver::findOpaqueShadowCasters() {
    opaqueShadowCasters = false;
    flatLights = pointLights = plainMeshLights = coloredLights = 0;
    if (scene) {
        const LightRecordList& lights = scene->lighting.lights;
        for (uint64_t i = 0; i < lights.size && i < 64; ++i) {
            const Instance* instance = lights[i].instance;
            const Intersector* shape = instance ? instance->intersector : nullptr;
            if (!shape) continue;
            const auto* emitter = static_cast<const Emitter*>(lights[i].material);
            if (emitter && emitter->isColorConnected()) coloredLights |= uint64_t(1) << i;
            if (typeid(*shape) == typeid(PointSurface)) {
                pointLights |= uint64_t(1) << i;
            } else if (typeid(*shape) == typeid(Mesh) &&
                       !static_cast<const Mesh*>(shape)->delegate) {
                plainMeshLights |= uint64_t(1) << i;
            }
        }
    }
    // The ground plane is tested apart from the kernel, after its closest hit.
    if (!scene || !scene->spacePartition.topScene || scene->spacePartition.groundSurface) return;
    for (const Instance* instance : scene->instances)
        if (instance && instance->geometryId != kInvalidId && !blocksAtFirstSurface(*instance))
            return;
    opaqueShadowCasters = true;
    // Flat mesh lights: a ray toward a point sampled on one crosses its plane only there.
    for (const LightRecord& record : scene->lighting.lights) {
        if (record.index < 0 || record.index >= 64 || !record.instance) continue;
        const Mesh* mesh = dynamic_cast<const Mesh*>(record.instance->intersector);
        if (mesh && mesh->isFlat()) flatLights |= uint64_t(1) << record.index;
    }
}

bool Solver::stageShadow(Thread& thread, bool flush) {
    PathPool& pool = *thread.pathStates;
    uint16_t batch[kBatchSize];
    const uint32_t n = pool.takeBatch(kRingShadowTrace, flush, batch);
    if (n == 0) return false;
    pool.tallies[kRays] += n;
    KernelScene* top = scene->spacePartition.topScene;
    // Closest-hit rays are traced on copies: a surface looked through needs the ray as it was.
    RayHit rays[kBatchSize];
    // Per ray: 0 closest hit, 1 any hit found nothing, 2 any hit found a blocker.
    uint8_t anyHit[kBatchSize];
    if (top) {
        const FloatStateHold hold;
        for (uint32_t b = 0; b < n; ++b) {
            PathState& path = pool.paths[batch[b]];
            if (path.flags & kPathShadowAnyHit) {
                // Nothing reads an any-hit ray after its answer: asked on the path's own record.
                anyHit[b] = kernelOccluded1Unguarded(top, path.shadowRay, false) ? 2 : 1;
            } else {
                anyHit[b] = 0;
                rays[b] = path.shadowRay;
                kernelIntersect1Unguarded(top, rays[b], false);
            }
        }
    } else {
        for (uint32_t b = 0; b < n; ++b) {
            rays[b] = pool.paths[batch[b]].shadowRay;
            anyHit[b] = 0;
        }
    }

    for (uint32_t b = 0; b < n; ++b) {
        const uint32_t number = batch[b];
        if (anyHit[b] == 1) {
            pool.push(kRingNextLight, number);
        } else if (anyHit[b] == 2) {
            shadowBlocked(pool, pool.paths[number], number);
        } else {
            hitGroundPlane(rays[b], scene->spacePartition.groundSurface,
                           scene->spacePartition.groundInstance);
            shadowHitAt(*this, pool, pool.paths[number], rays[b], number);
        }
    }
    return true;
}

}  // namespace hl::korvel::vantor::cpu
