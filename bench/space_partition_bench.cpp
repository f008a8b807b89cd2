// Build and query speed of the space partition over one generated mesh of 262,144 triangles,
// with random and coherent single rays, and the cost of the two ways of holding the
// floating-point state around a kernel query.
#include <benchmark/benchmark.h>

#include <cfenv>
#include <chrono>
#include <cmath>
#include <thread>

#include "hl/random.h"
#include "korvel/core/geometry/intersector.h"
#include "korvel/core/geometry/ray_kernel.h"
#include "korvel/core/runtime/core_vector.h"
#include "korvel/core/scene/scene.h"

namespace {

using namespace hl::korvel;

constexpr uint32_t kGridX = 512, kGridY = 256;  // 2 x 512 x 256 = 262,144 triangles

/// A wavy height field of triangles over shared buffers; the arrays' spare bytes cover the
/// kernel's reads past the last point.
class TestMesh : public AnalyticSurface {
public:
    TestMesh() {
        // A grid of cells needs one more point than cells along each axis: 513 x 257 = 131,841
        // points, stored as 395,523 floats.
        const uint32_t vx = kGridX + 1, vy = kGridY + 1;
        points.create(uint64_t(vx) * vy * 3);
        for (uint32_t y = 0; y < vy; ++y) {
            for (uint32_t x = 0; x < vx; ++x) {
                float* p = &points[(uint64_t(y) * vx + x) * 3];
                p[0] = x * (20.0f / kGridX) - 10;
                p[1] = y * (10.0f / kGridY) - 5;
                p[2] = 0.5f * std::sin(p[0] * 1.7f) * std::cos(p[1] * 2.3f) + 1;
            }
        }
        triangles.create(uint64_t(kGridX) * kGridY * 6);
        uint64_t t = 0;
        for (uint32_t y = 0; y < kGridY; ++y) {
            for (uint32_t x = 0; x < kGridX; ++x) {
                // Corners of one cell: a and b on its lower row, c and d on the row above. Both
                // triangles share the diagonal a-d and wind the same way. The first cell has a =
                // 0, b = 1, c = 513, d = 514 and gives the triangles 0, 1, 514 and 0, 514, 513.
                const uint32_t a = y * vx + x, b = a + 1, c = a + vx, d = c + 1;
                const uint32_t quad[6] = {a, b, d, a, d, c};
                for (uint32_t i : quad) triangles[t++] = i;
            }
        }
        // The wave swings 0.5 around height 1, so z stays within 0.5 and 1.5 and these bounds
        // enclose it. They are fixed by hand: a change to the point formula must be carried over
        // here.
        bounds = {{-10, -5, 0}, {10, 5, 2}};
    }
    uint32_t elementCount() const override { return kGridX * kGridY * 2; }
    void build(KernelDevice* device) override {
        // Must come first, because kernelScene and geometryId are overwritten below and their old
        // values would be lost on a rebuild.
        releaseGeometry();
        kernelScene = kernelNewScene(device, SceneBuild::HighRobust);
        // The kernel takes counts of points and triangles, not of floats and indices: 786,432
        // indices / 3 = 262,144 triangles. The stride of one point is 12 bytes.
        geometryId = kernelAttachMesh(device, kernelScene, 3, points.data, points.size / 3,
                                      3 * sizeof(float), triangles.data, triangles.size / 3);
        kernelCommitScene(kernelScene);
    }

