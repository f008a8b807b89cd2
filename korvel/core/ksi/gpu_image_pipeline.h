#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "korvel/core/gpu/compute_program.h"
#include "korvel/core/gpu/gpu_buffer.h"
#include "korvel/core/tonemap/tonemapping.h"
#include "korvel_sdk/vector2d.h"

namespace hl::korvel::ksi {

/// The tone-mapping fields that open the image programs' push blocks; the shaders read only
/// those of the operator that `tmType` selects.
struct TonemapPrefix {
    struct Reinhard {
        float exposureBias = 0.0f;
        float burn = 0.0f;
    } reinhard;
    struct FalseColor {
        float exposureBias = 0.0f;
        float gamma = 0.0f;
    } falsecolor;
    struct Aces {
        float exposureBias = 0.0f;
    } aces;
    struct FilmicHable {
        float A = 0, B = 0, C = 0, D = 0, E = 0, F = 0;
        float exposureBias = 0;
        float invWhite = 0;
    } filmicHable;
    uint32_t tmType = 0;  ///< 0 Reinhard, 1 ACES, 2 filmic Hable, 3 false colour
};
static_assert(sizeof(TonemapPrefix) == 56 && offsetof(TonemapPrefix, reinhard) == 0 &&
              offsetof(TonemapPrefix, falsecolor) == 8 && offsetof(TonemapPrefix, aces) == 16 &&
              offsetof(TonemapPrefix, filmicHable) == 20 && offsetof(TonemapPrefix, tmType) == 52);
static_assert(offsetof(TonemapPrefix::FilmicHable, exposureBias) == 24 &&
              offsetof(TonemapPrefix::FilmicHable, invWhite) == 28);

/// The push block of the output- and double-resolution image programs.
struct ImageConstants {
    TonemapPrefix tm;
    uint2 sizeImage1x1;
    float factorImageMultiplier = 0;
};
static_assert(sizeof(ImageConstants) == 68 && offsetof(ImageConstants, sizeImage1x1) == 56 &&
              offsetof(ImageConstants, factorImageMultiplier) == 64);

/// The push block of the region programs.
struct RegionConstants {
    TonemapPrefix tm;
    uint2 sizeImage;
    uint2 sizeRegion;
    uint2 beginRegion;
    uint2 outRegion;  ///< exclusive
    float factorImageMultiplier = 0;
};
static_assert(sizeof(RegionConstants) == 92 && offsetof(RegionConstants, sizeImage) == 56 &&
              offsetof(RegionConstants, sizeRegion) == 64 &&
              offsetof(RegionConstants, beginRegion) == 72 &&
              offsetof(RegionConstants, outRegion) == 80 &&
              offsetof(RegionConstants, factorImageMultiplier) == 88);

/// The push block of the copy and downsampling programs.
struct SizeConstants {
    uint2 sizeImage1x1;
};
static_assert(sizeof(SizeConstants) == 8);

/// A view (count 0) on `mirror`'s mapped staging memory as `size` RGB pixels.
inline Vector2d<float3> mappedImage(GpuBufferMirror& mirror, uint2 size) {
    Vector2d<float3> image;
    image.data = static_cast<float3*>(mirror.staging.mapped);
    image.width = size.x;
    image.height = size.y;
    return image;
}

/// The prefix for `tm`, by its exact class: Reinhard, ACES, filmic Hable and false colour fill
/// their own fields; any other operator is Reinhard with (1, 1), which changes nothing.
TonemapPrefix tonemapPrefix(const Tonemapping& tm);

/// Turns the GPU sample context's XYZ sums and merged cell luminances into RGB images: every
/// pixel's sum scaled to its merged luminance, tone-mapped, as linear RGB, and where the image
/// is held at double resolution reduced with a 4 x 4 kernel; it also makes the images the
/// denoiser works on and finishes them. The images live in mapped staging memory that the
/// sample buffer shows directly. Driver thread only, one call at a time; each waits for its
/// submission.
class GpuImagePipeline {
public:
    explicit GpuImagePipeline(VulkanContext* context);
    GpuImagePipeline(const GpuImagePipeline&) = delete;
    GpuImagePipeline& operator=(const GpuImagePipeline&) = delete;
    ~GpuImagePipeline() { release(); }

