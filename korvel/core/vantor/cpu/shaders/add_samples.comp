#version 450
// Adds a batch of XYZ samples into the output-resolution sums. Two samples of one pixel may
// share a batch, so the adds are atomic: float atomics when the device has them (ATOMIC_FLOAT),
// else a compare-and-swap loop on the float's bits.
#ifdef ATOMIC_FLOAT
#extension GL_EXT_shader_atomic_float : require
#endif

#extension GL_GOOGLE_include_directive : require

layout(local_size_x_id = 0, local_size_y_id = 1, local_size_z = 1) in;
#include "line_index.glsl"

layout(push_constant) uniform ConstantsBlock {
    uvec2 sizeImage1x1;
    uint sizeSamples;
    uint pad;
} ctes;

#ifdef ATOMIC_FLOAT
layout(set = 0, binding = 0, std430) buffer XYZ { float v[]; } bufXYZ1x1;
#define ADD_XYZ(i, x) atomicAdd(bufXYZ1x1.v[i], x)
#else
layout(set = 0, binding = 0, std430) buffer XYZ { uint v[]; } bufXYZ1x1;
void addXyz(uint i, float x) {
    uint seen = bufXYZ1x1.v[i];
    for (;;) {
        const uint expected = seen;
        seen = atomicCompSwap(bufXYZ1x1.v[i], expected, floatBitsToUint(uintBitsToFloat(expected) + x));
        if (seen == expected) break;
    }
}
#define ADD_XYZ(i, x) addXyz(i, x)
#endif
layout(set = 0, binding = 1, std430) readonly buffer Samples { vec4 v[]; } bufSampleXYZandCoords;

void main() {
    const uint i = lineIndex();
    if (i >= ctes.sizeSamples) return;
    const vec4 s = bufSampleXYZandCoords.v[i];
    const uint coord = floatBitsToUint(s.w);
    if (coord == 0xFFFFFFFFu) return;
    const uint x = coord & 0xFFFFu;
    const uint y = coord >> 16;
    // A coordinate outside the image would write past the sums.
    if (x >= ctes.sizeImage1x1.x || y >= ctes.sizeImage1x1.y) return;
    const uint p = y * ctes.sizeImage1x1.x + x;
    ADD_XYZ(3 * p, s.x);
    ADD_XYZ(3 * p + 1, s.y);
    ADD_XYZ(3 * p + 2, s.z);
}
