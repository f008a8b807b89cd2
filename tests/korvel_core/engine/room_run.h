#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "korvel/core/engine/korvel.h"
#include "korvel/core/engine/korvel_observer.h"
#include "korvel/core/scene/scene.h"
#include "korvel_sdk/korvel_sdk.h"

namespace korvel_room_run {

/// Writes the room scene of the speed comparison (the room program's "room.ksx", with
/// `textured` its textured form) into `folder`; empty text when the program failed.
inline std::string makeRoom(const std::string& program, const std::string& folder,
                            bool textured = false) {
    const std::string command =
        "'" + program + "' " + (textured ? "--textured '" : "'") + folder + "' 128 8 > /dev/null";
    if (std::system(command.c_str()) != 0) return std::string();
    return folder + "/room.ksx";
}

/// Waits for the end of a render and keeps what a client would want to know of it.
class EndWatch : public hl::korvel::KorvelObserver {
public:
    void onStarted(const hl::String&) override {}
    void onStatus(const hl::String&, const hl::String&) override {}
    void onError(const hl::String& pass, const hl::String& message) override {
        std::lock_guard<std::mutex> lock(mutex);
        errors.push_back(std::string(pass.buf()) + ": " + message.buf());
    }
    void onProgress(const hl::String& pass, const hl::korvel_sdk::Progress& p) override {
        std::lock_guard<std::mutex> lock(mutex);
        if (pass.isEmpty()) partitionProgress.push_back(p);
    }
    void onImage(const hl::String&, const hl::korvel_sdk::Image&) override {}
    void onStopping(const hl::String&) override {}
    void onAbort(const hl::String&) override {}
    void onStopped(const hl::String&) override {
        std::lock_guard<std::mutex> lock(mutex);
        endedAt = std::chrono::steady_clock::now();
        ended = true;
        endChanged.notify_all();
    }
    void doEvents() override {}

    /// True when the render ended within `limit`.
    bool waitForEnd(std::chrono::seconds limit) {
        std::unique_lock<std::mutex> lock(mutex);
        return endChanged.wait_for(lock, limit, [this] { return ended; });
    }

    std::mutex mutex;
    std::condition_variable endChanged;
    bool ended = false;
    std::chrono::steady_clock::time_point endedAt;
    std::vector<std::string> errors;
    std::vector<hl::korvel_sdk::Progress> partitionProgress;
};

/// What the room is rendered with.
struct RoomSettings {
    int resolution = 128;
    int samples = 8;
    const char* denoise = "never";
    int threads = 0;  // 0: one per logical processor
    int pathLength = 8;
};

/// Reads the room file and applies `s`; false when the file cannot be read or a setting taken.
inline bool loadRoom(hl::korvel_sdk::Scene& sdk, const std::string& ksx, const RoomSettings& s,
                     const std::string& outputDir) {
    using hl::korvel_sdk::Node;
    if (!sdk.loadDefs("") || sdk.read(hl::String(ksx.c_str())).isNull()) return false;
    Node settings = sdk.settings(false);
    Node pass = sdk.beautyPass();
    Node camera = sdk.findNode("camera");
    if (settings.isNull() || pass.isNull() || camera.isNull()) return false;
    bool ok = camera.input("resolution")
                  .setVec2(hl::korvel_sdk::Vec2{double(s.resolution), double(s.resolution)});
    ok &= pass.input("samplesLimit").setReal(s.samples / 1000.0);
    ok &= pass.input("denoiseImage").setString(s.denoise);
    for (const char* bounces :
         {"bouncesDiffuse", "bouncesGlossy", "bouncesRefraction", "bouncesSpecular",
          "bouncesTransparent", "bouncesScattering", "bouncesVolumetric"}) {
        ok &= pass.input(bounces).setInt(s.pathLength);
    }
    ok &= settings.input("threads").setInt(s.threads);
    ok &= settings.input("outputDir").setString(outputDir.c_str());
    return ok;
}

/// Starts the loaded scene as the SDK engine does: the render scene from `sdk`, one solver per
/// beauty pass, the render preparation, then the start with the geometry flag. False when any
/// of these fails.
inline bool startRender(hl::korvel::Korvel& korvel, hl::korvel_sdk::Scene& sdk,
                        hl::korvel::KorvelObserver* observer, uint64_t hash,
                        std::chrono::steady_clock::time_point* startedAt = nullptr) {
    hl::korvel::Scene& scene = *korvel.coreScene;
    if (!scene.update(sdk)) return false;
    korvel.subscribe(observer);
    if (!korvel.createSolvers()) return false;
    if (!scene.prepareRender(hash, true)) return false;
    hl::korvel::UpdateFlags flags;
    flags.geometry = true;
    if (startedAt) *startedAt = std::chrono::steady_clock::now();
    return korvel.start(flags, hash);
}

}  // namespace korvel_room_run