    /// Programs and images for `width` x `height` over the GPU context's `xyz` (3 floats per
    /// pixel) and `merged` (one float per double-resolution cell) mirrors, which stay the
    /// caller's. The region becomes the whole image. False, with nothing left made, when a
    /// buffer or its mapping cannot be had; a program that cannot be made only warns.
    bool create(uint32_t width, uint32_t height, GpuBufferMirror& xyz, GpuBufferMirror& merged);
    /// Everything `create` made: buffers, mappings and programs.
    void release();

    /// The region as the merge and region programs see it: [begin, out).
    void setRegion(uint2 begin, uint2 out);

    /// Region pixels with the 6 x 6 gather and `weights` (4 x 4, row by row) into `out1x1`,
    /// then the whole image into `out` (3 floats per pixel; may be out1x1's staging memory).
    void generate(float* out, const float weights[16], const Tonemapping& tm, float factor,
                  bool wait);
    /// Region pixels without the kernel, clamped, into `out1x1`, then into `out`.
    void generate1x1(float* out, const Tonemapping& tm, float factor, bool wait);
    /// The unclamped output-resolution image in `denoise1x1`'s staging memory.
    void prepareDenoise1x1(const Tonemapping& tm, float factor, bool wait);
    /// The unclamped double-resolution image in `denoise2x2`'s staging memory.
    void prepareDenoise2x2(const Tonemapping& tm, float factor, bool wait);
    /// `denoise1x1`'s staging memory clamped into `out1x1`, then into `out`.
    void finishDenoised1x1(float* out, const float weights[16], bool wait);
    /// `denoise2x2`'s staging memory reduced with `weights` into `out1x1`, then into `out`.
    void finishDenoised2x2(float* out, const float weights[16], bool wait);
    /// Region pixels from the XYZ sums times `factor` into `out1x1`'s device buffer; the caller
    /// downloads it.
    void tonemapRegion(float factor, const Tonemapping& tm, bool wait);

    struct ImageGroup {
        GpuBufferMirror* xyz = nullptr;
        GpuBufferMirror* merged = nullptr;
        std::unique_ptr<ComputeProgram> image1x1Program;
        std::unique_ptr<ComputeProgram> image2x2Program;
    };
    struct DenoiseGroup {
        std::unique_ptr<ComputeProgram> copyProgram;
        std::unique_ptr<ComputeProgram> downsampleProgram;
    };
    struct MergeGroup {
        GpuBufferMirror* xyz = nullptr;
        GpuBufferMirror* merged = nullptr;
        std::unique_ptr<ComputeProgram> mergeWeightedProgram;
        std::unique_ptr<ComputeProgram> mergeProgram;
    };
    struct RegionGroup {
        GpuBufferMirror* xyz = nullptr;
        std::unique_ptr<ComputeProgram> regionProgram;
    };

    GpuBufferMirror out1x1;      ///< 3WH floats: the final RGB image
    GpuBufferMirror denoise1x1;  ///< 3WH floats: the output-resolution image for the denoiser
    GpuBufferMirror denoise2x2;  ///< 12WH floats: the double-resolution RGB image
    GpuBuffer weights;           ///< the 4 x 4 kernel, one 16-byte row per element, mapped
    ImageGroup imageGroup;
    DenoiseGroup denoiseGroup;
    MergeGroup mergeGroup;
    RegionGroup regionGroup;
    uint2 sizeImage1x1, sizeImage2x2, sizeRegion, beginRegion, outRegion;
    VulkanContext* context = nullptr;

private:
    bool createBuffers();
    RegionConstants regionConstants(const Tonemapping& tm, float factor);
    ImageConstants imageConstants(const Tonemapping& tm, float factor) const;
    void copyWeights(const float weights[16]);
    // Dispatches `program` over the region's pixels.
    void dispatchRegion(ComputeProgram* program, const RegionConstants& push);
    // Dispatches `program` over every output pixel.
    void dispatchImage(ComputeProgram* program, const void* push);
    // A merge program over the region into out1x1 and `out`; `kernel` null for none.
    void merge(ComputeProgram* program, float* out, const float* kernel, const Tonemapping& tm,
               float factor);
    // An image program over every pixel into `image`, downloaded.
    void prepare(ComputeProgram* program, GpuBufferMirror& image, const Tonemapping& tm,
                 float factor);
    // `image` uploaded and finished by `program` into out1x1 and `out`.
    void finish(ComputeProgram* program, GpuBufferMirror& image, float* out,
                const float kernel[16]);
    // out1x1 from the device into its staging memory, then into `out`.
    void downloadTo(float* out);
};

}  // namespace hl::korvel::ksi
