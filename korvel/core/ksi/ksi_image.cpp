/*
 * Turns XYZ colour and luminance images into the tone-mapped linear display image, then into its
 * colour-managed copy and the dithered 8-bit image. Every route writes the display image first,
 * and the two shown images are derived from it, either band by band on the pool, in one plain
 * conversion, or later when the caller deferred them. Noise and grain change only the display
 * image, so the shown images have to be made after them. Embedded alpha comes last because the
 * 8-bit conversion sets alpha to 255. A remembered colour space records when the 8-bit image is a
 * plain opaque conversion of the display image.
 */
#include <algorithm>
#include <climits>
#include <cstring>

#include "hl/log.h"
#include "korvel/core/color/color_conversions.h"
#include "korvel/core/ksi/error_diffusion.h"
#include "korvel/core/ksi/ksi.h"
#include "korvel/core/vantor/cpu/resolve_filters.h"
#include "korvel_sdk/color_config.h"
#include "korvel_sdk/color_processing.h"

// Image generation of the sample buffer: from the solver's XYZ and luminance images to the
// tone-mapped display image, its colour-managed form and the dithered 8-bit image.
namespace hl::korvel::ksi {

namespace {

// Luminance at or below this is not used as a divisor, which avoids infinities and NaN from black
// pixels.
constexpr float kMinLuminance = 1e-24f;

inline float3 scaled(const float3& c, float s) { return {c.x * s, c.y * s, c.z * s}; }

// Tone mapping in XYZ, then linear sRGB.
inline float3 toneMapped(const Tonemapping& tm, const float3& xyz) {
    float3 mapped;
    tm.map(mapped, xyz);
    return xyzToLinearSrgb(mapped);
}

// Channels not above 0 (NaN included) become 0; with `limit` those above 1 become 1.
inline float3 positive(float3 v, bool limit) {
    // A NaN fails the comparison and takes the 0 branch, so it cannot spread through the resolve
    // filter to neighbouring pixels.
    auto f = [limit](float c) { return c > 0.0f ? (limit ? std::min(c, 1.0f) : c) : 0.0f; };
    return {f(v.x), f(v.y), f(v.z)};
}

bool regionFits(const ImageFloat3& image, uint2 origin, uint2 size) {
    // The sums are made in 64 bits: an origin of 4294967295 plus a size of 2 would wrap to 1 in 32
    // bits and pass. An empty region at the far edge is accepted.
    return image.data && uint64_t(origin.x) + size.x <= image.width &&
           uint64_t(origin.y) + size.y <= image.height;
}

bool sameSize(const ImageFloat3& a, const ImageFloat3& b) {
    return a.width == b.width && a.height == b.height;
}

// The production image's inputs against the display; false after one error line.
bool productionFits(const ImageFloat3& display, const ImageFloat3& color,
                    const ImageFloat& luminance, uint2 origin, uint2 size, bool preview) {
    const uint32_t width = display.width;
    const bool lumAtOutput = luminance.width == width && luminance.height == display.height;
    const bool lumDoubled = luminance.width == 2 * width && luminance.height == 2 * display.height;
    // A preview takes luminance at either resolution. The full route needs it doubled, because it
    // uses one index for the luminance and the double-resolution image.
    if (!regionFits(display, origin, size) || !sameSize(color, display) || !luminance.data ||
        !(lumAtOutput || lumDoubled) || (!preview && !lumDoubled)) {
        logError("Production image: the colour, luminance or region does not fit the display.");
        return false;
    }
    return true;
}

}  // namespace

void Ksi::generateImageFromIPR_CPU(bool /*useGpu*/, const hl::String& colorSpace,
                                   const Tonemapping& tonemapping, uint32_t /*count*/,
                                   const ImageFloat3& color, uint2 origin, uint2 size,
                                   float exposure, bool deferred) {
    if (!regionFits(display, origin, size) || !sameSize(color, display)) {
        logError("Interactive image: the colour image or region does not fit the display.");
        return;
    }
    const uint32_t width = display.width;
    auto pixel = [&](uint32_t x, uint32_t y) {
        return positive(
            toneMapped(tonemapping, scaled(color.data[x + size_t(width) * y], exposure)), true);
    };
    // Passing true for the display transform lets the owner's switch turn the shown images linear.
    fillShownImages(origin, size, colorSpace, true, pixel, deferred);
}

void Ksi::generateImageFromPRO_CPU(bool useGpu, const Tonemapping& tonemapping,
                                   const ImageFloat3& color, const ImageFloat& luminance,
                                   uint2 origin, uint2 size, float exposure,
                                   EnumTonemappingMode mode, bool preview) {
    if (!productionFits(display, color, luminance, origin, size, preview)) return;
    const uint32_t width = display.width;
    const uint32_t lw = luminance.width;

    if (preview) {
        previewImage(useGpu, tonemapping, color, luminance, origin, size, exposure, nullptr, false,
                     false);
        return;
    }

    // Double resolution: each subpixel's luminance carries the pixel's chromaticity. The limit
    // to 1 comes after the filter: a subpixel's few samples may average above 1 where the
    // pixel's mean is below it, and limiting each subpixel took that light from bright regions.
    const bool limit = mode == EnumTonemappingMode::limitToOne;
    pool.run(origin, size, false, [&](ThreadRegion& w) {
        do {
            const uint32_t x = w.pixel.x, y = w.pixel.y;
            const float3 c = color.data[x + size_t(width) * y];
            // An inverse of 0 makes the sub-pixels of a black pixel black whatever their
            // luminance, since there is no chromaticity to scale.
            const float inv = c.y > kMinLuminance ? 1.0f / c.y : 0.0f;
            for (uint32_t j = 0; j < 2; ++j)
                for (uint32_t i = 0; i < 2; ++i) {
                    // With a luminance width of 200, pixel (3, 5) and i = 1, j = 0 give column 7
                    // and row 10, so index 2007.
                    const size_t s = (2 * x + i) + size_t(2 * y + j) * lw;
                    // Scaling the colour by h * inv gives it the luminance h. A pixel with Y 0.5,
                    // a sub-pixel luminance of 4 and exposure 0.25 give h = 1 and a factor of 2,
                    // which brings Y to 1.
                    const float h = luminance.data[s] * exposure;
                    display2x.data[s] =
                        positive(toneMapped(tonemapping, scaled(c, h * inv)), false);
                }
        } while (w.advance());
    });
    // Without auxiliaries the denoiser is skipped silently. If it fails, the error is logged and
    // the resolve still runs on what display2x holds.
    if (buildDenoiseAuxiliaries2x2() && !denoise2x2(useGpu, display2x, albedo2x, normal2x,
                                                    {display2x.width, display2x.height}, true)) {
        logError("Denoiser failed.");
    }
    const uint2 end{origin.x + size.x, origin.y + size.y};
    // The resolve is a separate run because it reads display2x, which has to be filled and
    // denoised first. With true as the third argument the body loops over regionOrigin to
    // regionEnd itself; with false it steps through the pixels with advance.
    pool.run(origin, size, true, [&](ThreadRegion& w) {
        vantor::cpu::resolveRegion(filterKernel(), display2x, display, w.regionOrigin, w.regionEnd,
                                   origin, end, false);
        if (!limit) return;
        // Only this worker's own pixels are limited, so no other worker's output is touched.
        for (uint32_t y = w.regionOrigin.y; y < w.regionEnd.y; ++y) {
            float3* row = display.data + size_t(y) * width;
            for (uint32_t x = w.regionOrigin.x; x < w.regionEnd.x; ++x)
                row[x] = positive(row[x], true);
        }
    });
}

void Ksi::previewImage(bool useGpu, const Tonemapping& tonemapping, const ImageFloat3& color,
                       const ImageFloat& luminance, uint2 origin, uint2 size, float exposure,
                       const hl::String* colorSpace, bool applyDisplayTransform, bool deferred) {
    const uint32_t width = display.width;
    // The caller has checked that the luminance is either at output size or exactly doubled, so
    // false here means doubled.
    const bool lumAtOutput = luminance.width == width && luminance.height == display.height;
    const uint32_t lw = luminance.width;
    // Each colour scaled to its measured luminance, then tone mapped: in one pass unless
    // the denoiser works on the scaled image in between.
    auto scale = [&](uint32_t x, uint32_t y) {
        const size_t i = x + size_t(width) * y;
        const float3 c = color.data[i];
        float l;
        if (lumAtOutput) {
            l = luminance.data[i];
        } else {
            const float* r0 = luminance.data + size_t(2 * y) * lw + 2 * x;
            // The mean of the pixel's four sub-pixels: 1, 2, 3 and 6 give 3.
            l = (r0[0] + r0[1] + r0[lw] + r0[lw + 1]) * 0.25f;
        }
        // Y 0.5, a measured luminance of 2 and exposure 1 give a factor of 4, so Y becomes 2. At
        // or below the threshold the colour is passed on unscaled, without exposure, which differs
        // from the black result of the double-resolution route.
        const float s = c.y > kMinLuminance ? exposure * l / c.y : 1.0f;
        return scaled(c, s);
    };
    auto map = [&](const float3& c) {
        // NaN ends as 1 here, whereas the helper used by the other routes turns it into 0.
        const float3 v = toneMapped(tonemapping, c);
        // At most 1 first, so that NaN becomes 1; then at least 0.
        auto f = [](float c) { return std::max(c <= 1.0f ? c : 1.0f, 0.0f); };
        return float3{f(v.x), f(v.y), f(v.z)};
    };
    // Asked once and kept, because both passes below must agree on whether the display image holds
    // scaled or tone-mapped colour in between.
    const bool denoised = buildDenoiseAuxiliaries1x1();
    if (!denoised && colorSpace) {
        fillShownImages(
            origin, size, *colorSpace, applyDisplayTransform,
            [&](uint32_t x, uint32_t y) { return map(scale(x, y)); }, deferred);
        return;
    }
    pool.run(origin, size, false, [&](ThreadRegion& w) {
        do {
            const float3 c = scale(w.pixel.x, w.pixel.y);
            // With denoising ahead, the scaled XYZ colour is stored and tone mapping waits for the
            // second pass; otherwise the pixel is finished here.
            display.data[w.pixel.x + size_t(width) * w.pixel.y] = denoised ? c : map(c);
        } while (w.advance());
    });
    if (denoised) {
        if (!denoise1x1(useGpu, display, albedo2x, normal2x, {display.width, display.height},
                        true)) {
            logError("Denoiser failed.");
        }
        // This pass runs even after a failed denoise, since the display image would otherwise be
        // left in XYZ. It must run exactly once per pixel, as it overwrites its own input.
        pool.run(origin, size, false, [&](ThreadRegion& w) {
            do {
                float3& c = display.data[w.pixel.x + size_t(width) * w.pixel.y];
                c = map(c);
            } while (w.advance());
        });
    }
    if (colorSpace) showDisplay(*colorSpace, applyDisplayTransform, deferred);
}

void Ksi::generateShownPreview(bool useGpu, const Tonemapping& tonemapping,
                               const ImageFloat3& color, const ImageFloat& luminance, uint2 origin,
                               uint2 size, float exposure, const korvel_sdk::Node& passNode,
                               const hl::String& colorSpace, bool applyDisplayTransform,
                               bool deferred) {
    // Settled before any image is made, so that with embedded alpha the 8-bit image exists when
    // the alpha bytes are written at the end.
    deferred = defersShown(passNode, deferred);
    if (productionFits(display, color, luminance, origin, size, true)) {
        previewImage(useGpu, tonemapping, color, luminance, origin, size, exposure, &colorSpace,
                     applyDisplayTransform, deferred);
    } else {
        // After a rejected input the shown images are still made from the display image as it
        // stands, so the three stay consistent.
        showDisplay(colorSpace, applyDisplayTransform, deferred);
    }
    embedAlpha(passNode);
}

template <class Pixel>
void Ksi::fillShownImages(uint2 origin, uint2 size, const hl::String& colorSpace,
                          bool applyDisplayTransform, const Pixel& pixel, bool deferred) {
    const uint32_t width = display.width;
    const uint2 end{origin.x + size.x, origin.y + size.y};
    const auto fillRows = [&](uint32_t y0, uint32_t y1) {
        // The band is cut to the region: rows 0 to 16 with a region from 10 to 40 fill rows 10 to
        // 15. A band wholly outside fills nothing.
        for (uint32_t y = std::max(y0, origin.y); y < std::min(y1, end.y); ++y) {
            float3* row = display.data + size_t(width) * y;
            for (uint32_t x = origin.x; x < end.x; ++x) row[x] = pixel(x, y);
        }
    };
    // A false result means that no row has been filled yet, so the fill below does not repeat any
    // work.
    if (!deferred && convertBands(colorSpace, applyDisplayTransform, fillRows)) return;
    // The pool covers the whole display rather than the region, and fillRows does the cutting.
    pool.run({0, 0}, {width, display.height}, true,
             [&](ThreadRegion& w) { fillRows(w.regionOrigin.y, w.regionEnd.y); });
    showDisplay(colorSpace, applyDisplayTransform, deferred);
}

template <class Fill>
bool Ksi::convertBands(const hl::String& colorSpace, bool applyDisplayTransform,
                       const Fill& fillRows) {
    // The colour processor takes the width and row count as int, so larger sizes are refused
    // before the casts below.
    if (!display.data || !sameSize(display, displayManaged) || display.width > uint32_t(INT_MAX) ||
        display.height > uint32_t(INT_MAX) || displayRgba8.width != display.width ||
        displayRgba8.height != display.height) {
        return false;
    }
    const uint32_t width = display.width;
    const korvel_sdk::impl::ColorProcessorHandle processor = korvel_sdk::impl::createColorProcessor(
        *korvel_sdk::impl::sharedColorConfig(), "linear",
        shownColorSpace(colorSpace, applyDisplayTransform), hl::String(), hl::String());
    // Tested before the pool starts, which lets the caller fall back with the display image
    // unchanged.
    if (!processor) return false;
    // Bands span the whole display, not just a changed region, because a new colour space affects
    // every pixel.
    pool.run({0, 0}, {width, display.height}, true, [&](ThreadRegion& w) {
        const uint32_t y0 = w.regionOrigin.y, y1 = w.regionEnd.y;
        fillRows(y0, y1);
        const size_t first = size_t(width) * y0, count = size_t(width) * (y1 - y0);
        // The processor works in place on the copy, so the display image stays linear for later
        // conversions. Bands are whole rows, which keeps each worker's part contiguous in memory.
        std::memcpy(displayManaged.data + first, display.data + first, count * sizeof(float3));
        processor->apply(&displayManaged.data[first].x, int(width), int(y1 - y0), 3, sizeof(float),
                         sizeof(float3), std::ptrdiff_t(width) * sizeof(float3));
    });
    // Dithering starts after all bands are converted, as a run of its own over the managed image.
    fromImageRgbToRgba8(displayRgba8, displayManaged);
    rgba8Space = shownColorSpace(colorSpace, applyDisplayTransform);
    return true;
}

bool Ksi::applyNoiseAndGrain() {
    const bool grain = filmGrain.meanRadius > 0.0f;
    // Having nothing to apply counts as success, and no copy is made.
    if (!grain && imageNoise.type == 0) return true;
    // The generators read from this copy while they write the display image, so no pixel is
    // computed from one already changed.
    ImageFloat3 input;
    if (!input.create({display.width, display.height})) {
        logError("Noise and grain: cannot copy the %u x %u image.", display.width, display.height);
        return false;
    }
    if (display.data)
        std::memcpy(input.data, display.data, sizeof(float3) * display.width * display.height);
    if (grain) {
        // A pool without workers falls back to the number of logical processors.
        const uint32_t workers =
            pool.workerCount() ? pool.workerCount() : uint32_t(hl::os::numLogicalProcessors(-1));
        return filmGrainGenerator.apply(display, input, 0, workers, filmGrain);
    }
    // The seed is fixed at 0, so the same image and settings give the same noise on each call.
    return imageNoiseGenerator.apply(display, input, 0, imageNoise);
}

// The owner's switch matters only when the caller asks for the display transform; otherwise the
// requested space is used as given, with sRGB for an empty name.
hl::String Ksi::shownColorSpace(const hl::String& colorSpace, bool applyDisplayTransform) const {
    // With the display transform switched off the shown images keep linear values.
    if (applyDisplayTransform && displayTransform && !*displayTransform) return "linear";
    return colorSpace.isEmpty() ? hl::String("sRGB") : colorSpace;
}

void Ksi::generateImageRgba8(const hl::String& colorSpace, const void* /*image*/,
                             bool applyDisplayTransform) {
    // Cleared first, so that the early return and a failed conversion both leave the 8-bit image
    // unmarked.
    rgba8Space = hl::String();
    if (!display.data || !sameSize(display, displayManaged)) return;
    const hl::String space = shownColorSpace(colorSpace, applyDisplayTransform);
    if (korvel_sdk::impl::linearRgbToColorSpace(display, displayManaged, space)) {
        rgba8Space = space;
    } else {
        // Show the linear values rather than stale ones.
        std::memcpy(displayManaged.data, display.data,
                    sizeof(float3) * display.width * display.height);
    }
    fromImageRgbToRgba8(displayRgba8, displayManaged);
}

void Ksi::finishDisplayImage(const korvel_sdk::Node& passNode, const hl::String& colorSpace,
                             bool applyDisplayTransform, bool deferred) {
    // Alpha follows the conversion. When the conversion is deferred, defersShown has already ruled
    // embedded alpha out, so the next call does nothing.
    showDisplay(colorSpace, applyDisplayTransform, defersShown(passNode, deferred));
    embedAlpha(passNode);
}

bool Ksi::defersShown(const korvel_sdk::Node& passNode, bool deferred) const {
    // The alpha bytes come after the 8-bit image, and they read the sums.
    return deferred && !embedsAlpha(passNode);
}

void Ksi::showDisplay(const hl::String& colorSpace, bool applyDisplayTransform, bool deferred) {
    if (deferred) {
        conversionPending = true;
        // The 8-bit image no longer matches the display image until the conversion has run, so it
        // must not be taken for a current one.
        rgba8Space = hl::String();
        // The request is kept by value, and a second deferred call before completion simply
        // replaces it.
        shownSpace = colorSpace;
        shownApplyTransform = applyDisplayTransform;
        return;
    }
    // The bands over the pool when the colour space has a processor; otherwise the plain
    // conversion reports it and shows the linear values.
    if (!convertBands(colorSpace, applyDisplayTransform, [](uint32_t, uint32_t) {}))
        generateImageRgba8(colorSpace, nullptr, applyDisplayTransform);
}

void Ksi::completeShownImages() {
    if (!conversionPending) return;
    // Cleared before the work, so a second call does nothing; the conversion below is not deferred
    // and cannot set it again.
    conversionPending = false;
    showDisplay(shownSpace, shownApplyTransform, false);
}

// The size checks let one index serve the transparency sums and the 8-bit image, which must
// already be allocated at output size.
bool Ksi::embedsAlpha(const korvel_sdk::Node& passNode) const {
    return !passNode.isNull() && passNode.type() == "beautyPass" && transparency.data &&
           alphaMode.compareNoCase("embedded") == 0 && transparency.width == displayRgba8.width &&
           transparency.height == displayRgba8.height;
}

void Ksi::embedAlpha(const korvel_sdk::Node& passNode) {
    if (!embedsAlpha(passNode)) return;
    // The sample counts are created separately from the other buffers. If their size differs they
    // are not read, and each pixel counts as having no samples.
    const bool counted =
        sampleCounts.width == transparency.width && sampleCounts.height == transparency.height;
    // The bytes are no longer those of an opaque image, so they may not be reused as such.
    rgba8Space = hl::String();
    const size_t n = size_t(transparency.width) * transparency.height;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t samples = counted ? sampleCounts.data[i] : 0;
        // A transparency sum of 3 over 4 samples gives 0.75, so alpha is 0.25 and its byte 63, as
        // 63.75 is truncated. A pixel without samples becomes opaque, 255.
        const float t = samples ? transparency.data[i] / float(samples) : 0.0f;
        const float alpha = std::clamp(1.0f - t, 0.0f, 1.0f);
        displayRgba8.data[i].a = uint8_t(alpha * 255.0f);
    }
}

void Ksi::fromImageRgbToRgba8(Vector2d<Rgba8>& out, const ImageFloat3& in) {
    // On a size mismatch the output keeps its old content, without an error line.
    if (out.width != in.width || out.height != in.height || !in.data) return;
    pool.run({0, 0}, {in.width, in.height}, true, [&](ThreadRegion& w) {
        // Each band of rows is diffused by a call of its own, so a failed allocation is logged for
        // that band while the others still finish.
        if (!diffuseRgbRows(in, out, w.regionOrigin.y, w.regionEnd.y))
            logError("8-bit conversion: cannot allocate error rows.");
    });
}

void Ksi::fromImageRgbaToRgba8(Vector2d<Rgba8>& out, const Vector2d<float4>& in) {
    if (out.width != in.width || out.height != in.height || !in.data) return;
    pool.run({0, 0}, {in.width, in.height}, true, [&](ThreadRegion& w) {
        if (!diffuseRgbaRows(in, out, w.regionOrigin.y, w.regionEnd.y))
            logError("8-bit conversion: cannot allocate error rows.");
    });
}

}  // namespace hl::korvel::ksi
