#pragma once

#include <cstdint>

#include "korvel_sdk/vector2d.h"

// Float images to 8-bit RGBA by Jarvis-Judice-Ninke error diffusion, band by band: each band
// seeds its error rows from the two rows above it, so bands convert independently and in
// parallel, and the result does not depend on which worker took which band.
namespace hl::korvel {

/// How a band's error rows are seeded from the two rows above it.
enum class DitherSeed {
    /// Errors of the rows above (the first row standing in for missing ones) in channel units.
    channelUnits,
    /// Those rows quantised as the band's own rows are, errors in 8-bit levels; rows above the
    /// image do not seed.
    levels,
};

/// Converts rows [y0, y1) of the float3 image `src` into `dst` (same size); alpha 255.
/// False (nothing written) when the band's error rows cannot be allocated.
bool diffuseRgbRows(const Vector2d<float3>& src, Vector2d<Rgba8>& dst, uint32_t y0, uint32_t y1,
                    DitherSeed seed = DitherSeed::channelUnits);
/// The same for a float4 image, all four channels diffused.
bool diffuseRgbaRows(const Vector2d<float4>& src, Vector2d<Rgba8>& dst, uint32_t y0, uint32_t y1);

}  // namespace hl::korvel
