/*
 * Drives sample accumulation as Vulkan compute dispatches over buffers that pair host-mapped
 * staging memory with a device side. After create(), a batch is written through its pointer pair,
 * and dispatchNavigationStep or dispatchUpdate uploads it and runs the program that adds it. The
 * two merge calls then bind the partitions beside merged and outliers. Calls made while failed is
 * set, or whose program is null, return without work or an error. The slot numbers and push sizes
 * here form a contract with the shaders, so both sides must change together.
 */
#include "korvel/core/vantor/cpu/gpu_context.h"

#include <algorithm>
#include <cstring>

#include "hl/log.h"
#include "korvel/core/vantor/cpu/gpu_shaders.h"

namespace hl::korvel::vantor::cpu {

namespace {

constexpr uint32_t kSampleBytes = 16;
constexpr uint32_t kMirrorFlags = kBufferTransfer | kBufferStorage;

std::unique_ptr<ComputeProgram> makeProgram(VulkanContext* context, WorkGroupSize group,
                                            const std::vector<uint8_t>& code, uint32_t push,
                                            uint32_t bindings) {
    return makeComputeProgram(context, group, code, push, bindings,
                              "A GPU sample program could not be created.");
}

// Clears only the host side and skips a mirror that has no mapped memory; clear() fills the device
// side separately.
void zeroStaging(GpuBufferMirror& m) {
    if (m.staging.mapped != nullptr) std::memset(m.staging.mapped, 0, m.staging.bytes());
}

}  // namespace

// Sets descriptor types only and allocates nothing. failed keeps its initial true until create()
// succeeds, so the dispatches do nothing before then.
GpuContext::GpuContext(VulkanContext* vulkan) : context(vulkan) {
    for (uint32_t k = 0; k < kBatches; ++k) {
        partitions[k].descriptorType = sampleBatches[k].descriptorType =
            indexBatches[k].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    }
    samplesDone.descriptorType = xyz.descriptorType = iterations.descriptorType =
        merged.descriptorType = outliers.descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
}

// Starts with release(), so it can be called again for another size or capacity. The sizes and
// sampleCapacity are stored first because createBuffers and the later dispatches read them.
bool GpuContext::create(uint32_t capacity, uint32_t width, uint32_t height) {
    release();
    sampleCapacity = capacity;
    sizeImage1x1 = {width, height};
    // Each output pixel has 2 x 2 cells: 1920 x 1080 gives 3840 x 2160 cells, which is the 4 x wh
    // used for the partitions.
    sizeImage2x2 = {2 * width, 2 * height};
    sizeRegion = {width, height};
    beginRegion = {0, 0};
    outRegion = {width, height};

    const WorkGroupSize tile{16, 16, 1, 2};
    const WorkGroupSize line{1, 1, 128, 1};
    // The last two arguments are push bytes and binding count. 12 is sizeof(MergeConstants), and
    // 11 is merged, outliers, eight partitions and samplesDone, as bindMerge sets them.
    mergeProgram = makeProgram(context, tile, gpuShaderMergeIlluminances(), 12, 11);
    outlierProgram = makeProgram(context, tile, gpuShaderRejectOutliers(), 12, 11);
    // The atomic and plain variants take the same push block and bindings, so the dispatch code
    // needs no branch on atomicFloatSupported.
    addSamplesProgram = makeProgram(
        context, line,
        context->atomicFloatSupported ? gpuShaderAddSamplesAtomic() : gpuShaderAddSamples(), 16, 2);
    addSamplesProductionProgram =
        makeProgram(context, line,
                    context->atomicFloatSupported ? gpuShaderAddSamplesProductionAtomic()
                                                  : gpuShaderAddSamplesProduction(),
                    16, 12);
    regionProgram = makeProgram(context, tile, gpuShaderFillRegion(), 36, 2);

    // A missing buffer fails the whole context and drops the programs just made. A missing program
    // does not: only the calls that need it return early.
    if (!createBuffers(width, height)) {
        release();
        failed = true;
        return false;
    }
    // These copies go stale with the staging memory, so they are taken anew after each successful
    // allocation and nulled in release().
    for (uint32_t k = 0; k < kBatches; ++k) {
        sampleBatchPointers[k] = sampleBatches[k].staging.mapped;
        indexBatchPointers[k] = indexBatches[k].staging.mapped;
    }
    failed = false;
    return true;
}

bool GpuContext::createBuffers(uint32_t width, uint32_t height) {
    // Counts are 32-bit: 3 x W x H floats and 4 x W x H cells must fit.
    const uint64_t pixels = uint64_t(width) * height;
    // The cells are the largest count, so testing 4 x pixels covers the 3 x floats too. 32768 x
    // 32768 is 2^30 pixels and 2^32 cells, one more than UINT32_MAX, and is refused.
    if (pixels == 0 || 4 * pixels > UINT32_MAX || sampleCapacity == 0) {
        hl::logWarning("Unable to create GPU buffer.");
        return false;
    }
    const uint32_t wh = static_cast<uint32_t>(pixels);
    // The first failure returns at once and leaves the earlier buffers allocated; create() frees
    // them through release().
    for (uint32_t k = 0; k < kBatches; ++k) {
        if (!GpuBufferMirror::create(sampleBatches[k], context, sampleCapacity, kMirrorFlags,
                                     kSampleBytes) ||
            !GpuBufferMirror::create(indexBatches[k], context, sampleCapacity, kMirrorFlags)) {
            return false;
        }
    }
    if (!GpuBufferMirror::create(merged, context, 4 * wh, kMirrorFlags) ||
        !GpuBufferMirror::create(outliers, context, 4 * wh, kMirrorFlags)) {
        return false;
    }
    for (GpuBufferMirror& p : partitions) {
        if (!GpuBufferMirror::create(p, context, 4 * wh, kMirrorFlags)) return false;
    }
    return GpuBufferMirror::create(samplesDone, context, wh, kMirrorFlags) &&
           GpuBufferMirror::create(xyz, context, 3 * wh, kMirrorFlags) &&
           GpuBufferMirror::create(iterations, context, wh, kMirrorFlags);
}

// Serves the destructor, a repeated create() and its failure path, so it must cope with a context
// that is only partly built. Resetting the programs also makes later dispatches stop at their null
// tests.
void GpuContext::release() {
    for (uint32_t k = 0; k < kBatches; ++k) {
        sampleBatches[k].release();
        indexBatches[k].release();
        partitions[k].release();
        sampleBatchPointers[k] = indexBatchPointers[k] = nullptr;
    }
    for (GpuBufferMirror* m : {&samplesDone, &xyz, &iterations, &merged, &outliers}) m->release();
    mergeProgram.reset();
    outlierProgram.reset();
    addSamplesProgram.reset();
    addSamplesProductionProgram.reset();
    regionProgram.reset();
}

// Restarts accumulation. Both sides are zeroed so that neither can bring old sums back to the
// other; the sample and index batches keep their contents.
void GpuContext::clear() {
    if (failed) return;
    for (GpuBufferMirror& p : partitions) {
        zeroStaging(p);
        p.device.fillFloat(0.0f);
    }
    zeroStaging(xyz);
    xyz.device.fillFloat(0.0f);
    zeroStaging(samplesDone);
    samplesDone.device.fill(0);
}

void GpuContext::dispatchNavigationStep(uint32_t n, uint32_t b) {
    if (failed || b >= kBatches || !addSamplesProgram) return;
    // Keeps the dispatch inside the batch buffers: with a capacity of 4096, a request for 5000
    // records adds 4096.
    n = std::min(n, sampleCapacity);
    sampleBatches[b].upload();
    ComputeProgram& program = *addSamplesProgram;
    program.bind(0, xyz.device);
    program.bind(1, sampleBatches[b].device);
    program.updateSet();
    const AddSamplesConstants push{sizeImage1x1, n, 0};
    program.dispatch({1, 1, n, 1}, true, &push);
}

void GpuContext::dispatchUpdate(uint32_t n, uint32_t b) {
    if (failed || b >= kBatches || !addSamplesProductionProgram) return;
    n = std::min(n, sampleCapacity);
    sampleBatches[b].upload();
    // The index batch must go up with its sample batch, since record i of one belongs to entry i
    // of the other.
    indexBatches[b].upload();
    ComputeProgram& program = *addSamplesProductionProgram;
    // Partitions take slots 0 to 7, which is why the other buffers start at 8; changing kBatches
    // would shift them.
    for (uint32_t k = 0; k < kBatches; ++k) program.bind(k, partitions[k].device);
    program.bind(8, samplesDone.device);
    program.bind(9, xyz.device);
    program.bind(10, sampleBatches[b].device);
    program.bind(11, indexBatches[b].device);
    program.updateSet();
    const AddSamplesConstants push{sizeImage1x1, n, 0};
    program.dispatch({1, 1, n, 1}, true, &push);
}

// Both merge programs share this layout: partitions in slots 2 to 9, samplesDone in 10.
// updateSet() comes last so that it sees every binding.
void GpuContext::bindMerge(ComputeProgram& program) {
    program.bind(0, merged.device);
    program.bind(1, outliers.device);
    for (uint32_t k = 0; k < kBatches; ++k) program.bind(2 + k, partitions[k].device);
    program.bind(10, samplesDone.device);
    program.updateSet();
}

void GpuContext::mergeIlluminances(float factor) {
    if (failed || !mergeProgram) return;
    bindMerge(*mergeProgram);
    const MergeConstants push{sizeImage2x2, factor};
    mergeProgram->dispatch({sizeImage2x2.x, sizeImage2x2.y, 1, 2}, true, &push);
}

void GpuContext::mergeIlluminancesLevel(uint32_t level) {
    if (failed || !outlierProgram) return;
    bindMerge(*outlierProgram);
    // The level travels as a float because both merge programs use the one MergeConstants block.
    const MergeConstants push{sizeImage2x2, static_cast<float>(level)};
    outlierProgram->dispatch({sizeImage2x2.x, sizeImage2x2.y, 1, 2}, true, &push);
}

void GpuContext::dispatchNavigation(GpuBufferMirror& rgb, uint32_t iteration) {
    // The shader indexes the caller's image by this context's size.
    if (failed || !regionProgram || uint64_t(rgb.count) < 3ull * sizeImage1x1.x * sizeImage1x1.y) {
        return;
    }
    ComputeProgram& program = *regionProgram;
    program.bind(0, rgb.device);
    program.bind(1, iterations.device);
    program.updateSet();
    // create() sets the region to the whole image at origin 0, 0. The dispatch extent is the
    // region's size, while sizeImage1x1 gives the shader the full image size.
    const FillRegionConstants push{sizeImage1x1, sizeRegion, beginRegion, outRegion, iteration};
    program.dispatch({sizeRegion.x, sizeRegion.y, 1, 2}, true, &push);
}

}  // namespace hl::korvel::vantor::cpu
