#version 450 core
// The GUI's vertices: pixel positions mapped to clip space by a scale and an offset.
layout(location = 0) in vec2 inPosition;
layout(location = 1) in vec2 inUv;
layout(location = 2) in vec4 inColor;

layout(push_constant) uniform Transform {
    vec2 scale;
    vec2 offset;
} transform;

layout(location = 0) out vec4 vColor;
layout(location = 1) out vec2 vUv;

void main() {
    vColor = inColor;
    vUv = inUv;
    gl_Position = vec4(inPosition * transform.scale + transform.offset, 0.0, 1.0);
}
