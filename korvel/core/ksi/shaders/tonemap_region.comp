#version 450
// While navigating: one region pixel per invocation, its XYZ sum times the image factor,
// tone-mapped, as linear RGB clamped to [0, 1].
#extension GL_GOOGLE_include_directive : require
#include "tonemap_prefix.glsl"

layout(local_size_x_id = 0, local_size_y_id = 1, local_size_z = 1) in;
#include "line_index.glsl"

layout(push_constant) uniform ConstantsBlock {
    TONEMAP_PREFIX
    layout(offset = 56) uvec2 sizeImage;
    layout(offset = 64) uvec2 sizeRegion;
    layout(offset = 72) uvec2 beginRegion;
    layout(offset = 80) uvec2 outRegion;
    layout(offset = 88) float factorImageMultiplier;
} ctes;

layout(set = 0, binding = 0, std430) writeonly buffer Out { float v[]; } vRgb1x1;
layout(set = 0, binding = 1, std430) readonly buffer Xyz { float v[]; } vXyz1x1;

#include "tonemap.glsl"
// The region pixel of this invocation; false past the region or the image.
bool regionPixel(out uvec2 p) {
    const uint i = lineIndex();
    if (ctes.sizeRegion.x == 0 || i >= ctes.sizeRegion.x * ctes.sizeRegion.y) return false;
    p = ctes.beginRegion + uvec2(i % ctes.sizeRegion.x, i / ctes.sizeRegion.x);
    const uvec2 end = min(ctes.outRegion, ctes.sizeImage);
    return p.x < end.x && p.y < end.y;
}

void main() {
    uvec2 p;
    if (!regionPixel(p)) return;
    const uint i = p.y * ctes.sizeImage.x + p.x;
    const vec3 rgb = clamp(tonemapToRgb(readXyz(i) * ctes.factorImageMultiplier), 0.0, 1.0);
    vRgb1x1.v[3 * i] = rgb.r;
    vRgb1x1.v[3 * i + 1] = rgb.g;
    vRgb1x1.v[3 * i + 2] = rgb.b;
}
