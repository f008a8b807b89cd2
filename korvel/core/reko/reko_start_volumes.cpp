// The volumes a subpath starts in: those around a light point, and those the camera sits in.
#include <algorithm>
#include <cmath>

#include "hl/log.h"
#include "korvel/core/camera/camera.h"
#include "korvel/core/materials/lobe_inputs.h"
#include "korvel/core/materials/material.h"
#include "korvel/core/materials/material_composition.h"
#include "korvel/core/materials/material_layer.h"
#include "korvel/core/materials/material_volumetric.h"
#include "korvel/core/reko/ray_spawn.h"
#include "korvel/core/reko/reko.h"
#include "korvel/core/reko/reko_local.h"
#include "korvel/core/reko/single_hit.h"
#include "korvel/core/scene/instance.h"
#include "korvel/core/scene/scene.h"
#include "korvel/core/util/vector_ops.h"

namespace hl::korvel {

namespace {

using reko::VisitedList;

// How many faces the search for the volumes around a start looks through.
constexpr uint32_t kMaxStartHits = 64;
constexpr double kFarDistance = 1e24;

const Material* materialOf(const Instance& instance, int32_t primitive) {
    if (primitive >= 0 && uint64_t(primitive) < instance.elementMaterials.size &&
        instance.elementMaterials[primitive])
        return instance.elementMaterials[primitive];
    return instance.material;
}

// The refracting base of a clear body (glass, water, or one whose medium scatters, as a path
// entering it finds); null for any other material. A blend's is that of the clear entry a path
// entering it mostly takes.
const BsdfMSA* clearBase(const Material& material) {
    if (const auto* blend = dynamic_cast<const MaterialComposition*>(&material)) {
        const Material* entry = blend->heaviestEntry([](const Material& m) {
            return !dynamic_cast<const MaterialComposition*>(&m) && clearBase(m);
        });
        return entry ? clearBase(*entry) : nullptr;
    }
    const auto* layered = dynamic_cast<const MaterialLayer*>(&material);
    if (!layered) return nullptr;
    const MaterialSubstrate& bare = layered->substrate;
    const BsdfMSA* base = nullptr;
    if (layered->layerNode) {
        if (layered->stack() == MaterialLayer::Stack::kRefractive) base = &layered->baseBsdf;
    } else if (bare.activeBsdf == &bare.bsdf) {
        base = &bare.bsdf;
    }
    // A negative index stands for none, unless measured data holds it: a base with no index
    // matches whatever lies outside it.
    if (!base || !base->microfacet.transmissive ||
        (base->microfacet.iorN[0] < 0 && !base->microfacet.complexIor.hasData()))
        return nullptr;
    return base;
}

// The random walk of a bare subsurface; null for any other material. A light inside it starts
// in that medium, so its wall's inside is an exit.
const BssdfRW* walkBody(const Material& material) {
    const auto* layered = dynamic_cast<const MaterialLayer*>(&material);
    if (!layered || layered->layerNode) return nullptr;
    const MaterialSubstrate& bare = layered->substrate;
    if (bare.activeBsdf != &bare.bssdf) return nullptr;
    return &bare.bssdf;
}

bool textured(const BssdfRW& walk) {
    return walk.colorInput.connected() || walk.radiusInput.connected();
}

// A walk takes its medium from the point where it enters the body. A path starting inside has
// none: its inputs are read where its first ray meets the wall, the point an unscattered path
// leaves by and a path from there in would enter by.
void walkInputsAt(reko::WalkInputs& out, const BssdfRW& walk, const Instance& instance,
                  const Material& material, const RayD& ray, const RayHitD& hit) {
    reko::ShadingRecord s;
    // Its answer tells the side the ray met, which is known: the inside.
    instance.intersector->evaluateHit(s.objectPosition, s.geometry, s.frame, s.uvs,
                                      reko::singleHit(ray, hit), instance, &material);
    EvalRecord record;
    initEvalRecord(record);
    bindEvalCtxHit(record, instance, &s.uvs, s.objectPosition, s.frame,
                   instance.intersector->bounds);
    out.colour = evalColorInput(&record, walk.colorInput);
    out.radius = evalColorInput(&record, walk.radiusInput);
}

bool holdsMedium(const Material& material, bool walkBodies) {
    return material.isVolumetric() || clearBase(material) || (walkBodies && walkBody(material));
}

bool listed(const Instance* instance, const Instance* const* volumes, uint32_t count) {
    return std::find(volumes, volumes + count, instance) != volumes + count;
}

// Puts first the volume a path entering them one by one ends in: the highest-ranking (the
// smallest priority), the innermost of equals; the ones it outranks, crossed on the way in,
// stay listed around it.
void rankVolumes(const Instance** volumes, const Material** materials, uint32_t count) {
    if (count < 2) return;
    uint32_t top = 0;
    for (uint32_t k = 1; k < count; ++k)
        if (materials[k]->priority < materials[top]->priority) top = k;
    std::rotate(volumes, volumes + top, volumes + top + 1);
    std::rotate(materials, materials + top, materials + top + 1);
}

}  // namespace

// A light path's own first ray can meet the back of an open mesh (a single pane) and take its
// start for one inside the glass, while the next path's ray misses it. A clear body counts only
// where the rays both ways along one fixed line leave it first: so the answer is the start
// point's alone, and a closed body, left first along every line, reads as before.
uint32_t Reko::keepClosedAround(const Scene& scene, const double3& p, const Instance** volumes,
                                const Material** materials, uint32_t count) {
    bool anyClear = false;
    for (uint32_t k = 0; k < count; ++k) anyClear = anyClear || clearBase(*materials[k]);
    if (!anyClear) return count;
    constexpr double kAxis[3] = {0.2672612419124244, 0.5345224838248488, 0.8017837257372732};
    const Instance* ahead[kMaxStartVolumes];
    const Instance* behind[kMaxStartVolumes];
    const Material* unused[kMaxStartVolumes];
    const uint32_t aheadCount =
        volumesAround(scene, RayD{{p.x, p.y, p.z}, {kAxis[0], kAxis[1], kAxis[2]}}, ahead, unused);
    const uint32_t behindCount = volumesAround(
        scene, RayD{{p.x, p.y, p.z}, {-kAxis[0], -kAxis[1], -kAxis[2]}}, behind, unused);
    uint32_t kept = 0;
    for (uint32_t k = 0; k < count; ++k) {
        if (clearBase(*materials[k]) &&
            !(listed(volumes[k], ahead, aheadCount) && listed(volumes[k], behind, behindCount)))
            continue;
        volumes[kept] = volumes[k];
        materials[kept++] = materials[k];
    }
    return kept;
}

uint32_t Reko::volumesAround(const Scene& scene, const RayD& ray, const Instance** volumes,
                             const Material** materials, bool walkBodies, RayHitD* crossings) {
    const float3 back{float(-ray.dir[0]), float(-ray.dir[1]), float(-ray.dir[2])};
    int32_t met[kMaxStartHits];
    uint32_t metCount = 0;
    uint32_t count = 0;
    float near = 0;
    for (uint32_t hits = 0; hits < kMaxStartHits && count < kMaxStartVolumes; ++hits) {
        RayHitD hit;
        hit.t = kFarDistance;
        hit.primId = hit.instanceId = -1;
        scene.spacePartition.intersectD(hit, ray, near, false);
        if (hit.primId < 0 || hit.instanceId < 0) break;
        const float beyond = std::nextafter(static_cast<float>(hit.t), kFloatMax);
        near = beyond > near ? beyond : std::nextafter(near, kFloatMax);
        const Instance* instance = uint64_t(hit.instanceId) < scene.instances.size
                                       ? scene.instances[hit.instanceId]
                                       : nullptr;
        if (!instance || !instance->intersector) continue;
        if (std::find(met, met + metCount, hit.instanceId) != met + metCount) continue;
        met[metCount++] = hit.instanceId;
        const Material* material = materialOf(*instance, hit.primId);
        if (!material || !holdsMedium(*material, walkBodies)) continue;
        float3 normal;
        instance->intersector->worldNormal(normal, ray, hit, instance->inverse);
        if (dot(normal, back) > 0.0f) continue;  // entered first: the start lies outside
        if (crossings) crossings[count] = hit;
        volumes[count] = instance;
        materials[count++] = material;
    }
    return count;
}

void Reko::volumeMedium(MediumRecord& m, Spectral8& extinction, Spectral8& scattering,
                        Spectral8& eta, const Material& volume, const WavelengthSet& wavelengths,
                        bool freeFlights, const reko::WalkInputs* walkInputs) {
    if (const BsdfMSA* base = clearBase(volume)) {
        // As a transmission into the body leaves it: its index names the medium, which has
        // the body's extinction when its colour has any, and scatters when its medium does.
        for (int k = 0; k < 8; ++k) eta.set(k, base->microfacet.iorAt(wavelengths, k));
        m = MediumRecord();
        m.material = &volume;
        m.interior = &eta;
        m.eta = &eta;
        if (base->interiorAbsorption(extinction, nullptr, wavelengths) && carriesLight(extinction))
            m.extinction = &extinction;
        if (m.extinction && base->interiorScattering(scattering, wavelengths) &&
            carriesLight(scattering)) {
            m.scattering = &scattering;
            m.anisotropy = base->medium.anisotropy;
        }
        return;
    }
    if (const BssdfRW* walk = walkBody(volume)) {
        // As the diffuse transmission into the body leaves it, in the walk's own medium.
        if (walkInputs) {
            Spectral8 albedo;
            walk->medium(extinction, scattering, albedo, wavelengths, walkInputs->colour,
                         walkInputs->radius);
        } else {
            walk->constantMedium(extinction, scattering, wavelengths);
        }
        m = MediumRecord();
        m.material = &volume;
        m.interior = &extinction;
        m.extinction = &extinction;
        m.scattering = &scattering;
        m.anisotropy = walk->anisotropy;
        m.chromatic = 1;
        return;
    }
    const auto& v = static_cast<const MaterialVolumetric&>(volume);
    v.mediumCoefficients(scattering, extinction, nullptr, wavelengths);
    m = MediumRecord();
    m.material = &volume;
    m.interior = &extinction;
    m.extinction = &extinction;
    m.anisotropy = v.anisotropy;
    if (freeFlights || carriesLight(scattering)) m.scattering = &scattering;
}

void Reko::enterVolumes(Subpath& path, ScatterRecord& record, const WavelengthSet& wavelengths,
                        const Instance* const* volumes, const Material* const* materials,
                        uint32_t count, bool freeFlights, const reko::WalkInputs* walkInputs) {
    if (count == 0) return;
    volumeMedium(record.medium, path.startExtinction, path.startScattering, path.startEta,
                 *materials[0], wavelengths, freeFlights, walkInputs);
    if (record.medium.scattering) record.flags |= ScatterRecord::kScattering;
    VisitedList& list = path.startInterior;
    list.marker = static_cast<uint32_t>(volumes[0]->id);
    for (uint32_t k = count; k-- > 1;)
        if (!(materials[k]->flags & VisitedList::kStaysOut) &&
            !list.append(volumes[k], materials[k]))
            return;
    path.startsInside = path.interior.assign(list);
}

void Reko::findClearBodies() {
    clearBodyBounds.size = 0;
    if (!coreScene) return;
    for (const Instance* instance : coreScene->instances) {
        if (!instance || !instance->intersector) continue;
        auto holds = [](const Material* m) { return m && (clearBase(*m) || walkBody(*m)); };
        bool clear = holds(instance->material);
        for (const Material* m : instance->elementMaterials) clear = clear || holds(m);
        if (clear && !clearBodyBounds.push_back(instance->worldBounds())) {
            hl::logError("Out of memory listing the clear bodies a light may lie in.");
            clearBodyBounds.size = 0;
            return;
        }
    }
}

void Reko::enterStartVolumes(RekoThread& worker, ScatterRecord& record) const {
    Subpath& path = worker.lightPath;
    if (!coreScene || path.count == 0 || !worker.lightWavelengths) return;
    // The search costs a few rays per path: outside every volume's scene it is made only from
    // a light point within a clear body's bounds.
    if (!volumesInScene) {
        const double3& p = path.vertices[0].position;
        bool within = false;
        for (const Aabbf& b : clearBodyBounds)
            within = within || (p.x >= b.min[0] && p.x <= b.max[0] && p.y >= b.min[1] &&
                                p.y <= b.max[1] && p.z >= b.min[2] && p.z <= b.max[2]);
        if (!within) return;
    }
    const RayD ray = reko::spawn(path.vertices[0], record, &worker.lightOrigin);
    const Instance* volumes[kMaxStartVolumes];
    const Material* materials[kMaxStartVolumes];
    RayHitD hits[kMaxStartVolumes];
    uint32_t count = volumesAround(*coreScene, ray, volumes, materials, true, hits);
    // The search's order, which the hits follow.
    const Instance* found[kMaxStartVolumes];
    std::copy(volumes, volumes + count, found);
    const uint32_t foundCount = count;
    count = keepClosedAround(*coreScene, path.vertices[0].position, volumes, materials, count);
    rankVolumes(volumes, materials, count);
    reko::WalkInputs inputs;
    const reko::WalkInputs* walkInputs = nullptr;
    if (count > 0) {
        const BssdfRW* walk = walkBody(*materials[0]);
        if (walk && textured(*walk)) {
            const uint32_t k = uint32_t(std::find(found, found + foundCount, volumes[0]) - found);
            walkInputsAt(inputs, *walk, *volumes[0], *materials[0], ray, hits[k]);
            walkInputs = &inputs;
        }
    }
    // A medium that only absorbs attenuates the segment; it has no free flight to sample.
    enterVolumes(path, record, *worker.lightWavelengths, volumes, materials, count, false,
                 walkInputs);
}

void Reko::findCameraVolumes() {
    cameraVolumeCount = 0;
    cameraInterior.clear();
    if (!coreScene || !camera) return;
    // Every ray of the camera starts at its lens: the one along its view holds them all.
    const float3 eye = camera->position(), view = camera->forward();
    const RayD ray{{eye.x, eye.y, eye.z}, {view.x, view.y, view.z}};
    cameraVolumeCount = volumesAround(*coreScene, ray, cameraVolumes, cameraVolumeMaterials);
    if (cameraVolumeCount == 0) return;
    rankVolumes(cameraVolumes, cameraVolumeMaterials, cameraVolumeCount);
    cameraInterior.marker = static_cast<uint32_t>(cameraVolumes[0]->id);
    for (uint32_t k = cameraVolumeCount; k-- > 1;) {
        if (cameraVolumeMaterials[k]->flags & VisitedList::kStaysOut) continue;
        if (!cameraInterior.append(cameraVolumes[k], cameraVolumeMaterials[k])) {
            hl::logError("Out of memory listing the media around the camera.");
            cameraVolumeCount = 0;
            cameraInterior.clear();
            return;
        }
    }
}

void Reko::enterCameraVolumes(RekoThread& worker, ScatterRecord& record) const {
    if (cameraVolumeCount == 0 || !worker.wavelengths) return;
    Subpath& path = worker.cameraPath;
    // Camera paths draw free flights in every volume, as in one entered through its boundary.
    volumeMedium(record.medium, path.startExtinction, path.startScattering, path.startEta,
                 *cameraVolumeMaterials[0], *worker.wavelengths, true);
    if (record.medium.scattering) record.flags |= ScatterRecord::kScattering;
    // The list round the camera was made once, when the render started.
    path.startsInside =
        path.startInterior.assign(cameraInterior) && path.interior.assign(cameraInterior);
}

void Reko::aimCameraConnections(RekoThread& worker, const WavelengthSet& wavelengths) const {
    Connection& c = worker.link;
    c.cameraMedium = nullptr;
    c.cameraInterior = nullptr;
    if (cameraVolumeCount == 0) return;
    volumeMedium(worker.cameraMedium, worker.cameraExtinction, worker.cameraScattering,
                 worker.cameraEta, *cameraVolumeMaterials[0], wavelengths, true);
    c.cameraMedium = &worker.cameraMedium;
    c.cameraInterior = &cameraInterior;
}

}  // namespace hl::korvel
