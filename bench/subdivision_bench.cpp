// A 100,000-quad mesh with one UV set refined to level 2 (1,600,000 quads), then displaced by
// its "displacement" input, as the mesh build runs them; and the default generated terrain.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

#include "korvel/core/geometry/height_field.h"
#include "korvel/core/geometry/mesh.h"
#include "korvel_sdk/korvel_sdk.h"

namespace {

using namespace hl::korvel;

constexpr uint32_t kQuadsX = 400, kQuadsY = 250;  // 100,000 quads

// Owns the base mesh and the SDK scene behind the displacement input. It is built once and then
// lent to a new Mesh in each iteration through reset, so it must outlive those meshes.
struct Setup {
    Setup() {
        sdk.loadDefs("");
        hl::korvel_sdk::Node top = sdk.createNode("xform", "top");
        node = sdk.createNode("mesh", "grid");
        node.parentTo(top);
        // Taken after parentTo, as there is no path from top to the node until they are linked.
        path = top.firstPathTo(node);
        displacement = node.createInput("displacement", hl::korvel_sdk::AttrType::Vec3);
        displacement.setVec3({0, 0, 0.01});

        const uint32_t vx = kQuadsX + 1, vy = kQuadsY + 1;
        points.create(uint64_t(vx) * vy);
        uvs.create(points.size);
        for (uint32_t y = 0; y < vy; ++y) {
            for (uint32_t x = 0; x < vx; ++x) {
                const uint64_t i = uint64_t(y) * vx + x;
                const float u = float(x) / kQuadsX, v = float(y) / kQuadsY;
                // The sheet spans -2 to 2 in x and -1.25 to 1.25 in y, with a shallow wave in z.
                points[i] = {u * 4 - 2, v * 2.5f - 1.25f, 0.1f * std::sin(u * 9) * std::cos(v * 7)};
                uvs[i] = {u, v};
            }
        }
        polygons.create(uint64_t(kQuadsX) * kQuadsY);
        for (uint32_t y = 0; y < kQuadsY; ++y) {
            for (uint32_t x = 0; x < kQuadsX; ++x) {
                const uint32_t a = y * vx + x;
                // Corners run around the cell rather than row by row. The first quad is 0, 1, 402,
                // 401, as a row holds 401 points.
                polygons[uint64_t(y) * kQuadsX + x] = {a, a + 1, a + vx + 1, a + vx};
            }
        }
    }

    // The mesh as the build hands it over: arrays viewing the base data.
    void reset(Mesh& m) {
        m.name = "grid";
        m.polygons.attach(polygons.data, polygons.size);
        m.points.attach(points.data, points.size);
        m.uvs.attach(uvs.data, uvs.size);
        // Nothing is supplied for normals and tangents, so neither may hold data from elsewhere
        // when the refinement starts.
        m.normals.release();
        m.tangents.release();
        m.settings.uvSetCount = 1;
        m.settings.subdivisionOn = true;
        m.settings.subdivisionLevel = 2;
        m.settings.maxMemory = 4096;
        m.settings.displacementOn = true;
        m.settings.displacementInput = displacement;
        m.settings.smoothAngle = 0.6982317f;
    }

    hl::korvel_sdk::Scene sdk;
    hl::korvel_sdk::Node node;
    hl::korvel_sdk::Path path;
    hl::korvel_sdk::Input displacement;
    Vector<hl::math::Vec4u> polygons;
    Vector<float3> points;
    Vector<float2> uvs;
};

Setup& setup() {
    static Setup s;
    return s;
}

void BM_SubdivideLevel2ThenDisplace(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        // A new mesh each time, because subdivide and displace work on it in place and a second
        // pass would refine the refined result. Its set-up and destruction fall inside the timing.
        Mesh mesh;
        s.reset(mesh);
        bool normalsDone = false;
        // subdivide reports through normalsDone whether normals are done, and displace takes that
        // answer, so the order is fixed. The short circuit skips displace when subdivide fails.
        if (!mesh.subdivide(false, normalsDone) || !mesh.displace(s.path, normalsDone)) {
            state.SkipWithError("subdivision or displacement failed");
            // SkipWithError does not leave a range-based loop by itself.
            break;
        }
        benchmark::DoNotOptimize(mesh.points.data);
        // Overwritten in each iteration, so the last mesh is the one reported.
        state.counters["quads"] = double(mesh.polygons.size);
        state.counters["points"] = double(mesh.points.size);
    }
}
BENCHMARK(BM_SubdivideLevel2ThenDisplace)->Unit(benchmark::kMillisecond);

void BM_GenerateTerrain1024(benchmark::State& state) {
    for (auto _ : state) {
        // Declared inside the loop, so allocating and freeing the field count towards the time.
        HeightField field;
        field.generate(1024, 1024, 120087, 0, 0.01f, 64, 1.5f);
        benchmark::DoNotOptimize(field.image.data);
    }
}
BENCHMARK(BM_GenerateTerrain1024)->Unit(benchmark::kMillisecond);

}  // namespace
