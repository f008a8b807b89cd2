#include "korvel/core/ksi/denoiser.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <utility>

#include "hl/log.h"
#include "korvel/core/runtime/hand_off.h"

namespace hl::korvel {

namespace {

// Tuned on a Monte-Carlo test scene (area-lit floor, checker albedo, bumped normals).
constexpr float kAlbedoOffset = 0.01f;   // demodulation: E = C / (A + offset)
constexpr float kAlbedoSpread = 0.1f;    // w_a = exp(-|dA|^2 / spread)
constexpr float kLumaSigmaScale = 3.0f;  // w_l = exp(-|dl| / (scale sqrt(v) + eps))
constexpr float kLumaSigmaEps = 1e-10f;
constexpr int kPasses = 5;
constexpr int kVarianceRadius = 3;  // 7 x 7 noise estimate
constexpr float kTaps5[5] = {1.0f / 16, 1.0f / 4, 3.0f / 8, 1.0f / 4, 1.0f / 16};
constexpr float kTaps3[3] = {0.25f, 0.5f, 0.25f};

inline float3 operator+(float3 a, float3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline float3 operator-(float3 a, float3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline float3 operator*(float3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float3 mul(float3 a, float3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
inline float dot(float3 a, float3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline bool isZero(float3 a) { return a.x == 0.0f && a.y == 0.0f && a.z == 0.0f; }

void logInvalidArgument(const char* what) {
    logError("An OIDN 'InvalidArgument' error occurred: '%s'", what);
}
void logOutOfMemory(const char* what) {
    logError("An OIDN 'OutOfMemory' error occurred: '%s'", what);
}

// Non-finite or negative channels become 0; without hdr every channel is at most 1.
inline float cleanChannel(float c, bool limit) {
    if (!(c >= 0.0f) || !std::isfinite(c)) return 0.0f;
    return limit ? std::min(c, 1.0f) : c;
}
inline float3 cleanColor(float3 c, bool limit) {
    return {cleanChannel(c.x, limit), cleanChannel(c.y, limit), cleanChannel(c.z, limit)};
}

// Unit normal; zero for a zero or non-finite input.
inline float3 unitNormal(float3 n) {
    const float len2 = dot(n, n);
    if (!(len2 > 0.0f) || !std::isfinite(len2)) return {};
    return n * (1.0f / std::sqrt(len2));
}

// max(0, n_p . n_q)^64 on unit normals; a zero normal matches only a zero normal.
inline float normalWeight(float3 p, float3 q) {
    const bool zp = isZero(p), zq = isZero(q);
    if (zp || zq) return zp == zq ? 1.0f : 0.0f;
    float d = std::max(0.0f, dot(p, q));
    for (int i = 0; i < 6; ++i) d *= d;
    return d;
}

inline float albedoWeight(float3 p, float3 q) {
    const float3 d = p - q;
    return std::exp(-dot(d, d) * (1.0f / kAlbedoSpread));
}

inline float luma(float3 e) { return (e.x + e.y + e.z) * (1.0f / 3.0f); }

// Scratch of one call: the region's planes, packed w x h.
struct Planes {
    uint32_t w = 0, h = 0;
    std::unique_ptr<float[]> block;
    float3* e = nullptr;  // demodulated colour
    float3* eNext = nullptr;
    float3* albedo = nullptr;  // null without an albedo guide
    float3* normal = nullptr;  // null without a normal guide
    float* luma = nullptr;
    float* var = nullptr;
    float* varNext = nullptr;

    bool allocate(uint2 size, bool withAlbedo, bool withNormal) {
        w = size.x;
        h = size.y;
        const size_t n = size_t(w) * h;
        const size_t floats = n * (3 * 2 + (withAlbedo ? 3 : 0) + (withNormal ? 3 : 0) + 3);
        block.reset(new (std::nothrow) float[floats]);
        if (!block) return false;
        float* p = block.get();
        auto take3 = [&]() {
            auto* r = reinterpret_cast<float3*>(p);
            p += 3 * n;
            return r;
        };
        e = take3();
        eNext = take3();
        if (withAlbedo) albedo = take3();
        if (withNormal) normal = take3();
        luma = p;
        var = p + n;
        varNext = p + 2 * n;
        return true;
    }

    // The guide weight between pixels i and j times exp(-extra): one exponential per tap.
    float guideWeight(size_t i, size_t j, float extra = 0.0f) const {
        float exponent = extra;
        if (albedo) {
            const float3 d = albedo[i] - albedo[j];
            exponent += dot(d, d) * (1.0f / kAlbedoSpread);
        }
        // Beyond e^-60 a tap cannot matter next to the centre's; skipping it also keeps
        // denormals out of the sums.
        if (!(exponent < 60.0f)) return 0.0f;
        float wgt = exponent > 0.0f ? std::exp(-exponent) : 1.0f;
        if (normal) wgt *= normalWeight(normal[i], normal[j]);
        return wgt;
    }
};

template <class Body>
void forRows(uint32_t h, const Body& body) {
    parallelForHandedOff(tbb::blocked_range<uint32_t>(0, h, 4),
                         [&](const tbb::blocked_range<uint32_t>& r) {
                             for (uint32_t y = r.begin(); y != r.end(); ++y) body(y);
                         });
}

// One 3 x 3 pass over an auxiliary plane, each tap weighted by `weight` between the centre and
// the neighbour; the result goes to `out`.
template <class Weight>
void cleanAuxPlane(const float3* in, float3* out, uint32_t w, uint32_t h, const Weight& weight) {
    forRows(h, [&](uint32_t y) {
        for (uint32_t x = 0; x < w; ++x) {
            const size_t i = size_t(y) * w + x;
            float3 sum{};
            float wsum = 0.0f;
            for (int dy = -1; dy <= 1; ++dy) {
                const int64_t yy = int64_t(y) + dy;
                if (yy < 0 || yy >= h) continue;
                for (int dx = -1; dx <= 1; ++dx) {
                    const int64_t xx = int64_t(x) + dx;
                    if (xx < 0 || xx >= w) continue;
                    const size_t j = size_t(yy) * w + size_t(xx);
                    const float wt = kTaps3[dy + 1] * kTaps3[dx + 1] * weight(in[i], in[j]);
                    sum = sum + in[j] * wt;
                    wsum += wt;
                }
            }
            out[i] = wsum > 0.0f ? sum * (1.0f / wsum) : in[i];
        }
    });
}

// Per-pixel variance of the luminance over a 7 x 7 guided neighbourhood, then a 3 x 3 blur.
void estimateNoise(Planes& pl) {
    const uint32_t w = pl.w, h = pl.h;
    forRows(h, [&](uint32_t y) {
        for (uint32_t x = 0; x < w; ++x) {
            const size_t i = size_t(y) * w + x;
            const float lp = pl.luma[i];
            // Moments about the centre value keep the float sums well conditioned.
            float wsum = 0.0f, s1 = 0.0f, s2 = 0.0f;
            for (int dy = -kVarianceRadius; dy <= kVarianceRadius; ++dy) {
                const int64_t yy = int64_t(y) + dy;
                if (yy < 0 || yy >= h) continue;
                for (int dx = -kVarianceRadius; dx <= kVarianceRadius; ++dx) {
                    const int64_t xx = int64_t(x) + dx;
                    if (xx < 0 || xx >= w) continue;
                    const size_t j = size_t(yy) * w + size_t(xx);
                    const float wt = pl.guideWeight(i, j);
                    const float d = pl.luma[j] - lp;
                    wsum += wt;
                    s1 += wt * d;
                    s2 += wt * d * d;
                }
            }
            const float m = s1 / wsum;
            pl.varNext[i] = std::max(0.0f, s2 / wsum - m * m);
        }
    });
    forRows(h, [&](uint32_t y) {
        for (uint32_t x = 0; x < w; ++x) {
            float sum = 0.0f, wsum = 0.0f;
            for (int dy = -1; dy <= 1; ++dy) {
                const int64_t yy = int64_t(y) + dy;
                if (yy < 0 || yy >= h) continue;
                for (int dx = -1; dx <= 1; ++dx) {
                    const int64_t xx = int64_t(x) + dx;
                    if (xx < 0 || xx >= w) continue;
                    const float wt = kTaps3[dy + 1] * kTaps3[dx + 1];
                    sum += wt * pl.varNext[size_t(yy) * w + size_t(xx)];
                    wsum += wt;
                }
            }
            pl.var[size_t(y) * w + x] = sum / wsum;
        }
    });
}

// One a-trous pass with taps `step` pixels apart: E and its variance filtered together.
void atrousPass(Planes& pl, int step) {
    const uint32_t w = pl.w, h = pl.h;
    forRows(h, [&](uint32_t y) {
        for (uint32_t x = 0; x < w; ++x) {
            const size_t i = size_t(y) * w + x;
            const float lp = pl.luma[i];
            const float invSigma = 1.0f / (kLumaSigmaScale * std::sqrt(pl.var[i]) + kLumaSigmaEps);
            float3 sum{};
            float wsum = 0.0f, vsum = 0.0f;
            for (int ky = 0; ky < 5; ++ky) {
                const int64_t yy = int64_t(y) + (ky - 2) * step;
                if (yy < 0 || yy >= h) continue;
                for (int kx = 0; kx < 5; ++kx) {
                    const int64_t xx = int64_t(x) + (kx - 2) * step;
                    if (xx < 0 || xx >= w) continue;
                    const size_t j = size_t(yy) * w + size_t(xx);
                    const float wt = kTaps5[ky] * kTaps5[kx] *
                                     pl.guideWeight(i, j, std::abs(lp - pl.luma[j]) * invSigma);
                    if (wt == 0.0f) continue;
                    sum = sum + pl.e[j] * wt;
                    wsum += wt;
                    vsum += wt * wt * pl.var[j];
                }
            }
            // The centre tap always has weight, so wsum > 0.
            pl.eNext[i] = sum * (1.0f / wsum);
            pl.varNext[i] = vsum / (wsum * wsum);
        }
    });
    std::swap(pl.e, pl.eNext);
    std::swap(pl.var, pl.varNext);
}

// Checks the images against the size; rows of every image are `color.width` apart.
bool validArguments(const ImageFloat3& color, const ImageFloat3& albedo, const ImageFloat3& normal,
                    uint2 size) {
    if (!color.data || color.width == 0 || color.height == 0) {
        logInvalidArgument("the colour image is empty");
        return false;
    }
    if (size.x == 0 || size.y == 0) {
        logInvalidArgument("the image size is 0");
        return false;
    }
    if (size.x > color.width || size.y > color.height) {
        logInvalidArgument("the image size exceeds the colour image");
        return false;
    }
    const uint64_t needed = uint64_t(size.y - 1) * color.width + size.x;
    auto fits = [&](const ImageFloat3& img) {
        return !img.data || needed <= uint64_t(img.width) * img.height;
    };
    if (!fits(albedo)) {
        logInvalidArgument("the image size exceeds the albedo image");
        return false;
    }
    if (!fits(normal)) {
        logInvalidArgument("the image size exceeds the normal image");
        return false;
    }
    return true;
}

// The filter over the top-left `size` pixels. With `cleanAux` the guides are first cleaned by
// one 3 x 3 pass and written back into albedoBack / normalBack.
bool filterImage(ImageFloat3& color, const ImageFloat3& albedoIn, const ImageFloat3& normalIn,
                 uint2 size, bool hdr, ImageFloat3* albedoBack, ImageFloat3* normalBack) {
    if (!validArguments(color, albedoIn, normalIn, size)) return false;
    try {
        Planes pl;
        if (!pl.allocate(size, albedoIn.data != nullptr, normalIn.data != nullptr)) {
            logOutOfMemory("cannot allocate the filter's scratch images");
            return false;
        }
        const uint32_t w = size.x, h = size.y, stride = color.width;

        // Work copies of the region.
        forRows(h, [&](uint32_t y) {
            for (uint32_t x = 0; x < w; ++x) {
                const size_t i = size_t(y) * w + x, s = size_t(y) * stride + x;
                pl.e[i] = cleanColor(color.data[s], !hdr);
                if (pl.albedo) pl.albedo[i] = cleanColor(albedoIn.data[s], true);
                if (pl.normal) pl.normal[i] = unitNormal(normalIn.data[s]);
            }
        });

        // Cleaning the guides by their own differences; eNext is free scratch here.
        if (albedoBack && pl.albedo) {
            cleanAuxPlane(pl.albedo, pl.eNext, w, h, albedoWeight);
            forRows(h, [&](uint32_t y) {
                for (uint32_t x = 0; x < w; ++x) {
                    const size_t i = size_t(y) * w + x;
                    pl.albedo[i] = pl.eNext[i];
                    albedoBack->data[size_t(y) * stride + x] = pl.eNext[i];
                }
            });
        }
        if (normalBack && pl.normal) {
            // The cleaned normals go back with their length, as averages do.
            cleanAuxPlane(pl.normal, pl.eNext, w, h, normalWeight);
            forRows(h, [&](uint32_t y) {
                for (uint32_t x = 0; x < w; ++x) {
                    const size_t i = size_t(y) * w + x;
                    normalBack->data[size_t(y) * stride + x] = pl.eNext[i];
                    pl.normal[i] = unitNormal(pl.eNext[i]);
                }
            });
        }

        // Demodulate by the albedo, so that texture detail never enters the filter.
        forRows(h, [&](uint32_t y) {
            for (uint32_t x = 0; x < w; ++x) {
                const size_t i = size_t(y) * w + x;
                if (pl.albedo) {
                    const float3 a = pl.albedo[i];
                    const float3 c = pl.e[i];
                    pl.e[i] = {c.x / (a.x + kAlbedoOffset), c.y / (a.y + kAlbedoOffset),
                               c.z / (a.z + kAlbedoOffset)};
                }
                pl.luma[i] = luma(pl.e[i]);
            }
        });
        estimateNoise(pl);

        for (int k = 0; k < kPasses; ++k) {
            atrousPass(pl, 1 << k);
            if (k + 1 < kPasses) {
                forRows(h, [&](uint32_t y) {
                    for (size_t i = size_t(y) * w, e = i + w; i < e; ++i)
                        pl.luma[i] = luma(pl.e[i]);
                });
            }
        }

        // Remodulate into the caller's colour.
        forRows(h, [&](uint32_t y) {
            for (uint32_t x = 0; x < w; ++x) {
                const size_t i = size_t(y) * w + x;
                float3 c = pl.e[i];
                if (pl.albedo)
                    c = mul(c, pl.albedo[i] + float3{kAlbedoOffset, kAlbedoOffset, kAlbedoOffset});
                // Neighbours of other albedo can lift a low-range result above 1.
                color.data[size_t(y) * stride + x] = cleanColor(c, !hdr);
            }
        });
        return true;
    } catch (const std::bad_alloc&) {
        logOutOfMemory("cannot allocate the filter's working memory");
    } catch (...) {
        logError("An OIDN 'Unknown' error occurred: '%s'", "the filter failed");
    }
    return false;
}

}  // namespace

bool Denoiser::denoise(bool /*useGpu*/, ImageFloat3& color) {
    const ImageFloat3 none;
    return filterImage(color, none, none, {color.width, color.height}, false, nullptr, nullptr);
}

bool Denoiser::denoise(bool /*useGpu*/, ImageFloat3& color, const ImageFloat3& albedo,
                       const ImageFloat3& normal, uint2 size, bool hdr) {
    return filterImage(color, albedo, normal, size, hdr, nullptr, nullptr);
}

bool Denoiser::resizeAux8(uint2 size) {
    const uint2 doubled{2 * size.x, 2 * size.y};
    return albedo8.create(doubled) && normal8.create(doubled);
}

namespace {

inline float3 halfs(const half3& v) {
    return {halfToFloat(v.x), halfToFloat(v.y), halfToFloat(v.z)};
}

// Checks that the outputs hold w x h pixels and that both sums are at double resolution of the
// sample counts (rows 2 x the counts' width apart).
bool auxImagesFit(const ImageFloat3& albedo, const ImageFloat3& normal,
                  const Vector2d<half3>& albedoSums, const Vector2d<half3>& normalSums,
                  const Vector2d<uint32_t>& counts, uint32_t w, uint32_t h) {
    const uint64_t n = uint64_t(w) * h;
    auto holds = [&](const ImageFloat3& img) {
        return img.data && uint64_t(img.width) * img.height >= n;
    };
    auto doubled = [&](const Vector2d<half3>& sums) {
        return sums.data && sums.width == 2 * counts.width && sums.height >= 2 * counts.height;
    };
    if (holds(albedo) && holds(normal) && doubled(albedoSums) && doubled(normalSums)) return true;
    logError("Denoiser auxiliaries: an image is smaller than %u x %u.", w, h);
    return false;
}

// Writes the averages sum(x, y) gives: albedo limited to [0, 1], normal as it is.
template <class Sum>
void buildAux(ImageFloat3& albedo, ImageFloat3& normal, uint32_t w, uint32_t h, const Sum& sum) {
    forRows(h, [&](uint32_t y) {
        for (uint32_t x = 0; x < w; ++x) {
            float3 a{}, n{};
            sum(x, y, a, n);
            const size_t i = size_t(y) * w + x;
            albedo.data[i] = {std::max(std::min(a.x, 1.0f), 0.0f),
                              std::max(std::min(a.y, 1.0f), 0.0f),
                              std::max(std::min(a.z, 1.0f), 0.0f)};
            normal.data[i] = n;
        }
    });
}

}  // namespace

void buildDenoiseAux1x1(ImageFloat3& albedo, ImageFloat3& normal, const Vector2d<half3>& albedoSums,
                        const Vector2d<half3>& normalSums, const Vector2d<uint32_t>& sampleCounts) {
    const uint32_t w = sampleCounts.width, h = sampleCounts.height, sw = 2 * w;
    if (w == 0 || h == 0) return;
    if (!auxImagesFit(albedo, normal, albedoSums, normalSums, sampleCounts, w, h)) return;
    buildAux(albedo, normal, w, h, [&](uint32_t x, uint32_t y, float3& a, float3& n) {
        const uint32_t count = sampleCounts.data[size_t(y) * w + x];
        if (count == 0) return;  // no samples: 0, not a division by zero
        for (uint32_t k = 0; k < 4; ++k) {
            const size_t s = size_t(2 * y + k / 2) * sw + 2 * x + k % 2;
            a = a + halfs(albedoSums.data[s]);
            n = n + halfs(normalSums.data[s]);
        }
        const float scale = 0.25f / float(count);
        a = a * scale;
        n = n * scale;
    });
}

void buildDenoiseAux2x2(ImageFloat3& albedo, ImageFloat3& normal, const Vector2d<half3>& albedoSums,
                        const Vector2d<half3>& normalSums, const Vector2d<uint32_t>& sampleCounts) {
    const uint32_t w = 2 * sampleCounts.width, h = 2 * sampleCounts.height;
    if (w == 0 || h == 0) return;
    if (!auxImagesFit(albedo, normal, albedoSums, normalSums, sampleCounts, w, h)) return;
    buildAux(albedo, normal, w, h, [&](uint32_t x, uint32_t y, float3& a, float3& n) {
        const uint32_t count = sampleCounts.data[size_t(y / 2) * sampleCounts.width + x / 2];
        if (count == 0) return;
        const float f = 1.0f / float(count);
        const size_t s = size_t(y) * w + x;
        a = halfs(albedoSums.data[s]) * f;
        n = halfs(normalSums.data[s]) * f;
    });
}

namespace ksi {

bool denoise1x1(bool /*useGpu*/, ImageFloat3& color, ImageFloat3& albedo, ImageFloat3& normal,
                uint2 size, bool hdr) {
    return filterImage(color, albedo, normal, size, hdr, &albedo, &normal);
}

bool denoise2x2(bool useGpu, ImageFloat3& color, ImageFloat3& albedo, ImageFloat3& normal,
                uint2 size, bool hdr) {
    // The filter is resolution-agnostic: subpixels are pixels to it.
    return denoise1x1(useGpu, color, albedo, normal, size, hdr);
}

}  // namespace ksi

}  // namespace hl::korvel
