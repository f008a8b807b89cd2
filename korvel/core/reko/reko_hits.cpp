// What a traced segment met: nothing, a plane, the environment, an emitter, a hidden object, an
// overridden medium boundary or a surface to scatter at, with its shading set up.
#include <cmath>
#include <cstdint>

#include "korvel/core/lights/emitter.h"
#include "korvel/core/materials/material.h"
#include "korvel/core/materials/material_composition.h"
#include "korvel/core/materials/material_layer.h"
#include "korvel/core/reko/reko.h"
#include "korvel/core/reko/single_hit.h"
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
using reko::VisitedEntry;
using reko::VisitedList;

constexpr double kMinDistance = 1e-24;
constexpr uint32_t kFirstUserInstance = 10;
constexpr uint32_t kEnvironmentSlot = 4;
constexpr uint32_t kPlaneSlot = 5;

// The index of the medium outside every object: vacuum.
const Spectral8 kVacuum = Spectral8::splat(1.0f);

float3 toFloat(const double3& v) {
    return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}
double3 along(const RayD& ray, double t) {
    return {ray.org[0] + t * ray.dir[0], ray.org[1] + t * ray.dir[1], ray.org[2] + t * ray.dir[2]};
}
float3 againstRay(const RayD& ray) {
    return {static_cast<float>(-ray.dir[0]), static_cast<float>(-ray.dir[1]),
            static_cast<float>(-ray.dir[2])};
}

const Instance* instanceAt(const Scene& scene, int64_t index) {
    return index >= 0 && uint64_t(index) < scene.instances.size ? scene.instances[index] : nullptr;
}

const Material* materialAt(const Instance& instance, uint32_t primitive) {
    if (primitive < instance.elementMaterials.size && instance.elementMaterials[primitive])
        return instance.elementMaterials[primitive];
    return instance.material;
}

void copyHit(Vertex& vertex, const RayHitD& hit) {
    vertex.distance = hit.t;
    for (int k = 0; k < 3; ++k) vertex.hitNormal[k] = hit.normal[k];
    vertex.barycentric[0] = hit.u;
    vertex.barycentric[1] = hit.v;
    vertex.primitive = static_cast<uint32_t>(hit.primId);
    vertex.instanceIndex = static_cast<uint32_t>(hit.instanceId);
    vertex.flags = 0;
}

// The priority value of the medium a segment runs in: that of the material owning the medium
// when the segment is inside one, else the lowest rank (the path is outside every object).
int32_t mediumPriority(const ScatterRecord& record, bool lightPath) {
    const MediumRecord& m = record.medium;
    const bool inside = m.material && (m.interior || record.interiorEntry);
    if (!inside) return INT32_MAX;
    if (lightPath && m.material->isEmitter()) return VisitedList::kEmissivePriority;
    return m.material->priority;
}

// A hit on the very point its segment starts from (a face coincident with the one left, a ray
// restarted on a surface) has no distance to weigh it by: it ends the path, as a vertex on top
// of its parent does, before 1/t^2 can bring an infinity into the weights.
bool startsAway(Vertex& vertex, double t) {
    if (t >= kMinDistance) return true;
    vertex.type = Vertex::kRejected;
    return false;
}

// The render-flag tests of a camera-path hit; false makes it a pass-through.
bool visibleToCameraPath(Vertex& vertex, uint32_t renderFlags) {
    if (!(renderFlags & kPathVisible) || (renderFlags & kCaptureShadows)) return false;
    if (vertex.depth == 2) return (renderFlags & kVisibleToCamera) != 0;
    const Vertex* parent = vertex.effectiveParent();
    if (parent && parent->type == Vertex::kMedium) return true;
    const float g = vertex.incoming.glossiness;
    if (g == -1.0f) return true;
    const float a = std::fabs(g);
    if (a > 0.73f) {
        if (vertex.incoming.flags & ScatterRecord::kNoInteriorChange) {
            vertex.flags |= Vertex::kReflectionClass;
            return (renderFlags & kVisibleInReflection) != 0;
        }
        vertex.flags |= Vertex::kRefractionClass;
        return (renderFlags & kVisibleInRefraction) != 0;
    }
    if (a <= 0.39999998f) {
        vertex.flags |= Vertex::kIndirectClass;
        return (renderFlags & kVisibleToIndirect) != 0;
    }
    return true;
}

