#pragma once

#include <array>
#include <cstring>
#include <vector>

#include "korvel_sdk/korvel_sdk.h"

namespace korvel_test {

using Floats2 = std::array<float, 2>;
using Floats3 = std::array<float, 3>;
using Floats4 = std::array<float, 4>;
using Index3 = std::array<uint32_t, 3>;
using Index4 = std::array<uint32_t, 4>;

/// Sets an input to a packed copy of `data`.
template <class T>
bool setArray(hl::korvel_sdk::Input in, hl::DataType type, const std::vector<T>& data) {
    hl::BufRef b;
    b.ptr = data.empty() ? nullptr : const_cast<T*>(data.data());
    b.type = type;
    b.count = data.size();
    b.stride = sizeof(T);
    return in.setBuffer(b);
}

/// The input's buffer as elements of T (packed or strided).
template <class T>
std::vector<T> readArray(const hl::korvel_sdk::Input& in) {
    const hl::BufRef b = in.asBuffer();
    std::vector<T> out(b.ptr ? b.count : 0);
    const uint64_t stride = b.stride ? b.stride : sizeof(T);
    for (uint64_t i = 0; i < out.size(); ++i)
        std::memcpy(&out[i], static_cast<const uint8_t*>(b.ptr) + b.offset + i * stride, sizeof(T));
    return out;
}

/// A "mesh" node that renders as triangles, so that the mesh check examines it.
inline hl::korvel_sdk::Node newMesh(hl::korvel_sdk::Scene& scene, const char* name) {
    hl::korvel_sdk::Node mesh = scene.createNode("mesh", name);
    mesh.createInput("renderAs", hl::korvel_sdk::AttrType::String).setString("mesh");
    return mesh;
}

/// Element `k` of a mesh's "steps", appended when missing.
inline hl::korvel_sdk::Input meshStep(const hl::korvel_sdk::Node& mesh, uint64_t k) {
    hl::korvel_sdk::Input steps = mesh.input("steps");
    while (steps.inputCount() <= k) steps.appendElement();
    return steps.input(k);
}

/// A member of a step, created as a buffer when missing.
inline hl::korvel_sdk::Input stepBuffer(hl::korvel_sdk::Input step, const char* name) {
    return step.hasInput(name) ? step.input(name)
                               : step.createInput(name, hl::korvel_sdk::AttrType::Buffer);
}

/// The unit cube as 24 points, four per face, each face one quad.
struct CubeMesh {
    std::vector<Index4> polygons;
    std::vector<Floats3> points;
    std::vector<Floats3> faceNormals;    // the face's normal at each of its points
    std::vector<Floats3> cornerNormals;  // one direction per cube corner

    CubeMesh() {
        for (int axis = 0; axis < 3; ++axis) {
            for (int side = 0; side < 2; ++side) {
                const int u = (axis + 1) % 3, v = (axis + 2) % 3;
                const uint32_t base = uint32_t(points.size());
                for (int k = 0; k < 4; ++k) {
                    Floats3 p{};
                    p[axis] = float(side);
                    p[u] = float(k == 1 || k == 2);
                    p[v] = float(k >= 2);
                    points.push_back(p);
                    Floats3 n{};
                    n[axis] = side ? 1.f : -1.f;
                    faceNormals.push_back(n);
                    cornerNormals.push_back({p[0] - 0.5f, p[1] - 0.5f, p[2] - 0.5f});
                }
                polygons.push_back({base, base + 1, base + 2, base + 3});
            }
        }
    }

    /// A "mesh" node holding the cube in `steps` motion steps with the chosen normals.
    hl::korvel_sdk::Node make(hl::korvel_sdk::Scene& scene, const char* name, bool perCorner,
                              int steps = 1) const {
        hl::korvel_sdk::Node mesh = newMesh(scene, name);
        setArray(mesh.input("polygons"), hl::DataType::Vec4u, polygons);
        for (int s = 0; s < steps; ++s) {
            hl::korvel_sdk::Input step = meshStep(mesh, uint64_t(s));
            setArray(stepBuffer(step, "points"), hl::DataType::Pos3f, points);
            setArray(stepBuffer(step, "normals"), hl::DataType::Vec3f,
                     perCorner ? cornerNormals : faceNormals);
        }
        return mesh;
    }
};

}  // namespace korvel_test