    Vector<float> points;
    Vector<uint32_t> triangles;
};

/// One scene shared by every benchmark: the mesh placed once, built once.
struct Fixture {
    // The order matters: the device exists before the partition is created on it, the mesh is
    // registered before the instance refers to it, and the build runs once all of them are in the
    // scene.
    Fixture() {
        device = kernelNewDevice();
        scene.device = device;
        scene.spacePartition.create(device);
        mesh = new TestMesh();
        scene.list(ShapeList::Unnamed1).push_back(mesh);
        // Read before the push_back, so the index equals the slot the mesh is about to take.
        mesh->index = static_cast<int32_t>(scene.intersectors.size);
        scene.intersectors.push_back(mesh);
        auto* inst = new Instance();
        inst->update(10, hl::korvel_sdk::Path(), 1, mesh, Mat4d::identity(), nullptr, nullptr, 0);
        scene.instances.push_back(inst);
        build();
    }
    ~Fixture() {
        // The scene goes before the device, since its partition and kernel geometry were made on
        // that device.
        scene.reset(true);
        kernelReleaseDevice(device);
    }
    // Starts the asynchronous build and blocks until it ends. The polling sleep is part of what
    // BM_Build measures, so a result can overshoot the real build by about one sleep.
    void build() {
        scene.spacePartition.buildAsync(scene);
        while (scene.spacePartition.isBuilding())
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    static Fixture& get() {
        // Initialising a local static is thread-safe, so when 16 threads arrive together one of
        // them builds and the others wait.
        static Fixture f;
        return f;
    }

    KernelDevice* device = nullptr;
    Scene scene;
    TestMesh* mesh = nullptr;
};

// A ray from above the field towards a random point of it (random), or the rays of a 512 x 512
// camera image swept in scanline order (coherent).
struct RaySource {
    explicit RaySource(uint64_t seed) : rng(seed) {}
    void random(float o[3], float d[3]) {
        o[0] = uniform() * 20 - 10;
        o[1] = uniform() * 10 - 5;
        // The origin lies at z = 4 and the direction falls by 3, so the unnormalised ray reaches
        // its target at distance 1 and height 1, the middle of the wave.
        o[2] = 4;
        const float tx = uniform() * 20 - 10, ty = uniform() * 10 - 5;
        d[0] = tx - o[0];
        d[1] = ty - o[1];
        d[2] = -3;
    }
    void coherent(float o[3], float d[3]) {
        // The column wraps after 512 rays and the row after 262,144, when the image starts again.
        const uint32_t px = pixel % 512, py = (pixel / 512) % 512;
        ++pixel;
        o[0] = 0;
        o[1] = -12;
        o[2] = 6;
        d[0] = (px + 0.5f) / 512 * 2 - 1;
        d[1] = 1;
        d[2] = -((py + 0.5f) / 512) * 0.8f;
    }
    // Keeps the top 24 bits, which a float holds exactly. The largest result is 16777215 /
    // 16777216, so 1 is never returned.
    float uniform() { return static_cast<float>(rng.uniformUInt() >> 8) * (1.0f / 16777216.0f); }
    hl::PcgRng rng;
    uint64_t pixel = 0;
};

// The fixture arrives already built, so each iteration releases the partition and builds it again,
// with both steps timed. It ends on a build, which leaves the shared scene ready for the query
// benchmarks.
void BM_Build(benchmark::State& state) {
    Fixture& f = Fixture::get();
    for (auto _ : state) {
        f.scene.spacePartition.release(f.scene);
        f.build();
    }
    state.counters["triangles"] = f.mesh->elementCount();
}
BENCHMARK(BM_Build)->Unit(benchmark::kMillisecond)->UseRealTime();

template <bool Coherent>
void BM_Query(benchmark::State& state) {
    const SpacePartition& partition = Fixture::get().scene.spacePartition;
    RaySource source(state.thread_index() + 1);
    // Threads start 16,384 pixels apart, which is 32 rows, so 16 threads begin at rows 0, 32 and
    // so on up to 480 and spread over the whole image. The seed differs per thread too, so random
    // rays are not repeated between threads.
    source.pixel = uint64_t(state.thread_index()) * 16384;
    uint64_t hits = 0;
    for (auto _ : state) {
        float o[3], d[3];
        if (Coherent) {
            source.coherent(o, d);
        } else {
            source.random(o, d);
        }
        RayHit rh;
        partition.intersect(rh, o, d, 0, 3.4e38f);
        hits += rh.hit.geomId != kInvalidId;
    }
    state.SetItemsProcessed(state.iterations());
    // Counters of all threads are summed, and kAvgThreads divides the sum by the thread count.
    // Sixteen threads with a rate of 0.9 each would otherwise report 14.4.
    state.counters["hitRate"] = benchmark::Counter(double(hits) / double(state.iterations()),
                                                   benchmark::Counter::kAvgThreads);
}
BENCHMARK(BM_Query<false>)->Name("BM_QueryRandom")->Threads(1)->Threads(16)->UseRealTime();
BENCHMARK(BM_Query<true>)->Name("BM_QueryCoherent")->Threads(1)->Threads(16)->UseRealTime();

// The same kernel query held by MXCSR alone or by feholdexcept/fesetenv.
template <bool Fenv>
void BM_Hold(benchmark::State& state) {
    // Queries the top scene directly rather than through the partition, so the hold under test is
    // the one taken in the loop.
    KernelScene* top = Fixture::get().scene.spacePartition.topScene;
    RaySource source(7);
    for (auto _ : state) {
        float o[3], d[3];
        source.random(o, d);
        RayHit rh{};
        rh.ray = {{o[0], o[1], o[2]}, 0, {d[0], d[1], d[2]}, 1, kMaxRayDistance, ~0u, 0, 0};
        // The braces above zero the ids, and zero could name a real geometry, so both start as the
        // value that BM_Query counts as a miss.
        rh.hit.geomId = rh.hit.instId[0] = kInvalidId;
        if (Fenv) {
            std::fenv_t env;
            // Saves the environment, clears the exception flags and masks traps. fesetenv then
            // puts the saved state back, dropping flags raised by the query.
            std::feholdexcept(&env);
            kernelIntersect1Unguarded(top, rh, false);
            std::fesetenv(&env);
        } else {
            // The enclosing block ends right after the query, so the hold's lifetime covers just
            // the kernel call.
            FloatStateHold hold;
            kernelIntersect1Unguarded(top, rh, false);
        }
        benchmark::DoNotOptimize(rh.ray.tfar);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Hold<false>)->Name("BM_HoldMxcsr");
BENCHMARK(BM_Hold<true>)->Name("BM_HoldFenv");

// The holds alone, without a query.
void BM_HoldOnlyMxcsr(benchmark::State& state) {
    for (auto _ : state) {
        FloatStateHold hold;
        // A compiler barrier between taking the hold and ending it, standing where the query would
        // be.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_HoldOnlyMxcsr);

void BM_HoldOnlyFenv(benchmark::State& state) {
    for (auto _ : state) {
        std::fenv_t env;
        std::feholdexcept(&env);
        benchmark::ClobberMemory();
        std::fesetenv(&env);
    }
}
BENCHMARK(BM_HoldOnlyFenv);

}  // namespace
