// What scene preparation pays for quick and reference materials: the Prep of 1,000 quick
// materials spread over the ten kinds, first (the networks made) and repeated (found again and
// rewritten), and a reference material's Prep on a first read of its file and on reuse of the
// copy made from it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "korvel_sdk/input.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/scene.h"

namespace {

using namespace hl::korvel_sdk;

constexpr int kQuick = 1000;
const char* const kKinds[] = {"diffuse", "metal",     "plastic", "ceramic", "glass",
                              "gem",     "archGlass", "liquid",  "emitter", "leaf"};

// A scene with kQuick quick materials whose networks are not made yet; the first prepAll makes
// them, later calls find them again.
struct Quick {
    Scene scene;
    std::vector<Node> nodes;
    Quick() {
        scene.loadDefs("");
        for (int k = 0; k < kQuick; ++k) {
            Node n = scene.createNode("quickMaterial", ("q" + std::to_string(k)).c_str());
            // Cycles through the kinds, 100 nodes of each: k = 23 gives index 3, "ceramic". The 10
            // has to match the length of kKinds.
            n["type"].setString(kKinds[k % 10]);
            nodes.push_back(n);
        }
    }
    void prepAll() {
        for (Node& n : nodes) benchmark::DoNotOptimize(n.nodePrep());
    }
};

void BM_QuickFirstPrep(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        // A Prep leaves its network in the scene, so a first Prep can be measured only on a new
        // scene. Building it and tearing it down both happen while the clock is paused.
        auto q = std::make_unique<Quick>();
        state.ResumeTiming();
        q->prepAll();
        state.PauseTiming();
        q.reset();
        state.ResumeTiming();
    }
}

void BM_QuickRepeatPrep(benchmark::State& state) {
    Quick q;
    // Makes the networks outside the timed loop, so that even the first iteration is a repeat.
    q.prepAll();
    for (auto _ : state) q.prepAll();
}

// Writes the material file and returns its folder. The stream is a temporary, closed at the end of
// its statement, so the file is complete before a Prep reads it. The name has to agree with the
// one refNode sets, which leaves out the extension.
std::string libraryFile() {
    const std::string dir = P_tmpdir;
    std::ofstream(dir + "/korvel_ref_bench.ksa")
        << "# korvel scene\n# version: 20260424\n\n"
           "dielectric first:\n  .ior = 1.4;\n\ndielectric second;\n\n"
           "blendMaterial mix:\n  .materials[0].material = first;\n"
           "  .materials[1].material = second;\n";
    return dir;
}

Node refNode(Scene& scene, const std::string& dir, const char* name) {
    Node n = scene.createNode("refMaterial", name);
    n["dir"].setString(dir.c_str());
    n["file"].setString("korvel_ref_bench");
    return n;
}

void BM_RefFirstRead(benchmark::State& state) {
    const std::string dir = libraryFile();
    Scene scene;
    scene.loadDefs("");
    int k = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A new node, r0, r1 and so on, for each iteration, made while the clock is paused. The
        // scene is kept, so it grows by at least one node per iteration.
        Node n = refNode(scene, dir, ("r" + std::to_string(k++)).c_str());
        state.ResumeTiming();
        benchmark::DoNotOptimize(n.nodePrep());
    }
}

void BM_RefReuse(benchmark::State& state) {
    const std::string dir = libraryFile();
    Scene scene;
    scene.loadDefs("");
    Node n = refNode(scene, dir, "r");
    // Takes the first read of the file out of the measurement; the loop then sees only the reuse.
    n.nodePrep();
    for (auto _ : state) benchmark::DoNotOptimize(n.nodePrep());
}

}  // namespace

BENCHMARK(BM_QuickFirstPrep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuickRepeatPrep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefFirstRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefReuse)->Unit(benchmark::kMicrosecond);
