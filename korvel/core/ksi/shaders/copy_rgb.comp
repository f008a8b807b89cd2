#version 450
// One pixel per invocation: the denoised output-resolution image clamped to [0, 1]. The kernel
// at binding 2 is bound for the shared layout and not read.

#extension GL_GOOGLE_include_directive : require

layout(local_size_x_id = 0, local_size_y_id = 1, local_size_z = 1) in;
#include "line_index.glsl"

layout(push_constant) uniform ConstantsBlock { uvec2 sizeImage1x1; } ctes;

layout(set = 0, binding = 0, std430) writeonly buffer Out { float v[]; } vRgb1x1;
layout(set = 0, binding = 1, std430) readonly buffer In { float v[]; } vRgb1x1In;

void main() {
    const uint i = lineIndex();
    if (i >= ctes.sizeImage1x1.x * ctes.sizeImage1x1.y) return;
    for (uint k = 0; k < 3; ++k) vRgb1x1.v[3 * i + k] = clamp(vRgb1x1In.v[3 * i + k], 0.0, 1.0);
}
