#version 450
// One pixel per invocation: its XYZ sum scaled to the mean merged luminance of its four cells,
// tone-mapped, as linear RGB, unclamped (the image the denoiser works on).
#extension GL_GOOGLE_include_directive : require
#include "tonemap_prefix.glsl"

layout(local_size_x_id = 0, local_size_y_id = 1, local_size_z = 1) in;
#include "line_index.glsl"

layout(push_constant) uniform ConstantsBlock {
    TONEMAP_PREFIX
    layout(offset = 56) uvec2 sizeImage1x1;
    layout(offset = 64) float factorImageMultiplier;
} ctes;

layout(set = 0, binding = 0, std430) writeonly buffer Out { float v[]; } vRgb1x1Out;
layout(set = 0, binding = 1, std430) readonly buffer Xyz { float v[]; } vXyz1x1;
layout(set = 0, binding = 2, std430) readonly buffer Merged { float v[]; } vMerged2x2;

#include "tonemap.glsl"

void main() {
    const uint i = lineIndex();
    const uint w = ctes.sizeImage1x1.x;
    if (i >= w * ctes.sizeImage1x1.y) return;
    const uint x = i % w, y = i / w;
    const uint c = 2 * y * 2 * w + 2 * x;
    const float m = 0.25 * (vMerged2x2.v[c] + vMerged2x2.v[c + 1] + vMerged2x2.v[c + 2 * w] +
                            vMerged2x2.v[c + 2 * w + 1]);
    const vec3 s = readXyz(i);
    const vec3 rgb = tonemapToRgb(s * m * yFactor(s, ctes.factorImageMultiplier));
    vRgb1x1Out.v[3 * i] = rgb.r;
    vRgb1x1Out.v[3 * i + 1] = rgb.g;
    vRgb1x1Out.v[3 * i + 2] = rgb.b;
}
