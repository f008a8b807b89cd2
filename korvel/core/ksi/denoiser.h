#pragma once

#include <cstdint>

#include "hl/math.h"
#include "korvel/core/ksi/half3.h"
#include "korvel/core/ksi/reconstruction_filters.h"

// Monte-Carlo noise removal for rendered images: an edge-avoiding a-trous wavelet filter guided
// by albedo and normal images and by a per-pixel noise estimate. Every call is self-contained
// (scratch memory is taken and given back inside it), so calls on different images may run at
// the same time. The use-GPU flags are accepted for the callers' sake; the filter runs on the
// CPU. Failures return false after one error line; the colour is then left unchanged.
namespace hl::korvel {

/// The legacy sample buffer's denoiser: its two 8-bit auxiliary images (kept for older sample
/// files) and the colour-only and guided operations, which use nothing of the object.
class Denoiser {
public:
    /// Colour only, over the whole array, values limited to [0, 1].
    bool denoise(bool useGpu, ImageFloat3& color);
    /// The top-left `size` pixels of `color`, guided by `albedo` and `normal` when their data
    /// is not null. Rows of all three images are `color.width` pixels apart. Without `hdr`
    /// values are limited to [0, 1].
    bool denoise(bool useGpu, ImageFloat3& color, const ImageFloat3& albedo,
                 const ImageFloat3& normal, uint2 size, bool hdr);
    /// (Re)creates both 8-bit images at twice `size`; false when either cannot be allocated.
    bool resizeAux8(uint2 size);

    Vector2d<math::Rgb8> albedo8;
    Vector2d<math::Rgb8> normal8;
};

/// Fills the output-resolution albedo and normal images from the double-resolution half sums:
/// the four subpixels of a pixel summed and divided by 4 x its sample count; albedo limited to
/// [0, 1]. A pixel without samples gets 0.
void buildDenoiseAux1x1(ImageFloat3& albedo, ImageFloat3& normal, const Vector2d<half3>& albedoSums,
                        const Vector2d<half3>& normalSums, const Vector2d<uint32_t>& sampleCounts);
/// The same at double resolution: each subpixel's sums divided by its pixel's sample count.
void buildDenoiseAux2x2(ImageFloat3& albedo, ImageFloat3& normal, const Vector2d<half3>& albedoSums,
                        const Vector2d<half3>& normalSums, const Vector2d<uint32_t>& sampleCounts);

namespace ksi {

/// Denoises the top-left `size` pixels of `color` at output resolution. The albedo and normal
/// (either may have null data) are cleaned first and hold their cleaned values afterwards.
bool denoise1x1(bool useGpu, ImageFloat3& color, ImageFloat3& albedo, ImageFloat3& normal,
                uint2 size, bool hdr);
/// The same for the double-resolution images.
bool denoise2x2(bool useGpu, ImageFloat3& color, ImageFloat3& albedo, ImageFloat3& normal,
                uint2 size, bool hdr);

}  // namespace ksi

}  // namespace hl::korvel
