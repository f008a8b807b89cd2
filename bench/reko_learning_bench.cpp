// The legacy solver's state that lives across passes: sampler table draws, the photon grid
// built and queried after each pass, and the rebuild of the emitter start maps.
#include <benchmark/benchmark.h>

#include <vector>

#include "hl/random.h"
#include "korvel/core/reko/guiding.h"
#include "korvel/core/reko/lds_sampler.h"
#include "korvel/core/reko/photon_map.h"

using namespace hl::korvel;

namespace {

LdsSystemReko2& sharedTable() {
    static LdsSystemReko2 table;
    // Benchmark threads enter here at the same time. The language runs the initialiser of a
    // function-local static once and makes the other threads wait for it, so none of them draws
    // from a half-built table.
    static const bool built = [] {
        hl::String error;
        return table.buildTable(1920, 1080, 0x5eed, error);
    }();
    (void)built;
    return table;
}

// Table draws of a camera path: a seed, then 2-D draws; items are draws per thread.
void BM_SamplerTableDraws(benchmark::State& state) {
    LdsSystemReko2& table = sharedTable();
    LdsSystemReko2::Sampler sampler;
    sampler.initStream(table, uint32_t(state.thread_index()));
    // The step of 7919 sets the threads at different pixels: thread 1 starts at column 7919 % 1920
    // = 239 of row 4. The row is wrapped at 1080, so a long run stays within the size the table
    // was built for.
    uint32_t pixel = uint32_t(state.thread_index()) * 7919, sample = 1;
    double sum = 0;
    for (auto _ : state) {
        sampler.seed(pixel % 1920, (pixel / 1920) % 1080, sample++);
        double2 v;
        for (int i = 0; i < 16; ++i) sum += sampler.sample2D(v).x;
        pixel += 13;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * 19);  // three draws in the seed
}
BENCHMARK(BM_SamplerTableDraws)->Threads(1)->Threads(8);

// Scatters the photons evenly in a slab of 10 x 10 x 0.1. The fixed seed gives both grid
// benchmarks the same photons, and the map is allocated for the whole count before the list is
// stored in it.
void fillPhotons(reko::PhotonMap& map, uint32_t count) {
    reko::PhotonList list;
    hl::PcgRng rng(5);
    for (uint32_t i = 0; i < count; ++i) {
        reko::ThreadPhoton p{};
        p.position[0] = 10 * rng.uniformFloat();
        p.position[1] = 10 * rng.uniformFloat();
        p.position[2] = 0.1f * rng.uniformFloat();
        list.add(p);
    }
    map.allocate(count);
    map.storeThreadPhotons(list, 0);
}

void BM_PhotonGridBuild(benchmark::State& state) {
    reko::PhotonMap map;
    fillPhotons(map, 1000000);
    for (auto _ : state) benchmark::DoNotOptimize(map.build(false, 0.01f, false));
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_PhotonGridBuild)->Unit(benchmark::kMillisecond);

void BM_PhotonGridQueries(benchmark::State& state) {
    reko::PhotonMap map;
    fillPhotons(map, 1000000);
    // Same arguments as in BM_PhotonGridBuild, so the queries run on the grid whose build is timed
    // there.
    map.build(false, 0.01f, false);
    hl::PcgRng rng(8);
    std::vector<double3> points(1000000);
    // The points come from another seed but fill the same slab as the photons, and they are drawn
    // before the loop so that their cost is not timed.
    for (double3& p : points) {
        p = {10 * rng.uniformDouble(), 10 * rng.uniformDouble(), 0.1 * rng.uniformDouble()};
    }
    uint32_t out[reko::PhotonMap::kMaxResults + 1];
    uint64_t found = 0;
    for (auto _ : state) {
        for (const double3& p : points) found += map.query(out, p, {0, 0, 1}, 0.01f, 0.005f);
    }
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(state.iterations() * points.size());
}
BENCHMARK(BM_PhotonGridQueries)->Unit(benchmark::kMillisecond);

// Four guided emitters merged from sixteen threads' maps.
void BM_RebuildEmitterMaps(benchmark::State& state) {
    reko::Guiding guiding;
    const uint32_t flags[4] = {1, 1, 1, 1};
    hl::String error;
    guiding.createGuiding({64, 64}, flags, 4, true, false, false, false, error);
    guiding.createThreadTable(16, error);
    hl::PcgRng rng(2);
    // The thread table must exist before a thread's maps are created, and those before their cells
    // are fetched. A cell is two floats: cell 3 of the first emitter lies at indices 6 and 7, a
    // random value followed by the constant 2.
    for (uint32_t t = 0; t < 16; ++t) {
        guiding.createThreadMaps(t, error);
        float* cells = guiding.threadMaps(t);
        for (uint64_t c = 0; c < 4ull * reko::EmitterMap::kCells; ++c) {
            cells[2 * c] = rng.uniformFloat();
            cells[2 * c + 1] = 2;
        }
    }
    for (auto _ : state) guiding.rebuildEmitterMaps();
    state.counters["valid"] = guiding.maps[0].valid;
}
BENCHMARK(BM_RebuildEmitterMaps)->Unit(benchmark::kMillisecond);

}  // namespace
