/*
 * Carries paths on from a finished trace. A miss collects environment light and ends the path; a
 * hit is checked against the medium stack, evaluated, attenuated by the medium crossed and queued
 * for bevel probes or shading; a surface that does not count sends the ray back to tracing. Each
 * stage takes a batch of path numbers from one ring and pushes them to others, so all that must
 * outlast a stage lives in the pool's path states and shading records. The bevel stage feeds its
 * own ring until a path's probes are used up.
 */
#include "korvel/core/vantor/cpu/miss_hit_stages.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "korvel/core/geometry/mesh_hit_inline.h"
#include "korvel/core/lights/environment.h"
#include "korvel/core/lights/ibl_spherical_map.h"
#include "korvel/core/materials/layer_medium.h"
#include "korvel/core/runtime/rotation.h"
#include "korvel/core/scene/instance.h"
#include "korvel/core/scene/light_record.h"
#include "korvel/core/scene/scene.h"
#include "korvel/core/util/disk_sampling.h"
#include "korvel/core/util/vector_ops.h"
#include "korvel/core/vantor/cpu/continuation_stage.h"
#include "korvel/core/vantor/cpu/light_selection.h"
#include "korvel/core/vantor/cpu/medium_stack.h"
#include "korvel/core/vantor/cpu/solver.h"
#include "korvel/core/vantor/cpu/thread.h"

namespace hl::korvel::vantor::cpu {

// Ramps from 0 at a glossiness of 0.4 to 1 at 0.93, so 0.665 gives about 0.5. The sign is ignored.
// At 0, hitAt skips the bevel stage.
float detailWeight(float pathGlossiness) {
    return std::clamp((std::fabs(pathGlossiness) - 0.4f) * 1.8867923f, 0.0f, 1.0f);
}

namespace {

float weightedSum(const Spectral8& a, const Spectral8& b) {
    float s = 0;
    for (int i = 0; i < 8; ++i) s += a[i] * b[i];
    return s;
}

}  // namespace

// Returns false when the averaged transmittance is practically zero; the caller then ends the
// path. A medium that does not absorb leaves the throughput alone.
bool absorb(Spectral8& throughput, const MediumEntry& medium, const Spectral8& selectionWeights,
            float distance, bool shortHop) {
    if (!(medium.flags & MediumStack::kAbsorbing)) return true;
    Spectral8 t;
    transmittance8(t, medium.coefficientA, distance);
    if (medium.flags & MediumStack::kParticipating) {
        // Where the flight distance is sampled, reaching the surface is itself a random event, so
        // its averaged probability is divided out. With equal transmittance of 0.5 at all
        // wavelengths and weights summing to 1, the factor is 1. The sum is taken before a short
        // hop replaces t, so it belongs to the real distance.
        const float s = weightedSum(t, selectionWeights);
        if (s < 1e-24f) return false;
        // Short subsurface hops are attenuated over a stretched distance: 0.0001 counts as about
        // 0.00058. At 0.0015 the formula returns about 0.0015 again, so there is no jump at the
        // limit.
        if (shortHop && (medium.flags & MediumStack::kSubsurface) && distance < 0.0015f)
            transmittance8(t, medium.coefficientA, std::pow(distance, 0.35f) * 0.0146036f);
        t *= 1.0f / s;
    }
    throughput *= t;
    return true;
}

bool scatterInMedium(Spectral8& throughput, const MediumEntry& medium,
                     const Spectral8& selectionWeights, const Spectral8& weight, float distance) {
    Spectral8 t;
    transmittance8(t, medium.coefficientA, distance);
    // Density of scattering at exactly this distance, averaged over the wavelengths. If extinction
    // is the same at all of them and the selection weights sum to 1, the exponentials cancel and
    // the factor is weight divided by extinction.
    const float s = weightedSum(t * medium.coefficientA, selectionWeights);
    if (s < 1e-24f) return false;
    throughput *= t * weight * (1.0f / s);
    return true;
}

}  // namespace hl::korvel::vantor::cpu

// ---- The stages

