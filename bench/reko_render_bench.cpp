// The legacy solver's whole render of the speed-comparison room: 256 x 256 pixels, 16 samples
// per pixel, paths of at most 8 vertices, in ppt, ptmis and bpt on 1 and 16 render threads; in
// ptmis and bpt also with the emitting quad's colour read from a checker texture (second
// argument 1), which connections and light paths evaluate at their light points.
// Items are paths (one camera path per pixel sample); "paths/s per thread s" divides them by the
// processor time of the render threads, and "scaling" is the 16-thread rate over the 1-thread
// rate of the same mode. "driver ms" is the driver's time outside the passes per render (the
// radii pre-pass, then between passes the photon map, the image updates and the guiding), and
// "update ms" the mean time of one image update, during which the render threads wait: these
// two hold on a loaded machine, where the scaling does not.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "../tests/korvel_core/reko/reko_path_scene.h"
#include "korvel/core/reko/reko.h"
#include "korvel/core/scene/scene.h"
#include "korvel_sdk/input.h"

namespace {

using hl::korvel::Reko;

constexpr uint32_t kSamples = 16;
constexpr uint32_t kSize = 256;

struct Room {
    hl::korvel::reko_test::RenderScene scene;
    Room() : scene(roomFile()) {}
    static std::string roomFile() {
        char tmpl[] = "/tmp/korvel_reko_renderXXXXXX";
        const char* folder = mkdtemp(tmpl);
        if (!folder) return std::string();
        const std::string command = std::string("'") + KORVEL_ROOM + "' '" + folder + "' " +
                                    std::to_string(kSize) + " " + std::to_string(kSamples) +
                                    " > /dev/null";
        if (std::system(command.c_str()) != 0) return std::string();
        return std::string(folder) + "/room.ksx";
    }
};

// Kept to the end of the process: releasing the scene needs services that are gone once the
// program's statics are destroyed.
Room& room() {
    static Room* r = new Room;
    return *r;
}

// The room with the colour of its emitting quad read from an 8 x 8 checker.
struct TexturedRoom {
    hl::korvel::reko_test::RenderScene scene;
    TexturedRoom() : scene(texturedFile()) {}
    static std::string texturedFile() {
        const std::string file = Room::roomFile();
        hl::korvel_sdk::Scene sdk;
        if (file.empty() || !sdk.loadDefs("") || sdk.read(hl::String(file.c_str())).isNull())
            return std::string();
        hl::korvel_sdk::Node tf = sdk.createNode("texform", "tf");
        hl::korvel_sdk::Node checker = sdk.createNode("checker", "chk");
        bool ok = tf.input("repeat").setVec2({4, 4}) &&
                  checker.input("uvCoord").connect(tf.output("outUV"));
        for (hl::korvel_sdk::Node emitter : sdk.nodes("emitter"))
            ok = ok && emitter.input("color").connect(checker.output("outColor"));
        const std::string out = file.substr(0, file.size() - 4) + "_textured.ksx";
        return ok && sdk.write(out.c_str()) ? out : std::string();
    }
};

TexturedRoom& texturedRoom() {
    static TexturedRoom* r = new TexturedRoom;
    return *r;
}

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The solver with the processor time of its render threads added up.
class TimedReko : public Reko {
public:
    using Reko::Reko;
    void renderThread(hl::korvel::ThreadImageOld& worker) override {
        const double t0 = threadSeconds();
        Reko::renderThread(worker);
        const auto ns = static_cast<uint64_t>((threadSeconds() - t0) * 1e9);
        threadNs.fetch_add(ns, std::memory_order_relaxed);
    }
    void updateImage(bool final, bool denoise) override {
        const auto t0 = std::chrono::steady_clock::now();
        Reko::updateImage(final, denoise);
        updateSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ++updates;
    }
    std::atomic<uint64_t> threadNs{0};
    // Driver thread only.
    double updateSeconds = 0;
    uint64_t updates = 0;
};

std::map<std::string, double>& singleThreadRates() {
    static std::map<std::string, double> rates;
    return rates;
}

void BM_RekoRender(benchmark::State& state, const char* mode) {
    const bool textured = state.range(1) != 0;
    hl::korvel::reko_test::RenderScene& scene = textured ? texturedRoom().scene : room().scene;
    if (!scene.ok) {
        state.SkipWithError("the room could not be built");
        return;
    }
    const auto threads = static_cast<int64_t>(state.range(0));
    hl::korvel_sdk::Node settings = scene.rs.renderScene.settings(false);
    hl::korvel_sdk::Node pass = scene.rs.renderScene.beautyPass();
    if (!settings.input("threads").setInt(threads) || !pass.input("saveImage").setInt(-1) ||
        !pass.input("saveKsi").setInt(-1)) {
        state.SkipWithError("the room's settings could not be changed");
        return;
    }
    uint64_t paths = 0, threadNs = 0, updates = 0;
    double seconds = 0, driverSeconds = 0, updateSeconds = 0;
    for (auto _ : state) {
        TimedReko solver(pass);
        solver.applySetting(hl::korvel::SolverSetting("rekoMode", hl::String(mode)));
        solver.applySetting(hl::korvel::SolverSetting("maxPathDepth", hl::String("8")));
        solver.settings.targetSamples = kSamples;
        const auto t0 = std::chrono::steady_clock::now();
        solver.render(&scene.rs, 0);
        while (!solver.hasEnded()) std::this_thread::sleep_for(std::chrono::microseconds(200));
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        solver.thread.join();
        if (solver.failed || solver.threadCount != uint32_t(threads)) {
            state.SkipWithError("the render failed");
            return;
        }
        paths += solver.totalSamples;
        threadNs += solver.threadNs.load();
        driverSeconds += solver.renderTimer.seconds() - solver.dispatchTimer.seconds();
        updateSeconds += solver.updateSeconds;
        updates += solver.updates;
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    const double rate = seconds > 0 ? double(paths) / seconds : 0.0;
    state.SetItemsProcessed(static_cast<int64_t>(paths));
    state.counters["paths/s per thread s"] = threadNs ? double(paths) / (threadNs * 1e-9) : 0.0;
    const double renders = double(state.iterations());
    state.counters["driver ms"] = renders > 0 ? driverSeconds * 1e3 / renders : 0.0;
    state.counters["update ms"] = updates ? updateSeconds * 1e3 / double(updates) : 0.0;
    if (textured) return;
    if (threads == 1) singleThreadRates()[mode] = rate;
    const auto single = singleThreadRates().find(mode);
    if (threads > 1 && single != singleThreadRates().end() && single->second > 0)
        state.counters["scaling"] = rate / single->second;
}

BENCHMARK_CAPTURE(BM_RekoRender, ppt, "ppt")
    ->Args({1, 0})
    ->Args({16, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RekoRender, ptmis, "ptmis")
    ->Args({1, 0})
    ->Args({16, 0})
    ->Args({16, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RekoRender, bpt, "bpt")
    ->Args({1, 0})
    ->Args({16, 0})
    ->Args({16, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
