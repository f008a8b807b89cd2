// The spectral nodes' Evals as render threads call them (1 and 16 threads: they share nothing but
// read-only records), and the grating filter's Prep at the largest size, in line pixels a second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "hl/bufref.h"
#include "hl/random.h"
#include "korvel_sdk/eval_ctx.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/output.h"
#include "korvel_sdk/scene.h"

extern "C" {
// What out must point to depends on the output set in the context: the callers below pass a BufRef
// for outSpectrum and an Rgba for outColor.
bool spdEval(hl::korvel_sdk::EvalCtx* ctx, void* out);
bool spectrumEval(hl::korvel_sdk::EvalCtx* ctx, void* out);
bool temperatureEval(hl::korvel_sdk::EvalCtx* ctx, void* out);
}

namespace {

using namespace hl::korvel_sdk;

// Builds the node graph once. Definitions are loaded before nodes are created, and inputs are set
// before nodePrep, which has to run before evalOutput takes a node's data.
struct Nodes {
    Scene scene;
    Node spd, spectrum, temperature, connected, number;
    // A member rather than a local, so the address given to setBuffer stays valid as long as the
    // nodes do.
    hl::math::Vec2d points[81];
    Nodes() {
        scene.loadDefs("");
        spd = scene.createNode("spd", "spd");
        spd.input("type").setString("data");
        spd.input("data").setString("400 1\n500 2\n600 3");
        spectrum = scene.createNode("spectrum", "spectrum");
        // A flat spectrum: 81 samples from 380 to 380 + 5 x 80 = 780, each with the value 1.
        for (int i = 0; i < 81; ++i) points[i] = {380.0 + 5 * i, 1.0};
        spectrum.input("points").setBuffer(
            hl::BufRef{points, hl::DataType::Vec2d, 81, 0, 0, false});
        temperature = scene.createNode("temperature", "temperature");
        connected = scene.createNode("temperature", "connected");
        number = scene.createNode("number", "number");
        number.input("max").setReal(1e6);
        number.input("value").setReal(3200);
        // Prepared ahead of the node it feeds, which is why it is absent from the loop below.
        number.nodePrep();
        number.output("outValue").connect(connected.input("value"));
        for (Node* n : {&spd, &spectrum, &temperature, &connected}) n->nodePrep();
    }
};

// One set for all benchmarks and threads. The grating benchmarks also add their nodes to this
// scene.
Nodes& nodes() {
    static Nodes n;
    return n;
}

// Times one Eval for one output. The context and the result are local to each thread, while the
// node's data is shared. T must be the type that fn writes for the named output, as the void
// pointer hides a mismatch from the compiler.
template <class T>
void evalOutput(benchmark::State& state, bool (*fn)(EvalCtx*, void*), const Node& node,
                const char* output) {
    EvalCtx ctx;
    ctx.setOutput(node.output(output).impl());
    ctx.setData(node.data());
    T v{};
    for (auto _ : state) {
        fn(&ctx, &v);
        benchmark::DoNotOptimize(v);
    }
}

void BM_SpdSpectrum(benchmark::State& s) {
    evalOutput<hl::BufRef>(s, spdEval, nodes().spd, "outSpectrum");
}
void BM_SpectrumColor(benchmark::State& s) {
    evalOutput<Rgba>(s, spectrumEval, nodes().spectrum, "outColor");
}
void BM_TemperatureColor(benchmark::State& s) {
    evalOutput<Rgba>(s, temperatureEval, nodes().temperature, "outColor");
}
void BM_TemperatureConnectedColor(benchmark::State& s) {
    evalOutput<Rgba>(s, temperatureEval, nodes().connected, "outColor");
}
void BM_TemperatureSpectrum(benchmark::State& s) {
    evalOutput<hl::BufRef>(s, temperatureEval, nodes().temperature, "outSpectrum");
}
BENCHMARK(BM_SpdSpectrum)->Threads(1)->Threads(16)->UseRealTime();
BENCHMARK(BM_SpectrumColor)->Threads(1)->Threads(16)->UseRealTime();
BENCHMARK(BM_TemperatureColor)->Threads(1)->Threads(16)->UseRealTime();
BENCHMARK(BM_TemperatureConnectedColor)->Threads(1)->Threads(16)->UseRealTime();
BENCHMARK(BM_TemperatureSpectrum)->Threads(1)->Threads(16)->UseRealTime();

// Points a thick line plots (inside the image or not), by the drawing's own rules.
double plotted(float x0, float y0, float x1, float y1, float t) {
    const float dx = x1 - x0, dy = y1 - y0, len = std::sqrt(dx * dx + dy * dy);
    // Steps along the longer axis with both ends counted: from 0 to 8191 gives 8192.
    const double along = std::fmax(std::fabs(dx), std::fabs(dy)) + 1;
    const float slope = dx != 0 ? dy / dx : 0.0f;
    // A vertical line has its slope set to 0 above, so it needs its own test. A slope of exactly 1
    // counts as steep, and exactly -1 does not.
    const bool steep = (dx == 0 && dy != 0) || (dx != 0 && (slope >= 1 || slope < -1));
    const float across = steep ? std::fabs(dy) : std::fabs(dx);
    // Extra lines on each side of the centre line. A horizontal line with t = 64 gets int(31.5) =
    // 31, so 63 rows in all; a 45-degree one gets int(44.5) = 44, so 89. A line of zero length has
    // across = 0 and counts as a single point.
    const int64_t n = across > 0 ? int64_t((0.5f / across) * ((t - 1) * len)) : 0;
    return along * double(1 + 2 * n);
}

double gridPixels(uint32_t w, uint32_t spacing, float t) {
    // Six families of 8star: rows, columns and four diagonal halves.
    const float f = float(w) - 1;
    double sum = 0;
    // With w = 8192 and spacing 128, s runs from 0 to 8064, which is 64 lines per family. The
    // diagonals shorten as s grows: the last goes from (0, 8064) to (127, 8191).
    for (uint32_t s = 0; s < w; s += spacing) {
        const float fs = float(s);
        sum += 2 * plotted(0, fs, f, fs, t);
        sum += 4 * plotted(0, fs, f - fs, f, t);
    }
    return sum;
}

double randomPixels(uint32_t w, uint32_t count) {
    hl::PcgRng rng(1, 1);
    const float span = float(w) - 51.0f;
    double sum = 0;
    for (uint32_t i = 0; i < count; ++i) {
        float v[4];
        // Scales a 32-bit draw to 0..1 and then to whole coordinates from 25 to w - 26, so the end
        // points keep a margin inside the image.
        for (float& c : v) c = std::trunc(float(rng.uniformUInt()) * 2.3283063e-10f * span + 25);
        // This draw is discarded, yet removing it would shift all later ones and change the total.
        // Each line uses six draws: four coordinates, this one and the thickness, which falls
        // between 1 and 10.
        rng.uniformUInt();
        const float t = float(rng.uniformUInt()) * 2.0954756e-09f + 1;
        sum += plotted(v[0], v[1], v[2], v[3], t);
    }
    return sum;
}

// Adds a node to the shared scene and removes it again, so it is registered without extra threads.
// The pixels argument is the count for one nodePrep.
void gratingPrep(benchmark::State& state, const char* type, uint64_t thickness, uint64_t lines,
                 double pixels) {
    Scene& scene = nodes().scene;
    Node g = scene.createNode("gratingFilter", "");
    g.input("type").setString(type);
    g.input("resolution").setUInt(8192);
    g.input("lineThickness").setUInt(thickness);
    g.input("randomLines").setUInt(lines);
    for (auto _ : state) g.nodePrep();
    // This flag multiplies the count by the iterations and divides by the elapsed time.
    state.counters["line_pixels_per_s"] =
        benchmark::Counter(pixels, benchmark::Counter::kIsIterationInvariantRate);
    // The library may call a benchmark several times while settling the iteration count; without
    // this, nodes would pile up in the scene.
    scene.removeNode(g);
}

void BM_GratingStar8Thick64(benchmark::State& s) {
    // The 128 reaches only the pixel count. gratingPrep sets no spacing, so the rate holds only if
    // the node draws at that spacing.
    gratingPrep(s, "8star", 64, 1, gridPixels(8192, 128, 64));
}
void BM_GratingRandom100k(benchmark::State& s) {
    // The line count appears twice and must agree, or the rate would describe a different drawing.
    gratingPrep(s, "random", 1, 100000, randomPixels(8192, 100000));
}
BENCHMARK(BM_GratingStar8Thick64)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GratingRandom100k)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
