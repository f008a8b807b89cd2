// The legacy solver's camera paths on the speed-comparison room, on 1 and 16 render threads:
// each worker seeds its sampler for a pixel of its band, starts a path there and traces it to
// its end. Items are paths; the counters give the vertices of an average path and one worker's
// time for its job (on a loaded machine, far below the iteration's when threads wait to run).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <string>

#include "../tests/korvel_core/engine/room_run.h"
#include "../tests/korvel_core/reko/reko_path_scene.h"
#include "korvel/core/camera/camera.h"
#include "korvel/core/color/spectral_tables.h"
#include "korvel/core/reko/reko.h"
#include "korvel/core/scene/scene.h"

namespace {

using hl::korvel::Reko;
using hl::korvel::RekoThread;

constexpr uint32_t kPathsPerJob = 16384;

// The room's render scene, compiled and with its space partition built, and the wavelength
// table.
struct Room {
    hl::korvel::reko_test::RenderScene scene;
    hl::korvel::WavelengthSampler wavelengths;
    bool ok = false;

    Room() : scene(roomFile()) {
        hl::korvel::ColorMatchingTable matching(2);
        ok = scene.ok && wavelengths.build(matching.entries.data, 0);
    }
    static std::string roomFile() {
        char tmpl[] = "/tmp/korvel_reko_pathsXXXXXX";
        const char* folder = mkdtemp(tmpl);
        return folder ? korvel_room_run::makeRoom(KORVEL_ROOM, folder) : std::string();
    }
};

// Kept to the end of the process: releasing the scene needs services that are gone once the
// program's statics are destroyed.
Room& room() {
    static Room* r = new Room;
    return *r;
}

// A solver on the room whose render job traces `kPathsPerJob` camera paths per worker.
class PathSolver : public Reko {
public:
    explicit PathSolver(Room& r) : Reko(hl::korvel_sdk::Node()), m_room(r) {
        coreScene = &r.scene.rs;
        camera = r.scene.rs.activeCamera;
    }
    void renderThread(hl::korvel::ThreadImageOld& base) override {
        RekoThread& w = static_cast<RekoThread&>(base);
        w.passesLeft = 0;
        const uint32_t rows = w.bandSizeY ? w.bandSizeY : 1;
        uint64_t vertices = 0;
        const auto t0 = std::chrono::steady_clock::now();
        for (uint32_t i = 0; i < kPathsPerJob; ++i) {
            const uint32_t x = i % w.bandSizeX;
            const uint32_t y = w.bandStartY + (i / w.bandSizeX) % rows;
            w.sampler.seed(x, y, w.samples++);
            const hl::korvel::WavelengthSet& set = m_room.wavelengths.sets[w.samples & 8191];
            if (!startCameraPath(w, set, *camera, hl::korvel::uint2{x, y}, w.sampler.pixelJitter))
                continue;
            traceCameraPath(w, w.cameraPath.vertices[0]);
            vertices += w.cameraPath.count;
        }
        paths += kPathsPerJob;
        jobNs += static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                           std::chrono::steady_clock::now() - t0)
                                           .count());
        vertexCount += vertices;
    }

    std::atomic<uint64_t> paths{0};
    std::atomic<uint64_t> vertexCount{0};
    std::atomic<uint64_t> jobNs{0};

private:
    Room& m_room;
};

void BM_CameraPaths(benchmark::State& state) {
    Room& r = room();
    if (!r.ok) {
        state.SkipWithError("the room could not be built");
        return;
    }
    const uint32_t threads = static_cast<uint32_t>(state.range(0));
    PathSolver solver(r);
    solver.prepareSampling();
    solver.createThreads(threads);
    if (solver.failed.load() || !solver.pool.startThreads()) {
        state.SkipWithError("the solver could not be prepared");
        return;
    }
    // Nothing to steal: each job is a fixed number of paths.
    for (uint32_t i = 0; i < threads; ++i) solver.pool.worker(i).pixelsLeft.store(0);
    for (auto _ : state) solver.pool.dispatch(true);
    const uint64_t paths = solver.paths.load();
    state.SetItemsProcessed(static_cast<int64_t>(paths));
    state.counters["ms per job"] = double(solver.jobNs.load()) * 1e-6 * kPathsPerJob / double(paths);
    state.counters["vertices per path"] =
        paths ? double(solver.vertexCount.load()) / double(paths) : 0.0;
}
BENCHMARK(BM_CameraPaths)->Arg(1)->Arg(16)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
