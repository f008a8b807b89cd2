// The legacy buffer's post-process: sums to the linear output image, tile by tile at double
// resolution (or from the plain XYZ image), and the dithered 8-bit display image.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "hl/log.h"
#include "hl/os.h"
#include "korvel/core/color/color_conversions.h"
#include "korvel/core/ksi/error_diffusion.h"
#include "korvel/core/ksi/image_file_output.h"
#include "korvel/core/ksi/ksi_old.h"
#include "korvel_sdk/color_config.h"

namespace hl::korvel {

namespace {

constexpr uint32_t kOverlap = 32;

/// A packed w x h image on the first pixels of `storage` (which stays the owner).
ImageFloat3 viewOf(const ImageFloat3& storage, uint32_t w, uint32_t h) {
    ImageFloat3 v;
    v.data = storage.data;
    v.width = w;
    v.height = h;
    v.count = 0;
    return v;
}

float3 scaled(const float3& c, float s) { return {c.x * s, c.y * s, c.z * s}; }

/// Tone-mapped XYZ to linear sRGB with each negative channel raised to 0.
float3 mapToRgb(const Tonemapping& tonemapping, const float3& c) {
    float3 mapped;
    const float3 v = xyzToLinearSrgb(tonemapping.map(mapped, c));
    return {std::max(v.x, 0.0f), std::max(v.y, 0.0f), std::max(v.z, 0.0f)};
}

float3 atMostOne(const float3& c) {
    return {std::min(c.x, 1.0f), std::min(c.y, 1.0f), std::min(c.z, 1.0f)};
}

float clamp01(float v) { return v > 0.0f ? std::min(v, 1.0f) : 0.0f; }

/// `src` with every channel limited to 1; false when the copy cannot be allocated.
bool limitedCopy(const ImageFloat3& src, ImageFloat3& out) {
    if (!out.create({src.width, src.height})) return false;
    const size_t n = size_t(src.width) * src.height;
    for (size_t i = 0; i < n; ++i) out.data[i] = atMostOne(src.data[i]);
    return true;
}

}  // namespace

uint32_t KsiOld::workerCount() const {
    return workers != 0 ? workers : uint32_t(std::max(1, hl::os::numLogicalProcessors()));
}

void KsiOld::forRows(uint2 origin, uint2 size, const std::function<void(uint2, uint2)>& fn) {
    if (size.x == 0 || size.y == 0) return;
    // The bands are those of one thread per band (one per worker); the workers stay for the
    // next step, and a band whose worker wakes late is run by a thread that is free.
    std::lock_guard<std::mutex> lock(m_rowMutex);
    const uint32_t n = workerCount();
    const bool ready = m_rowPool.workerCount() == n || m_rowPool.create(n);
    if (ready && m_rowPool.run(origin, size, true,
                               [&fn](ThreadRegion& w) { fn(w.regionOrigin, w.regionEnd); })) {
        return;
    }
    // Without threads the caller does the step.
    fn(origin, {origin.x + size.x, origin.y + size.y});
}

void KsiOld::resolveRows(uint2 start, uint2 end) {
    const uint32_t w = resolution.x;
    const uint32_t iw = intensity2x.width;
    const bool twice = lensPlanes[0].width == 2 * w;
    float* planes[3] = {lensPlanes[0].data, lensPlanes[1].data, lensPlanes[2].data};
    const uint32_t pw = lensPlanes[0].width;
    for (uint32_t y = start.y; y < end.y; ++y) {
        if (isAborting()) return;
        for (uint32_t x = start.x; x < end.x; ++x) {
            const float3 r = radiance.data[x + size_t(y) * (w + 1)];
            const uint32_t n = counts.data[x + size_t(y) * w];
            const double s = double(r.x) + r.y + r.z;
            // A pixel without samples has nothing to spread; left at infinity it would smear
            // over the whole image through the lens-effect convolutions.
            const bool empty = s < 1e-16 || n == 0;
            const float m = empty ? 0.0f : exposure * 4.0f / (float(n) * float(s));
            const float* i0 = intensity2x.data + 2 * x + size_t(2 * y) * iw;
            if (twice) {
                for (uint32_t dy = 0; dy < 2; ++dy) {
                    for (uint32_t dx = 0; dx < 2; ++dx) {
                        const float t = m * i0[dx + dy * iw];
                        const size_t k = (2 * x + dx) + size_t(2 * y + dy) * pw;
                        planes[0][k] = r.x * t;
                        planes[1][k] = r.y * t;
                        planes[2][k] = r.z * t;
                    }
                }
            } else {
                const float u = (i0[0] + i0[1] + i0[iw] + i0[iw + 1]) * m * 0.25f;
                const size_t k = x + size_t(y) * pw;
                planes[0][k] = r.x * u;
                planes[1][k] = r.y * u;
                planes[2][k] = r.z * u;
            }
        }
    }
}

void KsiOld::tonemapRows(uint2 start, uint2 end, uint2 tileOrigin, uint32_t tileWidth2, int mode,
                         const Tonemapping& tonemapping) {
    const uint32_t w = resolution.x;
    const uint32_t iw = intensity2x.width;
    const bool usePlanes = mode == 2 && lensPlanes[0].data;
    const bool twice = usePlanes && lensPlanes[0].width == 2 * w;
    const uint32_t pw = lensPlanes[0].width;
    // Mode 2 (the image a render ends with) is limited only after the filter.
    float3* unclamped = tiles[0].data;
    float3* working = tiles[1].data;
    for (uint32_t y = start.y; y < end.y; ++y) {
        if (isAborting()) return;
        for (uint32_t x = start.x; x < end.x; ++x) {
            const float3 r = radiance.data[x + size_t(y) * (w + 1)];
            const uint32_t n = counts.data[x + size_t(y) * w];
            const size_t t0 = 2 * (x - tileOrigin.x) + size_t(2 * (y - tileOrigin.y)) * tileWidth2;
            const size_t sub[4] = {t0, t0 + 1, t0 + tileWidth2, t0 + tileWidth2 + 1};
            if (n == 0 || r.x + r.y + r.z < 1e-16f) {
                for (size_t k : sub) {
                    if (mode == 2) {
                        unclamped[k] = float3{};
                    } else {
                        working[k] = float3{};
                    }
                }
                continue;
            }
            const float d = exposure * 4.0f / (float(n) * (r.x + r.y + r.z));
            const float* i0 = intensity2x.data + 2 * x + size_t(2 * y) * iw;
            float3 correction{};
            if (usePlanes && !twice) {
                // The lens effects' change of the whole pixel, added to each subpixel's detail.
                const float u = (i0[0] + i0[1] + i0[iw] + i0[iw + 1]) * d * 0.25f;
                const size_t k = x + size_t(y) * pw;
                correction = {lensPlanes[0].data[k] - r.x * u, lensPlanes[1].data[k] - r.y * u,
                              lensPlanes[2].data[k] - r.z * u};
            }
            for (uint32_t dy = 0; dy < 2; ++dy) {
                for (uint32_t dx = 0; dx < 2; ++dx) {
                    float3 c;
                    if (twice) {
                        const size_t k = (2 * x + dx) + size_t(2 * y + dy) * pw;
                        c = {lensPlanes[0].data[k], lensPlanes[1].data[k], lensPlanes[2].data[k]};
                    } else {
                        c = scaled(r, d * i0[dx + dy * iw]);
                        c = {c.x + correction.x, c.y + correction.y, c.z + correction.z};
                    }
                    const float3 v = mapToRgb(tonemapping, c);
                    const size_t k = sub[dx + 2 * dy];
                    if (mode == 2) {
                        unclamped[k] = v;
                    } else {
                        working[k] = atMostOne(v);
                    }
                }
            }
        }
    }
}

void KsiOld::applyLensEffects(const Tonemapping& tonemapping, uint32_t workers,
                              uint32_t stepCount) {
    const LensProgress progress = [this](float value, uint32_t stage, uint32_t count) {
        reportProgress(value, stage, count);
    };
    const bool bloom = lensEffects.bloomEnabled();
    if (lensEffects.diffractionEnabled()) {
        lensEffects.applyDiffraction(lensPlanes[0], lensPlanes[1], lensPlanes[2], progress, workers,
                                     stepCount - (bloom ? 1 : 0) - 1, stepCount);
    }
    if (bloom) {
        lensEffects.applyBloom(lensPlanes[0], lensPlanes[1], lensPlanes[2], progress, &tonemapping,
                               workers, stepCount - 1, stepCount);
    }
}

void KsiOld::buildTileAux(ImageFloat3& albedo, ImageFloat3& normal, uint2 origin,
                          uint2 size) const {
    const uint32_t w2 = 2 * size.x, h2 = 2 * size.y, aw = albedo2x.width;
    for (uint32_t k = 0; k < h2; ++k) {
        for (uint32_t l = 0; l < w2; ++l) {
            const uint32_t n =
                counts.data[(origin.x + l / 2) + size_t(origin.y + k / 2) * resolution.x];
            // No samples: no guide rather than a division by zero.
            const float f = n ? float(1.0 / double(n)) : 0.0f;
            const size_t s = (2 * origin.x + l) + size_t(2 * origin.y + k) * aw;
            const half3 a = albedo2x.data[s];
            const half4 m = normal2x.data[s];
            const size_t d = l + size_t(k) * w2;
            albedo.data[d] = {clamp01(halfToFloat(a.x) * f), clamp01(halfToFloat(a.y) * f),
                              clamp01(halfToFloat(a.z) * f)};
            normal.data[d] = {halfToFloat(m.x) * f, halfToFloat(m.y) * f, halfToFloat(m.z) * f};
        }
    }
}

bool KsiOld::postProcessTiles(bool useGpu, const hl::String& colorSpace,
                              const Tonemapping& tonemapping, bool full, bool denoise) {
    const uint32_t W = resolution.x, H = resolution.y;
    const bool sized = counts.width == W && counts.height == H && radiance.width == W + 1 &&
                       radiance.height == H + 1 && intensity2x.width == 2 * W + 1 &&
                       intensity2x.height == 2 * H + 1 && albedo2x.width == 2 * W &&
                       normal2x.width == 2 * W && output.width == W && output.height == H;
    if (!sized || !tiles[1].data || W == 0 || H == 0) return true;
    const bool report = full && owner;
    const uint32_t steps = imageCount(denoise);
    const uint32_t F = W > 960 ? (W + 959) / 960 : 1;
    const uint32_t E = H > 540 ? (H + 539) / 540 : 1;
    const uint32_t tw = (W + F - 1) / F, th = (H + E - 1) / E;

    if (full && lensPlanes[0].data) {
        forRows({0, 0}, {W, H}, [this](uint2 s, uint2 e) { resolveRows(s, e); });
        applyLensEffects(tonemapping, workerCount(), steps);
    }

    ImageFloat3 auxAlbedo, auxNormal;
    const bool aux = denoise && auxAlbedo.create({kTileWidth, kTileHeight}) &&
                     auxNormal.create({kTileWidth, kTileHeight});
    for (uint32_t r = 0; r < E; ++r) {
        for (uint32_t c = 0; c < F; ++c) {
            const uint32_t cx = c * tw, cy = r * th;
            const uint32_t cw = c + 1 == F ? W - cx : tw, ch = r + 1 == E ? H - cy : th;
            const uint32_t ox = c > 0 ? cx - kOverlap : 0, oy = r > 0 ? cy - kOverlap : 0;
            const uint32_t ex = c + 1 < F ? std::min(cx + cw + kOverlap, W) : W;
            const uint32_t ey = r + 1 < E ? std::min(cy + ch + kOverlap, H) : H;
            const uint32_t ow = ex - ox, oh = ey - oy;
            if (report) reportProgress(float(r * F + c) / float(E * F), 0, steps);

            ImageFloat3 unclamped = viewOf(tiles[0], 2 * ow, 2 * oh);
            ImageFloat3 working = viewOf(tiles[1], 2 * ow, 2 * oh);
            const int mode = full ? 2 : 1;
            forRows({ox, oy}, {ow, oh}, [&](uint2 s, uint2 e) {
                tonemapRows(s, e, {ox, oy}, 2 * ow, mode, tonemapping);
            });
            // The image a render ends with is filtered from the unlimited tile and stays
            // unlimited: light-path splats land sparsely, each many times its pixel's mean, and
            // limiting each subpixel took most of their light (a near-white floor lit by splats
            // alone read a sixth of its light), and a float file keeps values above 1; the
            // writers of integer pixels limit it. With nothing clipped there is no clipped edge
            // to repair. Nor is it damped: every sparse splat is a lone bright subpixel.
            // Previews stay limited and damped per subpixel.
            ImageFloat3& filtered = full ? unclamped : working;
            if (denoise) {
                ImageFloat3 a, n;
                if (aux) {
                    a = viewOf(auxAlbedo, 2 * ow, 2 * oh);
                    n = viewOf(auxNormal, 2 * ow, 2 * oh);
                    buildTileAux(a, n, {ox, oy}, {ow, oh});
                }
                if (!denoiser.denoise(useGpu, filtered, a, n, {2 * ow, 2 * oh}, full)) {
                    hl::logError("Denoiser failed.");
                }
            }
            forRows({cx, cy}, {cw, ch}, [&](uint2 s, uint2 e) {
                if (full) {
                    downsampleRows(filtered, output, m_filter, {ox, oy}, s, e, FireflyDamping::off,
                                   ChannelLimit::none);
                } else {
                    downsampleRows(filtered, output, m_filter, {ox, oy}, s, e);
                }
            });
        }
    }
    makeDisplayImage(colorSpace, nullptr, true);
    if (report) reportEnd();
    return true;
}

bool KsiOld::postProcess(bool useGpu, const hl::String& colorSpace, const Tonemapping& tonemapping,
                         bool full, bool denoise) {
    if (counts.data) return postProcessTiles(useGpu, colorSpace, tonemapping, full, denoise);
    const bool report = full && owner;
    const uint32_t steps = imageCount(denoise);
    // No iterations yet: the image holds a single pass.
    const float scale = header.iterations ? exposure / float(header.iterations) : exposure;
    if (report) reportProgress(0.0f, 1, steps);
    if (!imagePool.run(this, &tonemapping, scale)) return false;
    if (report) reportEnd();
    if (denoise && output.data) denoiser.denoise(useGpu, output);
    if (isAborting()) return false;
    makeDisplayImage(colorSpace, nullptr, true);
    return true;
}

void KsiOld::ditherRows(const ImageFloat3& converted, uint32_t y0, uint32_t y1) {
    if (!diffuseRgbRows(converted, displayRgba8, y0, y1, DitherSeed::levels)) {
        hl::logError("Display image: cannot allocate the error rows.");
    }
}

void KsiOld::makeDisplayImage(const hl::String& colorSpace, const ImageFloat3* source,
                              bool applyTransform) {
    const ImageFloat3& src = source ? *source : output;
    if (!src.data || src.width == 0 || src.height == 0) return;
    const hl::String space =
        applyTransform && !displayTransform ? hl::String("linear") : colorSpace;
    // Eight bits hold at most 1; the output image keeps more for the float files.
    ImageFloat3 limited;
    if (!limitedCopy(src, limited) || !displayManaged.create({src.width, src.height})) return;
    if ((displayRgba8.width != src.width || displayRgba8.height != src.height) &&
        !displayRgba8.create({src.width, src.height})) {
        displayManaged.release();
        return;
    }
    if (!korvel_sdk::impl::linearRgbToColorSpace(limited, displayManaged, space)) {
        // Show the linear values rather than uninitialised ones.
        std::memcpy(displayManaged.data, limited.data,
                    sizeof(float3) * size_t(src.width) * src.height);
    }
    const ImageFloat3& converted = displayManaged;
    forRows({0, 0}, {src.width, src.height},
            [&](uint2 s, uint2 e) { ditherRows(converted, s.y, e.y); });
    displayManaged.release();
}

bool KsiOld::writeImageFile(const hl::String& path, uint64_t bitDepth, const hl::String& colorSpace,
                            const ImageFloat3* image) {
    const ImageFloat3& src = image ? *image : output;
    ImageFileRequest request;
    if (!checkImageFileRequest(path, src.data, src.width, src.height, bitDepth, request))
        return false;
    hl::String space = requestedColorSpace(colorSpace, request.fileName);
    if (space.isEmpty()) space = defaultColorSpace(request.ext);
    // Integer pixels are limited to 1 before the colour transform, float ones keep it all.
    ImageFloat3 limited;
    const bool integer = holdsIntegerPixels(request);
    if (integer && !limitedCopy(src, limited)) {
        hl::logError("Failed to transform buffer for writing.");
        return false;
    }
    const ImageFloat3& pixels = integer ? limited : src;
    ImageFloat3 converted;
    if (!converted.create({src.width, src.height}) ||
        !korvel_sdk::impl::linearRgbToColorSpace(pixels, converted, space)) {
        hl::logError("Failed to transform buffer for writing.");
        return false;
    }
    if (request.bitDepth == 8) {
        // The display image is made again in the file's colour space (this replaces it).
        makeDisplayImage(space, &src, false);
        if (displayRgba8.width != src.width || displayRgba8.height != src.height) {
            hl::logError("Failed to transform buffer for writing.");
            return false;
        }
        return writeImagePixels(request, src.width, src.height, 4, displayRgba8.data, space);
    }
    return writeImagePixels(request, src.width, src.height, 3, converted.data, space);
}

}  // namespace hl::korvel
