#pragma once

// A real engine with the SDK suites' tiny scene (a grey ball before a 32 x 32 camera, one
// sample per pixel) under a white dome, and a wait that keeps the GUI thread's events flowing.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <functional>
#include <string>

#include "korvel_sdk/engine.h"
#include "tests/korvel_sdk/engine/engine_test_support.h"
#include "tests/korvel_sdk/test_files.h"

namespace korvel_gui_test {

/// Serves the GUI thread's events until `done` or the time is up; `done`'s last answer.
inline bool waitProcessing(const std::function<bool()>& done, int milliseconds = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds) return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

/// An engine that has loaded the tiny scene from a file of its own folder.
struct TinyRender {
    korvel_test::TempDir dir{"gui_render"};
    hl::korvel_sdk::Engine engine;
    bool loaded = false;

    TinyRender() {
        const std::string path = (dir.path / "scene.ksa").string();
        const std::string dome =
            "colorDome dome:\n  .multiplier = 1f;\nwith settings:\n  .environment = dome;\n";
        loaded = korvel_test::writeFile(
                     path, korvel_engine_test::sceneText(dir.path.string(), "vantor", dome)) &&
                 engine.loadScene(hl::String(path.c_str()), nullptr);
    }
    ~TinyRender() {
        engine.stop(true, false);
        engine.unsubscribeAll();
    }
};

}  // namespace korvel_gui_test
