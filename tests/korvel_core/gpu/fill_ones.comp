#version 450
// Test program without push constants: every word of dst becomes 1.
layout(local_size_x_id = 0, local_size_y_id = 1, local_size_z = 1) in;
layout(set = 0, binding = 0, std430) buffer Dst { uint v[]; } dst;
void main() {
    const uint i = gl_GlobalInvocationID.y * gl_NumWorkGroups.x * gl_WorkGroupSize.x +
                   gl_GlobalInvocationID.x;
    if (i < dst.v.length()) dst.v[i] = 1u;
}
