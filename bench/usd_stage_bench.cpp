// Opening and walking a composed USD stage: 10,000 prims that each reference an asset, and one
// mesh of 1,000,000 points. Once from layers built in memory (composition and reading alone),
// once from text files (what an import waits for).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>

#include "korvel_sdk/usd/stage.h"
#include "korvel_sdk/usd/xform_cache.h"

namespace usd = hl::korvel_sdk::usd;

namespace {

// Two benchmarks share one scene and one walk. makeLayers builds the scene as layer objects that a
// loader lambda hands to Stage::open, while writeTextFiles spells the same prims out in two files.
// Either way walkStage visits the opened stage and returns two counts, which become benchmark
// counters. Building the scene stays ahead of the timed loop; opening, walking and destroying the
// stage are inside it. A change to the scene has to go into both builders, or the two timings no
// longer describe the same work.
constexpr int kGroups = 100;
constexpr int kPerGroup = 100;
constexpr int kPoints = 1000000;

std::map<std::string, std::shared_ptr<usd::Layer>> makeLayers() {
    std::map<std::string, std::shared_ptr<usd::Layer>> layers;

    auto part = std::make_shared<usd::Layer>();
    part->identifier = "part.usda";
    // The references below name an asset but no prim, so USD takes their target from defaultPrim;
    // without it they would bring nothing in.
    part->defaultPrim = usd::Token("Part");
    usd::PrimSpec& root = part->pseudoRoot.addChild(usd::Specifier::Def, "Xform", "Part");
    usd::PrimSpec& look = root.addChild(usd::Specifier::Def, "Material", "Look");
    look.addChild(usd::Specifier::Def, "Shader", "Surface")
        .addAttribute("info:id", "token", usd::Token("UsdPreviewSurface"));
    usd::PrimSpec& box = root.addChild(usd::Specifier::Def, "Cube", "Box");
    // The target is written in this layer's own namespace. Composition maps it under each
    // referencing prim, so for the first one /Part/Look becomes /World/G0/P0/Look.
    box.addRelationship("material:binding", {usd::SdfPath("/Part/Look")});
    layers["part.usda"] = part;

    auto scene = std::make_shared<usd::Layer>();
    scene->identifier = "scene.usda";
    // Each reference returned by addChild is done with before its parent gets another child, so
    // the build does not rely on siblings staying put in memory.
    usd::PrimSpec& world = scene->pseudoRoot.addChild(usd::Specifier::Def, "Xform", "World");
    for (int g = 0; g < kGroups; ++g) {
        usd::PrimSpec& group =
            world.addChild(usd::Specifier::Def, "Xform", "G" + std::to_string(g));
        for (int i = 0; i < kPerGroup; ++i) {
            usd::PrimSpec& p = group.addChild(usd::Specifier::Def, "Xform", "P" + std::to_string(i));
            usd::Reference ref;
            // Both strings equal the key in the layer map, so a lookup by either one finds the
            // part.
            ref.asset = {"part.usda", "part.usda"};
            p.references.prependedItems.push_back(ref);
            p.addAttribute("xformOpOrder", "token[]",
                           usd::Array<usd::Token>{usd::Token("xformOp:translate")});
            p.addAttribute("xformOp:translate", "double3",
                           usd::Vec3d{{double(i), double(g), 0.0}});
        }
    }
    usd::Array<usd::Vec3f> points(kPoints);
    // A flat grid 1000 points wide: i = 123456 gives (456, 123, 0).
    for (int i = 0; i < kPoints; ++i) points[i] = usd::Vec3f{{float(i % 1000), float(i / 1000), 0}};
    world.addChild(usd::Specifier::Def, "Mesh", "Terrain")
        .addAttribute("points", "point3f[]", std::move(points));
    layers["scene.usda"] = scene;
    return layers;
}

// The same scene as text files in a temporary folder; returns the scene file's path.
std::string writeTextFiles() {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "usd_stage_bench";
    std::filesystem::create_directories(dir);
    // Both streams live until the function returns; closing them there flushes the text before the
    // caller can open the path.
    std::ofstream part(dir / "part.usda");
    part << "#usda 1.0\n(\n    defaultPrim = \"Part\"\n)\n\ndef Xform \"Part\"\n{\n"
            "    def Material \"Look\"\n    {\n        def Shader \"Surface\"\n        {\n"
            "            uniform token info:id = \"UsdPreviewSurface\"\n        }\n    }\n"
            "    def Cube \"Box\"\n    {\n        rel material:binding = </Part/Look>\n    }\n}\n";
    std::ofstream scene(dir / "scene.usda");
    scene << "#usda 1.0\n\ndef Xform \"World\"\n{\n";
    for (int g = 0; g < kGroups; ++g) {
        scene << "    def Xform \"G" << g << "\"\n    {\n";
        for (int i = 0; i < kPerGroup; ++i) {
            // The ./ path is resolved against the layer that holds it, so the two files must share
            // a folder.
            scene << "        def Xform \"P" << i << "\" (\n            prepend references = "
                  << "@./part.usda@\n        )\n        {\n"
                  << "            double3 xformOp:translate = (" << i << ", " << g << ", 0)\n"
                  << "            uniform token[] xformOpOrder = [\"xformOp:translate\"]\n"
                  << "        }\n";
        }
        scene << "    }\n";
    }
    scene << "    def Mesh \"Terrain\"\n    {\n        point3f[] points = [";
    for (int i = 0; i < kPoints; ++i) {
        scene << (i ? ", (" : "(") << i % 1000 << ", " << i / 1000 << ", 0)";
    }
    scene << "]\n    }\n}\n";
    return (dir / "scene.usda").string();
}

// Walks the default traversal, reading every world transform and the mesh's points.
void walkStage(const usd::Stage& stage, size_t& prims, size_t& points) {
    // One cache per walk: the stage is destroyed after each iteration, so nothing cached from it
    // may be carried into the next.
    usd::XformCache cache;
    prims = 0;
    std::function<void(const usd::Prim&)> walk = [&](const usd::Prim& prim) {
        for (const usd::Prim& child : prim.children()) {
            ++prims;
            benchmark::DoNotOptimize(cache.localToWorldTransform(child));
            if (child.isA("Mesh")) {
                const usd::Value* v = child.attribute("points").value();
                const auto* array = v ? v->get<usd::Array<usd::Vec3f>>() : nullptr;
                // Zero for a missing value or another value type. Terrain is the only mesh, so a
                // full read ends at 1,000,000; a stage without a mesh leaves the caller's number
                // as it was.
                points = array ? array->size() : 0;
            }
            walk(child);
        }
    };
    walk(stage.pseudoRoot());
}

void BM_OpenAndWalkStage(benchmark::State& state) {
    const auto layers = makeLayers();
    // Hands out the prebuilt layers by identifier, null for an unknown one. The map is captured by
    // reference and has to outlive the loader.
    auto loader = [&layers](const std::string& id) -> std::shared_ptr<const usd::Layer> {
        auto it = layers.find(id);
        return it == layers.end() ? nullptr : it->second;
    };
    size_t prims = 0, points = 0;
    for (auto _ : state) {
        const std::unique_ptr<usd::Stage> stage = usd::Stage::open("scene.usda", loader, {});
        walkStage(*stage, prims, points);
    }
    state.counters["prims"] = double(prims);
    state.counters["points"] = double(points);
}
BENCHMARK(BM_OpenAndWalkStage)->Unit(benchmark::kMillisecond);

void BM_OpenAndWalkStageFromText(benchmark::State& state) {
    const std::string path = writeTextFiles();
    size_t prims = 0, points = 0;
    for (auto _ : state) {
        const std::unique_ptr<usd::Stage> stage = usd::Stage::open(path);
        if (!stage) {
            state.SkipWithError("the generated stage did not open");
            return;
        }
        walkStage(*stage, prims, points);
    }
    // Counts from the last walk, not sums over the iterations; they should match those of the
    // in-memory benchmark.
    state.counters["prims"] = double(prims);
    state.counters["points"] = double(points);
}
BENCHMARK(BM_OpenAndWalkStageFromText)->Unit(benchmark::kMillisecond);

}  // namespace
