// Reading a mesh of 1,000,000 points and 4,000,000 face-vertex indices as a USD text layer and,
// for comparison, the same mesh as a native scene text file. Both report bytes per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_usda_mesh.h"
#include "hl/file.h"
#include "korvel_sdk/formats/ksa_parser.h"
#include "korvel_sdk/formats/ksa_writer.h"
#include "korvel_sdk/impl/input.h"
#include "korvel_sdk/impl/node.h"
#include "korvel_sdk/impl/scene.h"
#include "korvel_sdk/instance_counts.h"
#include "korvel_sdk/usd/usda_reader.h"

namespace {

using hl::korvel_sdk::AttrType;
using hl::korvel_sdk::impl::Input;
using hl::korvel_sdk::impl::Node;
using hl::korvel_sdk::impl::Scene;
namespace ksa = hl::korvel_sdk::impl::ksa;
namespace usd = hl::korvel_sdk::usd;

// One static grid mesh feeds both benchmarks, so they time the same geometry. BM_ReadUsda turns it
// into a string and parses that string from memory. BM_ReadKsa first saves it through a scene to a
// temporary file, measures the file, then reads it back into a new scene per iteration, so its
// time includes file access and scene creation. Generating the inputs is not timed in either case.
constexpr int kSide = 1000;  // 1000 x 1000 points
constexpr int kQuads = kSide * kSide;  // wrapping around: 4,000,000 indices

struct Mesh {
    std::vector<float> points;
    std::vector<uint32_t> indices;
};

const Mesh& mesh() {
    static const Mesh m = [] {
        Mesh r;
        r.points.reserve(size_t(kSide) * kSide * 3);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                r.points.insert(r.points.end(), {x * 0.01f, y * 0.01f, (x ^ y) * 0.001f});
        const uint32_t n = uint32_t(kSide) * kSide;
        // Corners wrap modulo the point count, so each point starts one quad and no index is out
        // of range. q = 0 gives {0, 1, 1001, 1000}; the last, q = 999999, gives {999999, 0, 1000,
        // 999}.
        for (uint32_t q = 0; q < uint32_t(kQuads); ++q)
            r.indices.insert(r.indices.end(), {q, (q + 1) % n, (q + 1 + kSide) % n, (q + kSide) % n});
        return r;
    }();
    return m;
}

std::string usdaText() {
    // The 4 matches the four indices pushed per face in mesh(); %g keeps six significant digits.
    return korvel_bench::usdaGridMesh(mesh().points, mesh().indices, 4, "(%g, %g, %g)");
}

void BM_ReadUsda(benchmark::State& state) {
    const std::string text = usdaText();
    for (auto _ : state) {
        std::string error;
        auto layer = usd::readUsdaText(text, "grid.usda", nullptr, &error);
        if (!layer) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(layer);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// The caller holds one reference and gives it back with decRef, as both uses below do.
Scene* newScene() {
    auto* s = static_cast<Scene*>(impl_createScene());
    s->incRef();
    s->disableUndo();
    return s;
}

void BM_ReadKsa(benchmark::State& state) {
    const Mesh& m = mesh();
    const std::string path = "/tmp/korvel_usda_reader_bench.ksa";
    {
        Scene* s = newScene();
        Node* n = s->createNode(hl::String("mesh"), hl::String("Grid"), hl::String());
        // The buffer refers straight to the static mesh, which outlives this scene. Sizes are in
        // elements, not scalars: 3,000,000 floats make 1,000,000 points, and 4,000,000 indices
        // make 1,000,000 polygons.
        static_cast<Input*>(n->createInput(hl::String("points"), AttrType::Buffer))
            ->setBuffer(hl::BufRef{const_cast<float*>(m.points.data()), hl::DataType::Pos3f,
                                   m.points.size() / 3, 0, 0, false});
        static_cast<Input*>(n->createInput(hl::String("polygons"), AttrType::Buffer))
            ->setBuffer(hl::BufRef{const_cast<uint32_t*>(m.indices.data()), hl::DataType::Vec4u,
                                   m.indices.size() / 4, 0, 0, false});
        // f goes out of scope with this block, before the file is opened again to be measured.
        hl::File f;
        f.openWriteText(hl::String(path.c_str()));
        ksa::writeFile(s, f, false);
        s->decRef();
    }
    // Stays 0 if the file cannot be opened, and the reported rate is then 0 too.
    int64_t bytes = 0;
    if (FILE* fp = std::fopen(path.c_str(), "rb")) {
        std::fseek(fp, 0, SEEK_END);
        bytes = std::ftell(fp);
        std::fclose(fp);
    }
    for (auto _ : state) {
        // A new scene each time, so a read never meets the nodes of the previous one.
        Scene* s = newScene();
        hl::File f;
        f.openReadBinary(hl::String(path.c_str()));
        ksa::read(s, f);
        s->decRef();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
    std::remove(path.c_str());
}

}  // namespace

BENCHMARK(BM_ReadUsda)->Name("ReadUsda/1Mpoints_4Mindices")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadKsa)->Name("ReadKsa/1Mpoints_4Mindices")->Unit(benchmark::kMillisecond);
