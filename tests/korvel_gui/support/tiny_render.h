#pragma once

// A real engine with the SDK suites' tiny scene (a grey ball before a 32 x 32 camera, one
// sample per pixel) under a white dome, and a wait that keeps the GUI thread's events flowing.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cstdlib>
#include <functional>
#include <string>

#include "korvel_sdk/engine.h"
#include "tests/korvel_sdk/engine/engine_test_support.h"
#include "tests/korvel_sdk/test_files.h"

namespace korvel_gui_test {

/// Serves the GUI thread's events until `done` or the time is up (longer in the slower
/// sanitizer builds); `done`'s last answer.
inline bool waitProcessing(const std::function<bool()>& done, int milliseconds = 20000) {
    const double limit = milliseconds * korvel_test::kSlowdown;
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (double(timer.elapsed()) > limit) return done();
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

/// Stops the engine and then unsubscribes the observer, on every path out of a test, so that
/// no callback reaches an observer that is gone.
struct StopBeforeUnsubscribing {
    hl::korvel_sdk::Engine engine;
    hl::korvel_sdk::EngineObserver* observer;
    ~StopBeforeUnsubscribing() {
        engine.stop(true, false);
        engine.unsubscribe(observer);
    }
};

/// Writes the bundled room (64 x 64, one sample) into the folder; the path of its scene file,
/// empty when the writer failed.
inline std::string writeRoom(const korvel_test::TempDir& dir) {
    const std::string room = (dir.path / "room").string();
    const std::string command = std::string(KORVEL_ROOM) + " " + room + " 64 1 > /dev/null";
    return std::system(command.c_str()) == 0 ? room + "/room.ksx" : std::string();
}

}  // namespace korvel_gui_test
