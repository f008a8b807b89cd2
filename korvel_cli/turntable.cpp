#include "korvel_cli/turntable.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <limits>
#include <optional>
#include <thread>

#include "hl/fs.h"
#include "hl/log.h"
#include "hl/path.h"
#include "korvel_cli/options.h"
#include "korvel_cli/overrides.h"
#include "korvel_sdk/camera_navigation.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/node.h"
#include "korvel_sdk/path.h"

namespace hl::korvel_cli {

using korvel_sdk::Engine;
using korvel_sdk::Scene;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kPollInterval{500};
constexpr int kStartSeconds = 60;
constexpr int kPollsPerSecond = 1000;

// The exit code of a turntable cut short by CTRL+C, as a shell gives a process the interrupt
// ended: a script must not take the frames it never got for a whole turn.
constexpr int kInterrupted = 130;

// Beyond this many frames a turntable is a mistyped step, not a render anyone waits for.
constexpr uint64_t kMaxTurntableFrames = 100000;

// The option's value as a finite double, `value` kept when the option is absent. A value that is
// no finite number is refused with one line: a default in its place would render a turn nobody
// asked for.
bool readAngle(const hl::Args& args, const char* name, double& value) {
    if (!args.have(name)) return true;
    const hl::String text = args.value(name);
    double parsed = 0;
    if (!hl::String::parse(text, parsed) || !std::isfinite(parsed)) {
        printErrorBanner(hl::String::format("Refused %s '%s': it must be a finite number.", name,
                                            text.buf()));
        return false;
    }
    value = parsed;
    return true;
}

bool refuseFrameCount(uint64_t frames) {
    if (frames <= kMaxTurntableFrames) return false;
    printErrorBanner(hl::String::format(
        "Refused turntable of %llu frames: at most %llu frames are rendered.",
        static_cast<unsigned long long>(frames),
        static_cast<unsigned long long>(kMaxTurntableFrames)));
    return true;
}

hl::String frameName(const hl::String& base, uint64_t frame) {
    return hl::String::format("%s_%04llu", base.buf(), static_cast<unsigned long long>(frame));
}

// Starts frame `frame`, waits for its render and polls it to the end. Empty when the turntable
// goes on; otherwise the exit code, after its banner.
std::optional<int> renderFrame(Engine& engine, Observer& observer, uint64_t frame) {
    const unsigned long long i = frame;
    if (!engine.start()) {
        printErrorBanner(hl::String::format("Failed to start rendering animation frame %llu.", i));
        return 2;
    }
    if (!awaitRenderStart([&engine] { return engine.rendering(); },
                          [&engine] { return engine.stopped(); })) {
        printErrorBanner(hl::String::format(
            "Engine failed to start within 60 seconds, render aborted on animation frame %llu.",
            i));
        return 1;
    }
    while (!engine.stopped()) {
        observer.flush();
        engine.waitStopped(uint32_t(kPollInterval.count()));
        if (stopRequested()) {
            printNoticeBanner(
                "CTRL-C received, stopping render. Press CTRL+C again to abort immediately.");
            engine.stop(true, false);
            observer.flush();
            observer.waitForPassesStopped(Clock::now() + kPollInterval);
            observer.flush();
            return kInterrupted;
        }
    }
    engine.stop(true, false);
    observer.flush();
    // Late messages: a pass posts its end just after the engine saw it end.
    observer.waitForPassesStopped(Clock::now() + kPollInterval);
    observer.flush();
    if (engine.failed()) {
        printErrorBanner(hl::String::format("Failed at animation frame %llu.", i));
        return 1;
    }
    return std::nullopt;
}

// Names the frames that an interrupt at frame `frame` of `count` left unrendered.
void reportInterrupted(const hl::String& base, uint64_t frame, uint64_t count) {
    const hl::String cut = frameName(base, frame);
    if (frame + 1 >= count) {
        printNoticeBanner("Turntable interrupted at its last frame " + cut +
                          ", whose image holds what was rendered.");
        return;
    }
    const uint64_t left = count - frame - 1;
    const hl::String missing =
        left == 1 ? frameName(base, frame + 1)
                  : frameName(base, frame + 1) + " to " + frameName(base, count - 1);
    printNoticeBanner(hl::String::format(
        "Turntable interrupted at frame %s, whose image holds what was rendered: %llu %s not "
        "rendered (%s).",
        cut.buf(), static_cast<unsigned long long>(left), left == 1 ? "frame was" : "frames were",
        missing.buf()));
}

void orbit(const korvel_sdk::Path& camera, double degrees) {
    korvel_sdk::orbitCamera(camera, korvel_sdk::Vec2{degrees, 0.0});
}

}  // namespace

int32_t turntableFrameCount(double angle, double step) {
    if (step == 0 || !std::isfinite(angle) || !std::isfinite(step)) return 0;
    const double frames = std::trunc(angle / step);
    if (frames >= double(std::numeric_limits<int32_t>::max())) {
        return std::numeric_limits<int32_t>::max();
    }
    if (frames <= double(std::numeric_limits<int32_t>::min())) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(frames);
}