// The checked boundary: false when a higher-priority medium overrides it (the vertex is then
// deferred); else the material that shades it and the medium beyond.
// The probe of `vertex`'s boundary for hit material `material`.
VisitedList::Query boundaryQuery(const Vertex& vertex, const Subpath& subpath,
                                 const Material* material, bool lightPath) {
    VisitedList::Query q;
    q.material = material;
    q.priority = mediumPriority(vertex.incoming, lightPath);
    const MediumRecord& base = *reko::outsideMedium(subpath, &vertex.incoming.medium);
    q.baseInterior = base.interior;
    q.baseExtinction = base.extinction;
    q.baseEta = base.eta;
    return q;
}

// What lies beyond a checked boundary: the index, and the listed medium a refracting body's
// face leads out into when that medium has no face of its own to shade.
struct Beyond {
    const Spectral8* eta = nullptr;
    const MediumRecord* medium = nullptr;
};

bool checkBoundary(Vertex& vertex, Subpath& subpath, const Instance& instance, bool lightPath,
                   Beyond& beyondSide) {
    const Material* hit = vertex.material;
    VisitedList::Query q = boundaryQuery(vertex, subpath, hit, lightPath);
    if (!subpath.interior.check(q, instance)) {
        vertex.type = Vertex::kDeferred;
        return false;
    }
    vertex.interiorIndex = q.index;
    // Leaving a body into a listed index-matched medium: that medium's boundary neither refracts
    // nor reflects, so the body's own face does, with the medium's index beyond, or the 1 / n^2
    // taken on the way in would never be given back.
    const VisitedEntry* listed =
        q.index < subpath.interior.entries.size ? &subpath.interior.entries[q.index] : nullptr;
    if (listed && listed->medium && q.material->isVolumetric() && !hit->isVolumetric()) {
        beyondSide.medium = listed->medium;
        beyondSide.eta = listed->medium->eta ? listed->medium->eta : &kVacuum;
        return true;
    }
    vertex.material = q.material;
    const Spectral8*& beyond = beyondSide.eta;
    beyond = q.exitEta;
    // Leaving the innermost medium into the path's first one, which has no index of its own
    // when it is vacuum.
    if (!beyond && q.index == VisitedList::kNone &&
        uint32_t(instance.id) == subpath.interior.marker)
        beyond = &kVacuum;
    return true;
}

// A body's set-up gives no medium behind a face whose far side it is told the index of; a
// connection through it runs in the listed medium the face leads out into.
void describeMediumOut(ScratchBlock& block) {
    const MediumRecord* m = block.mediumOut;
    if (!m) return;
    block.point.interiorA = m->extinction;
    block.point.interiorB = m->scattering;
    block.point.interiorParam = m->anisotropy;
}

// How a vertex's material walks its stack.
struct WalkKind {
    // A camera vertex on a refractive stack, or on a bare refracting base, samples with
    // radiance weights, as its connections are evaluated: radiance that crosses into the denser
    // side is compressed by the squared index ratio. The other stacks keep the weights their
    // connections were checked against.
    bool refracting = false;
    // Only there does a scattering medium make the cached walk decide the densities: the
    // sampled one of a direction and those the connections give it differ per hit.
    bool fixedWalk = false;
};

WalkKind walkKind(const Material& material) {
    WalkKind kind;
    if (const auto* layered = dynamic_cast<const MaterialLayer*>(&material)) {
        const bool refractive = layered->stack() == MaterialLayer::Stack::kRefractive;
        kind.refracting =
            refractive || (!layered->layerNode && (material.sides & Material::kTransmits));
        kind.fixedWalk = refractive && layered->hasScattering;
        return kind;
    }
    // A blend's entries walk on the blend's vertex, so it takes their kinds: radiance weights
    // and a fixed walk where any entry that can take light has them (a blend of one coated clear
    // body read 1.2 of the body alone without). Radiance weights leave an opaque entry's light
    // as it was, and equal shares are sound for any lobe.
    const auto* blend = dynamic_cast<const MaterialComposition*>(&material);
    if (!blend) return kind;
    for (uint32_t i = 0; i < blend->count; ++i) {
        const CompositionEntry& e = blend->entries[i];
        if (e.isConstant && !(e.effectiveWeight > 0)) continue;
        const WalkKind entry = walkKind(*e.material);
        kind.refracting = kind.refracting || entry.refracting;
        kind.fixedWalk = kind.fixedWalk || entry.fixedWalk;
    }
    return kind;
}

