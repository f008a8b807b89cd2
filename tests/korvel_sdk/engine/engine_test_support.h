#pragma once

// An engine observer that writes down what it is told, and a log capture, both safe to call
// from the engine's and the render's threads.

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hl/log.h"
#include "korvel_sdk/engine.h"
#include "tests/support/slowdown.h"

namespace korvel_engine_test {

/// Records every event as "event pass [detail]" and keeps a copy of each delivered image.
class EventLog : public hl::korvel_sdk::EngineObserver {
public:
    struct ImageCopy {
        std::string pass;
        uint64_t width = 0;
        uint64_t height = 0;
        std::vector<unsigned char> rgba8;
        std::vector<float> rgbf;
    };

    void onSceneLoaded(hl::korvel_sdk::Scene) override { add("loaded"); }
    void onSceneUnloaded(hl::korvel_sdk::Scene) override { add("unloaded"); }
    void onStarting() override { add("starting"); }
    void onStarted(hl::String pass) override { add("started", pass); }
    void onStatus(hl::String pass, hl::String text) override { add("status", pass, text); }
    void onError(hl::String pass, hl::String message) override { add("error", pass, message); }
    void onProgress(hl::String pass, hl::korvel_sdk::Progress p) override {
        add("progress", pass, p.info());
    }
    void onImage(hl::String pass, hl::korvel_sdk::Image image) override {
        ImageCopy copy{pass.buf(), image.width(), image.height(), {}, {}};
        const size_t n = size_t(image.width() * image.height());
        const auto* bytes = reinterpret_cast<const unsigned char*>(image.rgba8());
        const auto* floats = reinterpret_cast<const float*>(image.rgbf());
        copy.rgba8.assign(bytes, bytes + 4 * n);
        copy.rgbf.assign(floats, floats + 3 * n);
        std::lock_guard<std::mutex> lock(mutex);
        images.push_back(std::move(copy));
        events.push_back("image " + std::string(pass.buf()));
    }
    void onStopping(hl::String pass) override { add("stopping", pass); }
    void onStopped(hl::String pass) override { add("stopped", pass); }
    void doEvents() override { add("doEvents"); }

    std::vector<std::string> eventList() {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }
    std::vector<ImageCopy> imageList() {
        std::lock_guard<std::mutex> lock(mutex);
        return images;
    }
    size_t count(const std::string& event) {
        std::lock_guard<std::mutex> lock(mutex);
        size_t n = 0;
        for (const std::string& e : events) n += e == event;
        return n;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex);
        events.clear();
        images.clear();
    }

private:
    void add(const char* what, const hl::String& pass = hl::String(),
             const hl::String& detail = hl::String()) {
        std::string e = std::string(what);
        if (!pass.isEmpty() || !detail.isEmpty()) e += " " + std::string(pass.buf());
        if (!detail.isEmpty()) e += " " + std::string(detail.buf());
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(e);
    }

    std::mutex mutex;
    std::vector<std::string> events;
    std::vector<ImageCopy> images;
};

/// Collects log messages from any thread while it lives.
class LogLines {
public:
    LogLines() {
        hl::logNewLine();
        // The start-up list ends first: it may still hold what earlier tests in the process
        // logged, which is not this capture's.
        hl::flushStartupMessages();
        hl::subscribeLog(this, &LogLines::receive);
    }
    ~LogLines() { hl::unsubscribeLog(this); }

    bool contains(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex);
        for (const std::string& line : lines) {
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    }

private:
    static void receive(void* key, hl::LogType, const char* text) {
        auto* self = static_cast<LogLines*>(key);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->lines.push_back(text ? text : "");
    }

    std::mutex mutex;
    std::vector<std::string> lines;
};

/// A grey ball before a 32 x 32 camera, rendered on two threads with one sample per pixel unless
/// the caller gives another limit ("0f": none); the pass's solver and extra lines come from the
/// caller.
inline std::string sceneText(const std::string& outputDir, const std::string& solver,
                             const std::string& extra = std::string(),
                             const std::string& samplesLimit = "1f") {
    return "# korvel scene\n# version: 20260424\n"
           "thinLens lens:\n"
           "  .steps[0].focalLen = 35f;\n"
           "sensor sensor:\n"
           "  .size = vec2(36 24);\n"
           "camera cam:\n"
           "  .lens = lens;\n"
           "  .sensor = sensor;\n"
           "  .resolution = vec2(32 32);\n"
           "xform camXform:\n"
           "  .steps[0].xform = mat4(1 0 0 0 0 0 -1 0 0 1 0 0 0 -5 0 1);\n"
           "  .children[*] = cam;\n"
           "lambert grey:\n"
           "  .reflectance = rgba(0.5 0.5 0.5 1);\n"
           "sphere ball:\n"
           "  .radius = 1f;\n"
           "xform ballXform:\n"
           "  .material = grey;\n"
           "  .children[*] = ball;\n"
           "xform world:\n"
           "  .children[*] = camXform;\n"
           "  .children[*] = ballXform;\n"
           "beautyPass beauty:\n"
           "  .solver = \"" +
           solver +
           "\";\n"
           "  .samplesLimit = " + samplesLimit + ";\n"
           "  .saveImage = -1;\n"
           "  .saveKsi = -1;\n"
           "settings settings:\n"
           "  .camera = cam;\n"
           "  .beautyPass = beauty;\n"
           "  .threads = 2;\n"
           "  .useGpu = false;\n"
           "  .outputDir = \"" +
           outputDir +
           "\";\n"
           "state state:\n"
           "  .settings = settings;\n"
           "  .world = world;\n"
           "global global:\n"
           "  .states[*] = state;\n"
           "  .writeMinimalKsz = false;\n" +
           extra;
}

/// Polls `done` every millisecond for up to `seconds` (longer in a slower build); its last
/// answer.
inline bool waitFor(const std::function<bool()>& done, double seconds = 10.0) {
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(seconds * korvel_test::kSlowdown));
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace korvel_engine_test
