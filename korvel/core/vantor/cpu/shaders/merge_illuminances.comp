#version 450
// Merges the eight partitions of each double-resolution cell (scaled to 32 samples) and, when
// monGiniFactor is positive, stores the cell's outlier measure: the Gini coefficient of the
// eight values, negated when one of them is empty. A pixel without samples merges to 0.

layout(local_size_x_id = 0, local_size_y_id = 1, local_size_z = 1) in;

layout(push_constant) uniform ConstantsBlock {
    uvec2 sizeImage2x2;
    float monGiniFactor;
} ctes;

layout(set = 0, binding = 0, std430) buffer Merged { float v[]; } bufIlluminancesMerged;
layout(set = 0, binding = 1, std430) buffer Outliers { float v[]; } bufOutliersMeasure;
#define PARTITION(k, b) \
    layout(set = 0, binding = b, std430) readonly buffer Illuminances##k { float v[]; } bufIlluminances##k;
PARTITION(0, 2)
PARTITION(1, 3)
PARTITION(2, 4)
PARTITION(3, 5)
PARTITION(4, 6)
PARTITION(5, 7)
PARTITION(6, 8)
PARTITION(7, 9)
layout(set = 0, binding = 10, std430) readonly buffer Counts { uint v[]; } bufNumSamplesDone1x1;

void exchange(inout float v[8], int a, int b) {
    const float lo = min(v[a], v[b]);
    const float hi = max(v[a], v[b]);
    v[a] = lo;
    v[b] = hi;
}

// Batcher's odd-even merge network: 19 compare-exchanges.
void sortUpwards8(inout float v[8]) {
    exchange(v, 0, 1); exchange(v, 2, 3); exchange(v, 4, 5); exchange(v, 6, 7);
    exchange(v, 0, 2); exchange(v, 1, 3); exchange(v, 4, 6); exchange(v, 5, 7);
    exchange(v, 1, 2); exchange(v, 5, 6);
    exchange(v, 0, 4); exchange(v, 1, 5); exchange(v, 2, 6); exchange(v, 3, 7);
    exchange(v, 2, 4); exchange(v, 3, 5);
    exchange(v, 1, 2); exchange(v, 3, 4); exchange(v, 5, 6);
}

float gini8(float v[8], float e) {
    sortUpwards8(v);
    const float highest = v[7];
    float den = 0.0;
    float weighted = 0.0;
    for (int k = 0; k < 8; ++k) {
        den += v[k];
        weighted += float(k + 1) * v[k];
    }
    if (den < 1.17549435e-38 || highest < 0.75) return 0.0;
    if (highest < 1.5) {
        const float ramp = (highest - 0.75) / 0.75;
        e *= ramp * ramp;
    }
    const float factorEnergy = min(highest * e, 1.0);
    const float g = 2.0 * weighted / (8.0 * den) - 1.125;
    return clamp(g * factorEnergy, 0.0, 1.0);
}

void main() {
    const uvec2 c = gl_GlobalInvocationID.xy;
    if (c.x >= ctes.sizeImage2x2.x || c.y >= ctes.sizeImage2x2.y) return;
    const uint cell = c.y * ctes.sizeImage2x2.x + c.x;
    const uint p = (c.y / 2) * (ctes.sizeImage2x2.x / 2) + c.x / 2;
    const uint n = bufNumSamplesDone1x1.v[p];
    if (n == 0u) {
        bufIlluminancesMerged.v[cell] = 0.0;
        if (ctes.monGiniFactor > 0.0) bufOutliersMeasure.v[cell] = 0.0;
        return;
    }
    const float f = 32.0 / float(n);
    float v[8];
    v[0] = bufIlluminances0.v[cell] * f;
    v[1] = bufIlluminances1.v[cell] * f;
    v[2] = bufIlluminances2.v[cell] * f;
    v[3] = bufIlluminances3.v[cell] * f;
    v[4] = bufIlluminances4.v[cell] * f;
    v[5] = bufIlluminances5.v[cell] * f;
    v[6] = bufIlluminances6.v[cell] * f;
    v[7] = bufIlluminances7.v[cell] * f;
    bool isAnyZero = false;
    float sum = 0.0;
    for (int k = 0; k < 8; ++k) {
        isAnyZero = isAnyZero || v[k] == 0.0;
        sum += v[k];
    }
    bufIlluminancesMerged.v[cell] = sum * 0.125;
    if (ctes.monGiniFactor > 0.0) {
        const float g = gini8(v, 1.0);
        bufOutliersMeasure.v[cell] = isAnyZero ? -g : g;
    }
}