// Shading: position, normals and frame of the hit, its distance from the effective parent
// (`fixedDistance` when positive), its scratch block and the material's set-up.
bool shadeHit(Vertex& vertex, Subpath& subpath, RandomManager& sampler,
              const WavelengthSet& wavelengths, const RayD& ray, const RayHitD& hit,
              const Beyond& beyondSide, bool lightPath, double fixedDistance) {
    const Instance& instance = *vertex.instance;
    const Intersector* shape = instance.intersector;
    const Material* material = vertex.material;
    if (!shape || !material) {
        vertex.type = Vertex::kRejected;
        return false;
    }
    double p[3];
    shape->hitPoint(p, hit, ray, instance);
    vertex.position = {p[0], p[1], p[2]};
    float3 gn;
    shape->worldNormal(gn, ray, hit, instance.inverse);
    reko::ShadingRecord& s = vertex.shading;
    const RayHit rh = reko::singleHit(ray, hit);
    shape->evaluateHit(s.objectPosition, s.geometry, s.frame, s.uvs, rh, instance, material);

    const float3 wo = againstRay(ray);
    const bool front = dot(gn, wo) > 0.0f;
    if (front) vertex.flags |= Vertex::kFront;
    vertex.geometricNormal = gn;
    vertex.facingNormal = front ? gn : -gn;
    if (dot(s.frame.normal, vertex.facingNormal) < 0.0f) {
        s.frame.normal = -s.frame.normal;
        s.frame.bitangent = -s.frame.bitangent;
    }

    const Vertex* parent = vertex.effectiveParent();
    double d = fixedDistance;
    if (!(d > 0)) {
        const double3 from =
            parent ? parent->position : double3{ray.org[0], ray.org[1], ray.org[2]};
        const double3 v = {vertex.position.x - from.x, vertex.position.y - from.y,
                           vertex.position.z - from.z};
        d = std::sqrt(dot(v, v));
        if (d < kMinDistance) {
            vertex.type = Vertex::kRejected;
            return false;
        }
    }
    vertex.distance = d;
    vertex.inverseSquaredDistance = 1.0 / (d * d);

    // A block that does not fit the arena rejects the vertex.
    ScratchBlock* block = subpath.allocate(ScratchBlock::bytesFor(material->shadingPointSize));
    if (!block) {
        vertex.type = Vertex::kRejected;
        return false;
    }
    vertex.scratch = block;
    bindEvalCtxHit(vertex.evalCtx, instance, &s.uvs, s.objectPosition, s.frame, shape->bounds);
    ShadingPoint& sp = block->point;
    sp.normal = s.frame.normal;
    sp.tangent = s.frame.tangent;
    sp.bitangent = s.frame.bitangent;
    sp.evalCtx = &vertex.evalCtx;
    sp.instance = &instance;
    sp.wavelengths = &wavelengths;
    sp.flags = front ? ShadingPoint::kFrontFace : 0u;
    block->sampler = &sampler;
    block->one = 1;
    block->diffuseness = 0;
    const WalkKind kind = walkKind(*material);
    block->radiance = !lightPath && kind.refracting ? 1 : 0;
    block->fixedWalk = kind.fixedWalk ? 1 : 0;
    if (subpath.modeTwo && parent && parent->type != Vertex::kCamera) {
        const float g = vertex.incoming.glossiness < 0 ? 1.0f : vertex.incoming.glossiness;
        const float previous = parent->scratch ? parent->scratch->diffuseness : 0.0f;
        block->diffuseness = std::max(previous, 1.0f - g);
    }

    const Spectral8* etaFrom = vertex.incoming.medium.eta ? vertex.incoming.medium.eta : &kVacuum;
    const Spectral8* beyond = beyondSide.eta;
    block->mediumOut = beyondSide.medium;
    if (lightPath) {
        block->lightVertex = 1;
        block->wavelengthIndex = subpath.wavelengthIndex;
        block->initialFlags = sp.flags;
        block->etaFrom = etaFrom;
        block->etaTo = beyond;
        block->unbent = s.frame;
        // The walk's numbers are kept: the vertex is set up again for some connections.
        double2 u;
        sampler.sample2D(u);
        block->walk[0] = u.x;
        block->walk[1] = u.y;
        if (!Reko::shadeLightVertex(*block, *material, wo, vertex.facingNormal)) {
            vertex.type = Vertex::kRejected;
            return false;
        }
        return true;
    }
    if (!material->setupShading(sp, sampler, wo, vertex.facingNormal, etaFrom, beyond,
                                subpath.wavelengthIndex, lightPath)) {
        vertex.type = Vertex::kRejected;
        return false;
    }
    material->completeSetup(sp, &sampler);
    describeMediumOut(*block);
    // A layered material walks its stack once here; its samples and connections read the walk.
    BidirSampleList walk;
    walk.sampler = &sampler;
    double2 u;
    sampler.sample2D(u);
    walk.u1 = u.x;
    walk.u2 = u.y;
    // The walk's weights follow the path's side, as its connections' do.
    walk.checkCosine = block->radiance;
    material->beginSampling(walk, sp);
    return true;
}

