/*
 * Builds four fixed colour gradients from sRGB tables and samples them by position. The first
 * accessor call constructs all four together inside one function-local static, and later calls
 * return references into it. `makeColorMap` does the filling and can also serve other gradients;
 * `at` reads whatever it stored.
 */
#include "korvel/core/color/color_maps.h"

#include <cmath>
#include <cstring>

namespace hl::korvel {

namespace {

#include "korvel/core/color/color_map_data.inc"

// The sRGB decoding curve, its divisions written as the factors 1 / 1.055, 0.055 / 1.055 and
// 1 / 12.92.
float srgbToLinear(float c) {
    return c > 0.04045f ? std::pow(c * 0.94786733f + 0.052132703f, 2.4f) : c * 0.07739938f;
}

struct ColorMaps {
    ColorGradient inferno, magma, turbo, viridis;

    ColorMaps() {
        build(inferno, kColorMapInferno);
        build(magma, kColorMapMagma);
        build(turbo, kColorMapTurbo);
        build(viridis, kColorMapViridis);
        // Only once all four exist: the darkest entries give way to entry 10.
        for (ColorGradient* g : {&inferno, &magma, &turbo, &viridis}) {
            // A gradient whose allocation failed has no entries, so it must be skipped before
            // indexing. Entry 0 keeps its own colour.
            if (g->entries.size <= 10) continue;
            for (int i = 1; i < 10; ++i) g->entries[i] = g->entries[10];
        }
    }

    static void build(ColorGradient& g, const float (&srgb)[256][3]) {
        float3 colors[256];
        for (int i = 0; i < 256; ++i) colors[i] = {srgb[i][0], srgb[i][1], srgb[i][2]};
        makeColorMap(g, colors, 256, true);
    }
};

const ColorMaps& maps() {
    static const ColorMaps instance;
    return instance;
}

}  // namespace

float3 ColorGradient::at(float p) const {
    const uint64_t n = entries.size;
    if (n == 0) return {0, 0, 0};
    // Written as a negation so that NaN also takes the first entry.
    if (!(p > 0.0f)) return entries[0];
    const float e = float(n - 1);
    const float scaled = e * p;
    // Converting a float beyond the range of uint32_t is undefined, so large positions are capped
    // before the cast.
    const uint32_t k = scaled < 4294967295.0f ? uint32_t(scaled) : 0xFFFFFFFFu;
    // With 256 entries, p = 0.5 scales to 127.5 and mixes entries 127 and 128 equally. From p = 1
    // on, k is at least 255 and the last entry is returned.
    if (k < n - 1) {
        const float t = scaled - float(k);
        const float3& a = entries[k];
        const float3& b = entries[k + 1];
        return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
    }
    return entries[n - 1];
}

bool makeColorMap(ColorGradient& gradient, const float3* colors, uint64_t count, bool toLinear) {
    if (!gradient.entries.create(count)) return false;
    for (uint64_t i = 0; i < count; ++i) {
        float3 c = colors[i];
        if (toLinear) c = {srgbToLinear(c.x), srgbToLinear(c.y), srgbToLinear(c.z)};
        gradient.entries[i] = c;
    }
    return true;
}

const ColorGradient& colorMapInferno() { return maps().inferno; }
const ColorGradient& colorMapMagma() { return maps().magma; }
const ColorGradient& colorMapTurbo() { return maps().turbo; }
const ColorGradient& colorMapViridis() { return maps().viridis; }

// The maps are built only once a name matches; a null or unknown name does not trigger it.
const ColorGradient* findColorMap(const char* name) {
    if (!name) return nullptr;
    if (std::strcmp(name, "inferno") == 0) return &colorMapInferno();
    if (std::strcmp(name, "magma") == 0) return &colorMapMagma();
    if (std::strcmp(name, "turbo") == 0) return &colorMapTurbo();
    if (std::strcmp(name, "viridis") == 0) return &colorMapViridis();
    return nullptr;
}

}  // namespace hl::korvel
