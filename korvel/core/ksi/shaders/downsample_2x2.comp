#version 450
// One output pixel per invocation: the double-resolution cells of the pixel and of the adjacent
// halves of its neighbours (a neighbour outside the image replaced by the pixel itself), raised
// to 0 and weighted by the 4 x 4 kernel; the sum is limited to 1.

#extension GL_GOOGLE_include_directive : require

layout(local_size_x_id = 0, local_size_y_id = 1, local_size_z = 1) in;
#include "line_index.glsl"

layout(push_constant) uniform ConstantsBlock { uvec2 sizeImage1x1; } ctes;

layout(set = 0, binding = 0, std430) writeonly buffer Out { float v[]; } vRgb1x1;
layout(set = 0, binding = 1, std430) readonly buffer In { float v[]; } vRgb2x2;
layout(set = 0, binding = 2, std140) uniform Weights { vec4 row[4]; } pWeights4x4;

uint neighbour(uint p, int d, uint end) {
    const int q = int(p) + d;
    return q < 0 || q >= int(end) ? p : uint(q);
}

void main() {
    const uint i = lineIndex();
    const uint w = ctes.sizeImage1x1.x;
    if (i >= w * ctes.sizeImage1x1.y) return;
    const uvec2 p = uvec2(i % w, i / w);
    vec3 sum = vec3(0.0);
    for (int r = 0; r < 4; ++r) {
        const int gy = r + 1;
        const uint ny = neighbour(p.y, gy / 2 - 1, ctes.sizeImage1x1.y);
        for (int c = 0; c < 4; ++c) {
            const int gx = c + 1;
            const uint nx = neighbour(p.x, gx / 2 - 1, w);
            const uint cell = (2 * ny + uint(gy % 2)) * 2 * w + 2 * nx + uint(gx % 2);
            const vec3 rgb = max(vec3(vRgb2x2.v[3 * cell], vRgb2x2.v[3 * cell + 1],
                                      vRgb2x2.v[3 * cell + 2]), 0.0);
            sum += rgb * pWeights4x4.row[r][c];
        }
    }
    sum = clamp(sum, 0.0, 1.0);
    vRgb1x1.v[3 * i] = sum.r;
    vRgb1x1.v[3 * i + 1] = sum.g;
    vRgb1x1.v[3 * i + 2] = sum.b;
}
