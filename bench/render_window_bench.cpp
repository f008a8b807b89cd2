// What a user of the main window waits for with a large scene: opening a 10,000-node ksx through
// the window (the read and the panels' rebinding timed apart, and the whole open), and one edit
// during IPR (target 0.2 ms).

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/bench_gui.h"
#include "hl/args.h"
#include "korvel_gui/windows/app_main.h"
#include "korvel_gui/windows/render_window.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/scene.h"

namespace {

// A user folder of its own, a window and the scene file: 5,000 spheres each under an xform.
struct LargeScene {
    std::filesystem::path dir;
    std::string file;
    // The window is given a raw pointer to these arguments, so they are declared before it and
    // outlive it.
    std::unique_ptr<hl::Args> args;
    std::unique_ptr<hl::gui::RenderWindow> window;

    LargeScene() {
        korvel_bench::ensureApplication();
        // The process id keeps concurrent runs apart. Within one process every LargeScene uses the
        // same folder and the destructor deletes it, so two must not exist at once.
        dir = std::filesystem::temp_directory_path() /
              ("korvel_render_window_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir / "korvel");
        // Has to precede the window's construction, so that the window already starts with the
        // bench's folder as the user folder. The setting stays in the environment after this
        // object is gone.
        setenv("USERPROFILE", dir.c_str(), 1);
        file = (dir / "large.ksx").string();

        hl::korvel_sdk::Scene scene;
        scene.loadDefs("");
        hl::korvel_sdk::Node world = scene.world(true);
        // Two nodes per round make the 10,000.
        for (int i = 0; i < 5000; ++i) {
            hl::korvel_sdk::Node sphere = scene.createNode("sphere", "", "");
            hl::korvel_sdk::Node xform = scene.createNode("xform", "", "");
            xform.input("children").appendElement().set(sphere);
            world.input("children").appendElement().set(xform);
        }
        hl::korvel_sdk::Node camera = scene.createNode("camera", "camera", "");
        camera.input("resolution").set(hl::korvel_sdk::Vec2{32, 32});
        camera.input("lens").set(scene.createNode("thinLens", "lens", ""));
        camera.input("sensor").set(scene.createNode("sensor", "sensor", ""));
        hl::korvel_sdk::Node cameraXform = scene.createNode("xform", "cameraXform", "");
        cameraXform.input("children").appendElement().set(camera);
        world.input("children").appendElement().set(cameraXform);
        // BM_IprEditInLargeScene looks this node up by the name "light".
        hl::korvel_sdk::Node light = scene.createNode("pointLight", "light", "");
        world.input("children").appendElement().set(light);
        hl::korvel_sdk::Node settings = scene.settings(true);
        settings.input("camera").set(camera);
        settings.input("beautyPass").set(scene.createNode("beautyPass", "beautyPass", ""));
        scene.write(hl::String(file.c_str()), nullptr);

        // Static storage keeps the argument strings valid for as long as anything may refer to
        // them.
        static char name[] = "korvel_gui";
        static char* argv[] = {name, nullptr};
        args = std::make_unique<hl::Args>(1, argv);
        hl::gui::declareOptions(*args);
        window = std::make_unique<hl::gui::RenderWindow>(args.get());
    }

    ~LargeScene() {
        // The window goes first, while its folder and arguments still exist. The error_code
        // overload keeps a failed removal from throwing, which in a destructor would end the
        // process.
        window.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // openFile takes no argument, so the path has to be set as the current file first. Direct
    // opening is switched off again afterwards, whereas the archive question stays off.
    void open() {
        window->setDirectOpen(true);
        window->setNoArchiveQuestion(true);
        window->setCurrentFile(hl::Path(hl::String(file.c_str()), true));
        window->openFile();
        window->setDirectOpen(false);
    }
};

// Each bench has its own, ended before the process ends: the SDK must still stand then.
using Large = std::unique_ptr<LargeScene>;
Large large() { return std::make_unique<LargeScene>(); }

// Times the read alone: the window only supplies the engine and never opens the file.
void BM_ReadLargeScene(benchmark::State& state) {
    Large made = large();
    LargeScene& s = *made;
    hl::korvel_sdk::Engine engine = s.window->engine();
    for (auto _ : state) benchmark::DoNotOptimize(engine.loadScene(hl::String(s.file.c_str()), nullptr));
}
BENCHMARK(BM_ReadLargeScene)->Unit(benchmark::kMillisecond);

void BM_ResetPanelsOfLargeScene(benchmark::State& state) {
    Large made = large();
    LargeScene& s = *made;
    s.open();
    for (auto _ : state) {
        s.window->resetPanels(true);
        // Handles the events the reset has queued, so that deferred work is part of the measured
        // time.
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_ResetPanelsOfLargeScene)->Unit(benchmark::kMillisecond);

void BM_OpenLargeSceneThroughTheWindow(benchmark::State& state) {
    Large made = large();
    LargeScene& s = *made;
    for (auto _ : state) {
        // From the second iteration on the window already holds the scene, so the time includes
        // replacing it.
        s.open();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_OpenLargeSceneThroughTheWindow)->Unit(benchmark::kMillisecond);

void BM_IprEditInLargeScene(benchmark::State& state) {
    Large made = large();
    LargeScene& s = *made;
    s.open();
    hl::korvel_sdk::Engine engine = s.window->engine();
    // Interactive mode is chosen before the start, and the edits below are made after it.
    engine.enableInteractiveMode();
    if (!engine.start()) {
        state.SkipWithError("IPR did not start");
        return;
    }
    hl::korvel_sdk::Input intensity = s.window->scene().findNode("light").input("intensity");
    double value = 10;
    for (auto _ : state) {
        intensity.set(value);
        // Alternates 10 and 20, so each edit differs from the one before it. No events are
        // processed in the loop, so the time is that of the set call itself.
        value = value == 10 ? 20 : 10;
    }
    // Stops the render while the window still exists, then lets pending events arrive before
    // `made` is destroyed.
    engine.abort(true);
    QCoreApplication::processEvents();
}
BENCHMARK(BM_IprEditInLargeScene)->Unit(benchmark::kMicrosecond);

}  // namespace
