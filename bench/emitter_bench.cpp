// One light sample's radiance for each emitter kind, as the CPU solver asks it per path vertex;
// the photometric one includes its profile lookup.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "bench_shading.h"
#include "korvel/core/lights/emitter_area.h"
#include "korvel/core/lights/emitter_cone.h"
#include "korvel/core/lights/emitter_directional.h"
#include "korvel/core/lights/emitter_ies.h"
#include "korvel/core/lights/emitter_point.h"
#include "korvel/core/lights/light_sample.h"
#include "korvel/core/scene/instance.h"
#include "korvel/core/scene/light_record.h"

namespace {

using namespace hl::korvel;

// Directions spread over the lower hemisphere toward the light.
float3 direction(uint32_t i) {
    // The low six bits pick one of 64 azimuths, 2 pi / 64 apart.
    const float a = float(i & 63) * 0.0981748f;
    // The next four bits pick one of 16 heights from -0.2 to -0.95, so the pattern repeats after
    // 1024 indices. For i = 80 the azimuth index is 16, a quarter turn, and the height level is 1,
    // giving z = -0.25.
    const float z = -0.2f - 0.75f * float((i >> 6) & 15) / 15.0f;
    // Makes the direction unit length; z * z is at most about 0.9025, so the root never sees a
    // negative number.
    const float r = std::sqrt(1.0f - z * z);
    return {r * std::cos(a), r * std::sin(a), z};
}

void runSamples(benchmark::State& state, const Emitter& emitter) {
    LightRecord record;
    // The sample reaches this record through the instance, and both are locals that outlive the
    // loop. The area is set by hand because no shape computes it here.
    record.area = 2;
    Instance instance;
    instance.lightRecord = &record;
    LightSample sample;
    sample.instance = &instance;
    sample.lightNormal = {0, 0, 1};
    uint32_t i = 0;
    for (auto _ : state) {
        sample.direction = direction(i);
        Spectral8 out;
        // The same index drives direction and wavelength set, so both vary from one iteration to
        // the next.
        emitter.sampleRadiance(out, bench::wavelengthSet(i), sample);
        ++i;
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_AreaSample(benchmark::State& state) {
    // The emitter gets a default-constructed node, so its power is written straight into the
    // field.
    EmitterArea e{hl::korvel_sdk::Node()};
    e.energy = 1000;
    runSamples(state, e);
}
BENCHMARK(BM_AreaSample);

void BM_PointSample(benchmark::State& state) {
    EmitterPoint e{hl::korvel_sdk::Node()};
    e.pointPower = 1;
    runSamples(state, e);
}
BENCHMARK(BM_PointSample);

void BM_SpotSample(benchmark::State& state) {
    EmitterCone e{hl::korvel_sdk::Node()};
    // These are cosines, so the wider outer angle has the smaller value: about 78 degrees against
    // 53 for the inner one.
    e.outerCos = 0.2f;
    e.innerCos = 0.6f;
    e.conePower = 4;
    runSamples(state, e);
}
BENCHMARK(BM_SpotSample);

void BM_DirectionalSample(benchmark::State& state) {
    EmitterDirectional e;
    e.sunPower = 1;
    runSamples(state, e);
}
BENCHMARK(BM_DirectionalSample);

void BM_PhotometricSample(benchmark::State& state) {
    // A full-circle profile of 37 planes x 19 angles.
    const std::string path = "/tmp/korvel_emitter_bench.ies";
    if (FILE* f = std::fopen(path.c_str(), "w")) {
        // The 19 and 37 in this header are the vertical and horizontal angle counts and must match
        // the loops below.
        std::fprintf(f, "IESNA:LM-63-2002\nTILT=NONE\n1 1000 1 19 37 1 1 0 0 0 1 1 50\n");
        for (int v = 0; v < 19; ++v) std::fprintf(f, "%d ", v * 10);
        std::fprintf(f, "\n");
        for (int h = 0; h < 37; ++h) std::fprintf(f, "%d ", h * 10);
        std::fprintf(f, "\n");
        for (int h = 0; h < 37; ++h) {
            // Values run from 910 to 1036, positive and different across angles, so the lookup
            // does not read a constant table.
            for (int v = 0; v < 19; ++v) std::fprintf(f, "%d ", 1000 - 5 * v + h);
            std::fprintf(f, "\n");
        }
        std::fclose(f);
    }
    EmitterIES e{hl::korvel_sdk::Node()};
    if (!e.profile.load(hl::String(path.c_str()))) {
        state.SkipWithError("the profile did not load");
        return;
    }
    e.iesPower = 0.006f;
    runSamples(state, e);
    std::remove(path.c_str());
}
BENCHMARK(BM_PhotometricSample);

}  // namespace
