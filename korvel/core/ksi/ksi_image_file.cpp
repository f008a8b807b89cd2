/*
 * Writes one float image, the caller's or the buffer's own display image, to a picture file in a
 * chosen colour space. After the request is checked, the pixels take one of three routes: the
 * ready 8-bit display pixels unchanged, a converted RGB copy, or a converted RGBA copy whose alpha
 * comes from the transparency sums. For the converted copies, an 8-bit request adds a reduction to
 * bytes before the write.
 */
#include <algorithm>

#include "hl/log.h"
#include "korvel/core/ksi/image_file_output.h"
#include "korvel/core/ksi/ksi.h"
#include "korvel_sdk/color_config.h"

namespace hl::korvel::ksi {

bool Ksi::writeImageFile(const korvel_sdk::Node& passNode, const hl::String& path,
                         uint64_t bitDepth, const hl::String& colorSpace, const ImageFloat3* image,
                         bool displayIsShown) {
    const ImageFloat3& src = image ? *image : display;
    ImageFileRequest request;
    if (!checkImageFileRequest(path, src.data, src.width, src.height, bitDepth, request))
        return false;
    hl::String space = requestedColorSpace(colorSpace, request.fileName);
    if (space.isEmpty()) space = defaultColorSpace(request.ext);

    const bool alpha = passNode && passNode.type() == "beautyPass" &&
                       alphaMode.compareNoCase(hl::String("embedded")) == 0 && transparency.data &&
                       transparency.width == src.width && transparency.height == src.height;
    // The shown bytes are reused only with no conversion pending, no caller's image, no alpha, and
    // the same space and size; otherwise the floats are converted afresh.
    if (displayIsShown && !conversionPending && !image && !alpha && request.bitDepth == 8 &&
        space == rgba8Space && displayRgba8.data && displayRgba8.width == src.width &&
        displayRgba8.height == src.height)
        return writeImagePixels(request, src.width, src.height, 4, displayRgba8.data, space);
    ImageFloat3 rgb;
    Vector2d<float4> rgba;
    bool converted = false;
    if (!alpha) {
        converted = rgb.create({src.width, src.height}) &&
                    korvel_sdk::impl::linearRgbToColorSpace(src, rgb, space);
    } else if (rgba.create({src.width, src.height})) {
        const bool counted = sampleCounts.width == src.width && sampleCounts.height == src.height;
        const size_t n = size_t(src.width) * src.height;
        auto alphaOf = [&](size_t i) {
            // Transparency is a sum over samples: 3 over 4 samples gives t = 0.75 and alpha 0.25.
            // A pixel without samples, or counts of another size, gives t = 0 and so full opacity.
            const uint32_t samples = counted ? sampleCounts.data[i] : 0;
            const float t = samples ? transparency.data[i] / float(samples) : 0.0f;
            return std::clamp(1.0f - t, 0.0f, 1.0f);
        };
        for (size_t i = 0; i < n; ++i) {
            const float a = alphaOf(i);
            const float3 c = src.data[i];
            rgba.data[i] = {c.x * a, c.y * a, c.z * a, a};
        }
        converted = korvel_sdk::impl::linearRgbaToColorSpace(rgba, space);
        // Alpha is computed again from the sums, so it stays linear whatever the conversion left
        // in w.
        for (size_t i = 0; i < n; ++i) rgba.data[i].w = alphaOf(i);
    }
    if (!converted) {
        hl::logError("Failed to transform buffer for writing.");
        return false;
    }
    const int channels = alpha ? 4 : 3;
    if (request.bitDepth == 8) {
        Vector2d<Rgba8> bytes;
        if (!bytes.create({src.width, src.height})) {
            hl::logError("Failed to transform buffer for writing.");
            return false;
        }
        if (alpha) {
            fromImageRgbaToRgba8(bytes, rgba);
        } else {
            fromImageRgbToRgba8(bytes, rgb);
        }
        // Rgba8 holds four bytes per pixel, so four channels go out even without alpha.
        return writeImagePixels(request, src.width, src.height, 4, bytes.data, space);
    }
    const void* pixels = alpha ? static_cast<const void*>(rgba.data) : rgb.data;
    return writeImagePixels(request, src.width, src.height, channels, pixels, space);
}

}  // namespace hl::korvel::ksi
