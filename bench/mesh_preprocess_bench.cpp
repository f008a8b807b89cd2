// Mesh optimisation of a 1,000,000-triangle grid whose triangles each carry their own three
// points (3,000,000 points welded to about 500,000), and the preprocessing of 1,000 small meshes
// (a 10 x 10 grid with one UV channel each) on all threads.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "korvel/core/geometry/mesh_preprocess.h"
#include "korvel_sdk/korvel_sdk.h"

namespace {

using hl::korvel_sdk::Input;
using hl::korvel_sdk::Node;

// Describes the vector's own storage in a BufRef and passes that to the input. The stride is
// sizeof(T), so T must have the layout that `type` names: four uint32_t for Vec4u give 16 bytes.
// An empty vector gives a count of 0.
template <class T>
void setArray(Input in, hl::DataType type, const std::vector<T>& data) {
    hl::BufRef b;
    b.ptr = const_cast<T*>(data.data());
    b.type = type;
    b.count = data.size();
    b.stride = sizeof(T);
    in.setBuffer(b);
}

// Works on element 0 of "steps", appending it only when the array is empty, and creates the member
// only when it is missing. Repeated calls for one mesh therefore reach the same input, as
// Grid::into needs when it refills a mesh.
Input stepMember(const Node& mesh, const char* name) {
    Input steps = mesh.input("steps");
    Input step = steps.inputCount() ? steps.input(uint64_t(0)) : steps.appendElement();
    return step.hasInput(name) ? step.input(name)
                               : step.createInput(name, hl::korvel_sdk::AttrType::Buffer);
}

/// A "mesh" node that renders as triangles (the mesh check examines it).
Node newMesh(hl::korvel_sdk::Scene& scene, const std::string& name) {
    Node mesh = scene.createNode("mesh", name.c_str());
    mesh.createInput("renderAs", hl::korvel_sdk::AttrType::String).setString("mesh");
    return mesh;
}

/// An nx x ny grid split into triangles; `split` gives every triangle its own points.
struct Grid {
    // Four point indices each; a triangle repeats its third index in the fourth place.
    std::vector<std::array<uint32_t, 4>> polygons;
    std::vector<std::array<float, 3>> points;
    std::vector<std::array<float, 2>> uvs;

    Grid(uint32_t nx, uint32_t ny, bool split) {
        const uint32_t row = nx + 1;
        // Appends a new point and UV for grid corner i, counted row by row, and returns the index
        // they share. With nx = ny = 10, row is 11 and corner 25 is column 3 of row 2, so u = 0.3
        // and v = 0.2.
        auto corner = [&](uint32_t i) {
            const float u = float(i % row) / nx, v = float(i / row) / ny;
            points.push_back({u, v, 0.1f * u * v});
            uvs.push_back({u, v});
            return uint32_t(points.size() - 1);
        };
        // Unsplit corners are appended in order, so corner i lands at index i and t[k] already is
        // the point index.
        if (!split)
            for (uint32_t i = 0; i < row * (ny + 1); ++i) corner(i);
        for (uint32_t j = 0; j < ny; ++j)
            for (uint32_t i = 0; i < nx; ++i) {
                // For nx = 10, i = 3 and j = 2, a is 25 and the triangles are (25, 26, 37) and
                // (25, 37, 36), sharing the diagonal from 25 to 37.
                const uint32_t a = j * row + i;
                for (const std::array<uint32_t, 3>& t :
                     {std::array<uint32_t, 3>{a, a + 1, a + row + 1},
                      std::array<uint32_t, 3>{a, a + row + 1, a + row}}) {
                    std::array<uint32_t, 4> p{};
                    for (int k = 0; k < 3; ++k) p[k] = split ? corner(t[k]) : t[k];
                    p[3] = p[2];
                    polygons.push_back(p);
                }
            }
    }
    void into(const Node& mesh) const {
        setArray(mesh.input("polygons"), hl::DataType::Vec4u, polygons);
        setArray(stepMember(mesh, "points"), hl::DataType::Pos3f, points);
        setArray(stepMember(mesh, "uvs"), hl::DataType::Vec2f, uvs);
        // Tangents are emptied and the flag below is cleared, so that each iteration starts from
        // the same inputs.
        setArray(stepMember(mesh, "tangents"), hl::DataType::Vec4f,
                 std::vector<std::array<float, 4>>());
        mesh.input("optimized").setBool(false);
    }
};

void BM_OptimizeMeshMillionTriangles(benchmark::State& state) {
    hl::korvel_sdk::Scene scene;
    scene.loadDefs("");
    const Grid grid(500, 1000, true);
    const Node mesh = newMesh(scene, "grid");
    for (auto _ : state) {
        state.PauseTiming();
        grid.into(mesh);
        state.ResumeTiming();
        if (!hl::korvel_sdk::Engine::optimizeMesh(mesh)) state.SkipWithError("optimizeMesh failed");
    }
    state.SetItemsProcessed(state.iterations() * int64_t(grid.polygons.size()));
}
BENCHMARK(BM_OptimizeMeshMillionTriangles)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PreprocessThousandSmallMeshes(benchmark::State& state) {
    hl::korvel_sdk::Scene scene;
    scene.loadDefs("");
    const Grid grid(10, 10, false);
    hl::korvel_sdk::NodeVector meshes;
    for (int i = 0; i < 1000; ++i)
        meshes.push_back(newMesh(scene, "m" + std::to_string(i)));
    hl::korvel::UpdateFlags flags;
    for (auto _ : state) {
        state.PauseTiming();
        for (const Node& m : meshes) grid.into(m);
        state.ResumeTiming();
        if (!hl::korvel_sdk::preprocessMeshes(meshes, flags))
            state.SkipWithError("preprocessMeshes failed");
    }
    state.SetItemsProcessed(state.iterations() * int64_t(meshes.size()));
}
// Wall time is reported because the default CPU time covers the main thread and would leave out
// work done on others.
BENCHMARK(BM_PreprocessThousandSmallMeshes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
