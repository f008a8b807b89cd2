// Primary-ray generation of the render core's cameras and the per-pixel cost of each
// tonemapping operator, per million calls.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "korvel/core/camera/camera_thick_lens.h"
#include "korvel/core/camera/camera_thin_lens.h"
#include "korvel/core/tonemap/tonemapping_set.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/scene.h"

namespace {

using namespace hl::korvel;
using hl::korvel_sdk::Node;

// With a million calls per iteration, a time of 1 ms reads directly as 1 ns per call.
constexpr int kCalls = 1000000;

// A camera at the origin with a 50 mm lens of the given type on a 1920 x 1080 image.
struct Rig {
    // Declared first so that it is destroyed last, after the path and the node that refer to it.
    hl::korvel_sdk::Scene scene;
    hl::korvel_sdk::Path path;
    Node lens;

    // Wires a small graph: the camera sits under a transform and takes its lens and sensor as node
    // inputs. A bench may still change `lens` afterwards, as long as it does so before the
    // camera's update reads the path.
    explicit Rig(const char* lensType) {
        scene.loadDefs("load-core-nodes-only");
        Node top = scene.createNode("xform", "top");
        Node camera = scene.createNode("camera", "cam");
        lens = scene.createNode(lensType, "lens");
        Node sensor = scene.createNode("sensor", "sensor");
        camera.parentTo(top);
        camera.input("lens").setNode(lens);
        camera.input("sensor").setNode(sensor);
        camera.input("resolution").setVec2(hl::korvel_sdk::Vec2{1920, 1080});
        auto steps = lens.input("steps");
        // Reuses the first step if the lens already has one and appends one otherwise, so the
        // three values below land in step 0 either way.
        auto step = steps.inputCount() ? steps.input(uint64_t(0)) : steps.appendElement();
        step.input("focalLen").setReal(50);
        step.input("fStop").setReal(2.8);
        step.input("focusDist").setReal(4);
        // The path can be found only after the camera has been parented to `top`.
        path = top.firstPathTo(camera);
    }
};

// 4096 pairs drawn once from a fixed seed: raster positions in pixels, matching the Rig's 1920 x
// 1080 resolution, and lens positions in [0, 1).
struct Samples {
    std::vector<float2> raster, lens;
    Samples() {
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> u(0, 1);
        for (int i = 0; i < 4096; ++i) {
            raster.push_back({u(rng) * 1920, u(rng) * 1080});
            lens.push_back({u(rng), u(rng)});
        }
    }
};

void runCamera(benchmark::State& state, const Camera& camera) {
    // Built on the first call and then shared, so the camera benches all trace identical samples
    // and their times can be compared.
    static const Samples samples;
    const float wavelengths[8] = {400, 440, 480, 520, 560, 600, 640, 680};
    float weight[8];
    for (auto _ : state) {
        float sum = 0;
        for (int i = 0; i < kCalls; ++i) {
            float3 o, d;
            // 4096 is a power of two, so the mask acts as a modulo: call 4096 uses sample 0 again.
            const int k = i & 4095;
            // Summing the returned values gives the calls a used result, so the compiler cannot
            // drop them. The last argument cycles through 0 to 7, the index range of the eight
            // wavelengths.
            sum += camera.generateRay(&o, &d, weight, wavelengths, samples.raster[k],
                                      samples.lens[k], uint32_t(i & 7));
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}

void BM_ThinLensCircular(benchmark::State& state) {
    Rig rig("thinLens");
    CameraThinLens camera;
    camera.update(rig.path, false, false);
    runCamera(state, camera);
}

void BM_ThinLensHexagonal(benchmark::State& state) {
    Rig rig("thinLens");
    // The aperture must be changed before `camera.update`, which is handed the path to this lens.
    // The circular bench leaves these inputs alone.
    rig.lens.input("aperture").input("shape").setString("straight");
    rig.lens.input("aperture").input("blades").setInt(6);
    CameraThinLens camera;
    camera.update(rig.path, false, false);
    runCamera(state, camera);
}

void BM_ThickLens(benchmark::State& state) {
    Rig rig("thickLens");
    CameraThickLens camera;
    camera.update(rig.path, false, false);
    runCamera(state, camera);
}

void runOperator(benchmark::State& state, const Tonemapping& op) {
    std::vector<float3> colours;
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> u(0, 4);
    // Channels lie in [0, 4), so the operators see values both below and above 1.
    for (int i = 0; i < 4096; ++i) colours.push_back({u(rng), u(rng), u(rng)});
    for (auto _ : state) {
        float sum = 0;
        for (int i = 0; i < kCalls; ++i) {
            float3 out;
            // Only the y of the returned value is summed, which is enough to keep the call alive;
            // `out` is not read.
            sum += op.map(out, colours[i & 4095]).y;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}

// Sets parameters for the three operators that the benches run with explicit settings; Reinhard,
// false colour and ACES are used as constructed.
struct ConfiguredSet : TonemappingSet {
    ConfiguredSet() {
        filmicHable.setCurve(0.15f, 0.5f, 0.1f, 0.2f, 0.02f, 0.3f, 11.2f, 2.0f);
        visionTone.configure(5, 2, 1);
        response.setModel("GAMMAPLUS0_4", 1, 0.75f);
    }
};

// The set is created on first use and kept, so the benches may run in any order or be filtered,
// and set-up stays outside the timed loops.
TonemappingSet& operators() {
    static ConfiguredSet set;
    return set;
}

void BM_MapReinhard(benchmark::State& state) { runOperator(state, operators().reinhard); }
void BM_MapFalseColor(benchmark::State& state) { runOperator(state, operators().falseColor); }
void BM_MapAces2(benchmark::State& state) { runOperator(state, operators().aces); }
void BM_MapFilmicHable(benchmark::State& state) { runOperator(state, operators().filmicHable); }
void BM_MapVisionTone(benchmark::State& state) { runOperator(state, operators().visionTone); }
void BM_MapCameraResponse(benchmark::State& state) { runOperator(state, operators().response); }

}  // namespace

BENCHMARK(BM_ThinLensCircular)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThinLensHexagonal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThickLens)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapReinhard)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapFalseColor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapAces2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapFilmicHable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapVisionTone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapCameraResponse)->Unit(benchmark::kMillisecond);
