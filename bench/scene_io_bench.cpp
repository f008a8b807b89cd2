// Reading and writing scenes in both scene formats: 10,000 small nodes, and one mesh of
// 1,000,000 triangles.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "hl/log.h"
#include "korvel_sdk/formats/ksa_parser.h"
#include "korvel_sdk/formats/ksa_writer.h"
#include "korvel_sdk/formats/ksx_reader.h"
#include "korvel_sdk/formats/ksx_records.h"
#include "korvel_sdk/formats/ksx_writer.h"
#include "korvel_sdk/impl/input.h"
#include "korvel_sdk/impl/node.h"
#include "korvel_sdk/impl/scene.h"
#include "korvel_sdk/instance_counts.h"

namespace {

using hl::korvel_sdk::AttrType;
using hl::korvel_sdk::impl::Input;
using hl::korvel_sdk::impl::Node;
using hl::korvel_sdk::impl::Scene;
namespace ksa = hl::korvel_sdk::impl::ksa;
namespace ksx = hl::korvel_sdk::impl::ksx;

// Measures saving and loading in the ksx and ksa formats, with each operation a template over the
// function that builds its scene. Builders return a scene with undo disabled and one reference,
// which the caller gives up with decRef. Write benchmarks save the same scene to the same file
// over and over. Read benchmarks save their input once before timing, then load it into a new
// scene each time, so creating and releasing that scene counts as part of a read.
Scene* newScene() {
    auto* s = static_cast<Scene*>(impl_createScene());
    s->incRef();
    s->disableUndo();
    return s;
}

Input* input(Node* n, const char* name, AttrType t) {
    return static_cast<Input*>(n->createInput(hl::String(name), t));
}

// Many nodes with little data: three inputs of different types on each, 30,000 values in all, so
// per-node and per-input costs dominate. The caller owns the returned reference.
Scene* manyNodes() {
    Scene* s = newScene();
    for (int k = 0; k < 10000; ++k) {
        Node* n = s->createNode(hl::String("thing"), hl::String::format("n%d", k), hl::String());
        input(n, "x", AttrType::Real)->setReal(k * 0.25);
        input(n, "pos", AttrType::Vec3)->setVec3(hl::korvel_sdk::Vec3{double(k), 1, 2});
        input(n, "label", AttrType::String)->setString(hl::String("node"));
    }
    return s;
}

// The opposite case: a single node whose data sits in two large buffers.
Scene* bigMesh() {
    Scene* s = newScene();
    Node* n = s->createNode(hl::String("mesh"), hl::String("m"), hl::String());
    const int side = 708;  // 707 x 707 quads, two triangles each: just over 1,000,000
    std::vector<float> pts;
    // Points go row by row, so point (x, y) has index y * side + x, which the triangle loop relies
    // on.
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) pts.insert(pts.end(), {float(x), float(y), 0.f});
    std::vector<uint32_t> tris;
    for (int y = 0; y + 1 < side; ++y)
        for (int x = 0; x + 1 < side; ++x) {
            const uint32_t a = uint32_t(y * side + x);
            // Each triangle fills four integers, the last one 0, to match the four-component
            // element type. The quad is split along the diagonal from a + 1 to a + side: the first
            // quad gives 0, 1, 708 and 1, 709, 708.
            tris.insert(tris.end(), {a, a + 1, a + uint32_t(side), 0, a + 1,
                                     a + uint32_t(side) + 1, a + uint32_t(side), 0});
        }
    // The count is in points, not floats: three floats make one element, 708 x 708 = 501,264 in
    // all.
    input(n, "points", AttrType::Buffer)
        ->setBuffer(hl::BufRef{pts.data(), hl::DataType::Pos3f, pts.size() / 3, 0, 0, false});
    input(n, "polygons", AttrType::Buffer)
        ->setBuffer(hl::BufRef{tris.data(), hl::DataType::Vec4u, tris.size() / 4, 0, 0, false});
    return s;
}

// The names are fixed, so the node and mesh variants share files; each benchmark writes its file
// before anything reads it.
std::string path(const char* name) { return std::string("/tmp/korvel_scene_io_bench_") + name; }

void writeKsx(Scene* s, const std::string& p) {
    hl::File f;
    f.openWriteBinary(hl::String(p.c_str()));
    ksx::write(s, f, false);
}

void readKsx(const std::string& p) {
    Scene* s = newScene();
    hl::File f;
    f.openReadBinary(hl::String(p.c_str()));
    // The id comes first in the file and is consumed here, so that the reader carries on from the
    // position after it.
    ksx::readId(f);
    ksx::read(s, f);
    s->decRef();
}

void writeKsa(Scene* s, const std::string& p) {
    hl::File f;
    f.openWriteText(hl::String(p.c_str()));
    ksa::writeFile(s, f, false);
}

void readKsa(const std::string& p) {
    Scene* s = newScene();
    hl::File f;
    // Opened as binary although the writer opens it as text; this format has no separate id step
    // before the read.
    f.openReadBinary(hl::String(p.c_str()));
    ksa::read(s, f);
    s->decRef();
}

template <Scene* (*Make)()>
void BM_WriteKsx(benchmark::State& state) {
    Scene* s = Make();
    for (auto _ : state) writeKsx(s, path("w.ksx"));
    s->decRef();
}

template <Scene* (*Make)()>
void BM_ReadKsx(benchmark::State& state) {
    Scene* s = Make();
    writeKsx(s, path("r.ksx"));
    // The source scene is released before the loop, so only the scene being loaded is alive during
    // the timing.
    s->decRef();
    for (auto _ : state) readKsx(path("r.ksx"));
}

template <Scene* (*Make)()>
void BM_WriteKsa(benchmark::State& state) {
    Scene* s = Make();
    for (auto _ : state) writeKsa(s, path("w.ksa"));
    s->decRef();
}

template <Scene* (*Make)()>
void BM_ReadKsa(benchmark::State& state) {
    Scene* s = Make();
    writeKsa(s, path("r.ksa"));
    s->decRef();
    for (auto _ : state) readKsa(path("r.ksa"));
}

// The explicit names replace the template spelling in the report: the operation and format, then
// the scene after the slash.
BENCHMARK(BM_WriteKsx<manyNodes>)->Name("WriteKsx/10000nodes")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadKsx<manyNodes>)->Name("ReadKsx/10000nodes")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteKsa<manyNodes>)->Name("WriteKsa/10000nodes")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadKsa<manyNodes>)->Name("ReadKsa/10000nodes")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteKsx<bigMesh>)->Name("WriteKsx/1Mtriangles")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadKsx<bigMesh>)->Name("ReadKsx/1Mtriangles")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteKsa<bigMesh>)->Name("WriteKsa/1Mtriangles")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadKsa<bigMesh>)->Name("ReadKsa/1Mtriangles")->Unit(benchmark::kMillisecond);

}  // namespace
