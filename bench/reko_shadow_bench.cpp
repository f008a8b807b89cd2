// Shadow segments of the legacy solver through a row of eight sheet-glass panes: the segment
// between two vertices and its transmittance, every pane crossed on the way. One thread; items
// are segments, so a million segments take 1e6 / (items per second) seconds.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <fstream>
#include <memory>
#include <string>

#include "../tests/korvel_core/reko/render_scene_build.h"
#include "korvel/core/color/spectral_tables.h"
#include "korvel/core/reko/reko.h"
#include "korvel/core/runtime/random_manager.h"
#include "korvel/core/scene/scene.h"

namespace {

using hl::korvel::Reko;
using Vertex = Reko::Vertex;

// The far end of the segments, at y = 18 in the benchmark, lies just behind the last of these
// panes; with more of them it has to move too.
constexpr int kPanes = 8;

std::string paneScene() {
    std::string s =
        "# korvel scene\n# version: 20260424\n"
        "thinLens lens:\n  .steps[0].focalLen = 35f;\n"
        "sensor sensor:\n  .size = vec2(36 24);\n"
        "camera cam:\n  .lens = lens;\n  .sensor = sensor;\n  .resolution = vec2(32 32);\n"
        "xform camXform:\n  .steps[0].xform = mat4(1 0 0 0 0 0 -1 0 0 1 0 0 0 -5 0 1);\n"
        "  .children[*] = cam;\n"
        "sheet glass:\n  .ior = 1.51f;\n"
        "lambert grey:\n  .reflectance = rgba(0.5 0.5 0.5 1);\n"
        "plane pane:\n  .sizeX = 20f;\n  .sizeY = 20f;\n";
    // Collected apart from `s`, because each pane adds its definition to one text and its name to
    // the other. The world then follows everything it refers to.
    std::string world = "xform world:\n  .children[*] = camXform;\n";
    for (int k = 0; k < kPanes; ++k) {
        const std::string name = "pane" + std::to_string(k);
        // The panes share one plane and differ in their shift along y, 2 * (k + 1): pane 0 stands
        // at y = 2 and pane 7 at y = 16.
        s += "xform " + name +
             ":\n  .material = glass;\n  .steps[0].xform = mat4(1 0 0 0 0 0 -1 0 "
             "0 1 0 0 0 " +
             std::to_string(2 * (k + 1)) + " 0 1);\n  .children[*] = pane;\n";
        world += "  .children[*] = " + name + ";\n";
    }
    return s + world + "settings settings:\n  .camera = cam;\n";
}

struct Panes {
    hl::korvel_sdk::Scene sdk;
    hl::korvel::Scene rs;
    hl::korvel::WavelengthSampler sampler;
    const hl::korvel::Material* grey = nullptr;
    bool ok = false;

    Panes() {
        char tmpl[] = "/tmp/korvel_reko_shadowXXXXXX";
        const char* folder = mkdtemp(tmpl);
        if (!folder) return;
        const std::string file = std::string(folder) + "/panes.ksa";
        std::ofstream(file) << paneScene();
        if (!hl::korvel::testing::buildRenderScene(sdk, rs, file)) return;
        hl::korvel::ColorMatchingTable matching(2);
        if (!sampler.build(matching.entries.data, 0)) return;
        // No object of the scene wears this material; it is looked up by name for the two end
        // vertices. Empty slots are skipped, and without a match `ok` stays false.
        for (uint64_t i = 0; i < rs.materials.size; ++i) {
            if (rs.materials[i] && rs.materials[i]->node.name() == "grey") grey = rs.materials[i];
        }
        ok = grey != nullptr;
    }
    ~Panes() { hl::korvel::testing::releaseRenderScene(rs); }
};

void BM_ShadowSegmentThroughPanes(benchmark::State& state) {
    static Panes panes;
    if (!panes.ok) {
        state.SkipWithError("the pane scene could not be built");
        return;
    }
    auto c = std::make_unique<Reko::Connection>();
    Reko::Subpath subpath;
    hl::korvel::StandardRandomManager rng(11, 13);
    Vertex a, b;
    // The ends are filled in by hand rather than resolved from hits, as grey surfaces whose
    // normals face each other along y.
    for (Vertex* v : {&a, &b}) {
        v->type = Vertex::kSurface;
        v->material = panes.grey;
        v->distance = 1;
    }
    a.facingNormal = {0, 1, 0};
    b.facingNormal = {0, -1, 0};
    int64_t open = 0, segments = 0;
    for (auto _ : state) {
        // A draw of 0.25 gives 0.25 * 8 - 4 = -2. Both ends stay in an 8 x 8 square, small against
        // the 20 x 20 panes, and y runs from 0 to 18, past all eight.
        a.position = {rng.sample1D() * 8 - 4, 0, rng.sample1D() * 8 - 4};
        b.position = {rng.sample1D() * 8 - 4, 18, rng.sample1D() * 8 - 4};
        if (Reko::connectVertices(*c, a, b)) {
            // Set before the transmittance is asked for. The mask cycles through 8192 sets:
            // segment 8192 takes set 0 again.
            c->wavelengths = &panes.sampler.sets[segments & 8191];
            open += Reko::transmittance(*c, rng, panes.rs, subpath);
        }
        // Counts pairs that could not be connected as well, so they lower the share of open
        // segments.
        ++segments;
        benchmark::DoNotOptimize(c->transmittance);
    }
    state.SetItemsProcessed(segments);
    state.counters["open"] = double(open) / double(segments > 0 ? segments : 1);
}
BENCHMARK(BM_ShadowSegmentThroughPanes);

}  // namespace
