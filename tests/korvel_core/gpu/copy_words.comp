#version 450
// Test program: dst[i] = src[i] + add for i < count.
layout(local_size_x_id = 0, local_size_y_id = 1, local_size_z = 1) in;
layout(push_constant) uniform Push { uint count; uint add; uint unused; } ctes;
layout(set = 0, binding = 0, std430) readonly buffer Src { uint v[]; } src;
layout(set = 0, binding = 1, std430) buffer Dst { uint v[]; } dst;
void main() {
    const uint i = gl_GlobalInvocationID.x;
    if (i < ctes.count) dst.v[i] = src.v[i] + ctes.add;
}
