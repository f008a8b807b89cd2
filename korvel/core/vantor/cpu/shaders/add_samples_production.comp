#version 450
// Adds a batch of samples on the double-resolution grid: XYZ and the sample count per output
// pixel, the luminance into the sample's partition (0 to 7; 8 or more drops the sample). All
// adds are atomic: float atomics with ATOMIC_FLOAT, else a compare-and-swap loop.
#ifdef ATOMIC_FLOAT
#extension GL_EXT_shader_atomic_float : require
#endif

#extension GL_GOOGLE_include_directive : require

layout(local_size_x_id = 0, local_size_y_id = 1, local_size_z = 1) in;
#include "line_index.glsl"

#ifdef ATOMIC_FLOAT
struct KernelAddSamplesProductionParams {
    uvec2 sizeImage1x1;
    uint sizeSamples;
    uint pad;
};
layout(push_constant) uniform ConstantsBlock { KernelAddSamplesProductionParams p; } ctes;
#define PARAMS ctes.p
#define WORD float
#else
layout(push_constant) uniform ConstantsBlock {
    uvec2 sizeImage1x1;
    uint sizeSamples;
    uint pad;
} ctes;
#define PARAMS ctes
#define WORD uint
#endif

#define PARTITION(k) \
    layout(set = 0, binding = k, std430) buffer Luminances##k { WORD v[]; } bufLuminances##k;
PARTITION(0)
PARTITION(1)
PARTITION(2)
PARTITION(3)
PARTITION(4)
PARTITION(5)
PARTITION(6)
PARTITION(7)
layout(set = 0, binding = 8, std430) buffer Counts { uint v[]; } bufNumSamplesDone1x1;
layout(set = 0, binding = 9, std430) buffer XYZ { WORD v[]; } bufXYZ1x1;
layout(set = 0, binding = 10, std430) readonly buffer Samples { vec4 v[]; } bufSampleXYZandCoords;
layout(set = 0, binding = 11, std430) readonly buffer Indexes { uint v[]; } indexesLuminance;

#ifdef ATOMIC_FLOAT
#define ADD(buf, i, x) atomicAdd(buf.v[i], x)
#else
#define ADD(buf, i, x)                                                                  \
    {                                                                                   \
        uint seen = buf.v[i];                                                           \
        for (;;) {                                                                      \
            const uint expected = seen;                                                 \
            seen = atomicCompSwap(buf.v[i], expected,                                   \
                                  floatBitsToUint(uintBitsToFloat(expected) + (x)));    \
            if (seen == expected) break;                                                \
        }                                                                               \
    }
#endif

void main() {
    const uint i = lineIndex();
    if (i >= PARAMS.sizeSamples) return;
    const uint k = (indexesLuminance.v[i >> 2] >> (8 * (i & 3u))) & 0xFFu;
    if (k >= 8u) return;
    const vec4 s = bufSampleXYZandCoords.v[i];
    const uint coord = floatBitsToUint(s.w);
    const uint x = coord & 0xFFFFu;
    const uint y = coord >> 16;
    const uint w = PARAMS.sizeImage1x1.x;
    // A coordinate outside the grid (or an empty record) would write past the sums.
    if (x >= 2 * w || y >= 2 * PARAMS.sizeImage1x1.y) return;
    const uint cell = y * 2 * w + x;
    const uint p = (y / 2) * w + x / 2;
    ADD(bufXYZ1x1, 3 * p, s.x);
    ADD(bufXYZ1x1, 3 * p + 1, s.y);
    ADD(bufXYZ1x1, 3 * p + 2, s.z);
    atomicAdd(bufNumSamplesDone1x1.v[p], 1u);
    switch (k) {
        case 0: ADD(bufLuminances0, cell, s.y); break;
        case 1: ADD(bufLuminances1, cell, s.y); break;
        case 2: ADD(bufLuminances2, cell, s.y); break;
        case 3: ADD(bufLuminances3, cell, s.y); break;
        case 4: ADD(bufLuminances4, cell, s.y); break;
        case 5: ADD(bufLuminances5, cell, s.y); break;
        case 6: ADD(bufLuminances6, cell, s.y); break;
        default: ADD(bufLuminances7, cell, s.y); break;
    }
}