// The material's set-up at a light vertex in the block's current frame, then its walk with the
// block's numbers.
bool setUpLightMaterial(ScratchBlock& block, const Material& material, const float3& wo,
                        const float3& facingNormal, bool keepNormal) {
    ShadingPoint& sp = block.point;
    sp.flags = block.initialFlags;
    if (!material.setupShading(sp, *block.sampler, wo, facingNormal, block.etaFrom, block.etaTo,
                               block.wavelengthIndex, keepNormal))
        return false;
    material.completeSetup(sp, block.sampler);
    describeMediumOut(block);
    BidirSampleList walk;
    walk.sampler = block.sampler;
    walk.u1 = block.walk[0];
    walk.u2 = block.walk[1];
    walk.checkCosine = block.radiance;
    // A conductor's compensation in the walk takes the path's side.
    walk.lightPath = block.lightVertex;
    material.beginSampling(walk, sp);
    return true;
}

void takeFrame(ShadingPoint& sp, const Frame& f) {
    sp.normal = f.normal;
    sp.tangent = f.tangent;
    sp.bitangent = f.bitangent;
}

// A segment that met no geometry and no plane: the environment instance of the ray's class
// places the vertex, or it escapes.
bool resolveEnvironment(Vertex& vertex, Subpath& subpath, const Scene& scene, const RayD& ray,
                        uint32_t cls) {
    const Instance* dome = scene.environment.sets[cls].domeInstance;
    vertex.type = Vertex::kEmitter;
    vertex.geometricNormal = vertex.facingNormal = againstRay(ray);
    if (!dome || !dome->intersector) {
        vertex.flags |= Vertex::kEscaped;
        vertex.distance = 1;
        vertex.position = along(ray, 1);
        vertex.inverseSquaredDistance = 1;
        return false;
    }
    DomeHit dh;
    dome->intersector->escapeHit(dh, toFloat(double3{ray.dir[0], ray.dir[1], ray.dir[2]}), -1);
    const double d = dh.distance > 0 ? dh.distance : 1.0;
    vertex.distance = d;
    vertex.position = along(ray, d);
    vertex.instance = dome;
    vertex.material = dome->material;
    // The dome's cell: the light connections' density of this direction is the cell's.
    vertex.primitive = dh.cell >= 0 ? uint32_t(dh.cell) : reko::kNone;
    vertex.flags |= Vertex::kFront;
    const auto* emitter = dynamic_cast<const Emitter*>(dome->material);
    if (emitter && (emitter->emitterFlags & Emitter::kNoIlluminate)) {
        vertex.flags |= Vertex::kEscaped;
    } else {
        if (const Instance* reserved = instanceAt(scene, kEnvironmentSlot))
            vertex.instance = reserved;
        vertex.scratch = subpath.allocate(reko::kBareScratchBytes);
    }
    vertex.inverseSquaredDistance = 1.0 / (d * d);
    return true;
}

}  // namespace

void Reko::replayInterior(Subpath& subpath, const Vertex& vertex, bool lightPath) {
    // The boundaries a higher-priority medium overrode on the way toggled their pairs.
    if (subpath.count == 0) return;
    subpath.interior.toggleChain(vertex.deferredNext);
    if (vertex.type == Vertex::kMedium || !vertex.instance) return;
    const Material* hitMaterial = vertex.environment
                                      ? vertex.instance->material
                                      : materialAt(*vertex.instance, vertex.primitive);
    if (!hitMaterial) return;
    VisitedList::Query q = boundaryQuery(vertex, subpath, hitMaterial, lightPath);
    subpath.interior.check(q, *vertex.instance);
}

