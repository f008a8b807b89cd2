#pragma once

#include <cstdint>

#include "korvel/core/runtime/core_vector.h"
#include "korvel_sdk/vector2d.h"

// False-colour gradients for the solver's display modes and debug images.
namespace hl::korvel {

/// n colour entries of three floats, entry 0 at the low end.
struct ColorGradient {
    Vector<float3> entries;

    /// The colour at position p: entry 0 at or below 0, the last entry at or above 1, linear
    /// between neighbouring entries in between.
    float3 at(float p) const;
};

/// Fills `gradient` with `count` colours; with `toLinear` each channel goes through the inverse
/// sRGB transfer curve. False (gradient empty) when allocation fails.
bool makeColorMap(ColorGradient& gradient, const float3* colors, uint64_t count, bool toLinear);

/// The published colour maps in linear RGB, 256 entries each, entries 1 to 9 copies of entry 10.
/// Built once on the first call of any of them (thread-safe); read-only afterwards.
const ColorGradient& colorMapInferno();
const ColorGradient& colorMapMagma();
const ColorGradient& colorMapTurbo();
const ColorGradient& colorMapViridis();

/// The map named "inferno", "magma", "turbo" or "viridis"; null for any other name.
const ColorGradient* findColorMap(const char* name);

}  // namespace hl::korvel
