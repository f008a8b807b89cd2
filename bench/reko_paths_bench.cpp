// The legacy solver's per-hit steps on the speed-comparison room, one thread: resolving a
// camera ray's hit, sampling at the resolved vertex and building the record of the sample.
// Items are hits; a million hits take 1e6 / (items per second) seconds.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "../tests/korvel_core/engine/room_run.h"
#include "../tests/korvel_core/reko/reko_path_scene.h"
#include "korvel/core/color/spectral_tables.h"
#include "korvel/core/reko/reko.h"
#include "korvel/core/runtime/random_manager.h"
#include "korvel/core/scene/scene.h"

namespace {

using hl::korvel::RayD;
using hl::korvel::RayHitD;
using hl::korvel::Reko;
using Vertex = Reko::Vertex;

// Gives at most 64 x 64 = 4096 rays; pixels whose ray cannot be started or hits nothing are left
// out.
constexpr int kGrid = 64;

// The room's render scene, compiled and with its space partition built; camera rays through a
// grid of pixels with their hits.
struct Room {
    hl::korvel::reko_test::RenderScene scene{roomFile()};
    // A reference into the member above, which has to be declared first. The vectors below run in
    // parallel: entry i of each belongs to the same camera ray.
    hl::korvel::Scene& rs = scene.rs;
    std::vector<RayD> rays;
    std::vector<RayHitD> hits;
    std::vector<Reko::ScatterRecord> records;
    hl::korvel::WavelengthSet wavelengths{};
    bool ok = false;

    static std::string roomFile() {
        // mkdtemp writes the folder's name over the X's, so the template is a writable local
        // array, and the result points into it.
        char tmpl[] = "/tmp/korvel_reko_benchXXXXXX";
        const char* folder = mkdtemp(tmpl);
        return folder ? korvel_room_run::makeRoom(KORVEL_ROOM, folder) : std::string();
    }

