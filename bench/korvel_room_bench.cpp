// The room of the speed comparison rendered through the engine object at 512 x 512, 64 samples
// per pixel, path length 8: wall time from the start (compile, space partition, render) to the
// end notification, on 16 render threads and on one, and the scaling between the two.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "../tests/korvel_core/engine/room_run.h"

namespace {

using korvel_room_run::EndWatch;
using korvel_room_run::RoomSettings;

const std::string& roomFile() {
    static const std::string ksx = [] {
        char tmpl[] = "/tmp/korvel_room_benchXXXXXX";
        const char* folder = mkdtemp(tmpl);
        return folder ? korvel_room_run::makeRoom(KORVEL_ROOM, folder) : std::string();
    }();
    return ksx;
}

// Seconds of the last run on 16 threads, for the scaling of the one-thread run.
double g_sixteenThreads = 0;

void BM_KorvelRoom(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    if (roomFile().empty()) {
        state.SkipWithError("the room program failed");
        return;
    }
    RoomSettings s;
    s.resolution = 512;
    s.samples = 64;
    s.threads = threads;
    s.pathLength = 8;
    const std::string folder = roomFile().substr(0, roomFile().rfind('/'));
    double seconds = 0;
    for (auto _ : state) {
        hl::korvel_sdk::Scene sdk;
        if (!korvel_room_run::loadRoom(sdk, roomFile(), s, folder)) {
            state.SkipWithError("the room cannot be read");
            return;
        }
        hl::korvel::Korvel korvel;
        EndWatch watch;
        std::chrono::steady_clock::time_point startedAt;
        if (!korvel_room_run::startRender(korvel, sdk, &watch, 5, &startedAt) ||
            !watch.waitForEnd(std::chrono::seconds(600))) {
            state.SkipWithError("the render did not run to its end");
            return;
        }
        seconds = std::chrono::duration<double>(watch.endedAt - startedAt).count();
        state.SetIterationTime(seconds);
        korvel.unsubscribe(&watch);
    }
    state.counters["seconds"] = seconds;
    if (threads == 16) g_sixteenThreads = seconds;
    if (threads == 1 && g_sixteenThreads > 0) state.counters["scaling"] = seconds / g_sixteenThreads;
}

BENCHMARK(BM_KorvelRoom)
    ->Arg(16)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