bool Reko::takesFirst(const Subpath& subpath, const Scene& scene, const ScatterRecord& record,
                      const RayHitD& first, const RayHitD& second, bool lightPath) {
    const VisitedList& list = subpath.interior;
    const int32_t current = mediumPriority(record, lightPath);
    // -1 overridden, 0 entered, 1 left.
    auto rank = [&](const RayHitD& hit) {
        const Instance* instance = instanceAt(scene, hit.instanceId);
        const Material* material = instance ? materialAt(*instance, uint32_t(hit.primId)) : nullptr;
        if (!material) return 0;
        if (uint32_t(instance->id) == list.marker) return 1;
        if (material->priority > current) return -1;
        for (uint64_t i = 0; i < list.entries.size; ++i) {
            if (list.entries[i].instance == instance) return 1;
        }
        return 0;
    };
    return rank(second) < rank(first);
}

bool Reko::resolveCameraHit(Vertex& vertex, Subpath& subpath, RandomManager& sampler,
                            const WavelengthSet& wavelengths, const Scene& scene, const RayD& ray,
                            const RayHitD& hit) {
    copyHit(vertex, hit);
    vertex.scratch = nullptr;
    // The slot may hold an earlier sample's plane or sun hit: a surface hit taken for one
    // faces the ray, and a smooth one turns the path straight back.
    vertex.environment = 0;
    RayHitD surfaceHit = hit;
    const uint32_t cls = vertex.incoming.visibilityClass();
    if (hit.primId < 0) {
        vertex.flags |= Vertex::kNoGeometry;
        RayHitD plane;
        scene.intersectPlanes(plane, ray, scene.environment.roles[cls]);
        if (plane.primId < 0) return resolveEnvironment(vertex, subpath, scene, ray, cls);
        // A plane: an emitter vertex at the environment, through the surface rules below.
        vertex.environment = 1;
        vertex.flags |= Vertex::kFront;
        int64_t index = plane.instanceId;
        if (index < int64_t(kFirstUserInstance) && instanceAt(scene, kPlaneSlot))
            index = kPlaneSlot;
        vertex.instanceIndex = static_cast<uint32_t>(index);
        // The disc's own element, not the miss's none: the hit's light densities look the
        // disc's area up by it (with none they read 1, whatever the disc's size).
        vertex.primitive = static_cast<uint32_t>(plane.primId);
        surfaceHit = plane;
        surfaceHit.instanceId = static_cast<int32_t>(index);
        vertex.distance = plane.t;
    }

    // Surface rules.
    if (!startsAway(vertex, surfaceHit.t)) return false;
    vertex.inverseSquaredDistance = 1.0 / (surfaceHit.t * surfaceHit.t);
    const Instance* instance = instanceAt(scene, surfaceHit.instanceId);
    if (!instance) {
        vertex.type = Vertex::kRejected;
        return false;
    }
    vertex.instance = instance;
    vertex.material =
        vertex.environment ? instance->material : materialAt(*instance, vertex.primitive);
    if (!visibleToCameraPath(vertex, instance->renderFlags)) {
        vertex.type = Vertex::kPassThrough;
        return false;
    }
    vertex.interiorIndex = reko::kNone;
    Beyond beyond;
    if (vertex.material && vertex.material->isEmitter()) {
        vertex.type = Vertex::kEmitter;
    } else {
        vertex.type = Vertex::kSurface;
        const Vertex* parent = vertex.effectiveParent();
        if (parent && parent->instance && parent->type != Vertex::kMedium && vertex.depth != 2 &&
            !(parent->instance->renderFlags & kCastShadows)) {
            vertex.type = Vertex::kPassThrough;
            return false;
        }
        if (!vertex.material || !checkBoundary(vertex, subpath, *instance, false, beyond))
            return false;
    }
    if (vertex.environment) {
        // A plane has no surface query behind it: it faces the ray at the hit.
        vertex.position = along(ray, surfaceHit.t);
        vertex.geometricNormal = vertex.facingNormal = againstRay(ray);
        vertex.shading.frame.setFromNormal(vertex.facingNormal);
        vertex.scratch =
            subpath.allocate(ScratchBlock::bytesFor(vertex.material->shadingPointSize));
        if (!vertex.scratch) {
            vertex.type = Vertex::kRejected;
            return false;
        }
        ShadingPoint& sp = vertex.scratch->point;
        sp.normal = vertex.shading.frame.normal;
        sp.tangent = vertex.shading.frame.tangent;
        sp.bitangent = vertex.shading.frame.bitangent;
        sp.instance = instance;
        sp.wavelengths = &wavelengths;
        sp.evalCtx = &vertex.evalCtx;
        sp.flags = ShadingPoint::kFrontFace;
        vertex.scratch->sampler = &sampler;
        if (!vertex.material->setupShading(sp, sampler, vertex.facingNormal, vertex.facingNormal,
                                           &kVacuum, nullptr, subpath.wavelengthIndex, false)) {
            vertex.type = Vertex::kRejected;
            return false;
        }
        return true;
    }
    return shadeHit(vertex, subpath, sampler, wavelengths, ray, surfaceHit, beyond, false, 0);
}

