#include <tbb/task_group.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>

#include "hl/log.h"
#include "korvel/core/camera/camera.h"
#include "korvel/core/engine/vantor_cpu_dummy.h"
#include "korvel/core/materials/material_composition.h"
#include "korvel/core/materials/material_std.h"
#include "korvel/core/runtime/dev_switches.h"
#include "korvel/core/runtime/hand_off.h"
#include "korvel/core/scene/scene.h"
#include "korvel/core/util/vector_ops.h"
#include "korvel/core/vantor/cpu/solver.h"
#include "korvel_sdk/progress.h"

// One start of the CPU solver: set-up, the camera's media, the update loop, the end.
namespace hl::korvel::vantor::cpu {

namespace {

// Whether a camera inside an object of `material` starts its paths in the object's medium: a
// volume's, or a refracting body's (glass, water), which has an index and may absorb or scatter.
bool holdsCamera(const Material& material, const WavelengthSet& wavelengths) {
    if (material.isVolumetric()) return true;
    const auto* body = dynamic_cast<const MaterialStd*>(&material);
    Spectral8 eta;
    return body && material.interiorIor(eta, eta, nullptr, wavelengths, false);
}

// The material whose interior a camera inside `material` starts in: its own, or for a blend
// that of the entry a path entering it mostly takes; null when it holds no camera.
const Material* cameraInterior(const Material& material, const WavelengthSet& wavelengths) {
    const auto* blend = dynamic_cast<const MaterialComposition*>(&material);
    if (!blend) return holdsCamera(material, wavelengths) ? &material : nullptr;
    return blend->heaviestEntry(
        [&](const Material& entry) { return holdsCamera(entry, wavelengths); });
}

}  // namespace

void Solver::run() {
    VantorCpuDummy& o = *owner;
    o.settings.renderId = 0;
    Scene* core = o.coreScene;
    scene = core;
    camera = core ? core->activeCamera : nullptr;
    partition = core ? &core->spacePartition : nullptr;

    timeSections = isDevMode();
    timers.begin(kSectionOnInitialize);
    readSettings();
    const bool ready = setUpDevices() && setUpWithSamplingState();
    timers.end(kSectionOnInitialize);
    if (!ready) {
        // Its start was posted, so its end is too: a client waits for that.
        o.failed = true;
        o.notifyEnd();
        return;
    }
    denoiseAtEnd = denoiseAtEachUpdate(false);
    findCameraMedia();
    findOpaqueShadowCasters();

    const uint64_t emitters = core->lighting.lights.size;
    const uint2 res = camera->sensor.resolution;
    reciprocals[0] = emitters ? 1.0f / float(emitters) : 0.0f;
    reciprocals[1] = res.x ? 1.0f / float(res.x) : 0.0f;
    reciprocals[2] = res.y ? 1.0f / float(res.y) : 0.0f;
    std::fill(reciprocals + 3, reciprocals + 11, 1.0f);
    for (uint32_t k : {kRays, kPrepareDirectLights, kComputeDirectLights, kSamples, kHits,
                       kMisses, kPrimaries}) {
        stats[k].exchange(0);
    }

    update();
    o.notifyEnd();
}

bool Solver::setUpWithSamplingState() {
    samplingStateMade = SamplingStateMade::kNo;
    if (!camera || !scene) return setUpRender();
    // The sampling state needs nothing of the set-up and takes milliseconds on a large image.
    const uint2 res = camera->sensor.resolution;
    const uint2 origin = camera->sensor.windowOrigin, size = camera->sensor.windowSize;
    const uint32_t lights = uint32_t(scene->lighting.lights.size);
    // Its draws run on from render to render: a render that never starts draws nothing.
    const PcgRng draws = samplingState.rng;
    bool made = false;
    tbb::task_group beside;
    // The state the last render left is overwritten there (see HandOff).
    HandOff handOff;
    handOff.give();
    beside.run([&] {
        handOff.take();
        made = createSamplingState(res, origin, size, lights);
        handOff.give();
    });
    const bool setUp = setUpRender();
    beside.wait();
    handOff.take();
    if (!setUp) {
        samplingState.rng = draws;
        return false;
    }
    samplingStateMade = made ? SamplingStateMade::kYes : SamplingStateMade::kFailed;
    return true;
}

bool Solver::createSamplingState(uint2 res, uint2 origin, uint2 size, uint32_t lights) {
    return samplingState.create(res, origin, size, lights, true, true, true);
}

void Solver::findCameraMedia() {
    cameraMedia.size = 0;
    cameraMediaMaterials.size = 0;
    cameraMediaInteriors.size = 0;
    if (!scene || !camera || !partition) return;
    const uint2 res = camera->sensor.resolution;
    const float2 raster{float(res.x / 2) + 0.5f, float(res.y / 2) + 0.5f};
    float3 origin, direction;
    float weights[8];
    const float* wavelengths =
        reinterpret_cast<const float*>(&wavelengthSampler.sets[0].wavelengths);
    const float w = camera->generateRay(&origin, &direction, weights, wavelengths, raster,
                                        {0.5f, 0.5f}, 0);
    // Without a ray through the centre there is nothing to probe with.
    if (!(w >= 1e-6f)) return;

    const uint64_t count = scene->instances.size;
    std::unique_ptr<uint8_t[]> met(new (std::nothrow) uint8_t[count]());
    if (!met) {
        hl::logError("Out of memory finding the media around the camera.");
        return;
    }
    RayHit rh;
    partition->intersect(rh, &origin.x, &direction.x, 0.0f, FLT_MAX);
    while (rh.hit.geomId != kInvalidId) {
        const uint32_t id = rh.hit.instId[0];
        const Instance* instance = id < count ? scene->instances[id] : nullptr;
        if (!instance || !instance->intersector) break;
        float3 normal;
        UvSet uvs;
        const bool entering = instance->intersector->shadingNormal(normal, uvs, rh, *instance,
                                                                   false);
        if (met[id] == 0) {
            // Judged by the first crossing only: leaving first means the camera is inside.
            met[id] = entering ? 2 : 1;
            const Material* material = rh.hit.primId < instance->elementMaterials.size
                                           ? instance->elementMaterials[rh.hit.primId]
                                           : instance->material;
            const Material* interior = !entering && material
                                           ? cameraInterior(*material, wavelengthSampler.sets[0])
                                           : nullptr;
            if (interior &&
                (!cameraMedia.push_back(instance) || !cameraMediaMaterials.push_back(material) ||
                 !cameraMediaInteriors.push_back(interior))) {
                hl::logError("Out of memory listing the media around the camera.");
                cameraMedia.size = cameraMediaMaterials.size = cameraMediaInteriors.size = 0;
                return;
            }
        }
        const float t = rh.ray.tfar;
        const float3 hit = origin + direction * t;
        const float scale = std::max({std::fabs(hit.x), std::fabs(hit.y), std::fabs(hit.z), t});
        const float offset = std::max(scale * 3.814688e-6f, 1e-12f);
        const bool along = dot(normal, direction) > 0;
        origin = hit + (along ? normal : -normal) * offset;
        partition->intersect(rh, &origin.x, &direction.x, 0.0f, FLT_MAX);
    }
}

void Solver::printStatistics() {
    if (!isDevMode()) return;
    uint64_t v[8];
    for (uint32_t k = 0; k < 8; ++k) v[k] = stats[k].load();
    hl::logInfo("%s", "");
    hl::logInfo("=================");
    hl::logInfo("Vantor Statistics");
    hl::logInfo("=================");
    hl::logInfo("Rays:%llu", (unsigned long long)v[kRays]);
    hl::logInfo("nPrepareDirectLights:%llu", (unsigned long long)v[kPrepareDirectLights]);
    hl::logInfo("nComputeDirectLights:%llu", (unsigned long long)v[kComputeDirectLights]);
    hl::logInfo("nSamples:%llu", (unsigned long long)v[kSamples]);
    hl::logInfo("nHits:%llu", (unsigned long long)v[kHits]);
    hl::logInfo("nMisses:%llu", (unsigned long long)v[kMisses]);
    hl::logInfo("nPrimaries:%llu", (unsigned long long)v[kPrimaries]);
}

void Solver::updateImage(bool final, bool denoise) {
    VantorCpuDummy& o = *owner;
    // As many workers as the render has threads (0: one per processor).
    ThreadRegionPoolT<ThreadRegion> pool;
    if (!pool.create(o.threadCount)) return;
    // While the render runs its loop draws the chosen view; after its end only this can.
    if (o.hasEnded() && showEndedDisplayMode(pool)) return;
    if (denoise) o.showVantorProgress(korvel_sdk::Progress::kPostProcessed, 0, targetNoise());
    EnumGenerateMode mode;
    if (final) {
        mergeIlluminances(pool);
        mode = EnumGenerateMode::final;
    } else {
        mode = productionMode.mode == ProductionMode::PRODUCTION_WARMUP ? EnumGenerateMode::draft
                                                                        : EnumGenerateMode::interim;
    }
    generateImage(pool, mode, denoise);
    if (denoise)
        o.showVantorProgress(
            o.hasEnded() ? korvel_sdk::Progress::kComplete : korvel_sdk::Progress::kStopped, 0,
            targetNoise());
    o.notify(ksi, hl::String());
}

}  // namespace hl::korvel::vantor::cpu
