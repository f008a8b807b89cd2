// Colour conversion of whole images: SDK images and the render core's buffers.
#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>

#include <climits>

#include "hl/log.h"
#include "korvel_sdk/color_config.h"
#include "korvel_sdk/color_processing.h"
#include "korvel_sdk/image.h"

namespace hl::korvel_sdk {

namespace {

// Converts src into dst (the same buffer for in-place work) with the shared configuration;
// OpenImageIO passes alpha through. Logs when the pair has no processor or the conversion fails.
bool convertBuffer(const OIIO::ImageBuf& src, OIIO::ImageBuf& dst, const String& from,
                   const String& to) {
    const std::shared_ptr<const OIIO::ColorConfig> config = impl::sharedColorConfig();
    const OIIO::ColorProcessorHandle proc =
        impl::createColorProcessor(*config, from, to, String(), String());
    if (!proc) {
        logError("Cannot convert from '%s' to '%s'.", from.buf(), to.buf());
        return false;
    }
    const bool ok = OIIO::ImageBufAlgo::colorconvert(dst, src, proc.get(), false);
    if (dst.has_error()) {
        logError("Conversion from '%s' to '%s' failed: %s", from.buf(), to.buf(),
                 dst.geterror().c_str());
    }
    return ok;
}

// Pixels present, and a size OpenImageIO can address.
template <class T>
bool hasPixels(const korvel::Vector2d<T>& b) {
    return b.data && b.width > 0 && b.height > 0 && b.width <= uint32_t(INT_MAX) &&
           b.height <= uint32_t(INT_MAX);
}

template <class A, class B>
bool sameSize(const korvel::Vector2d<A>& a, const korvel::Vector2d<B>& b) {
    return a.width == b.width && a.height == b.height;
}

// Wraps the pixels without copying; a source is only read.
template <class T>
OIIO::ImageBuf wrap(const korvel::Vector2d<T>& b, int channels, OIIO::TypeDesc type) {
    return OIIO::ImageBuf(OIIO::ImageSpec(int(b.width), int(b.height), channels, type),
                          const_cast<T*>(b.data));
}

String orSrgb(const String& name) { return name.isEmpty() ? String("sRGB") : name; }

}  // namespace

namespace impl {

bool transformRgba8(unsigned char* pixels, int width, int height, String from, String to) {
    if (!pixels || width <= 0 || height <= 0) return false;
    from = orSrgb(from);
    to = orSrgb(to);
    if (from == to) return true;
    OIIO::ImageBuf buf(OIIO::ImageSpec(width, height, 4, OIIO::TypeDesc::UINT8), pixels);
    return convertBuffer(buf, buf, from, to);
}

bool linearRgbToRgba8(const korvel::Vector2d<korvel::float3>& src,
                      korvel::Vector2d<korvel::Rgba8>& dst, String colorSpace) {
    if (!hasPixels(src)) return false;
    if (!dst.data || dst.width == 0 || dst.height == 0) {
        if (!dst.create({src.width, src.height})) return false;
    }
    if (!hasPixels(dst) || !sameSize(src, dst)) return false;
    OIIO::ImageBuf in = wrap(src, 3, OIIO::TypeDesc::FLOAT);
    OIIO::ImageBuf out = wrap(dst, 4, OIIO::TypeDesc::UINT8);
    const bool ok = convertBuffer(in, out, "linear", orSrgb(colorSpace));
    const uint64_t n = uint64_t(dst.width) * dst.height;
    for (uint64_t i = 0; i < n; ++i) dst.data[i].a = 255;
    return ok;
}

bool linearRgbaToColorSpace(korvel::Vector2d<korvel::float4>& image, String colorSpace) {
    if (!hasPixels(image)) return false;
    OIIO::ImageBuf buf = wrap(image, 4, OIIO::TypeDesc::FLOAT);
    return convertBuffer(buf, buf, "linear", orSrgb(colorSpace));
}

bool linearRgbToColorSpace(const korvel::Vector2d<korvel::float3>& src,
                           korvel::Vector2d<korvel::float3>& dst, String colorSpace) {
    if (!hasPixels(src) || !hasPixels(dst) || !sameSize(src, dst)) return false;
    OIIO::ImageBuf in = wrap(src, 3, OIIO::TypeDesc::FLOAT);
    OIIO::ImageBuf out = wrap(dst, 3, OIIO::TypeDesc::FLOAT);
    return convertBuffer(in, out, "linear", orSrgb(colorSpace));
}

}  // namespace impl

bool ColorConfig::transform(Image image, String from, String to) {
    // Only the 8-bit pixels are converted, so an image without float pixels still qualifies.
    if (!image.rgba8() || image.width() == 0 || image.height() == 0) return false;
    if (image.width() > uint64_t(INT_MAX) || image.height() > uint64_t(INT_MAX)) return false;
    return impl::transformRgba8(reinterpret_cast<unsigned char*>(image.rgba8()), int(image.width()),
                                int(image.height()), from, to);
}

bool ColorConfig::colorSpaceToLinear(Image image, String colorSpace) {
    return transform(image, colorSpace, "linear");
}

bool ColorConfig::linearToColorSpace(Image image, String colorSpace) {
    return transform(image, "linear", colorSpace);
}

}  // namespace hl::korvel_sdk
