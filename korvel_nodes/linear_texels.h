#pragma once

#include <cstdint>

#include "korvel/core/runtime/core_vector.h"
#include "korvel/core/textures/texture_cache.h"
#include "korvel_sdk/color_processing.h"

namespace hl::korvel_nodes {

/// A file texture's texels converted once to the render's linear space, in the form the colour
/// lookups read: four channels per texel (grey as (v, v, v, 1), RGB with alpha 1, alpha never
/// converted), half floats for 8-bit files and floats for the others. Owned by one node.
struct LinearTexels {
    hl::korvel::Vector<uint8_t, 16> texels;
    uint32_t width = 0;
    uint32_t height = 0;
    bool half = false;

    /// Converts `image` (Gray32f, Rgb32f or Rgba32f) through `toLinear` with exactly the
    /// conversion a single pixel gets. 8-bit files (`eightBit`) take a table of their 256
    /// levels per channel when the processor treats channels apart, and are stored as halves.
    /// False (empty) without image, processor or memory.
    bool build(const hl::korvel::TextureImage& image, bool eightBit,
               const hl::korvel_sdk::impl::ColorProcessorHandle& toLinear);
    void release();
    bool ready() const { return texels.data != nullptr; }
};

}  // namespace hl::korvel_nodes
