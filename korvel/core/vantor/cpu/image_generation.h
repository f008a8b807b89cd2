#pragma once

#include <cstdint>

#include "korvel/core/ksi/reconstruction_filters.h"
#include "korvel/core/runtime/region_pool.h"

namespace hl::korvel::vantor::cpu {

/// What an image is made for.
enum class EnumGenerateMode : uint32_t {
    /// Navigation, warm-up and converging iterations: the quick preview route.
    draft = 0,
    /// Adaptive-sampling iterations and interim images.
    interim = 2,
    /// The final image and the images saved while rendering.
    final = 3,
    /// As final, for 32-bit output files: values above 1 are kept.
    final32 = 4,
};

/// Mean of R + G + B over the size.x x size.y pixels of `image` at `origin`, the rows summed by
/// the pool's workers into `rowSums` (room for size.y floats) and added in row order, so that
/// every run gives the same float. 0 for an empty region.
float meanEnergy(ThreadRegionPoolT<ThreadRegion>& pool, const ImageFloat3& image, uint2 origin,
                 uint2 size, float* rowSums);

}  // namespace hl::korvel::vantor::cpu
