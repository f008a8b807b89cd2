#version 450
// One pixel per invocation: each of its four cells, the pixel's XYZ sum scaled to the cell's merged
// luminance, tone-mapped, as linear RGB, unclamped into the double-resolution image.
#extension GL_GOOGLE_include_directive : require
#include "tonemap_prefix.glsl"

layout(local_size_x_id = 0, local_size_y_id = 1, local_size_z = 1) in;
#include "line_index.glsl"

layout(push_constant) uniform ConstantsBlock {
    TONEMAP_PREFIX
    layout(offset = 56) uvec2 sizeImage1x1;
    layout(offset = 64) float factorImageMultiplier;
} ctes;

layout(set = 0, binding = 0, std430) writeonly buffer Out { float v[]; } vRgb2x2;
layout(set = 0, binding = 1, std430) readonly buffer Xyz { float v[]; } vXyz1x1;
layout(set = 0, binding = 2, std430) readonly buffer Merged { float v[]; } vMerged2x2;

#include "tonemap.glsl"

void main() {
    const uint i = lineIndex();
    const uint w = ctes.sizeImage1x1.x;
    if (i >= w * ctes.sizeImage1x1.y) return;
    const uint x = i % w, y = i / w;
    const vec3 s = readXyz(i);
    const float f = yFactor(s, ctes.factorImageMultiplier);
    for (uint j = 0; j < 2; ++j) {
        for (uint k = 0; k < 2; ++k) {
            const uint c = (2 * y + j) * 2 * w + 2 * x + k;
            const vec3 rgb = tonemapToRgb(s * vMerged2x2.v[c] * f);
            vRgb2x2.v[3 * c] = rgb.r;
            vRgb2x2.v[3 * c + 1] = rgb.g;
            vRgb2x2.v[3 * c + 2] = rgb.b;
        }
    }
}
