#version 450
// One region pixel per invocation: the cells of the pixel and of the adjacent halves of its
// neighbours (a neighbour outside the region replaced by the pixel itself), each scaled with its
// own pixel's XYZ sum, tone-mapped, as RGB raised to 0, weighted by the 4 x 4 kernel; the sum
// is limited to 1 (a cell's noisy mean above 1 keeps its light for a pixel below 1).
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
layout(set = 0, binding = 2, std430) readonly buffer Merged { float v[]; } vMerged2x2;
layout(set = 0, binding = 3, std140) uniform Weights { vec4 row[4]; } pWeights4x4;

#include "tonemap.glsl"
// The region pixel of this invocation; false past the region or the image.
bool regionPixel(out uvec2 p) {
    const uint i = lineIndex();
    if (ctes.sizeRegion.x == 0 || i >= ctes.sizeRegion.x * ctes.sizeRegion.y) return false;
    p = ctes.beginRegion + uvec2(i % ctes.sizeRegion.x, i / ctes.sizeRegion.x);
    const uvec2 end = min(ctes.outRegion, ctes.sizeImage);
    return p.x < end.x && p.y < end.y;
}

// The neighbour at `d` (-1, 0 or 1) along one axis, or the pixel itself outside [begin, end).
uint neighbour(uint p, int d, uint begin, uint end) {
    const int q = int(p) + d;
    return q < int(begin) || q >= int(end) ? p : uint(q);
}

void main() {
    uvec2 p;
    if (!regionPixel(p)) return;
    const uint w = ctes.sizeImage.x;
    const uvec2 end = min(ctes.outRegion, ctes.sizeImage);
    // Rows and columns 1 to 4 of the 6 x 6 grid: grid index g is cell g % 2 of neighbour g / 2 - 1.
    vec3 sum = vec3(0.0);
    for (int r = 0; r < 4; ++r) {
        const int gy = r + 1;
        const uint ny = neighbour(p.y, gy / 2 - 1, ctes.beginRegion.y, end.y);
        for (int c = 0; c < 4; ++c) {
            const int gx = c + 1;
            const uint nx = neighbour(p.x, gx / 2 - 1, ctes.beginRegion.x, end.x);
            const vec3 s = readXyz(ny * w + nx);
            const uint cell = (2 * ny + uint(gy % 2)) * 2 * w + 2 * nx + uint(gx % 2);
            const float m = vMerged2x2.v[cell];
            const vec3 rgb =
                max(tonemapToRgb(s * m * yFactor(s, ctes.factorImageMultiplier)), 0.0);
            sum += rgb * pWeights4x4.row[r][c];
        }
    }
    sum = clamp(sum, 0.0, 1.0);
    const uint i = p.y * w + p.x;
    vRgb1x1.v[3 * i] = sum.r;
    vRgb1x1.v[3 * i + 1] = sum.g;
    vRgb1x1.v[3 * i + 2] = sum.b;
}
