#pragma once

#include <cstdint>
#include <memory>

#include "hl/string.h"
#include "korvel/core/ksi/denoiser.h"
#include "korvel/core/ksi/film_grain.h"
#include "korvel/core/ksi/half3.h"
#include "korvel/core/ksi/half_sums.h"
#include "korvel/core/ksi/image_noise.h"
#include "korvel/core/runtime/half_float.h"
#include "korvel/core/runtime/image_float.h"
#include "korvel/core/runtime/region_pool.h"
#include "korvel/core/tonemap/tonemapping.h"
#include "korvel_sdk/node.h"

namespace hl::korvel {
struct GpuBufferMirror;
struct VulkanContext;
}  // namespace hl::korvel

namespace hl::korvel::ksi {

class GpuImagePipeline;

/// How the production image treats tone-mapped values above 1.
enum class EnumTonemappingMode : uint32_t {
    keepAboveOne = 0,  ///< for 32-bit output
    limitToOne = 1,
};

/// The CPU core's sample buffer: the per-pixel accumulations that are not radiance
/// (transparency, sample counts, half-precision albedo and normal sums) and the images made
/// from them for display and output, with the region pool their jobs run on, the sharpness
/// filter and the image-noise and film-grain settings. The render threads write the sums while
/// image jobs read them; the owner calls the members from one thread.
class Ksi {
public:
    Ksi();
    virtual ~Ksi();
    Ksi(const Ksi&) = delete;
    Ksi& operator=(const Ksi&) = delete;

    /// Fills the denoiser's albedo and normal images at double resolution; false when there is
    /// nothing to denoise with.
    virtual bool buildDenoiseAuxiliaries2x2() { return false; }
    /// The same at output resolution.
    virtual bool buildDenoiseAuxiliaries1x1() { return false; }

    /// (Re)allocates every buffer for `resolution` (output pixels) and zeroes the sums. The
    /// alpha modes "embedded" and "separate" (any case) add the transparency sums. With a GPU
    /// context the GPU image pipeline is made over the GPU sample context's `xyz` and `merged`
    /// mirrors (which stay the caller's), and `display2x` and `display` show its mapped
    /// images. False after one error line when the pipeline or an allocation fails; the buffer
    /// is then empty.
    bool create(uint2 resolution, const hl::String& alphaMode, VulkanContext* gpuContext,
                GpuBufferMirror* xyz, GpuBufferMirror* merged);
    /// Frees the buffers and the GPU image pipeline.
    void release();
    /// Zeroes transparency, sample counts and the albedo and normal sums.
    void clearSamples();
    /// Gives the pool `count` workers (0: one per logical processor); false when a thread
    /// cannot be started.
    bool createPool(uint32_t count);
    /// Rebuilds the reconstruction filter when `value` (percent) differs from the current one.
    void setSharpness(float value);
    /// Type "gaussian" or "poisson" (exact) with a positive weight enables sensor noise.
    void setImageNoise(bool enabled, const hl::String& type, float weight, float chromaticity);
    /// Enabled: stores the grain values; disabled: radius 0 (no grain).
    void setFilmGrain(bool enabled, float radius, float deviation, float chromaticity);

    /// Interactive display image: exposure, tone mapping and conversion to linear RGB limited
    /// to [0, 1], then the managed and 8-bit images. The GPU flag and the count are unused here.
    /// With `deferred` the last steps are left for `completeShownImages`.
    void generateImageFromIPR_CPU(bool useGpu, const hl::String& colorSpace,
                                  const Tonemapping& tonemapping, uint32_t count,
                                  const ImageFloat3& color, uint2 origin, uint2 size,
                                  float exposure, bool deferred = false);
    /// Production display image from the XYZ colour image and the luminance image. `preview`
    /// works at output resolution; otherwise the double-resolution route with denoising of
    /// `display2x` and the resolve into `display`. `useGpu` is handed to the denoiser.
    void generateImageFromPRO_CPU(bool useGpu, const Tonemapping& tonemapping,
                                  const ImageFloat3& color, const ImageFloat& luminance,
                                  uint2 origin, uint2 size, float exposure,
                                  EnumTonemappingMode mode, bool preview);
    /// The GPU image pipeline's region: [origin, end) in output pixels.
    void setGpuRegion(uint2 origin, uint2 end);
    /// The production display image on the GPU image pipeline (nothing without one):
    /// `preview` at output resolution, else at double resolution reduced with the
    /// reconstruction kernel; the denoiser works on the pipeline's mapped image when the
    /// auxiliaries are there ("Denoiser failed." and the image is still finished).
    void generateImageFromPRO_GPU(bool useGpu, const Tonemapping& tonemapping, float exposure,
                                  bool preview);
    /// The interactive step on the pipeline: the region's XYZ sums times `exposure`,
    /// tone-mapped, into the pipeline's device image; `downloadDisplay` brings it to `display`.
    void generateImageFromIPR_GPU(const Tonemapping& tonemapping, float exposure);
    /// The pipeline's output image into `display` (its mapped memory).
    void downloadDisplay();