bool isUsableTurntableStep(double angle, double step) {
    return std::isfinite(step) && std::isfinite(angle) && step != 0 &&
           std::fabs(step) <= std::fabs(angle) && (step > 0) == (angle > 0);
}

bool awaitRenderStart(const std::function<bool()>& rendering,
                      const std::function<bool()>& finished) {
    for (int attempt = 1; attempt <= kStartSeconds; ++attempt) {
        for (int poll = 0; poll < kPollsPerSecond; ++poll) {
            if (rendering() || finished()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (rendering() || finished()) return true;
        const int left = kStartSeconds - attempt;
        std::cout << " Waiting " << left << " more second" << (left == 1 ? "" : "s")
                  << " for engine to start ..." << std::endl;
    }
    return false;
}

bool usesExplicitOutputName(const hl::Args& args, Scene& scene) {
    const hl::String output = args.value("output");
    const hl::String outputName = args.value("outputName");
    if (!output.isEmpty() && !hl::fs::isDir(hl::Path(output, false).normalized()) &&
        outputName.isEmpty()) {
        return true;
    }
    if (!outputName.isEmpty()) return true;
    const korvel_sdk::Node settings = scene.settings(false);
    return settings && settings.input("outputName").asString().isEmpty();
}

int renderTurntable(const hl::Args& args, Engine& engine, Observer& observer) {
    double angle = 360.0;
    double step = 1.0;
    if (!readAngle(args, "turnTableAngle", angle) || !readAngle(args, "turnTableStep", step)) {
        return 1;
    }
    if (std::fabs(angle) > 360.0) {
        hl::logWarning("turnTableAngle %g\u00b0 is more than a full turn: %g\u00b0 is rendered.",
                       angle, angle > 0 ? 360.0 : -360.0);
    }
    angle = std::clamp(angle, -360.0, 360.0);
    if (!isUsableTurntableStep(angle, step)) {
        printErrorBanner(hl::String::format(
            "Refused turntable step %g\u00b0: it must be finite, not 0, turn the way of the "
            "angle (%g\u00b0) and be no larger than it.",
            step, angle));
        return 1;
    }
    const int32_t count = turntableFrameCount(angle, step);
    // A usable step makes at least one frame.
    if (refuseFrameCount(uint64_t(count))) return 1;
    std::cout << "[INFO] Rendering " << count << (count == 1 ? " step" : " steps") << " through "
              << angle << "\u00b0 by steps of " << step << "\u00b0." << std::endl;

    Scene scene = engine.scene();
    korvel_sdk::Node settings = scene.settings(true);
    const korvel_sdk::Path camera = scene.cameraPath();
    const hl::String base = settings.input("outputName").asString();
    const bool explicitName = usesExplicitOutputName(args, scene);

    for (int32_t i = 0; i < count; ++i) {
        const hl::String name = frameName(base, uint64_t(i));
        printNoticeBanner("Rendering turntable frame " + name + ".");
        if (explicitName) {
            overrideOutputName(scene, name, "-o or -on");
        } else {
            settings.input("outputName").set(name);
        }
        if (const std::optional<int> end = renderFrame(engine, observer, uint64_t(i))) {
            if (*end == kInterrupted) reportInterrupted(base, uint64_t(i), uint64_t(count));
            return *end;
        }
        orbit(camera, step);
    }
    printNoticeBanner("Done.");
    return 0;
}

int renderTurntableDev(const hl::Args& args, Engine& engine, Observer& observer) {
    double begin = 0.0;
    double end = 360.0;
    if (!readAngle(args, "turnTableBeginAngle", begin) ||
        !readAngle(args, "turnTableOutAngle", end)) {
        return 1;
    }
    uint64_t count = 360;
    if (args.have("turnTableSteps")) {
        const hl::String text = args.value("turnTableSteps");
        // Signed, so that "-3" is not read as a count near 2^64; no frame at all would end in
        // "Done." with nothing rendered.
        int64_t parsed = 0;
        if (!hl::String::parse(text, parsed) || parsed < 1) {
            printErrorBanner(hl::String::format(
                "Refused turnTableSteps '%s': it must be a whole number of frames from 1.",
                text.buf()));
            return 1;
        }
        count = uint64_t(parsed);
    }
    if (refuseFrameCount(count)) return 1;
    // The end angle itself is never rendered: a full circle does not repeat its first frame.
    const double step = (end - begin) / double(count);

    Scene scene = engine.scene();
    korvel_sdk::Node settings = scene.settings(true);
    const korvel_sdk::Path camera = scene.cameraPath();
    const hl::String base = settings.input("outputName").asString();

    if (begin != 0.0) orbit(camera, begin);
    for (uint64_t i = 0; i < count; ++i) {
        settings.input("outputName").set(frameName(base, i));
        if (const std::optional<int> code = renderFrame(engine, observer, i)) {
            if (*code == kInterrupted) reportInterrupted(base, i, count);
            return *code;
        }
        orbit(camera, step);
    }
    printNoticeBanner("Done.");
    return 0;
}

}  // namespace hl::korvel_cli
