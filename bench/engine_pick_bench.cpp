// One pick per call through the public engine on the speed-comparison room (256 x 256, after a
// short render): the nearest distance and the instance with its material, over a grid of
// pixels that meets the sphere, the walls and the open side of the room.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <string>
#include <thread>

#include "../tests/korvel_core/engine/room_run.h"
#include "korvel_sdk/engine.h"

namespace {

constexpr int kResolution = 256;

// An engine that has rendered the room once (its solver stays for the picks); null when the
// room cannot be made or rendered.
hl::korvel_sdk::Engine* renderedRoom() {
    static hl::korvel_sdk::Engine* engine = [] () -> hl::korvel_sdk::Engine* {
        char tmpl[] = "/tmp/korvel_pick_benchXXXXXX";
        const char* folder = mkdtemp(tmpl);
        if (!folder) return nullptr;
        const std::string ksx = korvel_room_run::makeRoom(KORVEL_ROOM, folder);
        korvel_room_run::RoomSettings s;
        s.resolution = kResolution;
        s.samples = 1;
        hl::korvel_sdk::Scene scene;
        if (ksx.empty() || !korvel_room_run::loadRoom(scene, ksx, s, folder)) return nullptr;
        auto* e = new hl::korvel_sdk::Engine();
        if (!e->loadScene(scene) || !e->start()) return nullptr;
        while (!e->stopped()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return e;
    }();
    return engine;
}

// The pixel of call i: a 16 x 16 grid over the image.
inline void gridPixel(uint64_t i, int& x, int& y) {
    constexpr int kStep = kResolution / 16;
    x = int(i % 16) * kStep + kStep / 2;
    y = int((i / 16) % 16) * kStep + kStep / 2;
}

void BM_PickCameraDistance(benchmark::State& state) {
    hl::korvel_sdk::Engine* engine = renderedRoom();
    if (!engine) {
        state.SkipWithError("the room could not be rendered");
        return;
    }
    uint64_t i = 0, hits = 0;
    for (auto _ : state) {
        int x, y;
        gridPixel(i++, x, y);
        const float d = engine->pickCameraDistance(x, y);
        hits += d >= 0;
        benchmark::DoNotOptimize(d);
    }
    state.counters["hit share"] = double(hits) / double(i ? i : 1);
}
BENCHMARK(BM_PickCameraDistance);

void BM_PickInstanceAndMaterial(benchmark::State& state) {
    hl::korvel_sdk::Engine* engine = renderedRoom();
    if (!engine) {
        state.SkipWithError("the room could not be rendered");
        return;
    }
    uint64_t i = 0;
    hl::korvel_sdk::Node instance, material;
    hl::String name;
    for (auto _ : state) {
        int x, y;
        gridPixel(i++, x, y);
        benchmark::DoNotOptimize(engine->pickInstanceAndMaterial(instance, material, name, x, y));
    }
}
BENCHMARK(BM_PickInstanceAndMaterial);

}  // namespace
