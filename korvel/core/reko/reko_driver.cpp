// The legacy solver's render: the start, the driver thread's pass loop and the ksi file.
#include <algorithm>
#include <cmath>
#include <exception>

#include "hl/log.h"
#include "korvel/core/camera/camera.h"
#include "korvel/core/engine/solver_levels.h"
#include "korvel/core/reko/reko.h"
#include "korvel/core/runtime/dev_switches.h"
#include "korvel/core/runtime/float_env.h"
#include "korvel/core/runtime/thread.h"
#include "korvel/core/runtime/thread_control.h"
#include "korvel/core/scene/scene.h"
#include "korvel/core/util/numeric.h"

namespace hl::korvel {

namespace {

const char* const kFloatErrorMessage =
    "A floating point error has occurred. This means the scene contains some context that "
    "Korvel has not handled properly. Please save the scene as .KSZ right away and send it to "
    "us by e-mail or on our chat server (see the node library's \"url\"), so that we can "
    "inspect it and fix or work around the problem.";

}  // namespace

// Returns once the driver thread is launched, not when the render is finished. Whichever way it
// goes, exactly one notifyEnd follows: here on an early failure, or from the thread that was
// started.
void Reko::start() {
    notifyStart();
    if (failed || pool.workerCount() == 0) {
        // The set-up has already said what failed; passes without workers would never end.
        joinThread(thread);
        failed = true;
        notifyEnd();
        return;
    }
    if (!resumed && !allocateKsi(false)) {
        logError("Insufficient memory: could not allocate KSI buffers.");
        joinThread(thread);
        // The engine waits for an end: a thread that only ends the render gives it one.
        if (!startThread(thread, [this] {
                pool.stopAndJoin();
                notifyEnd();
            })) {
            pool.stopAndJoin();
            notifyEnd();
        }
        return;
    }
    // The handle may still hold the driver of an earlier render, so that thread is joined before
    // the handle is used again.
    joinThread(thread);
    if (!startThread(thread, [this] { driveRender(); })) {
        // With no driver thread, nobody else would stop the workers, so it happens here, before
        // the end is announced.
        pool.stopAndJoin();
        failed = true;
        error(String::format("The render could not start its driver thread: %s.", kThreadRefused));
        notifyEnd();
    }
}

void Reko::driveRender() {
    showProgress();
    setFlushToZero(true);
    setThreadPriorityLowest();
    // Nothing thrown here may leave the thread: the render fails and still ends.
    try {
        // Without lights there is nothing to start a light path from. The switch has to come
        // before runPasses, which reads the mode to decide on the photon pass, and the workers'
        // own copies have to follow it.
        if (coreScene && coreScene->lighting.lights.size == 0 && mode != kModePpt) {
            mode = kModePpt;
            for (uint32_t i = 0; i < pool.workerCount(); ++i) pool.worker(i).cameraPath.modeTwo = 0;
        }
        ColorMatchingTable matching(2);
        // The table is published through wavelengthTable only once it is built; nextEvent and
        // connectVertex return without a contribution while that pointer is null. A failed build
        // skips the passes but still reaches the shutdown below.
        if (!wavelengthRecords.build(matching.entries.data, 0)) {
            failed = true;
            error(String("Insufficient memory: could not build the wavelength table."));
        } else {
            wavelengthTable = &wavelengthRecords;
            // renderDone divides this total by the pixel count, so a resumed render has to start
            // from the samples already in the buffer to count them towards its target.
            if (resumed) totalSamples = sampleBuffer.totalSamples();
            if (resumed) {
                sampleBuffer.loaded = false;
            } else {
                sampleBuffer.clear();
            }
            // Runs before the first pass because renderDone measures the time limit with it.
            // runPasses stops it itself ahead of the final post-processing; the stop below covers
            // its early returns.
            renderTimer.start();
            runPasses();
            renderTimer.stop();
        }
    } catch (const std::exception& e) {
        failed = true;
        error(String::format("The render failed: %s", e.what()));
    } catch (...) {
        failed = true;
        error(String("The render failed."));
    }
    showProgress(true);
    // The workers are joined before the end flags are set and the end is announced, so no pass is
    // still running when listeners hear of it. An abort takes precedence over a stop if both were
    // requested.
    pool.stopAndJoin();
    endedByAbort = abortRequested.load();
    endedByStop = !endedByAbort && stopRequested.load();
    notifyEnd();
}

// A stop request or the time limit ends the render before the sample target is looked at. Without
// a camera the target can't be evaluated and only those two can end it.
bool Reko::renderDone() const {
    if (stopRequested) return true;
    if (endsOnTime() && renderTimer.seconds() > settings.renderSeconds) return true;
    if (!endsOnLevel() || !camera) return false;
    uint2 region = camera->sensor.windowSize;
    // A window with a zero side means the whole sensor is rendered.
    if (region.x == 0 || region.y == 0) region = camera->sensor.resolution;
    const uint64_t pixels = uint64_t(region.x) * region.y;
    // The integer division compares the average per pixel, rounded down: 100 x 100 pixels with a
    // target of 16 need 160000 samples, and 159999 still give 15. An empty region counts as done,
    // which also avoids dividing by zero.
    return pixels == 0 || totalSamples / pixels >= settings.targetSamples;
}

// Save marks are spaced by level rather than by a fixed number of passes: the current level is
// rounded, raised by one and turned back into samples. The result is capped because converting a
// double beyond the 32-bit range is undefined.
uint32_t Reko::nextSaveMark() const {
    const double level = std::round(levelFromSamples(passCounter) + 1.0);
    const double samples = std::ceil(samplesFromLevel(level));
    return samples >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(samples);
}

// Merges the workers' photon lists into one map and empties them for the next pass. It reads the
// lists without locking, so it may run only between dispatches, and radiusScale must be set
// beforehand.
void Reko::buildPhotonMap() {
    uint64_t total = 0;
    for (uint32_t i = 0; i < pool.workerCount(); ++i) total += pool.worker(i).photons.count();
    if (!photonMap.allocate(total)) {
        logError("Insufficient memory: could not store %llu photons.",
                 static_cast<unsigned long long>(total));
    } else {
        // The running offset gives the lists adjoining ranges: counts of 100, 0 and 250 start at
        // 0, 100 and 100.
        uint64_t first = 0;
        for (uint32_t i = 0; i < pool.workerCount(); ++i) {
            const PhotonList& list = pool.worker(i).photons;
            photonMap.storeThreadPhotons(list, first);
            first += list.count();
        }
    }
    for (uint32_t i = 0; i < pool.workerCount(); ++i) pool.worker(i).photons.clear();
    photonMap.build(false, radiusScale, false);
}

// Starts the threads on first use, then runs one pass. On false, failed is set and the error
// reported, so callers only have to return.
bool Reko::dispatchPass() {
    if (!pool.started() && !pool.startThreads()) {
        failed = true;
        error(
            String("The render could not start its render threads: the system "
                   "refused one (memory or thread limits)."));
        return false;
    }
    if (!pool.dispatch(true)) {
        failed = true;
        error(String(kFloatErrorMessage));
        return false;
    }
    return true;
}

// Traces with photonsOnly set for this one dispatch and leaves passCounter and totalSamples alone,
// so the pass doesn't count towards the target. False can also mean an abort or an interactive
// stop, not just a failure.
bool Reko::tracePhotonPass() {
    pool.restoreBands(passCounter);
    photonsOnly = true;
    const bool traced = dispatchPass();
    photonsOnly = false;
    if (!traced || abortRequested || (stopRequested && interactive)) return false;
    // The lower bound keeps the radius above zero when there are no radii or all of them are zero.
    radiusScale = std::max(radii.data ? radii.maxValue() : 0.0f, 1e-7f);
    buildPhotonMap();
    return !abortRequested;
}

void Reko::runPasses() {
    if (resumed) {
        passCounter = sampleBuffer.startSamples;
    } else {
        totalSamples = 0;
        passCounter = 0;
        sampleBuffer.imageSamples = 0;
    }
    samplesPerPixel = passCounter;
    // The seeds are constants, so the guiding selection draws from the same random sequence in
    // each render.
    hl::PcgRng guidingGenerator = pcgStream(0xea1b84321029ee21ull, 0xb47c73972972b7b7ull);
    // A resumed render may already have reached its target. It then traces nothing but still goes
    // through the loop once, so that its images can be updated and saved.
    bool done = renderDone();
    preprocessRadii(wavelengthRecords);
    // Without its gather records every pixel would keep its starting radius for good.
    createGatherCache();
    // Every pass gathers from the photons of the pass before it; the first one, fresh or
    // resumed, gathers from one pass of light paths traced for their photons alone.
    if (!done && (mode == kModeLt || mode == kModeBpt) &&
        settings.caustics != kCausticsNone) {
        if (!tracePhotonPass()) return;
    }

    bool post = false;
    bool ksiDue = false;
    uint32_t shownSeconds = 0;
    for (;;) {
        pool.restoreBands(passCounter);
        dispatchTimer.resume();
        if (!done && !dispatchPass()) {
            dispatchTimer.stop();
            return;
        }
        dispatchTimer.stop();
        if (!done) {
            for (uint32_t i = 0; i < pool.workerCount(); ++i)
                totalSamples += pool.worker(i).samples;
            // A pass that rendered nothing adds no sample per pixel.
            ++passCounter;
            samplesPerPixel = passCounter;
        }
        radiusScale = std::max(radii.data ? radii.maxValue() : 0.0f, 1e-7f);

        // An interactive stop ends at once: nobody waits for its images.
        if (abortRequested || (stopRequested && interactive)) return;
        buildPhotonMap();
        if (abortRequested) return;
        // Evaluated again after the pass has been counted, so that the saves below already know
        // whether this is the last round.
        done = renderDone();

        const float seconds = renderTimer.seconds();
        // Limits progress reports to about one a second: after one at 4.3 seconds, shownSeconds is
        // 4 and the next is due past 5.
        const bool progressDue = seconds > float(shownSeconds + 1);
        const bool imageDue = shouldSaveImage(done, true);
        const bool newLevel = isNewLevel() || imageDue;
        // Reading and clearing in one step keeps a request that arrives just afterwards for the
        // next round.
        const bool updateAsked = imageUpdateRequested.exchange(false);
        ksiDue = shouldSaveKsi(done);
        // When set at the end, the loop writes its last image with the "_nopost" suffix, and the
        // final one is saved under the plain name after the loop.
        post = iprDenoiseMode(done) || sampleBuffer.imageCount(false) > 1;

        if (imageDue || newLevel || progressDue) {
            showProgress();
            shownSeconds = static_cast<uint32_t>(seconds);
        }
        if (newLevel || updateAsked) {
            updateImage(done && !post, iprDenoiseMode(hasPendingWrite.load()));
        }
        if (imageDue) {
            if (abortRequested) return;
            const String suffix = post ? String("_nopost") : String();
            const FileOutcome image = saveImage(false, nullptr, String(), suffix);
            // Only the last round's outcome can fail the render. The next mark is moved on either
            // way, so a failed interim save is not repeated after each pass.
            if (done) failUnwritten(image, true);
            imageSaveTimer.start();
            nextImageSave = nextSaveMark();
        }
        if (ksiDue) {
            if (abortRequested) return;
            const FileOutcome ksi = saveKsi();
            if (done) failUnwritten(ksi, false);
            nextKsiSave = nextSaveMark();
        }
        // Leaves before the guiding update, which only a further pass would use.
        if (done) break;
        guiding.updateSelection(guidingGenerator, passCounter);
    }

    renderTimer.stop();
    if (abortRequested || !post) return;
    // Noted before updateImage, which may create these images; afterwards the two cases could not
    // be told apart.
    const bool hadAuxiliary = sampleBuffer.denoiser.albedo8.data != nullptr;
    updateImage(true, iprDenoiseMode(true));
    failUnwritten(saveImage(false, nullptr, String(), String()), true);
    // The final update may have made the auxiliary images the file keeps: save them too.
    if (ksiDue && !hadAuxiliary && sampleBuffer.denoiser.albedo8.data)
        failUnwritten(saveKsi(), false);
}

void Reko::failUnwritten(const FileOutcome& outcome, bool image) {
    if (!outcome.hasFailed()) return;
    // The files of the render's end are its result: one that is not written fails the render.
    // An interim file does not, since a later write replaces it.
    failed = true;
    // A KSI failure is not reported here, because saveKsi has already logged it with its reason.
    if (image) error(String::format("Failed to write the image %s.", outcome.path.buf()));
}

FileOutcome Reko::saveKsi() {
    if (abortRequested) return FileOutcome::skipped("the render was aborted");
    if (interactive) return FileOutcome::skipped("an interactive render keeps no KSI file");
    if (isDevMode()) return FileOutcome::skipped("developer mode keeps no KSI file");
    const String path = scene.ksiPath(pass);
    // The header must carry the scene hash and pass count before save is called.
    sampleBuffer.header.sceneHash = sceneHash;
    sampleBuffer.header.iterations = passCounter;
    String why;
    const auto passes = static_cast<unsigned long long>(passCounter);
    const auto hash = static_cast<unsigned long long>(sceneHash);
    const bool saved = sampleBuffer.save(pass, path, &why);
    if (saved) {
        logInfo("Saved KSI: %s [%llu %llu]", path.buf(), passes, hash);
    } else {
        logError("Failed to save KSI: %s [%llu %llu]", path.buf(), passes, hash);
        if (!why.isEmpty()) logError("KSI: %s", why.buf());
    }
    // Restarted after a failed save too, so the interval counts from the last attempt.
    ksiSaveTimer.start();
    if (saved) return FileOutcome::saved(path);
    return FileOutcome::failedAt(path,
                                 why.isEmpty() ? String("the file could not be written") : why);
}

}  // namespace hl::korvel
