#version 450
// While navigating: fills every pixel of the region not yet rendered at this iteration with the
// cubic B-spline weighted mean of its rendered neighbours (black ones at half weight). The
// radius shrinks from 6 to 2 over the first iterations.

layout(local_size_x_id = 0, local_size_y_id = 1, local_size_z = 1) in;

layout(push_constant) uniform ConstantsBlock {
    uvec2 sizeImage;
    uvec2 sizeRegion;
    uvec2 beginRegion;
    uvec2 outRegion;
    uint iIteration;
} ctes;

layout(set = 0, binding = 0, std430) buffer Rgb { float v[]; } vRgb1x1;
layout(set = 0, binding = 1, std430) readonly buffer Iterations { uint v[]; } vIterations1x1;

float FilterCubicBetaSpline(float r) {
    const float a = abs(r);
    if (a < 1.0) return 2.0 / 3.0 + r * r * (a * 0.5 - 1.0);
    if (a < 2.0) {
        const float b = 2.0 - a;
        return b * b * b / 6.0;
    }
    return 0.0;
}

void main() {
    const uvec2 local = gl_GlobalInvocationID.xy;
    if (local.x >= ctes.sizeRegion.x || local.y >= ctes.sizeRegion.y) return;
    const ivec2 pixel = ivec2(ctes.beginRegion + local);
    const ivec2 begin = ivec2(ctes.beginRegion);
    const ivec2 end = ivec2(min(ctes.outRegion, ctes.sizeImage));
    if (pixel.x >= end.x || pixel.y >= end.y) return;
    const int w = int(ctes.sizeImage.x);
    const int o = pixel.y * w + pixel.x;
    const int radius = ctes.iIteration < 3u ? 6 - int(ctes.iIteration) : 2;
    const float radiusFactor = 2.0 / float(radius + 1);
    if (vIterations1x1.v[o] <= ctes.iIteration) return;

    vec3 sum = vec3(0.0);
    float weights = 0.0;
    for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
            const ivec2 q = pixel + ivec2(dx, dy);
            if (q.x < begin.x || q.y < begin.y || q.x >= end.x || q.y >= end.y) continue;
            const int qi = q.y * w + q.x;
            if (vIterations1x1.v[qi] > ctes.iIteration) continue;
            float weight = FilterCubicBetaSpline(radiusFactor * float(dx)) *
                           FilterCubicBetaSpline(radiusFactor * float(dy));
            const vec3 rgb = vec3(vRgb1x1.v[3 * qi], vRgb1x1.v[3 * qi + 1], vRgb1x1.v[3 * qi + 2]);
            if (rgb.r == 0.0 && rgb.g == 0.0 && rgb.b == 0.0) weight *= 0.5;
            sum += weight * rgb;
            weights += weight;
        }
    }
    if (weights > 0.0) {
        const vec3 mean = sum / weights;
        vRgb1x1.v[3 * o] = mean.r;
        vRgb1x1.v[3 * o + 1] = mean.g;
        vRgb1x1.v[3 * o + 2] = mean.b;
    }
}
