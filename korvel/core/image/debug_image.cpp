/*
 * Writes pixel arrays to image files through one local helper, which checks the input, fills a
 * request for the image library and reduces the outcome to a bool. The 8-bit writers only fix the
 * channel count, while the float writer either passes its floats on or converts them to 8-bit RGBA
 * first. The float image's own method turns its single channel into grey bytes and ignores the
 * write's result, so a failure there is silent.
 */
#include "korvel/core/image/debug_image.h"

#include <cmath>
#include <cstring>
#include <string>

#include "hl/fs.h"
#include "korvel/core/image/image_float.h"
#include "korvel/core/ksi/image_file_output.h"
#include "korvel_sdk/color_config.h"
#include "korvel_sdk/services/image_io.h"

namespace hl::korvel {

namespace {

bool writeImage(const hl::String& path, const void* pixels, uint2 size, int channels,
                korvel_sdk::impl::ImagePixelType type) {
    if (!pixels || size.x == 0 || size.y == 0) return false;
    // The pointer is only tested: without an image service the write ends here.
    const korvel_sdk::impl::ImageIoApi* io = korvel_sdk::impl::imageIo();
    if (!io) return false;
    korvel_sdk::impl::ImageWriteRequest request;
    request.path = path.buf();
    request.width = int(size.x);
    request.height = int(size.y);
    request.channels = channels;
    request.fileType = request.bufferType = type;
    request.pixels = pixels;
    std::string error;
    return saveImageFile(request, error) == korvel_sdk::impl::ImageWriteResult::Written;
}

}  // namespace

bool writeImageRgb8(const hl::String& path, const uint8_t* pixels, uint2 size) {
    return writeImage(path, pixels, size, 3, korvel_sdk::impl::ImagePixelType::UInt8);
}

bool writeImageRgba8(const hl::String& path, const uint8_t* pixels, uint2 size) {
    return writeImage(path, pixels, size, 4, korvel_sdk::impl::ImagePixelType::UInt8);
}

bool writeImageRgbF(const hl::String& path, const float* pixels, uint2 size,
                    const hl::String& colorSpace) {
    if (colorSpace.isEmpty())
        return writeImage(path, pixels, size, 3, korvel_sdk::impl::ImagePixelType::Float);
    // Checked here as well because the conversion reads the pixels before writeImage gets to test
    // them.
    if (!pixels || size.x == 0 || size.y == 0) return false;
    // A view on the caller's floats: count 0 marks memory the buffer never frees.
    Vector2d<float3> source;
    source.data = const_cast<float3*>(reinterpret_cast<const float3*>(pixels));
    source.width = size.x;
    source.height = size.y;
    Vector2d<Rgba8> rgba;
    hl::korvel_sdk::impl::linearRgbToRgba8(source, rgba, colorSpace);
    // A null buffer after the conversion counts as failure, and nothing is written.
    const bool ok =
        rgba.data && writeImageRgba8(path, reinterpret_cast<const uint8_t*>(rgba.data), size);
    // Detaches the caller's memory before `source` is destroyed.
    source.data = nullptr;
    source.width = source.height = 0;
    return ok;
}

void ImageFloat::saveDebugImage(const hl::String& name, float scale, bool inUserFolder) const {
    if (!data || width == 0 || height == 0) return;
    Vector2d<math::Rgb8> grey;
    if (!grey.create(size())) return;
    hl::String path = name;
    if (inUserFolder) {
        hl::String dir;
        hl::fs::getKorvelUserDir(dir, false);
        path = dir + "//debug_images//" + name;
    }
    const uint64_t n = pixelCount();
    for (uint64_t i = 0; i < n; ++i) {
        // Values are scaled, clamped and truncated: with scale 255, 0.5 becomes 127.5 and is
        // stored as 127, while 2.0 stops at 255. The clamp must precede the cast, since converting
        // an out-of-range float to uint8_t is undefined.
        const float v = scale * data[i];
        // Not above 0, and NaN, give black.
        const uint8_t g = v > 0.0f ? uint8_t(v < 255.0f ? v : 255.0f) : 0;
        grey.data[i].r = grey.data[i].g = grey.data[i].b = g;
    }
    writeImageRgb8(path, reinterpret_cast<const uint8_t*>(grey.data), size());
}

}  // namespace hl::korvel
