// Tangent generation on a 1,000,000-triangle grid (500 x 1000 quads split into triangles),
// with one UV channel and with the accumulation fallback (a channel without UV area).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "korvel/core/geometry/tangent_frames.h"

namespace {

// Flat arrays with four indices per triangle and, per vertex, three floats for the point, three
// for the normal, two for the UV and four for the tangent. V is the vertex count.
struct Grid {
    std::vector<uint32_t> polygons;
    std::vector<float> points, normals, uvs, tangents;
    uint64_t V = 0;
};

Grid makeGrid(uint32_t nx, uint32_t ny, bool flatUv) {
    Grid g;
    const uint32_t row = nx + 1;
    g.V = uint64_t(row) * (ny + 1);
    for (uint32_t j = 0; j <= ny; ++j)
        for (uint32_t i = 0; i <= nx; ++i) {
            const float u = float(i) / nx, v = float(j) / ny;
            g.points.insert(g.points.end(), {u, v, 0.1f * u * v});
            g.normals.insert(g.normals.end(), {0, 0, 1});
            // With flatUv all vertices share v = 0, so every triangle collapses to a line in UV
            // space and has no area there.
            g.uvs.insert(g.uvs.end(), {u, flatUv ? 0.0f : v});
        }
    for (uint32_t j = 0; j < ny; ++j)
        for (uint32_t i = 0; i < nx; ++i) {
            const uint32_t a = j * row + i;
            // A triangle is stored as a quad whose last index is repeated. With 501 points in a
            // row, the first cell gives 0, 1, 502, 502 and 0, 502, 501, 501.
            g.polygons.insert(g.polygons.end(), {a, a + 1, a + row + 1, a + row + 1});
            g.polygons.insert(g.polygons.end(), {a, a + row + 1, a + row, a + row});
        }
    g.tangents.assign(g.V * 4, 0.0f);
    return g;
}

// Wraps memory owned by the caller. n counts elements of type t, not floats or bytes.
hl::BufRef ref(void* p, hl::DataType t, uint64_t n) {
    hl::BufRef r;
    r.ptr = p;
    r.type = t;
    r.count = n;
    return r;
}

void runTangents(benchmark::State& state, bool flatUv) {
    Grid g = makeGrid(500, 1000, flatUv);
    // Four indices per triangle: 500 x 1000 cells x 2 = 1,000,000 triangles.
    const uint64_t triangles = g.polygons.size() / 4;
    for (auto _ : state) {
        const auto flags = hl::korvel::computeTangents(
            "grid", ref(g.polygons.data(), hl::DataType::Vec4u, triangles),
            ref(g.points.data(), hl::DataType::Pos3f, g.V),
            ref(g.normals.data(), hl::DataType::Vec3f, g.V),
            ref(g.uvs.data(), hl::DataType::Vec2f, g.V),
            ref(g.tangents.data(), hl::DataType::Vec4f, g.V), g.V, 1);
        benchmark::DoNotOptimize(flags);
        // The tangents are written through a pointer and never read here, so this makes the
        // compiler treat them as used.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(triangles));
}

void BM_TangentsMillionTriangles(benchmark::State& state) { runTangents(state, false); }
BENCHMARK(BM_TangentsMillionTriangles)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TangentsMillionTrianglesFallback(benchmark::State& state) { runTangents(state, true); }
BENCHMARK(BM_TangentsMillionTrianglesFallback)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
