/*
 * Holds what solvers share: parsing settings, deciding when to save, telling observers about a
 * run, and computing progress. Setting texts become numbers in `settings`, which the progress
 * figures then read along with the sample counts and the timer. A run's events pass through
 * `send`, and atomic flags shared with stop and abort requests keep their order: started, then at
 * most one stopping, then stopped.
 */
#include "korvel/core/engine/solver_old.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "hl/fs.h"
#include "hl/log.h"
#include "korvel/core/camera/camera.h"
#include "korvel/core/runtime/dev_switches.h"
#include "korvel/core/scene/scene.h"

namespace hl::korvel {

namespace {

// The largest 32-bit value, reported as the remaining time when no estimate can be made.
constexpr uint64_t kUnknownSeconds = 4294967295ull;

// The leading decimal number of a text; 0 without one.
double leadingReal(const String& text) {
    char* end = nullptr;
    const double v = std::strtod(text.buf(), &end);
    return end == text.buf() ? 0.0 : v;
}

// Clamps rather than truncates: 4294967296 cut to 32 bits would become 0, a different setting,
// while clamped it still counts as a very high level.
int32_t clampedInt32(int64_t v) {
    return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
}

// Anything outside 0 to 1023 becomes 1024, so "-1" gives the maximum. Text without leading digits
// reads as 0 and gives no bounces.
int32_t bounces(const String& text) {
    const int64_t v = leadingInteger(text);
    if (v < 0 || v >= 1024) return 1024;
    return static_cast<int32_t>(v);
}

// Rounded to the nearest whole second, negatives to 0; `unknown` for a value that is not finite.
uint64_t roundedSeconds(double v, uint64_t unknown) {
    if (!std::isfinite(v)) return unknown;
    if (v <= 0) return 0;
    if (v >= 1.8e19) return UINT64_MAX;
    return static_cast<uint64_t>(std::llround(v));
}

int64_t passInt(const korvel_sdk::Node& pass, const char* name) {
    return pass.hasInput(name) ? pass.input(name).asInt() : 0;
}

}  // namespace

// The leading decimal integer of a text (an optional sign first); 0 without digits.
// Saturates instead of wrapping.
int64_t leadingInteger(const String& text) {
    const char* s = text.buf();
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    int64_t v = 0;
    for (; *s >= '0' && *s <= '9'; ++s) {
        const int digit = *s - '0';
        // Tests before multiplying, since signed overflow is undefined. After 922337203685477580 a
        // digit 7 still fits, while an 8 saturates.
        if (v > (INT64_MAX - digit) / 10) {
            v = INT64_MAX;
            break;
        }
        v = v * 10 + digit;
    }
    // Negating cannot overflow, as v is at most INT64_MAX; the lowest result is therefore
    // -INT64_MAX.
    return negative ? -v : v;
}

SolverOld::SolverOld(korvel_sdk::Node pass) : pass(std::move(pass)) {}

SolverOld::~SolverOld() {
    if (thread.joinable()) {
        // A thread cannot join itself, and destroying a `std::thread` that is still joinable ends
        // the process, so this case detaches. Otherwise the join lets the thread finish before
        // `clear` runs.
        if (thread.get_id() == std::this_thread::get_id()) {
            hl::logError("A solver was destroyed on its own thread.");
            thread.detach();
        } else {
            thread.join();
        }
    }
    clear();
}

String SolverOld::nameSuffix(int) const { return String(); }

// ---- Settings

void SolverOld::applySetting(const SolverSetting& setting) {
    // `readSetting` goes first: when it returns true, the shared names below are not looked at.
    if (readSetting(setting)) return;
    const String& name = setting.name;
    const String& value = setting.value;
    Settings& s = settings;
    if (name == "interactive") {
        interactive = value == "true";
    } else if (name == "endingMode") {
        if (value == "quality") {
            hl::logWarning("quality target not supported yet");
            s.endingMode = 1;
        } else if (value == "level" || value == "targetNoiseOrLevel") {
            s.endingMode = 1;
        } else if (value == "time" || value == "timeLimit") {
            s.endingMode = 2;
        } else if (value == "first" || value == "whicheverComesFirst") {
            s.endingMode = 3;
        } else {
            hl::logError("Invalid 'stopAt' parameter: %s", value.buf());
            s.endingMode = 3;
        }
    } else if (name == "causticsComplexity") {
        // Percent to fraction, held within 0.01 to 1: "50" gives 0.5, "0" gives 0.01 and "250"
        // gives 1.
        const double c = static_cast<double>(leadingInteger(value)) * 0.01;
        s.causticsComplexity = static_cast<float>(c < 0.01 ? 0.01 : c > 1.0 ? 1.0 : c);
    } else if (name == "caustics") {
        if (value == "complexityBased") {
            s.caustics = 0;
        } else if (value == "directIndirect" || value == "all") {
            s.caustics = 1;
        } else if (value == "onlyDirect") {
            s.caustics = 3;
        } else if (value == "none") {
            s.caustics = 4;
        } else {
            // An unknown text leaves the earlier value in place, unlike the ending mode, which
            // falls back to 3.
            hl::logError("Invalid 'caustics' parameter: %s", value.buf());
        }
    } else if (name == "bouncesDiffuse") {
        s.bouncesDiffuse = bounces(value);
    } else if (name == "bouncesSpecular") {
        s.bouncesSpecular = bounces(value);
    } else if (name == "renderSeconds") {
        s.renderSeconds = static_cast<float>(leadingReal(value));
    } else if (name == "renderLevel") {
        const int64_t level = leadingInteger(value);
        // Level 100 and above means no sample target. Levels below 1 count as 1, which keeps the
        // target above zero for the division in `levelProgress`.
        s.targetSamples = level >= 100
                              ? 0xFFFFFFFFu
                              : samplesAtLevel(static_cast<int32_t>(level < 1 ? 1 : level));
    } else if (name == "directionalGuiding") {
        s.directionalGuiding = value != "off";
    } else if (name == "dlGuiding") {
        s.dlGuiding = value != "off";
    } else if (name == "daGuiding") {
        s.daGuiding = value != "off";
    } else if (name == "rrGuiding") {
        s.rrGuiding = value != "off";
    } else if (name == "includeRenderInfo") {
        s.includeRenderInfo = value == "true";
    }
}

// ---- Queries

bool SolverOld::isNewLevel() const {
    if (abortRequested) return false;
    if (interactive) return true;
    // The first samples count as a new level even while the computed level still rounds down to 0.
    if (currentLevel == 0 && samplesPerPixel > 0) return true;
    // With 4 samples per pixel the level is about 2.46, so this holds while `currentLevel` is 1
    // and stops once it is 2.
    return currentLevel < static_cast<uint32_t>(levelFromSamples(samplesPerPixel));
}

uint32_t SolverOld::saveImageLevel() const {
    return samplesAtLevel(clampedInt32(passInt(pass, "saveImage")));
}

uint32_t SolverOld::saveKsiLevel() const {
    return samplesAtLevel(clampedInt32(passInt(pass, "saveKsi")));
}

bool SolverOld::shouldSaveImage(bool final, bool byTime) const {
    if (abortRequested || interactive) return false;
    if (isDevMode() && renderTimer.seconds() < 5.0f) return false;
    if (!byTime) {
        // A threshold of all ones is "never" (a negative level).
        const int32_t level = static_cast<int32_t>(saveImageLevel());
        if (level < 0) return false;
        // Tested before the zero check, so a setting of 0 saves at the end of the render but not
        // during it.
        if (final) return true;
        if (stopRequested || level == 0 || static_cast<uint32_t>(level) > samplesPerPixel)
            return false;
        return nextImageSave <= samplesPerPixel;
    }
    // Here the same pass input counts steps of 600 seconds: 3 means every 1800 seconds, 0 only at
    // the end, negative never.
    const int64_t seconds = 600 * passInt(pass, "saveImage");
    if (seconds < 0) return false;
    if (final) return true;
    return !stopRequested && seconds != 0 &&
           static_cast<double>(imageSaveTimer.seconds()) >= static_cast<double>(seconds);
}

bool SolverOld::shouldSaveKsi(bool final) const {
    if (abortRequested || interactive || !canSaveKsi()) return false;
    const int32_t level = static_cast<int32_t>(saveKsiLevel());
    if (level < 0) return false;
    // The final file is skipped just for a development run that was stopped within its first
    // minute.
    if (final) return !(isDevMode() && stopRequested && renderTimer.seconds() < 60.0f);
    if (stopRequested || isDevMode()) return false;
    // Comes before the sample threshold, so a long render saves every half hour even with a
    // setting of 0 or a threshold not yet reached.
    if (ksiSaveTimer.seconds() > 1800.0f) return true;
    if (level != 0 && static_cast<uint32_t>(level) <= samplesPerPixel)
        return nextKsiSave <= samplesPerPixel;
    return false;
}

bool SolverOld::iprDenoiseMode(bool fallback) const {
    const auto lock = lockMirroredInputs();
    // Interactive renders follow the scene-wide switch and ignore both the pass's own mode and
    // `fallback`.
    if (interactive) {
        korvel_sdk::Scene s = scene;
        korvel_sdk::Node settingsNode = s.settings(false);
        return settingsNode.hasInput("iprDenoise") && settingsNode.input("iprDenoise").asBool();
    }
    if (!pass.isTypeOf("beautyPass")) return false;
    const String mode =
        pass.hasInput("denoiseImage") ? pass.input("denoiseImage").asString() : String();
    if (mode.compareNoCase(String("never")) == 0) return false;
    if (mode.compareNoCase(String("atEachUpdate")) == 0) return true;
    return fallback;
}

// The returned lock guards for as long as the caller keeps it, so it must be held in a named
// local. Without a core scene it is empty and locks nothing. The mutex is recursive, so a thread
// already holding it may call the getters that lock again.
std::unique_lock<std::recursive_mutex> SolverOld::lockMirroredInputs() const {
    if (!coreScene) return {};
    return std::unique_lock<std::recursive_mutex>(coreScene->mirroredInputsMutex);
}

String SolverOld::colorSpace() const {
    const auto lock = lockMirroredInputs();
    korvel_sdk::Scene s = scene;
    return s.colorSpace();
}

void SolverOld::computeDevOutputPath(String& imagePath, String& ksiPath, const String& subdir,
                                     const String& suffix, bool forceSuffix) const {
    if (!isDevMode()) hl::logError("SolverOld::computeDevOutputPath used in release mode.");
    String base = "output";
    fs::getKorvelOutputDir(base, true);
    if (!subdir.isEmpty()) base += "/" + subdir;
    base += "/output";
    ksiPath = base + ".ksi";
    imagePath = base;
    // The suffix goes on the image alone: with suffix "_a" the pair is output.ksi and
    // output_a.png.
    if (forceSuffix || settings.includeRenderInfo) imagePath += suffix;
    imagePath += ".png";
}

// ---- Notifications

String SolverOld::passName() const { return pass.name(); }

void SolverOld::send(const std::function<void(KorvelObserver*, const String&)>& event) {
    notify([&](KorvelObserver* o) { event(o, passName()); });
}

void SolverOld::notifyStart() {
    // A run begins: its end is yet to come.
    runEnd = RunEnd::Running;
    send([](KorvelObserver* o, const String& name) { o->onStarted(name); });
    markStarted();
}

void SolverOld::markStarted() {
    // Set before `stopRequested` is read, while `stopRequest` writes these two in the opposite
    // order. Whichever thread comes second sees both, and the `exchange` on `stoppingTold` lets
    // just one of them tell.
    started = true;
    // A stop asked for before the start is told now, after it, unless the end is already
    // being told (onStopping never follows onStopped).
    if (stopRequested && !endBegun() && !stoppingTold.exchange(true)) {
        send([](KorvelObserver* o, const String& name) { o->onStopping(name); });
    }
}

void SolverOld::stopRequest() {
    // Counted before the end is read: notifyEnd begins the end before it reads the count, so
    // one of the two always sees the other.
    stopsTelling.fetch_add(1);
    if (!endBegun()) {
        stopRequested = true;
        // Before the start the request is only recorded; `markStarted` tells it later.
        if (started && !stoppingTold.exchange(true)) {
            send([](KorvelObserver* o, const String& name) { o->onStopping(name); });
        }
    }
    stopsTelling.fetch_sub(1);
}

void SolverOld::abortRequest() {
    // The `exchange` lets the first request through and silences repeats, also when two threads
    // ask at once.
    if (hasEnded() || abortRequested.exchange(true)) return;
    send([](KorvelObserver* o, const String& name) { o->onAbort(name); });
}

void SolverOld::notifyEnd() {
    // The end is marked as begun before waiting, so later stop requests tell nothing and the count
    // can drain. Must not be called from an onStopping handler that `stopRequest` is running: its
    // own count would keep the wait going forever.
    runEnd = RunEnd::Telling;
    while (stopsTelling.load() > 0) std::this_thread::yield();
    // Sent before the end is complete, which the runner waits for: a next start comes after
    // this end.
    if (!interactive) send([](KorvelObserver* o, const String& name) { o->onStopped(name); });
    runEnd = RunEnd::Ended;
}

void SolverOld::queueForRun() { clearRunFlags(); }

void SolverOld::error(const String& message) { notifyError(passName(), message); }

void SolverOld::notifyProgressKsi(float fraction, uint32_t step, uint32_t count) {
    // Step 2 of 3 reads "Post-process 2/3"; a single step has no numbers.
    const String label =
        count > 1 ? String::format("Post-process %u/%u", step, count) : String("Post-process");
    const korvel_sdk::Progress progress(label, fraction);
    send([&](KorvelObserver* o, const String& name) { o->onProgress(name, progress); });
}

// Rates are based on the samples added since the start, while level and progress use the full
// count. This keeps samples that were there at the start from making the render look faster than
// it is.
korvel_sdk::Progress SolverOld::levelProgress(bool ended) const {
    double pixels = 1;
    if (camera) {
        const uint2 size = camera->sensor.windowSize;
        pixels = static_cast<double>(size.x) * static_cast<double>(size.y);
        // No crop size yet: per-pixel figures are then taken over one pixel.
        if (pixels <= 0) pixels = 1;
    }
    const double t = renderTimer.seconds();
    double spp, start;
    // Totals over the whole image are divided by the pixel count: 8,294,400 samples at 1920 x 1080
    // are 4 per pixel. Without a total, the per-pixel counters are used directly.
    if (totalSamples != 0) {
        spp = static_cast<double>(totalSamples) / pixels;
        start = static_cast<double>(startSamples) / pixels;
    } else {
        spp = samplesPerPixel;
        start = sampleBuffer.startSamples;
    }
    const double done = spp - start;
    const double level = levelFromSamples(spp);
    // The sample count at which the next whole level begins: 4 samples are level 2.46, so the goal
    // is level 3, at about 5.2 samples.
    const double next = samplesFromLevel(std::floor(level) + 1.0);
    const double target = settings.targetSamples;
    // Never beyond complete while it runs: a larger fraction would read as a stopped render.
    double progress = std::min(endsOnTime() ? t / settings.renderSeconds : spp / target,
                               korvel_sdk::Progress::kComplete);
    if (ended && !interactive && (stopRequested || abortRequested))
        progress = korvel_sdk::Progress::kStopped;

    uint64_t remainingEnd = kUnknownSeconds;
    if (abortRequested) {
        remainingEnd = kUnknownSeconds;
    } else if (endsOnTime()) {
        remainingEnd = roundedSeconds(settings.renderSeconds - t, kUnknownSeconds);
    } else if (target <= 999999 && done >= 1) {
        // Extrapolates at the average rate so far. With start 20, target 100 and 40 samples after
        // 10 seconds, 20 are done: 80 * 10 / 20 - 10 leaves 30 seconds. The upper limit keeps the
        // "never" target out, and at least one new sample per pixel is needed for a rate.
        remainingEnd = roundedSeconds((target - start) * t / done - t, kUnknownSeconds);
    }
    const uint64_t remainingLevel =
        done >= 1 ? roundedSeconds((next - start) * t / done - t, kUnknownSeconds)
                  : kUnknownSeconds;
    // Before the clock has ticked there is no rate to show.
    const uint64_t benchmark = t > 0 ? roundedSeconds(0.001 / t * done * pixels, 0) : 0;
    // Time carried in `loadedSeconds` counts as elapsed but stays out of the rates above, which
    // use this run's timer alone.
    const double elapsed = static_cast<double>(loadedSeconds) + t;
    const uint64_t elapsedSeconds = elapsed <= 0              ? 0
                                    : elapsed >= 4294967295.0 ? 4294967295u
                                                              : static_cast<uint32_t>(elapsed);
    // The small offset lets a level that rounding left just short, such as 1.99999, count as 2.
    const auto reached = static_cast<uint64_t>(std::max(0.0, std::floor(level + 0.0001)));
    return korvel_sdk::Progress(String("Corin"), progress, reached, elapsedSeconds, remainingLevel,
                                remainingEnd, benchmark);
}

void SolverOld::showProgress(bool ended) {
    const korvel_sdk::Progress progress = levelProgress(ended);
    send([&](KorvelObserver* o, const String& name) { o->onProgress(name, progress); });
}

void SolverOld::showVantorProgress(float fraction, uint32_t benchmark, int32_t targetNoise) {
    // The cast drops fractions, so 59.9 seconds show as 59.
    const auto elapsed = static_cast<uint64_t>(renderTimer.seconds());
    const korvel_sdk::Progress progress(String("Vantor"), fraction, elapsed, benchmark,
                                        targetNoise);
    send([&](KorvelObserver* o, const String& name) { o->onProgress(name, progress); });
}

}  // namespace hl::korvel