    Room() {
        // Each early return leaves `ok` false, which the benchmarks check before they touch the
        // vectors.
        if (!scene.ok) return;
        hl::korvel::ColorMatchingTable matching(2);
        hl::korvel::WavelengthSampler sampler;
        if (!sampler.build(matching.entries.data, 0)) return;
        // One set, copied because the sampler ends with the constructor, serves all hits.
        wavelengths = sampler.sets[1234];

        const hl::korvel::Camera& camera = *rs.activeCamera;
        const hl::korvel::uint2 size = camera.sensor.resolution;
        Reko::Subpath subpath;
        for (int y = 0; y < kGrid; ++y) {
            for (int x = 0; x < kGrid; ++x) {
                subpath.rewind();
                Vertex& root = hl::korvel::reko::appendRoot(subpath);
                Reko::ScatterRecord record;
                // The centre of a grid cell, scaled to the sensor: at a width of 640, x = 0 gives
                // 5 and x = 63 gives 635, so the rays cover the whole image at any resolution.
                const hl::korvel::float2 raster{(x + 0.5f) * size.x / kGrid,
                                                (y + 0.5f) * size.y / kGrid};
                if (!Reko::startCameraSubpath(root, record, subpath, wavelengths, camera, raster,
                                              {0.5, 0.5}))
                    continue;
                RayD ray{{root.position.x, root.position.y, root.position.z},
                         {record.direction.x, record.direction.y, record.direction.z}};
                RayHitD hit;
                hit.t = 1e24;
                rs.spacePartition.intersectD(hit, ray, 0, true);
                if (hit.primId < 0) continue;
                // The root lives in the local subpath, which is rewound for the next pixel and
                // gone after the constructor. The stored record therefore keeps no pointer to it;
                // resolve() fills in the parent.
                record.scatteringVertex = nullptr;
                record.glossiness = 0.2f;
                rays.push_back(ray);
                hits.push_back(hit);
                records.push_back(record);
            }
        }
        ok = !hits.empty();
    }
};

// Kept to the end of the process: releasing the scene needs services that are gone once the
// program's statics are destroyed.
Room& room() {
    static Room* r = new Room;
    return *r;
}

// Resolves hit i as a child of `parent`; the resolved vertex or null.
Vertex* resolve(Room& r, Reko::Subpath& subpath, Vertex& parent, size_t i,
                hl::korvel::RandomManager& rng) {
    // Works on a copy, so the room's record stays without a parent and can be used again for
    // another path.
    Reko::ScatterRecord record = r.records[i];
    record.scatteringVertex = &parent;
    Vertex& v = hl::korvel::reko::appendChild(subpath, parent, record);
    // Tested before anything is written to the vertex, since appendChild returns a reference even
    // when the subpath has not stored it.
    if (!hl::korvel::reko::isStored(subpath, v)) return nullptr;
    v.incoming = record;
    if (Reko::resolveCameraHit(v, subpath, rng, r.wavelengths, r.rs, r.rays[i], r.hits[i]))
        return &v;
    // Takes the failed vertex off again, so the subpath ends where it did before the call and the
    // caller can try another hit on the same parent.
    hl::korvel::reko::removeLastVertex(subpath);
    return nullptr;
}

void BM_ResolveCameraHit(benchmark::State& state) {
    Room& r = room();
    if (!r.ok) {
        state.SkipWithError("the room could not be built");
        return;
    }
    Reko::Subpath subpath;
    hl::korvel::StandardRandomManager rng(1, 3);
    size_t i = 0, resolved = 0;
    for (auto _ : state) {
        // A fresh path per hit: the arena rewinds, the root stays.
        subpath.rewind();
        Vertex& root = hl::korvel::reko::appendRoot(subpath);
        root.type = Vertex::kCamera;
        root.position = {r.rays[i].org[0], r.rays[i].org[1], r.rays[i].org[2]};
        resolved += resolve(r, subpath, root, i, rng) != nullptr;
        // Goes round the hits for as long as the benchmark runs. `r.ok` implies at least one hit,
        // so the remainder is defined.
        i = (i + 1) % r.hits.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["resolved share"] = double(resolved) / double(state.iterations());
}
BENCHMARK(BM_ResolveCameraHit);

// Up to 511 resolved vertices of the room in one store, each the child of the one before.
struct ResolvedChain {
    // Needs a room with `ok` set, because ray 0 is read unconditionally. The vertices lie in
    // `subpath` and point to `sampler`, so the object must stay in place while they are used.
    explicit ResolvedChain(Room& r) {
        hl::korvel::StandardRandomManager rng(5, 7);
        Vertex* parent = &hl::korvel::reko::appendRoot(subpath);
        parent->type = Vertex::kCamera;
        parent->position = {r.rays[0].org[0], r.rays[0].org[1], r.rays[0].org[2]};
        for (size_t i = 0; i < r.hits.size() && vertices.size() < 511; ++i) {
            // A hit that does not resolve leaves the parent as it is: if hits 0 and 2 resolve and
            // hit 1 does not, the vertex of hit 2 becomes a child of that of hit 0.
            if (Vertex* v = resolve(r, subpath, *parent, i, rng)) {
                vertices.push_back(v);
                parent = v;
            }
        }
        // Sampling runs after resolve() has returned, so the vertices are given a generator that
        // lives as long as the chain. It is declared last but is already constructed when this
        // body runs.
        for (Vertex* v : vertices) v->scratch->sampler = &sampler;
    }
    Reko::Subpath subpath;
    std::vector<Vertex*> vertices;
    hl::korvel::StandardRandomManager sampler{9, 11};
};

void BM_SampleCameraPath(benchmark::State& state) {
    Room& r = room();
    if (!r.ok) {
        state.SkipWithError("the room could not be built");
        return;
    }
    ResolvedChain chain(r);
    if (chain.vertices.empty()) {
        state.SkipWithError("no vertex resolved");
        return;
    }
    Reko::SampleList list;
    size_t i = 0, kept = 0;
    for (auto _ : state) {
        // The list is reused from call to call, and the result tells whether a sample was kept,
        // which gives the share reported below.
        kept += Reko::sampleCameraPath(*chain.vertices[i], list);
        i = (i + 1) % chain.vertices.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["kept share"] = double(kept) / double(state.iterations());
}
BENCHMARK(BM_SampleCameraPath);

void BM_MakeRecord(benchmark::State& state) {
    Room& r = room();
    if (!r.ok) {
        state.SkipWithError("the room could not be built");
        return;
    }
    ResolvedChain chain(r);
    std::vector<Reko::LobeSample> samples;
    std::vector<Vertex*> at;
    Reko::SampleList list;
    // Sampling is done ahead of the timed loop, so that only makeRecord is measured. The next call
    // reuses the list, hence the copy of its sample; `samples[i]` and `at[i]` stay a pair because
    // vertices without a sample enter neither vector.
    for (Vertex* v : chain.vertices) {
        if (Reko::sampleCameraPath(*v, list)) {
            samples.push_back(list.sample);
            at.push_back(v);
        }
    }
    if (samples.empty()) {
        state.SkipWithError("no sample kept");
        return;
    }
    hl::korvel::StandardRandomManager rng(13, 17);
    Reko::ScatterRecord out;
    const float bounces[2] = {1, 0};
    size_t i = 0;
    for (auto _ : state) {
        Reko::makeRecord(out, *at[i], bounces, nullptr, samples[i], 0.5, 0.9, &rng);
        // Makes the record's flags count as used, since nothing else reads `out`.
        benchmark::DoNotOptimize(out.flags);
        i = (i + 1) % samples.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MakeRecord);

}  // namespace
