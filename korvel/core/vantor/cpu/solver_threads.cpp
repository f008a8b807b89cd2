#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <new>

#include "hl/log.h"
#include "hl/os.h"
#include "korvel/core/camera/camera.h"
#include "korvel/core/engine/vantor_cpu_dummy.h"
#include "korvel/core/ksi/image_file_output.h"
#include "korvel/core/runtime/dev_log.h"
#include "korvel/core/runtime/float_env.h"
#include "korvel/core/runtime/hand_off.h"
#include "korvel/core/runtime/thread_control.h"
#include "korvel/core/scene/scene.h"
#include "korvel/core/vantor/cpu/render_passes.h"
#include "korvel/core/vantor/cpu/solver.h"
#include "korvel_sdk/services/image_io.h"

namespace hl::korvel::vantor::cpu {

namespace {

constexpr uint32_t kBucketCount = 8;

uint32_t roundUp16(uint32_t v) { return (v + 15u) & ~15u; }

// Whether the images an unattended render writes as it ends need the image library; an
// interactive render's writes come at any time, to any file.
bool endFilesNeedImageLibrary(const VantorCpuDummy& o, const Vector<Passes::Pass*>& passes,
                              const hl::String& alphaMode) {
    if (o.interactive || alphaMode.compareNoCase(hl::String("embedded")) == 0) return true;
    for (const Passes::Pass* pass : passes) {
        const bool hasNode = !pass->node.isNull();
        if (imageFileNeedsLibrary(
                pass->path, hasNode ? uint64_t(outputDepth(pass->node)) : 8u,
                hasNode ? pass->node.input("colorSpace").asString() : hl::String("sRGB")))
            return true;
    }
    if (o.pass.isNull()) return imageFileNeedsLibrary(o.outputPath, 8, hl::String("sRGB"));
    // The depth the beauty file is written at (8 without the input).
    return imageFileNeedsLibrary(o.outputPath, uint64_t(outputDepth(o.pass)),
                                 o.pass.input("colorSpace").asString());
}

// The pass objects' nodes against the scene's extra passes, name by name: a pass node of a
// type without a pass object makes them differ at every set-up.
bool passListChanged(const Vector<Passes::Pass*>& passes, korvel_sdk::Scene& scene) {
    const korvel_sdk::NodeVector extra = scene.extraPasses();
    if (extra.size() != passes.size) return true;
    for (uint64_t i = 0; i < passes.size; ++i) {
        if (!(passes[i]->node.name() == extra[i].name())) return true;
    }
    return false;
}

// The largest shading point that a material of the scene writes, within a composition slot.
uint32_t largestShadingPoint(const Scene& core) {
    constexpr uint32_t kLargest = ShadingPoint::kHeaderSize + 65536;
    uint32_t size = ShadingPoint::kHeaderSize;
    for (const Material* m : core.materials) {
        if (m && m->shadingPointSize != 0xFFFFFFFFu) size = std::max(size, m->shadingPointSize);
    }
    return std::min(size, kLargest);
}

bool outOfMemory(const char* what, uint2 size) {
    hl::logError("Out of memory allocating the %s for %u x %u pixels.", what, size.x, size.y);
    return false;
}

}  // namespace

bool TileMap::create(uint2 size) {
    release();
    resolution = size;
    resolution2x = {2 * size.x, 2 * size.y};
    padded2x = {roundUp16(resolution2x.x), roundUp16(resolution2x.y)};
    if (!tiles.create({padded2x.x / 16, padded2x.y / 16}) || !image.create(resolution2x)) {
        release();
        return false;
    }
    return true;
}

void TileMap::release() {
    tiles.release();
    image.release();
    resolution = resolution2x = padded2x = {};
}

bool Solver::initVulkan(hl::String& error) {
    error = hl::String();
    logDev("Initializing Vulkan.");
    bool ok = false;
    try {
        ok = vulkan.create();
    } catch (const std::exception& e) {
        hl::logError("%s", e.what());
        vulkan.release();
    }
    logDev(ok ? "Vulkan initialized correctly" : "Error initializing vulkan!");
    return ok;
}

VulkanContext* Solver::gpuVulkan() {
    if (!vulkanTried) {
        hl::String error;
        gpuAvailable = initVulkan(error);
        vulkanTried = true;
    }
    return gpuAvailable ? &vulkan : nullptr;
}

bool Solver::setUpDevices() {
    if (devicesReady) return true;
    const ColorMatchingTable matching(2);
    if (matching.entries.size != uint64_t(kSpectralSamples) ||
        !wavelengthSampler.build(matching.entries.data, 0)) {
        hl::logError("Out of memory building the wavelength table.");
        return false;
    }
    devicesReady = true;
    return true;
}

bool Solver::createSampleBuffer(uint2 res) {
    if (!ksi.create(res, alpha, nullptr, 0, 0)) return false;
    if (!ksi.sampleCounts.create(res)) return outOfMemory("sample counts", res);
    zeroResident(ksi.sampleCounts.data, uint64_t(res.x) * res.y * sizeof(uint32_t));
    return true;
}

bool Solver::setUpRender() {
    if (rebuildForRender()) return true;
    // Whatever was left half made is made again by the next set-up.
    setUpResolution = setUpRegionOrigin = setUpRegionSize = {};
    setUpThreadCount = 0;
    ksi.release();
    return false;
}

bool Solver::rebuildForRender() {
    imageBuffersZeroed = false;
    Scene* core = owner ? owner->coreScene : nullptr;
    const Camera* renderCamera = core ? core->activeCamera : nullptr;
    if (!renderCamera) {
        hl::logError("The render has no camera to set up for.");
        return false;
    }
    scene = core;
    camera = renderCamera;
    korvel_sdk::Scene& sdkScene = owner->scene;

    // What changed since the previous set-up.
    const uint32_t threads =
        owner->threadCount != 0 ? owner->threadCount : uint32_t(hl::os::numLogicalProcessors(-1));
    const uint2 res = renderCamera->sensor.resolution;
    const uint2 origin = renderCamera->sensor.windowOrigin;
    const uint2 size = renderCamera->sensor.windowSize;
    regionOrigin = origin;
    regionSize = size;
    regionEnd = {origin.x + size.x, origin.y + size.y};

    const bool passesChanged = passListChanged(passes, sdkScene);
    const bool alphaChanged = !(alpha == ksi.alphaMode);
    const bool resolutionChanged = res.x != setUpResolution.x || res.y != setUpResolution.y;
    setUpResolution = res;
    const bool regionChanged = origin.x != setUpRegionOrigin.x || origin.y != setUpRegionOrigin.y ||
                               size.x != setUpRegionSize.x || size.y != setUpRegionSize.y;
    setUpRegionOrigin = origin;
    setUpRegionSize = size;
    const bool threadsChanged = threads != setUpThreadCount ||
                                renderThreadPool.numMaxThreads() == 0 ||
                                renderThreadPool.stopping();
    setUpThreadCount = threads;

    if (alphaChanged || resolutionChanged || passesChanged) createPasses(sdkScene, res);

    const uint2 res2x{2 * res.x, 2 * res.y};
    const bool resized = alphaChanged || resolutionChanged;
    if (resized) {
        if (!tileMap.create(res)) return outOfMemory("tile map", res);
        for (ImageFloat& bucket : bucketLuminance) {
            if (!bucket.create(res2x)) return outOfMemory("luminance buckets", res);
        }
        radicalInverse.setHeader(res.x, res.y);
        if (!luminanceImage.create(bucketLuminance[0].size())) {
            return outOfMemory("luminance image", res);
        }
        ksi.displayTransform = &owner->sampleBuffer.displayTransform;
        if (!xyzImage.create(res)) return outOfMemory("colour image", res);
    }
    if (size.y != 0 && energyRows.size != size.y && !energyRows.create(size.y)) {
        return outOfMemory("energy measure", res);
    }
    if (threadsChanged && !renderThreadPool.create(threads, true)) return false;
    // The image jobs share the processors the render was given.
    if (ksi.pool.workerCount() != threads && !ksi.createPool(threads)) return false;
    // The image library opens beside the render once the render's threads exist (while the
    // loader binds its libraries, no new thread can start), and only when the files written at
    // the end need it: the load takes a core from the render for half a second.
    if (endFilesNeedImageLibrary(*owner, passes, alpha)) korvel_sdk::impl::preloadImageIo();
    if (threadsChanged || resolutionChanged) {
        for (uint32_t i = 0; i < renderThreadPool.numMaxThreads(); ++i) {
            Thread& thread = renderThreadPool.workerAt(i);
            thread.widthDivisor.set(res.x);
            thread.workBegin = thread.workEnd = 0;
            if (!threadsChanged) continue;
            thread.solver = this;
            setThreadName(thread.thread, hl::String::format("Vantor Thread %u", i));
        }
    }

    // The sampler's tables, the sample buffer, the navigation levels and the path states depend
    // on nothing of each other, and each takes tens of milliseconds on a large image: they are
    // built side by side. New threads get their shading records there too.
    const uint32_t pointSize = largestShadingPoint(*core);
    std::atomic<bool> built{true};
    const auto check = [&built](bool ok) {
        if (!ok) built = false;
    };
    // The tasks overwrite what this thread and the last render left; the render threads and
    // this thread read what they build (see HandOff).
    HandOff handOff;
    handOff.give();
    tbb::parallel_invoke(
        [&] {
            handOff.take();
            if (resized) check(radicalInverse.build(kRadicalInverseSeed));
            handOff.give();
        },
        [&] {
            handOff.take();
            if (resized) check(createSampleBuffer(res));
            handOff.give();
        },
        [&] {
            handOff.take();
            if (resized || regionChanged) check(navigation.build(res, origin, size));
            handOff.give();
        },
        [&] {
            if (!threadsChanged) return;
            tbb::parallel_for(0u, renderThreadPool.numMaxThreads(), [&](uint32_t i) {
                handOff.take();
                Thread& thread = renderThreadPool.workerAt(i);
                check(thread.allocatePathStates());
                // A failure here is met again, and logged, by the check below.
                if (thread.pathStates) thread.pathStates->allocateShadingRecords(pointSize);
                handOff.give();
            });
        },
        [&] {
            // New image buffers are zeroed here, over the cores, so that the page faults of
            // their first touch are taken side by side (tens of megabytes at 512 x 512); the
            // render then does not clear them again.
            if (!resized) return;
            tbb::parallel_for(0u, kBucketCount + 2, [&](uint32_t i) {
                handOff.take();
                if (i < kBucketCount) {
                    bucketLuminance[i].fill(0.0f);
                } else if (i == kBucketCount) {
                    luminanceImage.fill(0.0f);
                } else {
                    std::fill_n(xyzImage.data, size_t(xyzImage.width) * xyzImage.height, float3{});
                }
                handOff.give();
            });
        });
    handOff.take();
    if (!built) return false;
    imageBuffersZeroed = resized;

    // Live-light groups: buffers when their number changed, cleared sums and fresh
    // multipliers when it did not.
    const uint32_t groups = core->lighting.liveLightGroupCount;
    if (groups != lightGroupCount || (groups != 0 && resolutionChanged)) {
        lightGroups.reset();
        lightGroupXyz.release();
        lightGroupCount = 0;
        if (groups > 0) {
            lightGroups.reset(new (std::nothrow) LightGroupBuffers[groups]);
            if (!lightGroups) return outOfMemory("live-light groups", res);
            for (uint32_t g = 0; g < groups; ++g) {
                if (!lightGroups[g].luminance.create(res2x) || !lightGroups[g].xyz.create(res)) {
                    lightGroups.reset();
                    return outOfMemory("live-light groups", res);
                }
            }
            if (!lightGroupXyz.create(res)) {
                lightGroups.reset();
                return outOfMemory("live-light groups", res);
            }
            lightGroupCount = groups;
        }
    }
    if (lightGroupCount > 0) {
        const korvel_sdk::InputVector settings = core->lighting.liveLightGroups();
        for (uint32_t g = 0; g < lightGroupCount; ++g) {
            LightGroupBuffers& group = lightGroups[g];
            group.luminance.fill(0.0f);
            std::fill_n(group.xyz.data, size_t(group.xyz.width) * group.xyz.height, float3{});
            group.multiplier = liveLightGroupMultiplier(settings, g);
        }
    }

    // Shading records that new threads lack, and larger ones when the scene's materials need them.
    for (uint32_t i = 0; i < renderThreadPool.numMaxThreads(); ++i) {
        PathPool& pool = *renderThreadPool.workerAt(i).pathStates;
        if (pool.shadingRecordBytes < shadingRecordStride(pointSize) &&
            !pool.allocateShadingRecords(pointSize)) {
            hl::logError("Out of memory allocating the shading records of render thread %u.", i);
            return false;
        }
    }
    return true;
}

}  // namespace hl::korvel::vantor::cpu