    /// Film grain when its radius is above 0, else sensor noise when a type is set, on
    /// `display`. False after one error line (the image then has neither).
    bool applyNoiseAndGrain();
    /// `displayManaged` in `colorSpace` ("linear" when asked to apply the display transform
    /// while it is switched off) and `displayRgba8` from it. `image` is unused.
    void generateImageRgba8(const hl::String& colorSpace, const void* image,
                            bool applyDisplayTransform);
    /// `generateImageRgba8`, then for a "beautyPass" node with the alpha mode "embedded" the
    /// alpha bytes from the transparency sums. With `deferred` the work is left for
    /// `completeShownImages`, unless the alpha bytes are wanted: they read the sums.
    void finishDisplayImage(const korvel_sdk::Node& passNode, const hl::String& colorSpace,
                            bool applyDisplayTransform, bool deferred = false);
    /// `generateImageFromPRO_CPU` in its preview form followed by `finishDisplayImage`: the
    /// same images, each band of rows converted for display while it is still in cache.
    /// `deferred` as for `finishDisplayImage`.
    void generateShownPreview(bool useGpu, const Tonemapping& tonemapping, const ImageFloat3& color,
                              const ImageFloat& luminance, uint2 origin, uint2 size, float exposure,
                              const korvel_sdk::Node& passNode, const hl::String& colorSpace,
                              bool applyDisplayTransform, bool deferred = false);
    /// Makes what a deferred call left of `displayManaged` and `displayRgba8`; nothing when
    /// nothing was left. Those steps read only `display` and `displayManaged`, never the
    /// sums, so they may run while render threads add samples. The caller completes them
    /// before anything writes `display` again.
    void completeShownImages();

    /// Writes `image` (null: `display`) as an image file through OpenImageIO, with alpha from
    /// the transparency sums for a "beautyPass" node in the alpha mode "embedded". False after
    /// one error line; a failed write leaves the previous file. `displayIsShown` says that
    /// `display` has not changed since it was last converted for display: an opaque 8-bit file
    /// of `display` in that colour space then takes `displayRgba8`, the same bytes.
    bool writeImageFile(const korvel_sdk::Node& passNode, const hl::String& path, uint64_t bitDepth,
                        const hl::String& colorSpace, const ImageFloat3* image,
                        bool displayIsShown = false);

    /// Adds `value` to the albedo (normal) sum of the sub-pixel at `packedPosition` (column in
    /// the low, row in the high 16 bits, at double resolution, inside the image): the halves are
    /// added as floats and the sum rounded back to half, to nearest even. Render threads; each
    /// sub-pixel is written by one thread at a time. Allocates nothing.
    void addAlbedo(const half3& value, uint32_t packedPosition) {
        addHalves(albedoSums, value, packedPosition);
    }
    void addNormal(const half3& value, uint32_t packedPosition) {
        addHalves(normalSums, value, packedPosition);
    }
    /// The same for float values, each rounded to half before it is added.
    void addAlbedo(const float value[3], uint32_t packedPosition) {
        addToHalves(cell(albedoSums, packedPosition), value);
    }
    void addNormal(const float value[3], uint32_t packedPosition) {
        addToHalves(cell(normalSums, packedPosition), value);
    }
    /// Both at once, the same bits as addAlbedo then addNormal (the two images are the same
    /// size).
    void addFeatures(const float albedo[3], const float normal[3], uint32_t packedPosition) {
        // Created together at one size: one offset serves both.
        const size_t at = featureOffset(packedPosition);
        addToHalves(albedoSums.data[at], albedo, normalSums.data[at], normal);
    }
    /// Where the albedo and normal sums of the sub-pixel at `packedPosition` lie in their images.
    size_t featureOffset(uint32_t packedPosition) const {
        return offsetIn(albedoSums, packedPosition);
    }

    const float* filterKernel() const { return filter; }
    float currentSharpness() const { return sharpness; }

