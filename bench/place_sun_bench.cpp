// What the sun's placement costs a render preparation: the time-zone lookup at random places,
// the one-time inflation of the time-zone map (every render of an imported model pays it), and
// a sky dome's solar-context Prep.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "hl/compress.h"
#include "hl/random.h"
#include "hl/vector.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/scene.h"

namespace hl::korvel_nodes {
const hl::ds::Vector<unsigned char>& timeZoneRaster();
double utcOffsetAt(double latitude, double longitude);
}  // namespace hl::korvel_nodes

namespace {

using namespace hl::korvel_sdk;

// The process's first call: runs once, before anything else here touches the map.
void BM_FirstTimeZoneRaster(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(hl::korvel_nodes::timeZoneRaster().data());
}
BENCHMARK(BM_FirstTimeZoneRaster)->Iterations(1)->Unit(benchmark::kMillisecond);

// The same inflation, repeatable: the committed stream, with the map's size as the hint.
void BM_InflateTimeZones(benchmark::State& state) {
    std::ifstream in(KORVEL_TIME_ZONES_FILE, std::ios::binary);
    const std::vector<char> packed((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
    if (packed.empty()) {
        state.SkipWithError("no time-zone data");
        return;
    }
    for (auto _ : state) {
        hl::ds::Vector<unsigned char> raster =
            hl::decompress(packed.data(), packed.size(), false, 14841000);
        benchmark::DoNotOptimize(raster.data());
    }
}
BENCHMARK(BM_InflateTimeZones)->Unit(benchmark::kMillisecond);

void BM_UtcOffsetAt(benchmark::State& state) {
    hl::korvel_nodes::timeZoneRaster();
    hl::PcgRng rng(7);
    std::vector<double> places(2 * 4096);
    for (size_t k = 0; k < places.size(); k += 2) {
        places[k] = rng.uniformDouble() * 180 - 90;
        places[k + 1] = rng.uniformDouble() * 360 - 180;
    }
    size_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(hl::korvel_nodes::utcOffsetAt(places[k], places[k + 1]));
        k = (k + 2) % places.size();
    }
}
BENCHMARK(BM_UtcOffsetAt);

void BM_SolarContextPrep(benchmark::State& state) {
    Scene scene;
    scene.loadDefs("");
    Node sky = scene.createNode("skyDome", "sky");
    Node place = scene.createNode("location", "place");
    if (state.range(0)) sky.input("location").setNode(place);
    place.nodePrep();
    for (auto _ : state) benchmark::DoNotOptimize(sky.nodePrep());
}
BENCHMARK(BM_SolarContextPrep)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
