/*
 * Runs the tone mapping of an image's accumulated sums as Vulkan compute programs and brings the
 * result back to CPU memory. The direct route is one merge dispatch into out1x1. The denoising
 * route has two halves: prepare writes a tone-mapped image and downloads it, the caller may filter
 * that CPU copy, and finish uploads it and writes out1x1. create must succeed before any of this,
 * and the sum buffers passed to it are borrowed, so they must live until release or the next
 * create. The operations share out1x1 and the weights buffer.
 */
#include "korvel/core/ksi/gpu_image_pipeline.h"

#include <cstring>

#include "hl/log.h"
#include "korvel/core/tonemap/tone_operators.h"
#include "korvel/core/vantor/cpu/gpu_shaders.h"

namespace hl::korvel::ksi {

namespace {

constexpr uint32_t kMirrorFlags = kBufferTransfer;
constexpr uint32_t kWeightsFlags = kBufferTransferDstToo | kBufferUniform;  // 18
constexpr VkMemoryPropertyFlags kWeightsMemory =
    VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;  // 6
// Sixteen floats of 4 bytes, the same size as the four vec4 that createBuffers asks for.
constexpr uint64_t kWeightsBytes = 64;
constexpr const char* kProgramFailure = "A GPU image program could not be created.";

std::unique_ptr<ComputeProgram> program(VulkanContext* context, const std::vector<uint8_t>& code,
                                        uint32_t push, uint32_t storage,
                                        uint32_t uniform = kNoUniformBinding) {
    return makeComputeProgram(context, {1, 1, 128, 1}, code, push, storage, kProgramFailure,
                              uniform);
}

// The product fits 32 bits only because createBuffers refuses larger images, so this is meant for
// sizeImage1x1 and not for a region from a caller.
uint32_t pixelCount(uint2 size) { return size.x * size.y; }

}  // namespace

// Flattens the operator into push constants, where tmType tells which parameter group has been
// filled. A new operator needs a branch here, or it ends up in the last one and is treated as
// Reinhard with both parameters 1.
TonemapPrefix tonemapPrefix(const Tonemapping& tm) {
    TonemapPrefix p;
    // The operator classes are final: a cast that succeeds names the exact class.
    if (const auto* r = dynamic_cast<const Reinhard*>(&tm)) {
        p.tmType = 0;
        p.reinhard = {r->exposure, r->burn};
    } else if (const auto* a = dynamic_cast<const Aces2*>(&tm)) {
        p.tmType = 1;
        p.aces.exposureBias = a->exposureBias;
    } else if (const auto* h = dynamic_cast<const FilmicHable*>(&tm)) {
        p.tmType = 2;
        p.filmicHable = {h->shoulderStrength, h->linearStrength, h->linearAngle,  h->toeStrength,
                         h->toeNumerator,     h->toeDenominator, h->exposureBias, h->whiteScale};
    } else if (const auto* f = dynamic_cast<const FalseColor*>(&tm)) {
        p.tmType = 3;
        p.falsecolor = {f->exposureBias, f->gamma};
    } else {
        p.tmType = 0;
        p.reinhard = {1.0f, 1.0f};
    }
    return p;
}

// Stores the context only; programs and buffers are made in create.
GpuImagePipeline::GpuImagePipeline(VulkanContext* vulkan) : context(vulkan) {
    weights.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
}

bool GpuImagePipeline::create(uint32_t width, uint32_t height, GpuBufferMirror& xyz,
                              GpuBufferMirror& merged) {
    // Makes create repeatable: what an earlier call made is given back before the sizes change.
    release();
    sizeImage1x1 = {width, height};
    sizeImage2x2 = {2 * width, 2 * height};
    beginRegion = {0, 0};
    outRegion = sizeRegion = {width, height};
    // These are plain pointers to the caller's buffers, not copies.
    imageGroup.xyz = mergeGroup.xyz = regionGroup.xyz = &xyz;
    imageGroup.merged = mergeGroup.merged = &merged;

    // The byte counts must match the constants pushed at dispatch: 8 is the single size in
    // SizeConstants, and 92 exceeds 68 by the three further uint2 of RegionConstants. All stay
    // within the 128 bytes that Vulkan guarantees for push constants. The last argument, where
    // given, is the binding of the weights, and the bind calls in merge and finish must use the
    // same number.
    imageGroup.image1x1Program = program(context, gpuShaderTonemapImage1x1(), 68, 3);
    imageGroup.image2x2Program = program(context, gpuShaderTonemapImage2x2(), 68, 3);
    denoiseGroup.copyProgram = program(context, gpuShaderCopyRgb(), 8, 2, 2);
    denoiseGroup.downsampleProgram = program(context, gpuShaderDownsample2x2(), 8, 2, 2);
    mergeGroup.mergeWeightedProgram = program(context, gpuShaderTonemapMergeWeighted(), 92, 3, 3);
    mergeGroup.mergeProgram = program(context, gpuShaderTonemapMerge(), 92, 3);
    regionGroup.regionProgram = program(context, gpuShaderTonemapRegion(), 92, 2);

    // A failure may leave some of the buffers made, so release clears up whatever exists.
    if (!createBuffers()) {
        release();
        return false;
    }
    // Both copies of the output start at zero, so a reader who comes before the first dispatch
    // finds zeros.
    std::memset(out1x1.staging.mapped, 0, out1x1.staging.bytes());
    out1x1.device.fill(0);
    std::memset(weights.mapped, 0, kWeightsBytes);
    return true;
}

bool GpuImagePipeline::createBuffers() {
    // Counts are 32-bit: 12 x W x H floats must fit, and the shaders index with 32 bits.
    const uint64_t pixels = uint64_t(sizeImage1x1.x) * sizeImage1x1.y;
    // The 12 comes from denoise2x2: four subpixels of three floats per pixel. An image of 20000 x
    // 20000 would need 4.8 billion floats and is refused, and so is an empty one. The 64-bit
    // product keeps the test itself from wrapping.
    if (pixels == 0 || 12 * pixels > UINT32_MAX) {
        logWarning("Unable to create GPU buffer.");
        return false;
    }
    // The shaders read the sums by this size.
    if (uint64_t(imageGroup.xyz->count) < 3 * pixels ||
        uint64_t(imageGroup.merged->count) < 4 * pixels) {
        logWarning("The GPU sums are smaller than the %u x %u image.", sizeImage1x1.x,
                   sizeImage1x1.y);
        return false;
    }
    const uint32_t rgb = static_cast<uint32_t>(3 * pixels);
    if (!GpuBufferMirror::create(out1x1, context, rgb, kMirrorFlags) ||
        !GpuBufferMirror::create(denoise1x1, context, rgb, kMirrorFlags) ||
        !GpuBufferMirror::create(denoise2x2, context, 4 * rgb, kMirrorFlags) ||
        !GpuBuffer::createVec4(weights, context, 4, kWeightsFlags, kWeightsMemory)) {
        return false;
    }
    weights.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    const VulkanFunctions& vk = context->vk;
    // The weights stay mapped until release, so copyWeights needs only a memory copy.
    if (!checkVkResult(vk.MapMemory(context->device.device, weights.memory, 0, kWeightsBytes, 0,
                                    &weights.mapped),
                       "Failed to map buffer!")) {
        // Null marks the buffer as unmapped, which copyWeights tests for.
        weights.mapped = nullptr;
        return false;
    }
    return true;
}

void GpuImagePipeline::release() {
    // Programs first: their sets name the buffers.
    imageGroup.image1x1Program.reset();
    imageGroup.image2x2Program.reset();
    denoiseGroup.copyProgram.reset();
    denoiseGroup.downsampleProgram.reset();
    mergeGroup.mergeWeightedProgram.reset();
    mergeGroup.mergeProgram.reset();
    regionGroup.regionProgram.reset();
    out1x1.release();
    denoise1x1.release();
    denoise2x2.release();
    weights.unmapAndDestroy();
    // With the programs gone the operations return before they use these pointers.
    imageGroup.xyz = mergeGroup.xyz = regionGroup.xyz = nullptr;
    imageGroup.merged = mergeGroup.merged = nullptr;
}

// The size stops at 0 when the region ends before it begins: begin 10 and out 6 give 0 instead of
// wrapping to 4294967292.
void GpuImagePipeline::setRegion(uint2 begin, uint2 out) {
    beginRegion = begin;
    outRegion = out;
    sizeRegion = {out.x > begin.x ? out.x - begin.x : 0, out.y > begin.y ? out.y - begin.y : 0};
}

RegionConstants GpuImagePipeline::regionConstants(const Tonemapping& tm, float factor) {
    // Recomputes sizeRegion from the stored corners, so that the three values pushed below agree.
    setRegion(beginRegion, outRegion);
    RegionConstants push;
    push.tm = tonemapPrefix(tm);
    push.sizeImage = sizeImage1x1;
    push.sizeRegion = sizeRegion;
    push.beginRegion = beginRegion;
    push.outRegion = outRegion;
    push.factorImageMultiplier = factor;
    return push;
}

ImageConstants GpuImagePipeline::imageConstants(const Tonemapping& tm, float factor) const {
    ImageConstants push;
    push.tm = tonemapPrefix(tm);
    push.sizeImage1x1 = sizeImage1x1;
    push.factorImageMultiplier = factor;
    return push;
}

void GpuImagePipeline::copyWeights(const float kernel[16]) {
    // The memory is host-coherent, so no flush is needed, but the copy must be made before the
    // dispatch that reads it.
    if (weights.mapped != nullptr) std::memcpy(weights.mapped, kernel, kWeightsBytes);
}

// Buffers must be bound before this call, because updateSet runs here ahead of the dispatch.
void GpuImagePipeline::dispatchRegion(ComputeProgram* p, const RegionConstants& push) {
    // A region larger than the image has no more pixels than the image.
    const uint64_t n = uint64_t(push.sizeRegion.x) * push.sizeRegion.y;
    // For a 1920 x 1080 image a region of 4000 x 4000 is cut from 16,000,000 to 2,073,600
    // invocations. The product is formed in 64 bits because the region comes from the caller.
    const uint32_t count = n > pixelCount(sizeImage1x1) ? pixelCount(sizeImage1x1) : uint32_t(n);
    p->updateSet();
    p->dispatch({1, 1, count, 1}, true, &push);
}

void GpuImagePipeline::dispatchImage(ComputeProgram* p, const void* push) {
    p->updateSet();
    p->dispatch({1, 1, pixelCount(sizeImage1x1), 1}, true, push);
}

// A null target leaves the result in the staging memory. The same pointer is skipped because
// memcpy must not be given overlapping ranges. Any other target needs room for the whole staging
// buffer, however small the region.
void GpuImagePipeline::downloadTo(float* out) {
    out1x1.download();
    const void* staging = out1x1.staging.mapped;
    if (out != nullptr && staging != nullptr && out != staging) {
        std::memcpy(out, staging, out1x1.staging.bytes());
    }
}

// A null kernel means that the program has no weights binding. The weighted program declares one
// at 3, so generate has to be given a real kernel.
void GpuImagePipeline::merge(ComputeProgram* p, float* out, const float* kernel,
                             const Tonemapping& tm, float factor) {
    if (p == nullptr) return;
    const RegionConstants push = regionConstants(tm, factor);
    p->bind(0, out1x1.device);
    p->bind(1, mergeGroup.xyz->device);
    p->bind(2, mergeGroup.merged->device);
    if (kernel != nullptr) {
        copyWeights(kernel);
        p->bind(3, weights);
    }
    dispatchRegion(p, push);
    downloadTo(out);
}

// First half of the denoising route: binding 0 is the image written, 1 and 2 are the sums read.
// The download at the end puts the image where CPU code can filter it.
void GpuImagePipeline::prepare(ComputeProgram* p, GpuBufferMirror& image, const Tonemapping& tm,
                               float factor) {
    if (p == nullptr) return;
    const ImageConstants push = imageConstants(tm, factor);
    p->bind(0, image.device);
    p->bind(1, imageGroup.xyz->device);
    p->bind(2, imageGroup.merged->device);
    dispatchImage(p, &push);
    image.download();
}

// Second half: whatever the staging memory holds now is uploaded, so prepare must have run for the
// same image. It covers the whole image and ignores the region.
void GpuImagePipeline::finish(ComputeProgram* p, GpuBufferMirror& image, float* out,
                              const float kernel[16]) {
    if (p == nullptr) return;
    image.upload();
    copyWeights(kernel);
    const SizeConstants push{sizeImage1x1};
    p->bind(0, out1x1.device);
    p->bind(1, image.device);
    p->bind(2, weights);
    dispatchImage(p, &push);
    downloadTo(out);
}

// The wait flag is ignored here and in the methods below.
void GpuImagePipeline::generate(float* out, const float kernel[16], const Tonemapping& tm,
                                float factor, bool /*wait*/) {
    merge(mergeGroup.mergeWeightedProgram.get(), out, kernel, tm, factor);
}

void GpuImagePipeline::generate1x1(float* out, const Tonemapping& tm, float factor, bool /*wait*/) {
    merge(mergeGroup.mergeProgram.get(), out, nullptr, tm, factor);
}

void GpuImagePipeline::prepareDenoise1x1(const Tonemapping& tm, float factor, bool /*wait*/) {
    prepare(imageGroup.image1x1Program.get(), denoise1x1, tm, factor);
}

void GpuImagePipeline::prepareDenoise2x2(const Tonemapping& tm, float factor, bool /*wait*/) {
    prepare(imageGroup.image2x2Program.get(), denoise2x2, tm, factor);
}

// The 1x1 route needs a kernel as well, since its copy program also has the weights at binding 2.
void GpuImagePipeline::finishDenoised1x1(float* out, const float kernel[16], bool /*wait*/) {
    finish(denoiseGroup.copyProgram.get(), denoise1x1, out, kernel);
}

void GpuImagePipeline::finishDenoised2x2(float* out, const float kernel[16], bool /*wait*/) {
    finish(denoiseGroup.downsampleProgram.get(), denoise2x2, out, kernel);
}

// Reads only the xyz sums and does not download, so the result stays in the device buffer and the
// staging copy keeps its earlier content.
void GpuImagePipeline::tonemapRegion(float factor, const Tonemapping& tm, bool /*wait*/) {
    ComputeProgram* p = regionGroup.regionProgram.get();
    if (p == nullptr) return;
    const RegionConstants push = regionConstants(tm, factor);
    p->bind(0, out1x1.device);
    p->bind(1, regionGroup.xyz->device);
    dispatchRegion(p, push);
}

}  // namespace hl::korvel::ksi