    std::unique_ptr<GpuImagePipeline> gpuPipeline;  ///< owned; null for the CPU-only path
    hl::String alphaMode;
    Vector2d<float> transparency;     ///< per-pixel transparency sums (alpha modes only)
    Vector2d<uint32_t> sampleCounts;  ///< created by the CPU core after `create`
    Vector2d<half3> albedoSums;       ///< double resolution
    Vector2d<half3> normalSums;       ///< double resolution
    ImageFloat3 display2x;            ///< tone-mapped linear RGB, double resolution (a view
                                      ///< on the GPU pipeline's memory when there is one)
    ImageFloat3 albedo2x;             ///< denoiser albedo (either resolution, packed)
    ImageFloat3 normal2x;             ///< denoiser normal (either resolution, packed)
    ImageFloat3 display;              ///< tone-mapped linear RGB in [0, 1] (a view, as above)
    ImageFloat3 displayManaged;       ///< `display` in the display colour space
    Vector2d<Rgba8> displayRgba8;     ///< dithered 8-bit form of `displayManaged`
    FilmGrain filmGrainGenerator;
    FilmGrainParams filmGrain{0.025f, 0.0f, 0.0f};
    ImageNoise imageNoiseGenerator;
    ImageNoiseParams imageNoise;
    ThreadRegionPoolT<ThreadRegion> pool;
    /// The owner's display-transform switch; null (treated as on) until the owner sets it.
    const bool* displayTransform = nullptr;

protected:
    /// 8-bit RGBA by error diffusion over the output resolution, alpha 255.
    void fromImageRgbToRgba8(Vector2d<Rgba8>& out, const ImageFloat3& in);
    /// The same with all four channels diffused.
    void fromImageRgbaToRgba8(Vector2d<Rgba8>& out, const Vector2d<float4>& in);

private:
    // The preview form of the production image; with `colorSpace` it also makes the shown
    // images, as `showDisplay` does.
    void previewImage(bool useGpu, const Tonemapping& tonemapping, const ImageFloat3& color,
                      const ImageFloat& luminance, uint2 origin, uint2 size, float exposure,
                      const hl::String* colorSpace, bool applyDisplayTransform, bool deferred);
    // Fills `display` over the region with pixel(x, y), then `showDisplay`; made now, each band
    // of rows is converted while it is still in cache.
    template <class Pixel>
    void fillShownImages(uint2 origin, uint2 size, const hl::String& colorSpace,
                         bool applyDisplayTransform, const Pixel& pixel, bool deferred);
    // For each band of rows on the pool: fillRows(y0, y1), then the band into `displayManaged`;
    // then `displayRgba8`. What the fill followed by `generateImageRgba8` gives. False, with
    // nothing done, when the sizes or the colour space do not allow it.
    template <class Fill>
    bool convertBands(const hl::String& colorSpace, bool applyDisplayTransform,
                      const Fill& fillRows);
    // Makes `displayManaged` and `displayRgba8` from `display`: now, or with `deferred` when
    // `completeShownImages` runs.
    void showDisplay(const hl::String& colorSpace, bool applyDisplayTransform, bool deferred);
    // Whether a pass asked to defer its shown images may: not with embedded alpha.
    bool defersShown(const korvel_sdk::Node& passNode, bool deferred) const;
    // The alpha bytes of an embedded-alpha beauty pass.
    void embedAlpha(const korvel_sdk::Node& passNode);
    // The colour space the shown images are converted to.
    hl::String shownColorSpace(const hl::String& colorSpace, bool applyDisplayTransform) const;
    bool embedsAlpha(const korvel_sdk::Node& passNode) const;

    // The colour space `displayRgba8` was last made in from `display` with alpha 255; empty
    // when its conversion failed or is still to come, or alpha was embedded since.
    hl::String rgba8Space;

    static size_t offsetIn(const Vector2d<half3>& image, uint32_t packedPosition) {
        return (packedPosition >> 16) * size_t(image.width) + (packedPosition & 0xFFFFu);
    }
    static half3& cell(Vector2d<half3>& image, uint32_t packedPosition) {
        return image.data[offsetIn(image, packedPosition)];
    }
    static void addHalves(Vector2d<half3>& image, const half3& value, uint32_t packedPosition) {
        half3& sum = cell(image, packedPosition);
        sum.x = floatToHalf(halfToFloat(sum.x) + halfToFloat(value.x));
        sum.y = floatToHalf(halfToFloat(sum.y) + halfToFloat(value.y));
        sum.z = floatToHalf(halfToFloat(sum.z) + halfToFloat(value.z));
    }

    float filter[16] = {};
    float sharpness = -1.0f;
    bool conversionPending = false;
    hl::String shownSpace;
    bool shownApplyTransform = true;
};

}  // namespace hl::korvel::ksi