bool Reko::resolveLightHit(Vertex& vertex, Subpath& subpath, RandomManager& sampler,
                           const WavelengthSet& wavelengths, const Scene& scene, const RayD& ray,
                           const RayHitD& hit) {
    copyHit(vertex, hit);
    vertex.scratch = nullptr;
    vertex.environment = 0;
    const Instance* instance = hit.primId < 0 ? nullptr : instanceAt(scene, hit.instanceId);
    if (!instance) {
        vertex.type = Vertex::kRejected;
        return false;
    }
    if (!startsAway(vertex, hit.t)) return false;
    vertex.inverseSquaredDistance = 1.0 / (hit.t * hit.t);
    vertex.instance = instance;
    vertex.material = materialAt(*instance, vertex.primitive);
    const uint32_t f = instance->renderFlags;
    const bool seen = (f & kPathVisible) && !(f & kCaptureShadows) && (f & kVisibleToIndirect);
    // The unbounded ground plane lies outside the disk a directional light's paths start on, so
    // a light path reaches it only as a photon's receiver: after a glossy chain, where the
    // photons carry what glass and mirrors send onto it (the light path ends there).
    const Vertex* from = vertex.effectiveParent();
    const bool ground = scene.instances[0] == instance;
    const bool receiver = ground && from && from->effectiveParent();
    if (!seen || (ground && !receiver) || !vertex.material || vertex.material->isEmitter()) {
        vertex.type = Vertex::kRejected;
        return false;
    }
    vertex.type = Vertex::kSurface;
    vertex.interiorIndex = reko::kNone;
    Beyond beyond;
    if (!checkBoundary(vertex, subpath, *instance, true, beyond)) return false;

    // A segment from a light at infinity counts as long as the sky is far; one from the image
    // dome as long as a camera path that escapes to the dome takes it, or the two sides' densities
    // of the same path differ and its weights no longer sum to one. So does a segment that
    // reaches the vertex from the light through cut-out pass-throughs: the density is that of
    // the light's own segment (a half-covered ball under the dome read 0.93).
    return shadeHit(vertex, subpath, sampler, wavelengths, ray, hit, beyond, true,
                    lightSegmentLength(vertex, scene, ray));
}

double Reko::lightSegmentLength(const Vertex& vertex, const Scene& scene, const RayD& ray) {
    const Vertex* parent = vertex.effectiveParent();
    if (!parent || !parent->instance || !parent->instance->intersector) return 0;
    const Intersector& source = *parent->instance->intersector;
    if (source.unbounded) return scene.lighting.skyDistance;
    if (parent->type != Vertex::kEmitter) return 0;
    DomeHit dome;
    source.escapeHit(dome, toFloat(double3{-ray.dir[0], -ray.dir[1], -ray.dir[2]}), -1);
    return dome.distance;
}

bool Reko::shadeLightVertex(ScratchBlock& block, const Material& material, const float3& wo,
                            const float3& facingNormal) {
    block.bentToLight = 0;
    takeFrame(block.point, block.unbent);
    if (setUpLightMaterial(block, material, wo, facingNormal, true)) return true;
    // Light below the shading normal still reaches a camera vertex here whose normal bends
    // toward its viewer: the light path goes on in a frame bent toward the light.
    if (!(dot(facingNormal, wo) >= Material::kCosEpsilon)) return false;
    takeFrame(block.point, block.unbent);
    block.bentToLight = 1;
    return setUpLightMaterial(block, material, wo, facingNormal, false);
}

bool Reko::shadeLightVertexFor(ScratchBlock& block, const Material& material, const float3& wo,
                               const float3& facingNormal, const float3& viewer) {
    takeFrame(block.point, block.unbent);
    Material::bendFrame(block.point, viewer, facingNormal);
    return setUpLightMaterial(block, material, wo, facingNormal, true);
}

}  // namespace hl::korvel
