// The rooms of the speed comparison rendered through the engine object at 512 x 512, 64 samples
// per pixel, path length 8: wall time from the start (compile, space partition, render) to the
// end notification, on 16 render threads and on one, and the scaling between the two. The
// second argument picks the room: 0 the plain one, 1 the one with image-textured walls and a
// rough conductor sphere. Paths per second count the whole run; paths per second of the render
// threads' own processor time ("paths/thread-cpu-s") hold on a busy machine too.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "../tests/korvel_core/engine/room_run.h"

namespace {

using korvel_room_run::EndWatch;
using korvel_room_run::RoomSettings;

std::string writeRoom(bool textured) {
    char tmpl[] = "/tmp/korvel_room_benchXXXXXX";
    const char* folder = mkdtemp(tmpl);
    return folder ? korvel_room_run::makeRoom(KORVEL_ROOM, folder, textured) : std::string();
}

const std::string& roomFile(bool textured) {
    static const std::string ksx[2] = {writeRoom(false), writeRoom(true)};
    return ksx[textured ? 1 : 0];
}

// Processor seconds of each of this process's live threads, by thread id.
std::map<std::string, double> threadSeconds() {
    std::map<std::string, double> seconds;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream stat(task.path() / "stat");
        const std::string text((std::istreambuf_iterator<char>(stat)),
                               std::istreambuf_iterator<char>());
        // after the name in parentheses: the state is field 3, utime 14 and stime 15
        const size_t close = text.rfind(')');
        unsigned long long utime = 0, stime = 0;
        if (close != std::string::npos &&
            std::sscanf(text.c_str() + close + 1,
                        " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime,
                        &stime) == 2)
            seconds[task.path().filename().string()] =
                double(utime + stime) / double(sysconf(_SC_CLK_TCK));
    }
    return seconds;
}

// Processor seconds of the render threads over a run: of the threads' times since the clock
// was made, the `renderThreads` largest. The render threads are not named outside the
// developer mode; the set-up's workers use a small fraction of what they use.
struct RenderThreadClock {
    std::map<std::string, double> before = threadSeconds();

    double seconds(int renderThreads) const {
        std::vector<double> used;
        for (const auto& [id, now] : threadSeconds()) {
            const auto was = before.find(id);
            used.push_back(now - (was == before.end() ? 0.0 : was->second));
        }
        std::sort(used.begin(), used.end(), std::greater<double>());
        double sum = 0;
        for (size_t i = 0; i < used.size() && i < size_t(renderThreads); ++i) sum += used[i];
        return sum;
    }
};

// Seconds of the last run on 16 threads per room, for the scaling of the one-thread run.
double g_sixteenThreads[2] = {0, 0};

void BM_KorvelRoom(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    const bool textured = state.range(1) != 0;
    const std::string& ksx = roomFile(textured);
    if (ksx.empty()) {
        state.SkipWithError("the room program failed");
        return;
    }
    RoomSettings s;
    s.resolution = 512;
    s.samples = 64;
    s.threads = threads;
    s.pathLength = 8;
    const std::string folder = ksx.substr(0, ksx.rfind('/'));
    double seconds = 0, total = 0, cpu = 0;
    for (auto _ : state) {
        hl::korvel_sdk::Scene sdk;
        if (!korvel_room_run::loadRoom(sdk, ksx, s, folder)) {
            state.SkipWithError("the room cannot be read");
            return;
        }
        hl::korvel::Korvel korvel;
        EndWatch watch;
        const RenderThreadClock clock;
        std::chrono::steady_clock::time_point startedAt;
        if (!korvel_room_run::startRender(korvel, sdk, &watch, 5, &startedAt) ||
            !watch.waitForEnd(std::chrono::seconds(600))) {
            state.SkipWithError("the render did not run to its end");
            return;
        }
        seconds = std::chrono::duration<double>(watch.endedAt - startedAt).count();
        state.SetIterationTime(seconds);
        total += seconds;
        cpu += clock.seconds(threads);
        korvel.unsubscribe(&watch);
    }
    const double paths = 64.0 * 512 * 512 * double(state.iterations());
    state.counters["seconds"] = seconds;
    if (total > 0) state.counters["paths/s"] = paths / total;
    if (cpu > 0) state.counters["paths/thread-cpu-s"] = paths / cpu;
    if (threads == 16) g_sixteenThreads[textured] = seconds;
    if (threads == 1 && g_sixteenThreads[textured] > 0)
        state.counters["scaling"] = seconds / g_sixteenThreads[textured];
}

BENCHMARK(BM_KorvelRoom)
    ->Args({16, 0})
    ->Args({1, 0})
    ->Args({16, 1})
    ->Args({1, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
