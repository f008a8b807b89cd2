#version 450
// Test program without push constants: every word of dst becomes 1.
#extension GL_GOOGLE_include_directive : require

layout(local_size_x_id = 0, local_size_y_id = 1, local_size_z = 1) in;
#include "line_index.glsl"
layout(set = 0, binding = 0, std430) buffer Dst { uint v[]; } dst;
void main() {
    const uint i = lineIndex();
    if (i < dst.v.length()) dst.v[i] = 1u;
}
