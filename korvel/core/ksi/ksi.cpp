/*
 * Allocates, clears and frees the sample buffer's images and turns user settings into the values
 * the image steps read. Creation begins with a release, so calling it again resizes the buffer,
 * and a failure part-way leaves it empty. With a GPU pipeline the two display images are views on
 * its mapped memory, so the pipeline is made before them and freed after them. The noise and grain
 * setters only store parameters, which take effect when the display image is next processed.
 */
#include "korvel/core/ksi/ksi.h"

#include <algorithm>

#include "hl/log.h"
#include "korvel/core/ksi/gpu_image_pipeline.h"

namespace hl::korvel::ksi {

namespace {

template <class T>
void zero(Vector2d<T>& b) {
    // Widening to size_t before multiplying keeps the pixel count of a large image from wrapping
    // at 32 bits. A null image is skipped, so transparency sums that were not asked for need no
    // test in the caller.
    if (b.data) std::fill_n(b.data, size_t(b.width) * b.height, T{});
}

}  // namespace

Ksi::Ksi() = default;

Ksi::~Ksi() { release(); }

bool Ksi::create(uint2 resolution, const hl::String& mode, VulkanContext* gpuContext,
                 GpuBufferMirror* xyz, GpuBufferMirror* merged) {
    release();
    if (gpuContext) {
        auto pipeline = std::make_unique<GpuImagePipeline>(gpuContext);
        if (!xyz || !merged || !pipeline->create(resolution.x, resolution.y, *xyz, *merged)) {
            logError("Cannot create the GPU image pipeline for %u x %u pixels.", resolution.x,
                     resolution.y);
            return false;
        }
        gpuPipeline = std::move(pipeline);
    }
    const uint2 doubled{2 * resolution.x, 2 * resolution.y};
    alphaMode = mode;
    bool ok = true;
    if (mode.compareNoCase("embedded") == 0 || mode.compareNoCase("separate") == 0)
        ok = transparency.create(resolution);
    ok = ok && albedoSums.create(doubled) && normalSums.create(doubled);
    if (gpuPipeline) {
        display2x = mappedImage(gpuPipeline->denoise2x2, doubled);
        display = mappedImage(gpuPipeline->out1x1, resolution);
    } else {
        ok = ok && display2x.create(doubled) && display.create(resolution);
    }
    ok = ok && albedo2x.create(doubled) && normal2x.create(doubled) &&
         displayManaged.create(resolution) && displayRgba8.create(resolution);
    if (!ok) {
        logError("Cannot allocate the sample buffer for %u x %u pixels.", resolution.x,
                 resolution.y);
        release();
        return false;
    }
    clearSamples();
    // Sharpness starts at -1, so the first creation builds the kernel; a later one puts any other
    // value back to 50.
    if (sharpness != 50.0f) setSharpness(50.0f);
    return true;
}

void Ksi::release() {
    alphaMode = hl::String();
    transparency.release();
    albedoSums.release();
    normalSums.release();
    display2x.release();
    albedo2x.release();
    normal2x.release();
    display.release();
    displayManaged.release();
    displayRgba8.release();
    // The views above go before the memory they show.
    gpuPipeline.reset();
}

void Ksi::clearSamples() {
    zero(transparency);
    zero(sampleCounts);
    zero(albedoSums);
    zero(normalSums);
}

bool Ksi::createPool(uint32_t count) { return pool.create(count); }

void Ksi::setSharpness(float value) {
    if (value == sharpness) return;
    sharpness = value;
    computeReconstructionKernel(filter, value);
}

void Ksi::setImageNoise(bool enabled, const hl::String& type, float weight, float chroma) {
    imageNoise.type = 0;
    // The negated comparison also rejects a NaN weight, which leaves the type at 0.
    if (!enabled || !(weight > 0.0f)) return;
    if (type == "gaussian") {
        imageNoise.type = 1;
        // A weight of 2 gives a sigma of 0.125.
        imageNoise.sigma = weight * 0.0625f;
    } else if (type == "poisson") {
        imageNoise.type = 2;
        imageNoise.poissonScale = weight * 0.1875f;
    }
    imageNoise.chromaticity = chroma;
}

void Ksi::setFilmGrain(bool enabled, float radius, float deviation, float chroma) {
    if (!enabled) {
        // The radius alone decides whether grain is applied, so the other two values may stay.
        filmGrain.meanRadius = 0.0f;
        return;
    }
    filmGrain = {radius, deviation, chroma};
}

}  // namespace hl::korvel::ksi
