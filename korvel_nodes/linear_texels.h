#pragma once

#include <cstdint>

#include "korvel/core/runtime/core_vector.h"
#include "korvel/core/textures/texture_cache.h"
#include "korvel_sdk/color_processing.h"

namespace hl::korvel_nodes {

/// A file texture's texels converted once to the render's linear space, in the form the colour
/// lookups read: four channels per texel (grey as (v, v, v, 1), RGB with alpha 1, alpha never
/// converted), half floats for 8-bit files and floats for the others. Owned by one node.
/// An 8-bit file whose every texel the table of its levels converts keeps its levels instead
/// (`levels`, a byte per channel) with the half value of each level per channel in `values`:
/// lookups read the same halves from a quarter of the memory of floats.
///
/// Texels are stored in tiles of 4 x 4 (tiles left to right, then down; texels in a tile row by
/// row), so that the 2 x 2 texels a bilinear lookup blends mostly share one or two cache lines;
/// the image's edge tiles are padded. A texel's index is its column's offset plus its row's.
struct LinearTexels {
    static constexpr uint32_t kTile = 4;

    hl::korvel::Vector<uint8_t, 64> texels;
    hl::korvel::Vector<float, 64> values;  ///< with `levels`: 256 per channel, r, g, b, a
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t tileColumns = 0;  ///< tiles across the image
    bool half = false;
    bool levels = false;

    uint64_t columnOffset(uint32_t x) const {
        return uint64_t(x / kTile) * (kTile * kTile) + x % kTile;
    }
    uint64_t rowOffset(uint32_t y) const {
        return uint64_t(y / kTile) * tileColumns * (kTile * kTile) + (y % kTile) * kTile;
    }

    /// Converts `image` (Gray32f, Rgb32f or Rgba32f) through `toLinear` with exactly the
    /// conversion a single pixel gets. 8-bit files (`eightBit`) take a table of their 256
    /// levels per channel when the processor treats channels apart, and are stored as halves.
    /// False (empty) without image, processor or memory.
    bool build(const hl::korvel::TextureImage& image, bool eightBit,
               const hl::korvel_sdk::impl::ColorProcessorHandle& toLinear);
    void release();
    bool ready() const { return texels.data != nullptr; }

private:
    class LevelTable;

    bool allocate(const hl::korvel::TextureImage& image, uint64_t texelBytes);
    bool buildLevels(const hl::korvel::TextureImage& image, LevelTable& table);
};

}  // namespace hl::korvel_nodes
