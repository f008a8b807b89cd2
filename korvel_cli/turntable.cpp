#include "korvel_cli/turntable.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

#include "hl/fs.h"
#include "hl/log.h"
#include "hl/path.h"
#include "korvel_cli/options.h"
#include "korvel_cli/overrides.h"
#include "korvel_sdk/camera_navigation.h"
#include "korvel_sdk/handle_vectors.h"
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
        // The start's own lines say why; they are queued until printed.
        observer.flush();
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

// The image files of a frame, as they stood before its render: a frame can end without its
// image (the legacy solver writes none of a render under 5 s in developer mode), and the end of
// the turntable must not claim one.
class FrameImages {
public:
    explicit FrameImages(Scene& scene) {
        for (const korvel_sdk::Node& pass : scene.beautyPasses()) {
            Target target;
            target.path = scene.outputPath(pass).buf();
            std::error_code error;
            target.before = std::filesystem::last_write_time(target.path, error);
            target.existed = !error;
            targets_.push_back(std::move(target));
        }
    }

    // Whether every beauty pass wrote its image since the frame began.
    bool written() const {
        for (const Target& target : targets_) {
            std::error_code error;
            const auto now = std::filesystem::last_write_time(target.path, error);
            if (error || (target.existed && now == target.before)) return false;
        }
        return true;
    }

private:
    struct Target {
        std::string path;
        std::filesystem::file_time_type before;
        bool existed = false;
    };
    std::vector<Target> targets_;
};

// The frames, runs of consecutive ones as "a to b": "room_0000 to room_0003, room_0007".
hl::String frameList(const hl::String& base, const std::vector<uint64_t>& frames) {
    hl::String list;
    for (size_t k = 0; k < frames.size();) {
        size_t last = k;
        while (last + 1 < frames.size() && frames[last + 1] == frames[last] + 1) ++last;
        if (!list.isEmpty()) list += ", ";
        list += frameName(base, frames[k]);
        if (last != k) list += (last == k + 1 ? ", " : " to ") + frameName(base, frames[last]);
        k = last + 1;
    }
    return list;
}

// The sentence that names the frames rendered without an image; empty when there are none.
hl::String unwrittenNote(const hl::String& base, const std::vector<uint64_t>& unwritten) {
    if (unwritten.empty()) return hl::String();
    hl::String note = " No image was written of " + frameList(base, unwritten) + ".";
    if (isDevMode())
        note += " In developer mode the legacy solver writes no image of a render under 5 s.";
    return note;
}

// The end of a turntable whose every frame was rendered.
void reportDone(const hl::String& base, uint64_t count, const std::vector<uint64_t>& unwritten) {
    if (unwritten.empty()) {
        printNoticeBanner("Done.");
        return;
    }
    printNoticeBanner(
        hl::String::format("Done: %llu %s rendered, %llu with an image.",
                           static_cast<unsigned long long>(count),
                           count == 1 ? "frame was" : "frames were",
                           static_cast<unsigned long long>(count - unwritten.size())) +
        unwrittenNote(base, unwritten));
}

// Names the frames that an interrupt at frame `frame` of `count` left unrendered, and those
// rendered without an image (`frame` among them when its image was not written).
void reportInterrupted(const hl::String& base, uint64_t frame, uint64_t count,
                       const std::vector<uint64_t>& unwritten) {
    const hl::String cut = frameName(base, frame);
    const bool cutWritten = unwritten.empty() || unwritten.back() != frame;
    const hl::String kept = cutWritten ? hl::String("whose image holds what was rendered")
                                       : hl::String("of which no image was written");
    std::vector<uint64_t> earlier = unwritten;
    if (!cutWritten) earlier.pop_back();
    const hl::String note = unwrittenNote(base, earlier);
    if (frame + 1 >= count) {
        printNoticeBanner("Turntable interrupted at its last frame " + cut + ", " + kept + "." +
                          note);
        return;
    }
    const uint64_t left = count - frame - 1;
    const hl::String missing =
        left == 1 ? frameName(base, frame + 1)
                  : frameName(base, frame + 1) + " to " + frameName(base, count - 1);
    printNoticeBanner(
        hl::String::format("Turntable interrupted at frame %s, %s: %llu %s not rendered (%s).",
                           cut.buf(), kept.buf(), static_cast<unsigned long long>(left),
                           left == 1 ? "frame was" : "frames were", missing.buf()) +
        note);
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

    std::vector<uint64_t> unwritten;
    for (int32_t i = 0; i < count; ++i) {
        const hl::String name = frameName(base, uint64_t(i));
        printNoticeBanner("Rendering turntable frame " + name + ".");
        if (explicitName) {
            overrideOutputName(scene, name, "-o or -on");
        } else {
            settings.input("outputName").set(name);
        }
        const FrameImages images(scene);
        const std::optional<int> end = renderFrame(engine, observer, uint64_t(i));
        if (!images.written()) unwritten.push_back(uint64_t(i));
        if (end) {
            if (*end == kInterrupted)
                reportInterrupted(base, uint64_t(i), uint64_t(count), unwritten);
            return *end;
        }
        orbit(camera, step);
    }
    reportDone(base, uint64_t(count), unwritten);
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
    std::vector<uint64_t> unwritten;
    for (uint64_t i = 0; i < count; ++i) {
        settings.input("outputName").set(frameName(base, i));
        const FrameImages images(scene);
        const std::optional<int> code = renderFrame(engine, observer, i);
        if (!images.written()) unwritten.push_back(i);
        if (code) {
            if (*code == kInterrupted) reportInterrupted(base, i, count, unwritten);
            return *code;
        }
        orbit(camera, step);
    }
    reportDone(base, count, unwritten);
    return 0;
}

}  // namespace hl::korvel_cli
