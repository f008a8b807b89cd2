// A long interactive editing session: 1,000 edits of a rendering scene, each a node added under
// the ball's xform, merged into the render, then removed and merged again. The time per edit of
// the first hundred and of the last hundred are reported side by side: a session that keeps
// what it no longer needs grows slower (and bigger) as it goes.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "../tests/korvel_sdk/engine/engine_test_support.h"
#include "korvel_sdk/engine.h"
#include "korvel_sdk/engine/engine_impl.h"
#include "korvel_sdk/instance_counts.h"

namespace {

using hl::korvel_sdk::Engine;
using hl::korvel_sdk::Node;
using hl::korvel_sdk::Scene;

constexpr int kEdits = 1000;
constexpr int kWindow = 100;

// The engine tests' small scene (a ball before a 32 x 32 camera), rendering until stopped.
std::string writeScene() {
    static const std::string path = [] {
        char tmpl[] = "/tmp/korvel_edit_benchXXXXXX";
        const char* folder = mkdtemp(tmpl);
        if (!folder) return std::string();
        const std::string file = std::string(folder) + "/scene.ksa";
        std::ofstream out(file);
        out << korvel_engine_test::sceneText(folder, "vantor", std::string(), "0f");
        return out ? file : std::string();
    }();
    return path;
}

// Loads the scene into `engine` and starts an interactive render; false (the benchmark told why)
// when it cannot.
bool startRendering(Engine& engine, benchmark::State& state) {
    const std::string path = writeScene();
    if (path.empty() || !engine.loadScene(path.c_str(), nullptr)) {
        state.SkipWithError("the scene could not be made");
        return false;
    }
    engine.enableInteractiveMode();
    if (!engine.start()) {
        state.SkipWithError("the render did not start");
        return false;
    }
    return true;
}

// Waits until the merge that took the queued edits has let go of the core copy.
void awaitMerged(Engine& engine) {
    auto* object = static_cast<hl::korvel_sdk::impl::Engine*>(engine.impl());
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(object->pendingMutex);
            if (object->recordedChanges.load() == 0 && object->pendingChanges.empty()) break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    std::lock_guard<std::mutex> lock(object->renderSceneMutex);
}

void BM_EditSession(benchmark::State& state) {
    Engine engine;
    if (!startRendering(engine, state)) return;
    const auto merged = [&] { awaitMerged(engine); };
    Scene scene = engine.scene();
    const Node parent = scene.findNode("ballXform");
    double first = 0, last = 0;
    int64_t nodesBefore = 0, nodesAfter = 0;
    for (auto _ : state) {
        merged();
        nodesBefore = impl_nodeInstanceCount();
        const auto begin = std::chrono::steady_clock::now();
        auto windowStart = begin;
        for (int k = 0; k < kEdits; ++k) {
            Node ball = scene.createNode("sphere", "extra");
            ball.parentTo(parent);
            merged();
            scene.removeNode(ball);
            merged();
            if ((k + 1) % kWindow != 0) continue;
            const auto now = std::chrono::steady_clock::now();
            const double ms = std::chrono::duration<double, std::milli>(now - windowStart).count();
            if (k + 1 == kWindow) first = ms / kWindow;
            if (k + 1 == kEdits) last = ms / kWindow;
            windowStart = now;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
        nodesAfter = impl_nodeInstanceCount();
    }
    state.counters["first100_ms_per_edit"] = first;
    state.counters["last100_ms_per_edit"] = last;
    state.counters["last_over_first"] = first > 0 ? last / first : 0;
    state.counters["node_objects_gained"] = double(nodesAfter - nodesBefore);
    engine.stop(true, false);
}
BENCHMARK(BM_EditSession)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// The process's resident memory in MB.
double residentMb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The C library's heap in use, in MB: growth here is memory kept, not pools left fragmented.
double heapInUseMb() { return double(mallinfo2().uordblks) / (1024.0 * 1024.0); }

// 10,000 value edits of a rendering scene, each merged into the render: the resident memory
// and the heap in use after the first 1,000 and at the end. A session that keeps something per
// edit grows.
void BM_EditMemory(benchmark::State& state) {
    Engine engine;
    if (!startRendering(engine, state)) return;
    Scene scene = engine.scene();
    hl::korvel_sdk::Input radius = scene.findNode("ball").input("radius");
    if (radius.isNull()) {
        state.SkipWithError("the ball has no radius");
        return;
    }
    double after1000 = 0, atEnd = 0, heapAfter1000 = 0, heapAtEnd = 0;
    for (auto _ : state) {
        for (int k = 0; k < 10000; ++k) {
            radius.setReal(0.5 + 0.001 * (k % 100));
            awaitMerged(engine);
            if (k + 1 == 1000) {
                after1000 = residentMb();
                heapAfter1000 = heapInUseMb();
            }
        }
        atEnd = residentMb();
        heapAtEnd = heapInUseMb();
    }
    state.counters["rss_after_1000_MB"] = after1000;
    state.counters["rss_after_10000_MB"] = atEnd;
    state.counters["growth_MB"] = atEnd - after1000;
    state.counters["heap_growth_MB"] = heapAtEnd - heapAfter1000;
    engine.stop(true, false);
}
BENCHMARK(BM_EditMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

// 10,000 rounds of a sphere added under the ball's xform, merged into the render, removed and
// merged again: the resident memory and the heap in use every 1,000 rounds. Whatever a round
// keeps shows as a slope from round 1,000 on.
void BM_AddRemoveMemory(benchmark::State& state) {
    Engine engine;
    if (!startRendering(engine, state)) return;
    Scene scene = engine.scene();
    const Node parent = scene.findNode("ballXform");
    constexpr int kRounds = 10000, kStep = 1000;
    double rss[kRounds / kStep] = {}, heap[kRounds / kStep] = {};
    for (auto _ : state) {
        for (int k = 0; k < kRounds; ++k) {
            Node ball = scene.createNode("sphere", "extra");
            ball.parentTo(parent);
            awaitMerged(engine);
            scene.removeNode(ball);
            awaitMerged(engine);
            if ((k + 1) % kStep != 0) continue;
            rss[k / kStep] = residentMb();
            heap[k / kStep] = heapInUseMb();
        }
    }
    for (int i = 0; i < kRounds / kStep; ++i) {
        const std::string round = std::to_string((i + 1) * kStep);
        state.counters["rss_" + round + "_MB"] = rss[i];
        state.counters["heap_" + round + "_MB"] = heap[i];
    }
    state.counters["growth_MB"] = rss[kRounds / kStep - 1] - rss[0];
    state.counters["heap_growth_MB"] = heap[kRounds / kStep - 1] - heap[0];
    engine.stop(true, false);
}
BENCHMARK(BM_AddRemoveMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