namespace hl::korvel::vantor::cpu {

namespace {

float3 rayDirection(const RayHit& r) { return {r.ray.dir[0], r.ray.dir[1], r.ray.dir[2]}; }

// The point's three frame vectors lie as the frame's do: one copy of 36 bytes.
void setPointFrame(ShadingPoint& sp, const Frame& frame) {
    // Reordering or padding the vectors of either type stops the build here instead of letting the
    // copy mix them up.
    static_assert(offsetof(ShadingPoint, tangent) == offsetof(ShadingPoint, normal) + 12 &&
                  offsetof(ShadingPoint, bitangent) == offsetof(ShadingPoint, normal) + 24 &&
                  offsetof(Frame, tangent) == 12 && offsetof(Frame, bitangent) == 24 &&
                  sizeof(Frame) == 36);
    std::memcpy(static_cast<void*>(&sp.normal), &frame, sizeof(Frame));
}

// tfar counts in lengths of dir, so this also holds for rays whose direction is not normalized,
// such as the bevel probes.
float3 rayEnd(const RayHit& r) {
    return {r.ray.org[0] + r.ray.tfar * r.ray.dir[0], r.ray.org[1] + r.ray.tfar * r.ray.dir[1],
            r.ray.org[2] + r.ray.tfar * r.ray.dir[2]};
}

}  // namespace

void Solver::endPath(PathPool& pool, uint32_t number) {
    ++pool.tallies[kSamples];
    accumulateSample(pool.paths[number]);
    // The push comes last because it gives the number up for reuse; callers must not touch the
    // path afterwards.
    pool.push(kRingFree, number);
}

void Solver::addToLightGroup(int32_t group, const PathState& path, const float3& xyz) {
    if (group < 0 || uint32_t(group) >= lightGroupCount) return;
    LightGroupBuffers& buffers = lightGroups[group];
    // The low half of packedPosition is the column and the high half the row: 0x00050007 is column
    // 7, row 5. Luminance is kept at that pixel, color at half resolution, here (3, 2), so up to
    // four pixels share one color cell. Each buffer has its own bounds test.
    const uint32_t column = path.packedPosition & 0xFFFFu, row = path.packedPosition >> 16;
    if (column < buffers.luminance.width && row < buffers.luminance.height)
        buffers.luminance.at(column, row) += xyz.y;
    const uint32_t x = column >> 1, y = row >> 1;
    if (x < buffers.xyz.width && y < buffers.xyz.height) {
        float3& p = buffers.xyz.data[x + uint64_t(y) * buffers.xyz.width];
        p = p + xyz;
    }
}

const Instance* Solver::hitInstance(const RayHit& ray) const {
    const uint32_t id = ray.hit.instId[0];
    // An invalid or stale id gives null, which callers must handle.
    return id < scene->instances.size ? scene->instances[id] : nullptr;
}

bool Solver::stageMiss(Thread& thread, bool flush) {
    PathPool& pool = *thread.pathStates;
    return forEachInBatch(pool, kRingMiss, flush, [&](uint32_t number) {
        PathState& path = pool.paths[number];
        // An absorbing medium without an exit keeps the environment out.
        if (path.media.absorbing()) {
            endPath(pool, number);
            return;
        }
        // The bounce count a hit at this point would have reached, by the same rule as in hitAt;
        // path.bounce itself stays unchanged.
        const uint32_t m = path.bounce + (path.glossiness != -1 ? 1 : 0);
        const RayKind kind = path.rayKind();
        const Environment* environment = scene->environment.roles[kind];
        Spectral8 radiance = Spectral8::splat(0);
        int32_t cell = -1;
        if (environment) {
            const float3 d = normalize(rayDirection(path.ray));
            cell = environment->radiance(radiance, *path.wavelengths, d, path.raster,
                                         EnumTypeIllumination(kind));
        }
        // Balance against light sampling where the previous vertex could have sampled the
        // environment as a light.
        uint32_t lightIndex = 0;
        float radius = 1;
        // A direction the previous vertex cannot connect to lights is not balanced: light
        // sampling never brings it.
        if (m >= 3 && cell != -1 && !(path.flags & kPathUnconnected) &&
            environment == scene->environment.roles[kIlluminationIllumination] &&
            environmentAsLight(lightIndex, radius)) {
            // Seen through smooth glass, it came with the transmitted shadow of the last
            // vertex that sampled lights.
            if (path.flags & kPathThroughGlass) radiance = Spectral8::splat(0);
            HitGeometry geometry;
            const LightVertex previous = previousLightVertex(path, geometry);
            // Chance that the previous vertex would have picked this light; multiplied by the
            // map's density for the cell, it gives the density of light sampling for this
            // direction.
            const float p = lightSelectionProbability(lightIndex, previous, ~0ull,
                                                      path.pathGlossiness >= kGlossyPath);
            EnvironmentPdfQuery query;
            query.cell = cell;
            const float h = p < 1e-24f ? 0.0f : p * environment->pdf(query);
            // The previous vertex's density holds its survival already.
            const float j = path.previous.pdf / (radius * radius);
            // Power heuristic with squared densities: with j = 1 and h = 3 the environment keeps a
            // tenth of its radiance, and light sampling accounts for the rest.
            if (h >= 1e-24f)
                radiance *= j * j / (j * j + h * h);
            else if (h >= 0)
                radiance = Spectral8::splat(0);
        }
        float3 value = spectralToXyz(*path.wavelengths, radiance * path.weight * path.throughput);
        // Light that arrives after few bounces is added unclamped; from m = 4 on a limit applies
        // that depends on glossiness and the caustic limit.
        if (m > 3)
            value =
                indirectClamp(value, std::min(std::fabs(path.glossiness), 1 - path.causticLimit),
                              internalGlossyClamp);
        path.xyz = path.xyz + value;
        if (environment) addToLightGroup(environment->lightGroup, path, value);
        endPath(pool, number);
    });
}

// The outputs are written only on success, so on false the caller's values stand. It takes a dome
// instance with a valid light index and an image map that is sampled.
bool Solver::environmentAsLight(uint32_t& index, float& radius) const {
    const Instance* dome = scene->environment.sets[kIlluminationIllumination].domeInstance;
    const Environment* environment = scene->environment.roles[kIlluminationIllumination];
    IblSphericalMap* map = nullptr;
    Emitter* emitter = nullptr;
    if (!dome || !dome->lightRecord || dome->lightRecord->index < 0 || !environment ||
        !environment->imageLight(map, emitter) || !map || !map->isSampled())
        return false;
    index = uint32_t(dome->lightRecord->index);
    radius = map->radius;
    return true;
}

bool Solver::mediumEvent(PathState& path) {
    const MediumEntry& medium = path.media.top();
    // A positive freeFlight means no surface was passed and is the whole distance. passThrough
    // makes it negative, and the parts are then added up: with a flight of 5 and a surface passed
    // at 2, distance holds 2 and the last ray adds 3.
    const float d = path.freeFlight > 0 ? path.freeFlight : path.distance + path.ray.ray.tfar;
    if (!scatterInMedium(path.throughput, medium, path.selectionWeights, path.weight, d))
        return false;
    ++path.bounce;
    path.vertex = rayEnd(path.ray);
    if (path.bounce > 2) {
        path.pathGlossiness = combineOptionalFactors(path.pathGlossiness, path.glossiness);
        if (causticSharpness > 0)
            path.causticLimit = 1 - combineOptionalFactors(1 - path.causticLimit, path.glossiness);
    }
    path.setRayKind(kRayDiffuse);
    // hitAt reads a null material as a hop that began at a scattering event, which keeps it from
    // being treated as a short hop between surfaces.
    path.material = nullptr;
    return true;
}

// Sends the ray on through the surface it hit, as if the surface were not there.
void Solver::passThrough(PathPool& pool, uint32_t number, const Instance* instance) {
    PathState& path = pool.paths[number];
    // Bounds the number of surfaces passed in a row, so that a ray cannot go on through stacked
    // surfaces endlessly. An accepted hit or a medium event sets the count back to zero.
    if (++path.surfacesPassed >= kMaxSurfacesPassed) {  // blocked, as by an opaque surface
        endPath(pool, number);
        return;
    }
    const float3 p = rayEnd(path.ray);
    const float3 dir = normalize(rayDirection(path.ray));
    float3 n = dir * -1.0f;
    if (instance && instance->intersector)
        instance->intersector->facingNormal(n, path.ray, *instance);
    const float e = rayOffsetEpsilon(p, path.ray.ray.tfar);
    float tfar = kFarDistance;
    if (path.media.participating()) {
        // The flight goes on with what is left of it: 5 with a surface at 2 is stored as -3 and
        // limits the new ray to 3. The absolute value is needed because an earlier pass may have
        // made it negative already, and the lower bound keeps the sign and a positive ray length.
        const float remaining = std::fabs(path.freeFlight) - path.ray.ray.tfar;
        path.freeFlight = -std::max(remaining, kSmallestNormal);
        tfar = -path.freeFlight;
    }
    // The unit direction serves the offset only; the ray keeps its original direction, so that
    // tfar and the remaining flight stay in the same unit.
    setNewRay(path.ray, beyondSurface(p, n, dir, e), rayDirection(path.ray), tfar);
    pool.push(kRingTrace, number);
}

namespace {

// One path of the hit stage. The path comes in by reference: written inline in the batch loop,
// its address was worked out again from the path number a dozen times per hit. `instance` is
// the hit's instance as the stage looked it up (unused after a free flight).
[[gnu::noinline]] void hitAt(Solver& solver, PathPool& pool, PathState& path, ShadingRecord& record,
                             uint32_t number, const Instance* instance) {
    // The free flight inside a medium ran out before any surface.
    if (path.ray.hit.geomId == kInvalidId) {
        path.surfacesPassed = 0;
        if (!solver.mediumEvent(path)) {
            solver.endPath(pool, number);
            return;
        }
        // Subsurface scattering skips the direct light stage and goes straight on. mediumEvent
        // does not change the stack, so top is still the medium that scattered.
        pool.push(
            (path.media.top().flags & MediumStack::kSubsurface) ? kRingContinue : kRingDirectLight,
            number);
        return;
    }

    if (!instance || path.ray.hit.primId == kInvalidId) {  // clipped
        solver.passThrough(pool, number, instance);
        return;
    }
    const Material* material = path.ray.hit.primId < instance->elementMaterials.size
                                   ? instance->elementMaterials[path.ray.hit.primId]
                                   : instance->material;
    // Braces fix the order of the two draws. They happen before the visibility and priority tests,
    // so a hit rejected there uses up two numbers as well.
    path.lightRandom = {path.random.random1Df(), path.random.random1Df()};
    // Added before the surface can be rejected, so that absorption later covers the stretches in
    // front of hidden surfaces too.
    path.distance += path.ray.ray.tfar;

    const RayKind kind = path.rayKind();
    if (!visibleToRay(instance->renderFlags, kind)) {
        solver.passThrough(pool, number, instance);
        return;
    }
    if (kind == kRayCamera && (instance->renderFlags & kCaptureShadows))
        material = &solver.scene->shadowMaterial;
    const uint32_t words[2] = {path.ray.hit.primId, path.ray.hit.instId[0]};
    // May replace material with the one to shade, so geometry, bevel settings and path.material
    // below must use the value it leaves behind. Even a rejected hit can change the stack.
    if (!material || !path.media.resolveHit(instance, instance->renderFlags, material, words)) {
        solver.passThrough(pool, number, instance);
        return;
    }

    // Where the surface is: geometry, frame and UV sets of the hit.
    const Intersector* shape = instance->intersector;
    const bool front = shape->isMesh
                           ? static_cast<const Mesh*>(shape)->evaluateHitInline(
                                 record.objectPoint, record.hit, record.frame, record.uvs, path.ray,
                                 *instance, material)
                           : shape->evaluateHit(record.objectPoint, record.hit, record.frame,
                                                record.uvs, path.ray, *instance, material);
    bindEvalCtxHit(path.eval, *instance, &record.uvs, record.objectPoint, record.frame,
                   instance->intersector->bounds);
    // Read before it is overwritten, since the short-hop test further down needs the material of
    // the vertex the ray came from.
    const Material* previousMaterial = path.material;
    path.material = material;
    path.instance = instance;
    path.surfacesPassed = 0;

    // The shaded vertex.
    if (path.glossiness != -1) ++path.bounce;
    // regularizePath may change pathGlossiness, so the glossy flag below uses the value from
    // before this vertex, while detailWeight uses the one after it.
    const float q = path.pathGlossiness;
    if (path.bounce > 2)
        regularizePath(path.pathGlossiness, path.causticLimit, path.glossiness,
                       solver.causticSharpness > 0, solver.causticSharpness);
    ShadingPoint& sp = record.point;
    record.instance = instance;
    record.causticLimit = path.causticLimit;
    record.detailWeight = detailWeight(path.pathGlossiness);
    sp.instance = instance;
    sp.wavelengths = path.wavelengths;
    sp.evalCtx = &path.eval;
    setPointFrame(sp, record.frame);
    sp.flags = (front ? ShadingPoint::kFrontFace : 0u) |
               (std::fabs(q) >= kGlossyPath ? ShadingPoint::kGlossyPath : 0u);

    const bool shortHop = previousMaterial != nullptr && path.distance < 0.0015f;
    // resolveHit leaves current alone, so this is still the medium the ray has just travelled
    // through, not one it is about to enter.
    const MediumEntry& medium = path.media.top();
    if ((medium.flags & MediumStack::kAbsorbing) &&
        !absorb(path.throughput, medium, path.selectionWeights, path.distance, shortHop)) {
        solver.endPath(pool, number);
        return;
    }
    if (record.detailWeight > 0 && material->bevelSamples && material->bevelRadius > 0) {
        // stageBevel adds to these over several rounds, so they have to start at zero for each new
        // hit.
        path.bevelNormalSum = path.bevelPlaneSum = float3{0, 0, 0};
        path.bevelPlaneHits = 0;
        path.bevelProbes = path.bevelProbesLeft = material->bevelSamples;
        pool.push(kRingBevel, number);
    } else {
        pool.push(kRingShade, number);
    }
}

}  // namespace

bool Solver::stageHit(Thread& thread, bool flush) {
    PathPool& pool = *thread.pathStates;
    uint16_t batch[kBatchSize];
    const uint32_t n = pool.takeBatch(kRingHit, flush, batch);
    if (n == 0) return false;

    // In a large mesh each hit waits for its face's indices and then for their points and
    // normals, one cache miss after the other. Every face of the batch is asked for first, and
    // each hit's points two hits before it is evaluated, so the misses overlap with the work.
    const Instance* instances[kBatchSize];
    const Mesh* meshes[kBatchSize];
    const uint32_t* faces[kBatchSize];
    for (uint32_t b = 0; b < n; ++b) {
        const RayHit& ray = pool.paths[batch[b]].ray;
        // A free flight that ran out has no instance to look up; hitAt deals with that case before
        // it uses the pointer.
        const Instance* instance = ray.hit.geomId != kInvalidId ? hitInstance(ray) : nullptr;
        instances[b] = instance;
        const Intersector* shape = instance ? instance->intersector : nullptr;
        const Mesh* mesh = shape && shape->isMesh ? static_cast<const Mesh*>(shape) : nullptr;
        meshes[b] = mesh;
        // Null for shapes that are not meshes and for meshes with a delegate; the vertex prefetch
        // skips those.
        faces[b] = mesh && !mesh->delegate ? mesh->prefetchFace(ray.hit.primId) : nullptr;
    }
    const auto prefetchVertices = [&](uint32_t b) {
        if (faces[b]) meshes[b]->prefetchCorners(faces[b]);
    };
    constexpr uint32_t kAhead = 2;
    // Primes the first two hits; the loop then asks for the hit two ahead. In a batch of five,
    // hits 0 and 1 are fetched here and 2, 3 and 4 during the first three rounds.
    for (uint32_t b = 0; b < kAhead && b < n; ++b) prefetchVertices(b);
    for (uint32_t b = 0; b < n; ++b) {
        if (b + kAhead < n) prefetchVertices(b + kAhead);
        const uint32_t number = batch[b];
        hitAt(*this, pool, pool.paths[number], pool.record(number), number, instances[b]);
    }
    return true;
}

// Keeps n if it leans toward the side opposite kernelNormal. Otherwise it blends ns and n to the
// direction perpendicular to kernelNormal and turns that by 0.1 degrees. If the blend has no
// length, ns is returned.
float3 correctedProbeNormal(const float3& n, const float3& ns, const float3& kernelNormal) {
    const float3 down = kernelNormal * -1.0f;
    const float b = dot(down, n);
    if (b >= 1e-6f) return n;
    const float a = dot(down, ns);
    const float denominator = a - b;
    // Solves a(1 - w) + bw = 0: with a = 0.6 and b = -0.2, w is 0.75. Nearly equal values have no
    // usable solution, and w = 0 then falls back to ns.
    const float w = std::fabs(denominator) < 1e-9f ? 0.0f : a / denominator;
    const float3 blend = ns * (1 - w) + n * w;
    const float len = length(blend);
    if (!(len > 0)) return ns;
    float3 crossing = blend * (1 / len);
    // A zero axis (the blend along N) leaves it as it is.
    rotateAroundAxisInPlace(crossing, cross(down, crossing), 0.0017453293f);
    return crossing;
}

bool Solver::stageBevel(Thread& thread, bool flush) {
    PathPool& pool = *thread.pathStates;
    uint16_t batch[kBatchSize];
    const uint32_t n = pool.takeBatch(kRingBevel, flush, batch);
    if (n == 0) return false;
    pool.tallies[kRays] += n;

    // One probe per path: from a random point S of the sphere of radius r around the hit
    // towards a random point of the disk through the hit, across the line from S.
    RayHit probes[kBatchSize];
    for (uint32_t b = 0; b < n; ++b) {
        PathState& path = pool.paths[batch[b]];
        const ShadingRecord& record = pool.record(batch[b]);
        const float r = path.material->bevelRadius;
        const float u1 = path.random.random1Df(), u2 = path.random.random1Df();
        const float u3 = path.random.random1Df(), u4 = path.random.random1Df();
        // Uniform on the sphere: with u2 = 0.25 and r = 1, z is 0.5 and rho about 0.866, whose
        // squares add up to 1.
        const float z = (1 - 2 * u2) * r;
        const float rho = 2 * r * std::sqrt(u2 * (1 - u2));
        const float phi = 2 * float(kPi) * u1;
        const float3& p = record.hit.position;
        const float3 s = p + float3{rho * std::cos(phi), rho * std::sin(phi), z};
        const float3 toP = p - s;
        const float len = length(toP);
        // A radius too small to move the point in float precision gives zero length, so a fixed
        // axis replaces the division.
        const Frame frame(len >= kSmallestNormal ? toP * (1 / len) : float3{0, 0, 1});
        float dx, dy;
        concentricSampleDisk(u3, u4, dx, dy);
        const float3 target = p + (frame.tangent * dx + frame.bitangent * dy) * r;
        // The direction is left at full length: t = 1 lies on the disk, and the limit of 2 lets
        // the probe go as far again behind it. It can thereby leave the sphere, so hits are tested
        // against the radius below.
        setNewRay(probes[b], s, target - s, 2);
    }
    SpacePartition::intersectAll(scene->spacePartition.topScene, false, probes, n);

    for (uint32_t b = 0; b < n; ++b) {
        const uint32_t number = batch[b];
        PathState& path = pool.paths[number];
        ShadingRecord& record = pool.record(number);
        const Material& material = *path.material;
        const float r = material.bevelRadius;
        const float3& p = record.hit.position;
        const float3& ng = record.hit.geometricNormal;
        const float3& ns = record.hit.shadingNormal;
        // The kernel's normal keeps the winding's side; the record's faces the viewer.
        const float3 kernelNormal =
            (record.point.flags & ShadingPoint::kFrontFace) ? ng : ng * -1.0f;
        const RayHit& probe = probes[b];
        const float3 s{probe.ray.org[0], probe.ray.org[1], probe.ray.org[2]};
        const float3 d = rayDirection(probe);
        if (probe.hit.geomId == kInvalidId) {
            // Nothing near: the tangent plane stands in for the surface.
            const float dn = dot(d, ng);
            if (dn != 0) {
                const float t = dot(p - s, ng) / dn;
                const float3 q = s + d * t;
                // Counts if the plane is met ahead of the probe's start, within the radius and on
                // the way out along the shading normal. The last test keeps normalize from getting
                // a zero vector.
                if (t > 0 && length(q - p) < r && dot(d, ns) > 0 && length(q - p) > 0) {
                    path.bevelPlaneSum = path.bevelPlaneSum + normalize(q - p);
                    ++path.bevelPlaneHits;
                }
            }
        } else if (const Instance* other = hitInstance(probe)) {
            const Material* otherMaterial = probe.hit.primId < other->elementMaterials.size
                                                ? other->elementMaterials[probe.hit.primId]
                                                : other->material;
            // Other objects round this edge too, unless the material restricts the bevel to its
            // own instance.
            const bool counts = other == path.instance || !material.bevelSelfOnly;
            const float3 at = rayEnd(probe);
            const float distance2 = dot(at - p, at - p);
            if (counts && otherMaterial && otherMaterial->bevelSamples && distance2 < r * r) {
                float3 objectPoint;
                HitGeometry geometry;
                Frame frame;
                UvSet uvs;
                other->intersector->evaluateHit(objectPoint, geometry, frame, uvs, probe, *other,
                                                otherMaterial);
                // The normal comes back turned toward the probe; a probe that started below the
                // tangent plane (inside the object) saw the inner side.
                float3 normal = geometry.shadingNormal;
                if (dot(s - p, ng) < 0) normal = normal * -1.0f;
                // Drops surfaces turned more than about 139 degrees away from the shading normal.
                if (dot(normal, ns) > -0.75f) {
                    normal = correctedProbeNormal(normal, ns, kernelNormal);
                    // The weight is 1 - (distance / r)^8: about 0.996 at half the radius, 0.57 at
                    // 0.9 and 0 at the edge, so a neighbor fades out instead of cutting off.
                    const float f = distance2 / (r * r);
                    const float f4 = f * f * f * f;
                    path.bevelNormalSum = path.bevelNormalSum + normal * (1 - f4);
                }
            }
        }
        // One probe per round: the path returns to this ring until its count is used up, with the
        // sums kept in its state.
        if (--path.bevelProbesLeft > 0) {
            pool.push(kRingBevel, number);
            continue;
        }
        // All probes back: the rounded normal, when it still faces the viewer's side.
        const float3 sum = path.bevelNormalSum;
        // Without usable probe normals the sum is near zero, and the shading normal stays as it
        // was.
        if (dot(sum, sum) > 1e-9f) {
            float3 rounded = normalize(sum);
            // The plane directions count by their share of the probes: 2 out of 8 add a quarter of
            // a unit vector.
            if (path.bevelPlaneHits)
                rounded = normalize(rounded + normalize(path.bevelPlaneSum) *
                                                  (float(path.bevelPlaneHits) / path.bevelProbes));
            if (dot(rounded, ng) >= 1e-6f) {
                // The normal is held by the frame, the hit, the shading point and the evaluation
                // context. All four change together, and the frame comes first because the last
                // two are filled from it.
                record.frame.fromNormalDirection(rounded, record.frame.tangent);
                record.hit.shadingNormal = rounded;
                setPointFrame(record.point, record.frame);
                setEvalCtxFrame(path.eval, record.frame);
            }
        }
        pool.push(kRingShade, number);
    }
    return true;
}

}  // namespace hl::korvel::vantor::cpu
