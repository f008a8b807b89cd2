/*
 * Drives the production and interactive display steps on the GPU image pipeline, and does nothing
 * when there is none. A production image goes through in one call when no denoiser auxiliaries can
 * be built; otherwise it is prepared, denoised in mapped memory and finished, in that order. The
 * interactive step leaves its result on the device until a download brings it to the mapped
 * display image.
 */
#include "hl/log.h"
#include "korvel/core/ksi/gpu_image_pipeline.h"
#include "korvel/core/ksi/ksi.h"

// The sample buffer's GPU route: its display images are the GPU image pipeline's mapped
// memory, so each pipeline step leaves its result where the buffer shows it.
namespace hl::korvel::ksi {

void Ksi::setGpuRegion(uint2 origin, uint2 end) {
    if (gpuPipeline) gpuPipeline->setRegion(origin, end);
}

void Ksi::generateImageFromPRO_GPU(bool useGpu, const Tonemapping& tonemapping, float exposure,
                                   bool preview) {
    GpuImagePipeline* p = gpuPipeline.get();
    if (!p) return;
    float* out = reinterpret_cast<float*>(display.data);
    if (preview) {
        if (!buildDenoiseAuxiliaries1x1()) {
            p->generate1x1(out, tonemapping, exposure, true);
            return;
        }
        p->prepareDenoise1x1(tonemapping, exposure, true);
        // A view on the image the prepare step is meant to fill. The denoiser works on it
        // directly, and the finish step runs even if denoising fails.
        ImageFloat3 image = mappedImage(p->denoise1x1, p->sizeImage1x1);
        if (!denoise1x1(useGpu, image, albedo2x, normal2x, p->sizeImage1x1, true))
            logError("Denoiser failed.");
        p->finishDenoised1x1(out, filterKernel(), true);
        return;
    }
    if (!buildDenoiseAuxiliaries2x2()) {
        p->generate(out, filterKernel(), tonemapping, exposure, true);
        return;
    }
    p->prepareDenoise2x2(tonemapping, exposure, true);
    // No view is made here, since create already set display2x up over the pipeline's denoise2x2
    // image.
    if (!denoise2x2(useGpu, display2x, albedo2x, normal2x, {display2x.width, display2x.height},
                    true)) {
        logError("Denoiser failed.");
    }
    p->finishDenoised2x2(out, filterKernel(), true);
}

void Ksi::generateImageFromIPR_GPU(const Tonemapping& tonemapping, float exposure) {
    if (gpuPipeline) gpuPipeline->tonemapRegion(exposure, tonemapping, true);
}

void Ksi::downloadDisplay() {
    if (gpuPipeline) gpuPipeline->out1x1.download();
}

}  // namespace hl::korvel::ksi
