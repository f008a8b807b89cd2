/*
 * Fills a grid of heights, from an image file or by filtering random noise between two transforms,
 * and turns such a grid into vertex and triangle arrays. load and generate both set image, size
 * and generated; their failures go through makeFlat, which puts a small constant grid in place.
 * buildHeightFieldGrid only reads the field: it writes positions and normals in one pass, then
 * tangents, which need the finished positions, then indices.
 */
#include "korvel/core/geometry/height_field.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "hl/log.h"
#include "hl/random.h"
#include "korvel/core/image/image_complex.h"
#include "korvel_sdk/services/image_io.h"

namespace hl::korvel {

namespace {

// 300 gives 512, 256 stays and 0 gives 1. The bound on p stops the shift before it wraps to 0,
// where the loop would never end.
uint32_t nextPowerOfTwo(uint32_t n) {
    uint32_t p = 1;
    while (p < n && p < 0x80000000u) p <<= 1;
    return p;
}

}  // namespace

// The values are stored even when the result is false; eval divides by this same determinant.
bool Gaussian2::set(const float2& centre, float a_, float b_, float c_) {
    a = a_, b = b_, c = c_;
    x0 = centre.x, y0 = centre.y;
    return a * c - b * b > 0;
}

// With a = 9, b = 0 and a point 3 to the right of the centre, the exponent is -0.5 · 9 / 9 and the
// result about 0.607 · scale.
float Gaussian2::eval(float x, float y, float scale) const {
    const float dx = x - x0, dy = y - y0;
    return scale *
           std::exp(-0.5f * (a * dy * dy + c * dx * dx - 2 * b * dx * dy) / (a * c - b * b));
}

// Signed parameters let a caller step to -1 or one past the end and get the border height. The
// image must not be empty, or the bounds given to clamp would cross.
float HeightField::atClamped(int32_t column, int32_t row) const {
    const int32_t x = std::clamp(column, 0, int32_t(image.width) - 1);
    const int32_t y = std::clamp(row, 0, int32_t(image.height) - 1);
    return at(uint32_t(x), uint32_t(y));
}

void HeightField::makeFlat(float height) {
    image.release();
    if (!image.create({2, 2})) return;
    for (uint32_t i = 0; i < 4; ++i) image.data[i] = height;
    size = {2, 2};
}

bool HeightField::load(const hl::String& path, float minHeight, float maxHeight, bool remap) {
    generated = 0;
    auto fail = [&](const char* why) {
        hl::logWarning("Height field '%s': %s; the field is flat.", path.buf(), why);
        makeFlat(minHeight);
        return false;
    };
    const korvel_sdk::impl::ImageIoApi* io = korvel_sdk::impl::imageIo();
    if (!io) return fail("the image cannot be read");
    // The pixels go to a buffer made once the header is known; null when it does not qualify.
    struct Sink {
        Vector<float> pixels;
        const char* why = nullptr;
        // The reader takes a plain function pointer, so the Sink travels through context. A
        // refusal leaves its reason in why, which load reports when the read is declined.
        static float* make(void* context, const korvel_sdk::impl::ImageFileSpec& spec) {
            Sink& s = *static_cast<Sink*>(context);
            const int k = spec.nchannels;
            if (k <= 0 || k > 4) {
                s.why = "the image needs one to four channels";
            } else if (spec.width < 2 || spec.height < 2) {
                s.why = "the image is smaller than 2 x 2 pixels";
            } else if (uint64_t(spec.width) * uint64_t(spec.height) > 0xFFFFFFFFull ||
                       !s.pixels.create(uint64_t(spec.width) * uint64_t(spec.height) *
                                        uint64_t(k))) {
                s.why = "out of memory";
            }
            return s.why ? nullptr : s.pixels.data;
        }
    } sink;
    korvel_sdk::impl::ImageReadRequest request;
    request.path = path.buf();
    request.force = true;
    request.sink = &Sink::make;
    request.context = &sink;
    korvel_sdk::impl::ImageFileSpec spec;
    std::string error;
    const korvel_sdk::impl::ImageReadResult read = io->readImage(request, spec, error);
    if (read == korvel_sdk::impl::ImageReadResult::Declined) return fail(sink.why);
    if (read != korvel_sdk::impl::ImageReadResult::Read) return fail("the image cannot be read");
    const int k = spec.nchannels;
    const uint32_t W = uint32_t(spec.width), H = uint32_t(spec.height);
    if (!image.create({W, H})) return fail("out of memory");
    const Vector<float>& pixels = sink.pixels;
    size = {float(W), float(H)};

    const int used = std::min(k, 3);
    for (uint64_t p = 0; p < uint64_t(W) * H; ++p) {
        const float* px = pixels.data + p * uint64_t(k);
        float sum = 0;
        for (int ch = 0; ch < used; ++ch) sum += px[ch];
        const float average = sum / float(used);
        // With heights from 10 to 20, an average of 0.25 becomes 12.5 and one of 1.5 is held at
        // 20. Without remap both limits are ignored.
        image.data[p] =
            remap ? minHeight + (maxHeight - minHeight) * std::clamp(average, 0.0f, 1.0f) : average;
    }
    return true;
}

bool HeightField::generate(uint32_t width, uint32_t height, uint32_t seed, float minHeight,
                           float maxHeight, float sigma, float anisotropy) {
    generated = 1;
    auto fail = [&] {
        hl::logWarning("Height field: %u x %u heights cannot be generated; the field is flat.",
                       width, height);
        makeFlat(minHeight);
        return false;
    };
    if (width < 2 || height < 2) return fail();
    // The transform takes powers of two only: generate at the next one and keep the corner.
    const uint32_t W = nextPowerOfTwo(width), H = nextPowerOfTwo(height);
    ImageComplex noise, filtered;
    if (!image.create({width, height}) || !noise.create({W, H}) || !filtered.create({W, H}))
        return fail();
    size = {float(width), float(height)};

    hl::PcgRng rng(seed, 1);
    for (uint32_t i = 0; i < H; ++i) {
        for (uint32_t j = 0; j < W; ++j) noise.at(j, i) = {rng.uniformFloat(), 0};
    }
    if (!noise.transform(false)) return fail();
    std::copy(noise.data, noise.data + noise.pixelCount(), filtered.data);

    Gaussian2 g;
    // The deviation along x is 3 · sigma grid steps, and anisotropy multiplies the variance along
    // y: sigma 2 and anisotropy 4 give variances 36 and 144, deviations 6 and 12.
    const float spread = 9 * sigma * sigma;
    g.set({float(W / 2), float(H / 2)}, spread, 0, spread * anisotropy);
    for (uint32_t i = 0; i < H; ++i) {
        for (uint32_t j = 0; j < W; ++j) {
            const float w = g.eval(float(j), float(i), 1);
            float2& s = filtered.at(j, i);
            // Both components get the same real weight, so a frequency keeps its phase and changes
            // only in strength.
            s = {s.x * w, s.y * w};
        }
    }
    if (!filtered.transform(true)) return fail();

    const double range = double(maxHeight) - double(minHeight);
    for (uint32_t i = 0; i < height; ++i) {
        for (uint32_t j = 0; j < width; ++j) {
            const float2& s = filtered.at(j, i);
            const double magnitude = std::sqrt(double(s.x) * s.x + double(s.y) * s.y);
            // Magnitude 0 lands on minHeight and 1 on maxHeight.
            image.data[j + uint64_t(i) * width] = float(magnitude * range + minHeight);
        }
    }
    return true;
}

bool buildHeightFieldGrid(Vector<float3>& points, Vector<float2>& uvs, Vector<float3>& normals,
                          Vector<float4>& tangents, Vector<math::Vec3u>& triangles,
                          const HeightField& field) {
    const uint32_t W = field.image.width, H = field.image.height;
    const uint64_t n = uint64_t(W) * H;
    // Testing the size first keeps W - 1 and H - 1 from wrapping on an empty field; zero cells
    // then take the failure path.
    const uint64_t cells = W >= 2 && H >= 2 ? uint64_t(W - 1) * (H - 1) : 0;
    if (!cells || !points.create(n) || !uvs.create(n) || !normals.create(n) ||
        !tangents.create(n) || !triangles.create(2 * cells)) {
        points.release(), uvs.release(), normals.release(), tangents.release();
        triangles.release();
        return false;
    }
    const float s = 1.0f / float(W - 1), t = 1.0f / float(H - 1);
    for (uint32_t i = 0; i < H; ++i) {
        for (uint32_t j = 0; j < W; ++j) {
            const uint64_t p = j + uint64_t(i) * W;
            points[p] = {float(j) * s - 0.5f, 0.5f - float(i) * t, field.at(j, i)};
            uvs[p] = {float(j) * s, 1 - float(i) * t};
            const int32_t x = int32_t(j), y = int32_t(i);
            // gx and gy are negated slopes from central differences; y falls as rows advance, so
            // gy subtracts the other way round. With W = 5, 0 on the left and 0.5 on the right, gx
            // is -0.5 · 4 · 0.5 = -1, and with gy = 0 the normal is (-0.707, 0, 0.707).
            const float gx =
                (field.atClamped(x - 1, y) - field.atClamped(x + 1, y)) * float(W - 1) * 0.5f;
            const float gy =
                (field.atClamped(x, y + 1) - field.atClamped(x, y - 1)) * float(H - 1) * 0.5f;
            const float inv = 1.0f / std::sqrt(gx * gx + gy * gy + 1);
            normals[p] = {gx * inv, gy * inv, inv};
        }
    }
    // Forward differences along x; the last column and row take their neighbour's. The grid's
    // v grows with y, along normal × tangent: handedness 1.
    for (uint32_t i = 0; i < H; ++i) {
        const uint32_t row = std::min(i, H - 2);
        for (uint32_t j = 0; j < W; ++j) {
            const uint32_t col = std::min(j, W - 2);
            const float3& a = points[col + uint64_t(row) * W];
            const float3& b = points[col + 1 + uint64_t(row) * W];
            // Dividing by the column spacing makes x about 1 and z the slope, so the tangent is
            // not of unit length.
            tangents[j + uint64_t(i) * W] = {(b.x - a.x) / s, (b.y - a.y) / s, (b.z - a.z) / s, 1};
        }
    }
    uint64_t at = 0;
    for (uint32_t i = 0; i + 1 < H; ++i) {
        for (uint32_t j = 0; j + 1 < W; ++j) {
            const uint32_t p = j + i * W;
            // Both triangles share the diagonal from p + 1 to p + W and wind the same way. With W
            // = 3 the first cell gives {0, 1, 3} and {1, 4, 3}.
            triangles[at++] = {p, p + 1, p + W};
            triangles[at++] = {p + 1, p + W + 1, p + W};
        }
    }
    return true;
}

}  // namespace hl::korvel
