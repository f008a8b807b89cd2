// Colour conversion of whole images: SDK images and the render core's buffers.
#include <OpenImageIO/fmath.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "hl/log.h"
#include "korvel/core/runtime/hand_off.h"
#include "korvel_sdk/color_config.h"
#include "korvel_sdk/color_processing.h"
#include "korvel_sdk/image.h"

namespace hl::korvel_sdk {

namespace {

// One image's pixels: rows packed, `channels` values of type T per pixel.
template <class T>
struct Pixels {
    T* data;
    int channels;
};

// Channel values as the processors see them: 8-bit values scaled to [0, 1] and back with
// rounding and clamping (the image library's rules, so that files match what it wrote).
inline float toFloat(float v) { return v; }
inline float toFloat(unsigned char v) { return OIIO::convert_type<unsigned char, float>(v); }
inline void store(float v, float& out) { out = v; }
inline void store(float v, unsigned char& out) {
    out = OIIO::convert_type<float, unsigned char>(v);
}

// Converts the colour channels (and alpha, when both sides have one) of every row through an
// RGBA scanline; channels the two sides do not share are left as they are.
template <class S, class D>
void convertRows(Pixels<const S> src, Pixels<D> dst, int width, int height,
                 const impl::ColorProcessor& proc) {
    // Float rows of one RGB or RGBA layout need no scanline: the processor works on the
    // destination rows (copied from the source first when the two differ).
    if constexpr (std::is_same_v<S, float> && std::is_same_v<D, float>) {
        if (src.channels == dst.channels && (src.channels == 3 || src.channels == 4)) {
            const int c = src.channels;
            const size_t rowValues = size_t(width) * c;
            auto packed = [&](const tbb::blocked_range<int>& range) {
                float* out = dst.data + size_t(range.begin()) * rowValues;
                const size_t count = size_t(range.end() - range.begin()) * rowValues;
                if (src.data != dst.data) {
                    std::memcpy(out, src.data + size_t(range.begin()) * rowValues,
                                count * sizeof(float));
                }
                proc.apply(out, width, range.end() - range.begin(), c, sizeof(float),
                           std::ptrdiff_t(c) * sizeof(float),
                           std::ptrdiff_t(rowValues) * sizeof(float));
            };
            tbb::this_task_arena::isolate([&] {
                hl::korvel::parallelForHandedOff(tbb::blocked_range<int>(0, height, 16), packed);
            });
            return;
        }
    }
    const int n = std::min({src.channels, dst.channels, 4});
    auto rows = [&](const tbb::blocked_range<int>& range) {
        std::vector<float> line(size_t(width) * 4);
        for (int y = range.begin(); y < range.end(); ++y) {
            std::fill(line.begin(), line.end(), 0.0f);
            const S* in = src.data + size_t(y) * width * src.channels;
            for (int x = 0; x < width; ++x) {
                for (int c = 0; c < n; ++c)
                    line[size_t(x) * 4 + c] = toFloat(in[x * src.channels + c]);
            }
            proc.apply(line.data(), width, 1, 4, sizeof(float), 4 * sizeof(float),
                       std::ptrdiff_t(width) * 4 * sizeof(float));
            D* out = dst.data + size_t(y) * width * dst.channels;
            for (int x = 0; x < width; ++x) {
                for (int c = 0; c < n; ++c)
                    store(line[size_t(x) * 4 + c], out[x * dst.channels + c]);
            }
        }
    };
    // Isolated: a caller that holds a lock never runs unrelated tasks while it waits here.
    tbb::this_task_arena::isolate(
        [&] { hl::korvel::parallelForHandedOff(tbb::blocked_range<int>(0, height, 16), rows); });
}

// Converts src into dst (the same pixels for in-place work) with the shared configuration.
// Logs when the pair has no processor.
template <class S, class D>
bool convertBuffer(Pixels<const S> src, Pixels<D> dst, int width, int height, const String& from,
                   const String& to) {
    const std::shared_ptr<const impl::OcioConfig> config = impl::sharedColorConfig();
    const impl::ColorProcessorHandle proc =
        impl::createColorProcessor(*config, from, to, String(), String());
    if (!proc) {
        logError("Cannot convert from '%s' to '%s'.", from.buf(), to.buf());
        return false;
    }
    convertRows(src, dst, width, height, *proc);
    return true;
}

// Pixels present, and a size the row loops can address.
template <class T>
bool hasPixels(const korvel::Vector2d<T>& b) {
    return b.data && b.width > 0 && b.height > 0 && b.width <= uint32_t(INT_MAX) &&
           b.height <= uint32_t(INT_MAX);
}

template <class A, class B>
bool sameSize(const korvel::Vector2d<A>& a, const korvel::Vector2d<B>& b) {
    return a.width == b.width && a.height == b.height;
}

// The buffer's values as channels of their scalar type.
template <class S, class T>
Pixels<S> pixels(const korvel::Vector2d<T>& b, int channels) {
    return {reinterpret_cast<S*>(const_cast<T*>(b.data)), channels};
}

String orSrgb(const String& name) { return name.isEmpty() ? String("sRGB") : name; }

}  // namespace

namespace impl {

void convertPixels(const ColorProcessor& processor, void* pixels, int width, int height,
                   int channels, bool eightBit) {
    if (!pixels || width <= 0 || height <= 0 || channels <= 0) return;
    if (eightBit) {
        auto* p = static_cast<unsigned char*>(pixels);
        convertRows(Pixels<const unsigned char>{p, channels}, Pixels<unsigned char>{p, channels},
                    width, height, processor);
    } else {
        auto* p = static_cast<float*>(pixels);
        convertRows(Pixels<const float>{p, channels}, Pixels<float>{p, channels}, width, height,
                    processor);
    }
}

bool transformRgba8(unsigned char* pixels, int width, int height, String from, String to) {
    if (!pixels || width <= 0 || height <= 0) return false;
    from = orSrgb(from);
    to = orSrgb(to);
    if (from == to) return true;
    return convertBuffer(Pixels<const unsigned char>{pixels, 4}, Pixels<unsigned char>{pixels, 4},
                         width, height, from, to);
}

bool linearRgbToRgba8(const korvel::Vector2d<korvel::float3>& src,
                      korvel::Vector2d<korvel::Rgba8>& dst, String colorSpace) {
    if (!hasPixels(src)) return false;
    if (!dst.data || dst.width == 0 || dst.height == 0) {
        if (!dst.create({src.width, src.height})) return false;
    }
    if (!hasPixels(dst) || !sameSize(src, dst)) return false;
    const bool ok = convertBuffer(pixels<const float>(src, 3), pixels<unsigned char>(dst, 4),
                                  int(src.width), int(src.height), "linear", orSrgb(colorSpace));
    const uint64_t n = uint64_t(dst.width) * dst.height;
    for (uint64_t i = 0; i < n; ++i) dst.data[i].a = 255;
    return ok;
}

bool linearRgbaToColorSpace(korvel::Vector2d<korvel::float4>& image, String colorSpace) {
    if (!hasPixels(image)) return false;
    return convertBuffer(pixels<const float>(image, 4), pixels<float>(image, 4), int(image.width),
                         int(image.height), "linear", orSrgb(colorSpace));
}

bool linearRgbToColorSpace(const korvel::Vector2d<korvel::float3>& src,
                           korvel::Vector2d<korvel::float3>& dst, String colorSpace) {
    if (!hasPixels(src) || !hasPixels(dst) || !sameSize(src, dst)) return false;
    return convertBuffer(pixels<const float>(src, 3), pixels<float>(dst, 3), int(src.width),
                         int(src.height), "linear", orSrgb(colorSpace));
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
