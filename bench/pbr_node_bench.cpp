// What scene preparation pays for one pbr material node: the Prep on a set of all fourteen maps
// (64 x 64 PNGs) in a folder and in a zip archive of the same files, the first (which makes the
// textures and the network) and a repeat (which resolves the set again: a folder scan, and for
// the archive a look at its extraction folder, never a second extraction).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../tests/korvel_sdk/test_zip.h"
#include "korvel/core/ksi/png_file.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/output.h"
#include "korvel_sdk/scene.h"

namespace {

namespace fs = std::filesystem;
using namespace hl::korvel_sdk;

const char* const kMapNames[] = {"opacity",  "color",  "roughness",  "metallic", "specular",
                                 "glossiness", "aniso", "rotation", "bump",     "normal",
                                 "height",   "emission", "scattering", "ao"};

std::string pngBytes(uint8_t shade) {
    const int size = 64;
    std::vector<uint8_t> pixels(size_t(size) * size * 3, shade);
    impl::ImageWriteRequest request;
    request.path = "map.png";
    request.width = size;
    request.height = size;
    request.channels = 3;
    request.fileType = request.bufferType = impl::ImagePixelType::UInt8;
    request.pixels = pixels.data();
    std::vector<uint8_t> file;
    std::string error;
    hl::korvel::encodePngFile(request, file, error);
    return std::string(file.begin(), file.end());
}

/// The fourteen maps of "bench_<map>.png" in a folder of their own, and the same in a zip.
struct SetFiles {
    fs::path root = fs::temp_directory_path() / ("korvel_pbr_bench_" + std::to_string(getpid()));
    SetFiles() {
        fs::create_directories(root / "folder");
        fs::create_directories(root / "zip");
        std::vector<std::pair<std::string, std::string>> entries;
        uint8_t shade = 10;
        for (const char* map : kMapNames) {
            const std::string name = std::string("bench_") + map + ".png";
            entries.push_back({name, pngBytes(shade += 15)});
            std::ofstream(root / "folder" / name, std::ios::binary) << entries.back().second;
        }
        std::ofstream(root / "zip" / "bench.zip", std::ios::binary)
            << korvel_test::storedZip(entries);
    }
    ~SetFiles() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

const SetFiles& files() {
    static const SetFiles f;
    return f;
}

struct PbrScene {
    Scene scene;
    Node pbr;
    explicit PbrScene(bool zipped) {
        scene.loadDefs("");
        pbr = scene.createNode("pbr", "bench");
        const fs::path dir = files().root / (zipped ? "zip" : "folder");
        pbr["dir"].setString(dir.string().c_str());
        pbr["file"].setString(zipped ? "bench" : "bench_color");
        pbr["ext"].setString(zipped ? ".zip" : ".png");
    }
};

void BM_PbrFirstPrep(benchmark::State& state, bool zipped) {
    for (auto _ : state) {
        state.PauseTiming();
        auto s = std::make_unique<PbrScene>(zipped);
        state.ResumeTiming();
        benchmark::DoNotOptimize(s->pbr.nodePrep());
        state.PauseTiming();
        s.reset();
        state.ResumeTiming();
    }
}

void BM_PbrRepeatPrep(benchmark::State& state, bool zipped) {
    PbrScene s(zipped);
    s.pbr.nodePrep();
    for (auto _ : state) benchmark::DoNotOptimize(s.pbr.nodePrep());
    // The maps the set found (one summary line each): fourteen, or the figure measures less.
    const hl::String summary = s.pbr.output("outSummary").asString();
    state.counters["maps"] = summary.isEmpty() ? 0 : double(summary.split('\n').size());
}

}  // namespace

BENCHMARK_CAPTURE(BM_PbrFirstPrep, folder, false)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(BM_PbrFirstPrep, zip, true)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(BM_PbrRepeatPrep, folder, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PbrRepeatPrep, zip, true)->Unit(benchmark::kMillisecond);
