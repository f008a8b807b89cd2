// What model files cost the user: Simplify world on 10,000 transforms (5,000 chains of two over
// a mesh each), and one import of 100 small OBJ files from one folder through the main window.
// Target: Simplify world under 1 s.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench/bench_gui.h"
#include "hl/args.h"
#include "korvel_gui/windows/app_main.h"
#include "korvel_gui/windows/render_window.h"
#include "korvel_gui/windows/simplify_world.h"
#include "korvel_gui/windows/window_settings.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/scene.h"

namespace {

namespace fs = std::filesystem;
using hl::korvel_sdk::Node;
using hl::korvel_sdk::Scene;

// Each chain hangs as world, q, b, mesh, and the shared number keeps names apart: c = 7 makes q7,
// b7 and m7. When the definitions do not load, the result is a null scene, which the caller has to
// test for.
Scene chainScene() {
    Scene scene;
    if (!scene.loadDefs(hl::String())) return Scene(nullptr);
    Node world = scene.world(true);
    for (int c = 0; c < 5000; ++c) {
        const hl::String ci{uint64_t(c)};
        Node q = scene.createNode("xform", hl::String("q") + ci, hl::String("q") + ci);
        Node b = scene.createNode("xform", hl::String("b") + ci, hl::String("b") + ci);
        Node mesh = scene.createNode("mesh", hl::String("m") + ci, hl::String("m") + ci);
        q.parentTo(world);
        b.parentTo(q);
        mesh.parentTo(b);
    }
    // Undo is switched on only after the 15,000 nodes are made and parented, so the simplification
    // runs with undo enabled but the building does not.
    scene.enableUndo();
    return scene;
}

// Simplifying changes the scene, so each iteration gets a fresh one, built while the timer is
// paused.
void BM_SimplifyWorld(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Scene scene = chainScene();
        state.ResumeTiming();
        if (scene.isNull()) {
            state.SkipWithError("no node definitions");
            break;
        }
        hl::gui::simplifyWorld(scene);
    }
}
BENCHMARK(BM_SimplifyWorld)->Unit(benchmark::kMillisecond)->Iterations(3);

// A folder of 100 one-triangle OBJ files, and a user folder of its own for the settings.
fs::path benchFolder() {
    // The static initialiser writes the files once per process, and later calls only return the
    // path. Each triangle lies at its own height: part7.obj has all three points at z = 7.
    static const fs::path dir = [] {
        const fs::path d = fs::temp_directory_path() / "korvel_model_files_bench";
        fs::create_directories(d / "models");
        for (int i = 0; i < 100; ++i)
            std::ofstream(d / "models" / ("part" + std::to_string(i) + ".obj"))
                << "v 0 0 " << i << "\nv 1 0 " << i << "\nv 0 1 " << i << "\nf 1 2 3\n";
        return d;
    }();
    return dir;
}

void BM_ImportModels(benchmark::State& state) {
    korvel_bench::ensureApplication();
    const fs::path dir = benchFolder();
    // Set before the window is created, and replacing any existing value, so that the window
    // starts with the bench's own user folder.
    setenv("USERPROFILE", dir.c_str(), 1);
    static char name[] = "korvel_gui";
    static char* argv[] = {name, nullptr};
    hl::Args args(1, argv);
    hl::gui::declareOptions(args);
    auto window = std::make_unique<hl::gui::RenderWindow>(&args);
    window->scene().loadDefs(hl::String());
    QStringList files;
    for (int i = 0; i < 100; ++i)
        files << QString::fromStdString((dir / "models" / ("part" + std::to_string(i) + ".obj"))
                                            .string());
    for (auto _ : state) {
        // importModel is not handed `files`; the list reaches it through these stored paths, so
        // they are stored before each import.
        hl::gui::util::storeLastFileImportPaths(files);
        const auto roots = window->importModel(hl::String(), true);
        // One root per file is expected, so a single file that fails to import ends the run with
        // an error.
        if (roots.size() != 100) {
            state.SkipWithError("the files did not import");
            break;
        }
        state.PauseTiming();
        // Takes the import back outside the timer, so that the next iteration does not add to a
        // scene still holding these 100 models. A single step is enough only while the whole
        // import is one undo step.
        window->undo(1);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ImportModels)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
