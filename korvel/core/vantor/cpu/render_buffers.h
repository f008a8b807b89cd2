#pragma once

#include <cstdint>

#include "korvel/core/image/image_float.h"
#include "korvel/core/ksi/reconstruction_filters.h"
#include "korvel_sdk/vector2d.h"

namespace hl::korvel::vantor::cpu {

/// The sums of one live-light group: luminance at double resolution, XYZ at output resolution,
/// and the multiplier the group's light is shown with.
struct LightGroupBuffers {
    ImageFloat luminance;
    ImageFloat3 xyz;
    float multiplier = 1.0f;
};

/// One 16 x 16 sub-pixel tile of the tile map: two half-precision values and a flag.
struct TileRecord {
    uint16_t values[2];
    uint8_t flag;
};

/// The tile map of the production phase: 16 x 16 tiles over the double-resolution grid and an
/// image of 32-bit values on that grid. Its contents are set when production starts.
struct TileMap {
    /// Sizes everything for an image of `resolution` pixels. False (the map left empty) when
    /// the memory cannot be had.
    bool create(uint2 resolution);
    void release();

    uint2 resolution;
    uint2 resolution2x;
    uint2 padded2x;  ///< the double resolution rounded up to multiples of 16
    Vector2d<TileRecord> tiles;
    Vector2d<uint32_t> image;
};

}  // namespace hl::korvel::vantor::cpu
