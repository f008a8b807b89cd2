#version 450
// Trims the cells that the merge measured as outliers: a cell whose neighbourhood is mostly
// empty (negative measure) or whose value stands out among its neighbours (Gini test) gets the
// trimmed mean of its eight partitions. A pixel without samples is left alone.

layout(local_size_x_id = 0, local_size_y_id = 1, local_size_z = 1) in;

layout(push_constant) uniform ConstantsBlock {
    uvec2 sizeImage2x2;
    float nProductionIterationsExcludingBasic;
} ctes;

layout(set = 0, binding = 0, std430) buffer Merged { float v[]; } bufIlluminancesMerged;
layout(set = 0, binding = 1, std430) readonly buffer Outliers { float v[]; } bufOutliersMeasure;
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

float gini21(inout float v[21], int m) {
    for (int a = 1; a < m; ++a) {
        const float x = v[a];
        int b = a - 1;
        while (b >= 0 && v[b] > x) {
            v[b + 1] = v[b];
            --b;
        }
        v[b + 1] = x;
    }
    float sum = 0.0;
    float weighted = 0.0;
    for (int k = 0; k < m; ++k) {
        sum += v[k];
        weighted += float(k + 1) * v[k];
    }
    if (sum < 1.17549435e-38) return 0.0;
    const float fm = float(m);
    return clamp(2.0 * weighted / (fm * sum) - (fm + 1.0) / fm, 0.0, 1.0);
}

int giniC(int count, float g) { return int(floor(g * float(count >> 1))); }

void main() {
    const ivec2 c = ivec2(gl_GlobalInvocationID.xy);
    const ivec2 size = ivec2(ctes.sizeImage2x2);
    if (c.x >= size.x || c.y >= size.y) return;
    const int cell = c.y * size.x + c.x;
    const uint p = uint(c.y / 2) * uint(size.x / 2) + uint(c.x / 2);
    const uint n = bufNumSamplesDone1x1.v[p];
    if (n == 0u) return;
    const float f = 32.0 / float(n);
    float r = bufOutliersMeasure.v[cell];
    if (!(abs(r) > 0.25)) return;

    float near[21];
    int count = 0;
    int nEmpty = 0;
    for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
            if (dx * dx + dy * dy >= 8) continue;
            const ivec2 q = c + ivec2(dx, dy);
            if (q.x < 0 || q.y < 0 || q.x >= size.x || q.y >= size.y) continue;
            const float m = bufIlluminancesMerged.v[q.y * size.x + q.x];
            near[count++] = m;
            if (m == 0.0) ++nEmpty;
        }
    }

    bool outlier = false;
    if (r < 0.0) {
        r = abs(r);
        const float percentEmpty = max(0.25, 0.9 - ctes.nProductionIterationsExcludingBasic * 0.025);
        outlier = float(nEmpty) > float(count) * percentEmpty;
    } else {
        const float gN = gini21(near, count);
        if (gN > 0.25) {
            const int k = giniC(count, gN);
            outlier = bufIlluminancesMerged.v[cell] >= near[count - 1 - k];
        }
    }
    if (!outlier) return;

    float v[8];
    v[0] = bufIlluminances0.v[cell] * f;
    v[1] = bufIlluminances1.v[cell] * f;
    v[2] = bufIlluminances2.v[cell] * f;
    v[3] = bufIlluminances3.v[cell] * f;
    v[4] = bufIlluminances4.v[cell] * f;
    v[5] = bufIlluminances5.v[cell] * f;
    v[6] = bufIlluminances6.v[cell] * f;
    v[7] = bufIlluminances7.v[cell] * f;
    for (int a = 1; a < 8; ++a) {
        const float x = v[a];
        int b = a - 1;
        while (b >= 0 && v[b] > x) {
            v[b + 1] = v[b];
            --b;
        }
        v[b + 1] = x;
    }
    // The measure stays below 1, so at least two values remain.
    const int t = min(int(floor(r * 4.0)), 3);
    float sum = 0.0;
    for (int k = t; k <= 7 - t; ++k) sum += v[k];
    bufIlluminancesMerged.v[cell] = sum / float(8 - 2 * t);
}
