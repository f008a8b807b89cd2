/*
 * Drives a CPU render from a prepared solver to its last file. After navigation, update loops: the
 * render threads do one iteration, and between iterations the calling thread makes images, answers
 * requests and decides whether to stop. Beauty images, pass images and display views share
 * ksi.display and overwrite each other there, so outputShowsPass records when it no longer holds
 * the beauty image and imagePending marks an image still to be posted. Noise, sample and time
 * limits feed both the progress shown and the end of the loop. When it ends without an abort,
 * passes are made first and the beauty image last.
 */
#include <algorithm>
#include <cmath>

#include "hl/log.h"
#include "korvel/core/camera/camera.h"
#include "korvel/core/color/color_maps.h"
#include "korvel/core/engine/vantor_cpu_dummy.h"
#include "korvel/core/ksi/image_file_output.h"
#include "korvel/core/runtime/dev_log.h"
#include "korvel/core/runtime/float_env.h"
#include "korvel/core/runtime/thread_control.h"
#include "korvel/core/scene/scene.h"
#include "korvel/core/vantor/cpu/render_passes.h"
#include "korvel/core/vantor/cpu/solver.h"
#include "korvel_sdk/image.h"
#include "korvel_sdk/input.h"
#include "korvel_sdk/progress.h"

// The update loop of the CPU solver: iterations of the render threads, the images and progress
// posted between them, the ending rules and the final images and files.
namespace hl::korvel::vantor::cpu {

namespace {

// In seconds. Images, progress and display views each have their own timer that is compared with
// it, so they do not delay each other.
constexpr float kPostInterval = 0.25f;

int64_t intInput(const korvel_sdk::Node& node, const char* name, int64_t fallback) {
    return node.hasInput(name) ? node.input(name).asInt() : fallback;
}

EnumGenerateMode shownMode(const ProductionMode& mode) {
    return mode.mode > 2 ? EnumGenerateMode::interim : EnumGenerateMode::draft;
}

}  // namespace

// The set-up asks this same function when it decides whether the end files need the image library,
// so a changed default affects that choice as well as the files.
int64_t outputDepth(const korvel_sdk::Node& pass) { return intInput(pass, "outputDepth", 8); }

// Samples per pixel at which a render ends. samplesLimit counts thousands, so 0.5 gives 500, and a
// tiny positive value still gives 1. Without it the noise target decides: 1 gives 1,000,000, 8
// gives 300,000 and 10 gives 100,000. With neither, the largest uint32_t stands for no limit.
uint32_t Solver::sampleLimitFor(double samplesLimit, int32_t targetNoise) {
    const double s = samplesLimit * 1000.0;
    if (s > 1e-6) return s >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(std::max(s, 1.0));
    if (targetNoise < 1) return 0xFFFFFFFFu;
    return uint32_t(11 - std::clamp(targetNoise, 1, 10)) * 100000u;
}

// Falls steeply with n: 0 gives 1, 1 about 0.116, 2 about 0.014 and 10 about 2.5e-9.
float Solver::noiseThresholdFor(int32_t n) {
    return std::pow(std::pow(0.11f, 1.0f / (0.01f * float(n) + 1.015f)), float(n));
}

// Takes the furthest of three measures (time used, samples used, noise reached), rescales it and
// smooths it. The early return sets exactly 1, which update reads as the end of the render; it
// happens when no pixel is active or the time is up.
float Solver::estimateProgress(uint32_t alive, float renderSeconds) {
    ProgressEstimate& e = progressEstimate;
    const guiding::SensorNoise& noise = samplingState.sensorNoise;
    const uint32_t c = noise.activeCount;
    if (c == 0 || renderSeconds >= e.timeLimit) {
        e.progress = e.progressMax = 1.0f;
        return e.progress;
    }
    const float r = float(alive) / float(e.regionPixels);
    // 1 while the mean metric is at 1 or above, 0 once it is down to the threshold.
    const float q = std::clamp((noise.meanMetric - e.threshold) / (1.0f - e.threshold), 0.0f, 1.0f);
    // While nearly all pixels are alive the noise term counts; as they retire, the share of
    // finished pixels takes over. With half of the pixels alive and active and q = 0.4, u is 0.6 *
    // 0.25 + 0.5 * 0.75 = 0.525.
    const float u =
        (1.0f - q) * r * r + float(e.regionPixels - c) * e.regionPixelsInv * (1.0f - r * r);
    const float t = std::clamp(renderSeconds / e.timeLimit, 0.0f, 0.9999f);
    // The product is taken in double because it outgrows 32 bits: a million pixels at 100,000
    // samples make 1e11.
    const float f = float(double(noise.activeSamples) / (double(c) * double(sampleLimit)));
    float m = std::max({t, f, u});
    float w;
    if (m > e.progressMax) {
        if (e.progressStart == 0.0f) {
            // The first measure becomes the zero of the shown scale, so the bar does not open with
            // a jump. A start of 0.2 gives a scale of 1.25, and a later 0.6 then aims at 0.5.
            e.progressStart = m;
            e.progressScale = 1.0f / (1.0f - m);
        }
        e.progressMax = m;
        w = 0.75f;
    } else {
        // Without a new maximum the old one stays the goal, so a noisier estimate cannot pull the
        // bar back. The shown value creeps towards it by 1% a call, rising to about 11% as the
        // maximum goes from 0.999 to 1.
        m = e.progressMax;
        w = e.progressMax > 0.999f ? (e.progressMax - 0.999f) * 100.00129f + 0.01f : 0.01f;
    }
    e.progress = (m - e.progressStart) * e.progressScale * w + (1.0f - w) * e.progress;
    // The share of the time limit already used is a floor, whatever the smoothing gives.
    e.progress = std::max(e.progress, t);
    return e.progress;
}

// Draws the pass that belongs to the node into the buffer's display image and converts it to 8
// bits. Returns false, with nothing drawn, when no pass has this node or the buffer lacks its
// display or sample counts.
bool Solver::generatePassImage(const korvel_sdk::Node& node, const hl::String& colourSpace,
                               ksi::Ksi& buffer) {
    Passes::Pass* pass = nullptr;
    for (Passes::Pass* p : passes) {
        if (p->node == node) {
            pass = p;
            break;
        }
    }
    if (!pass || !buffer.display.data || !buffer.sampleCounts.data) return false;
    // An image still waiting to be posted would be overwritten by the pass, so it goes out first.
    if (&buffer == &ksi) postImage();
    const auto lock = lockMirroredInputs();
    pass->finish();
    // Tells writePass that a beauty file now needs its image made again.
    outputShowsPass = true;
    const uint32_t width = buffer.sampleCounts.width, height = buffer.sampleCounts.height;
    buffer.pool.run({0, 0}, {width, height}, false, [&](ThreadRegion& w) {
        do {
            const size_t i = w.pixel.x + size_t(w.pixel.y) * width;
            // The sample count goes along with the pixel, so that the pass can turn its sums into
            // a colour.
            buffer.display.data[i] = pass->color(w.pixel, buffer.sampleCounts.data[i]);
        } while (w.advance());
    });
    buffer.generateImageRgba8(colourSpace, nullptr, true);
    return true;
}

// Writes what the display image holds, except for the beauty pass when a pass image or view lies
// there or the file holds floats; those cases merge and generate again first. For another pass,
// the caller must have drawn it beforehand.
bool Solver::writePass(const korvel_sdk::Node& pass, const hl::String& path, uint64_t bitDepth,
                       const hl::String& colourSpace, const ImageMetadata*) {
    const bool beauty = pass.isTypeOf("beautyPass");
    const bool floatFile = holdsFloatPixels(path, bitDepth);
    // The image at hand may be limited to 1 (the shown one, or the one of an 8-bit file): a
    // float file is made again from the samples, so that it keeps the values above 1.
    if (beauty && (outputShowsPass || floatFile)) {
        mergeIlluminances(ksi.pool);
        generateImage(ksi.pool, floatFile ? EnumGenerateMode::final32 : EnumGenerateMode::final,
                      denoiseAtEachUpdate(true));
        outputShowsPass = false;
        return ksi.writeImageFile(pass, path, bitDepth, colourSpace, nullptr);
    }
    return ksi.writeImageFile(pass, path, bitDepth, colourSpace, nullptr,
                              savingPostedImage && beauty);
}

// Answers a pending image request and a pending file write from one generated image. Call it
// between iterations, when the sums are complete.
void Solver::serviceRequests(ThreadRegionPoolT<ThreadRegion>& pool) {
    VantorCpuDummy& o = *owner;
    const bool image = o.imageUpdateRequested, write = o.hasPendingWrite;
    if (!image && !write) return;
    mergeIlluminances(pool);
    // A pending write makes denoising the default; a plain image request does not. The input can
    // still decide either way.
    generateImage(pool, shownMode(productionMode), denoiseAtEachUpdate(write));
    outputShowsPass = false;
    if (image) {
        o.imageUpdateRequested = false;
        o.notify(ksi, hl::String());
    }
    if (write) {
        SolverOld::PendingWrite request;
        {
            // The request is copied and its flag cleared under the lock, and the lock is dropped
            // before the slow write. A new request can thus arrive meanwhile and set the flag
            // again.
            std::lock_guard<std::mutex> lock(o.imageMutex);
            request = o.pendingWrite;
            o.hasPendingWrite = false;
        }
        if (o.writeImage(request.pass, request.path, request.bitDepth, request.colorSpace,
                         nullptr)) {
            // A request that came during the write stays.
            std::lock_guard<std::mutex> lock(o.imageMutex);
            if (!o.hasPendingWrite) o.pendingWrite.path = hl::String();
        } else {
            // The client was told yes when it asked; it hears of the failure here.
            o.error(hl::String::format("Failed to write the image %s.", request.path.buf()));
        }
    }
}

// Derives the starting path weight and the glossy clamp from the camera. It must run before the
// render threads start, and again when the camera's values change.
void Solver::refreshCameraValues() {
    if (!camera) return;
    // The film's share of the light that enters through the aperture; the exposure then
    // turns it into the image's units.
    constexpr double kFilmImportance = 112800.0;
    const float lens = float(camera->lensArea());
    const float film = float(camera->filmArea() * camera->sensor.regionFraction);
    const double scale = kFilmImportance * lens / film;
    // A film area of zero makes the scale infinite or NaN; the weight then falls back to 1.
    initialWeight = Spectral8::splat(std::isfinite(scale) && scale > 0 ? float(scale) : 1.0f);
    // The clamp is set in image units and divided by the exposure to apply to unexposed light. ISO
    // 100 with an exposure time of 0.02 divides by 0.02, so a clamp of 1 becomes 50.
    const float clamp = clampGlossyInd / (0.01f * camera->iso() * camera->exposureTime());
    // Keeps the clamp within 1e-24 to 1e24; NaN fails the comparison and takes the lower end.
    internalGlossyClamp = clamp > 1e-24f ? std::min(clamp, 1e24f) : 1e-24f;
}

// Runs one whole render on the calling thread. setUpRender must have succeeded before, since the
// camera, the region, the buffers and the thread pool used here come from it.
void Solver::update() {
    VantorCpuDummy& o = *owner;
    lensEffects.update(o.scene);
    setFlushToZero(true);
    setThreadPriorityBelowNormal();
    disallowSleep();

    refreshCameraValues();
    const bool timeLimitApplies = !interactive && o.endsOnTime();
    int32_t noise = targetNoise();
    const double samplesLimit =
        passNode.hasInput("samplesLimit") ? passNode.input("samplesLimit").asReal() : 0.0;
    sampleLimit = sampleLimitFor(samplesLimit, noise);
    maxSamplesPerPixel = sampleLimit;
    noiseThreshold = noiseThresholdFor(noise);
    noiseThresholdNext = noiseThresholdFor(noise + 1);
    o.renderTimer.start();
    o.imageSaveTimer.start();
    o.auxTimer.start();
    productionMode.reset(0);

    logDev("renderThreadPool.numThreads()    => %d", int(renderThreadPool.numThreads()));
    logDev("renderThreadPool.numMaxThreads() => %d", int(renderThreadPool.numMaxThreads()));

    // A fresh render: no sample of an earlier one stays.
    for (Passes::Pass* pass : passes) pass->clearAll();
    for (Passes::Pass* pass : samplePasses) pass->prepare(renderThreadPool.numMaxThreads());
    for (Passes::Pass* pass : shadowPasses) pass->prepare(renderThreadPool.numMaxThreads());
    const uint2 res = camera->sensor.resolution;
    if (!imageBuffersZeroed) {
        ksi.clearSamples();
        std::fill_n(xyzImage.data, size_t(xyzImage.width) * xyzImage.height, float3{});
        for (ImageFloat& bucket : bucketLuminance) bucket.fill(0.0f);
        luminanceImage.fill(0.0f);
    }
    // Skipped once only: the next render of this set-up finds this one's sums.
    imageBuffersZeroed = false;

    // The state is taken once: the mark goes back to kNo, so the next render does not reuse this
    // one's sampling state. kNo builds it here, and a failure, earlier or now, ends the render
    // before any iteration.
    const SamplingStateMade made = samplingStateMade;
    samplingStateMade = SamplingStateMade::kNo;
    if (made == SamplingStateMade::kFailed ||
        (made == SamplingStateMade::kNo &&
         !createSamplingState(res, regionOrigin, regionSize,
                              uint32_t(scene->lighting.lights.size)))) {
        o.failed = true;
        return;
    }
    guiding::SensorNoise& sensorNoise = samplingState.sensorNoise;
    sensorNoise.targetNoise = uint32_t(noise);
    // targetNoise returns 0 to 10, so the table needs an entry for each of these values.
    sensorNoise.threshold = sensorNoise.thresholds[noise];
    sensorNoise.sampleLimit = sampleLimit;

    ProgressEstimate& estimate = progressEstimate;
    estimate = ProgressEstimate{};
    estimate.regionPixels = regionSize.x * regionSize.y;
    estimate.regionPixelsInv = estimate.regionPixels ? 1.0f / float(estimate.regionPixels) : 0;
    estimate.threshold = noiseThreshold;
    // With no time limit, 1e24 seconds keeps the time share of the progress near zero.
    estimate.timeLimit = timeLimitApplies ? o.settings.renderSeconds : 1e24f;

    Timer imageTimer(true), displayTimer(true), throughputTimer(true), progressTimer(true);
    bool throughputStopped = false;
    float shownProgress = 0;
    // Reached its noise, sample or time limit, as opposed to being stopped from outside.
    bool finished = false;
    // The gini view has nothing to show yet: it stays black.
    ImageFloat gini;
    if (gini.create({ksi.display.width, ksi.display.height})) gini.fill(0.0f);

    ThreadRegionPoolT<ThreadRegion>& pool = ksi.pool;
    const bool production = startNavigation(pool);
    // Navigation stored its colours in place; production sums from zero.
    if (production) std::fill_n(xyzImage.data, size_t(xyzImage.width) * xyzImage.height, float3{});

    // The luminance merged from the last iteration's sums, which nothing changes after it.
    bool mergedLastIteration = false;
    // production does not change in the loop, so the break after the stop test is the only way
    // out.
    while (production) {
        mergedLastIteration = false;
        iterationCounter.exchange(0);
        // The counter and the pixel supply are reset while the render threads are idle; once the
        // iteration starts they draw on both.
        resetPixelSupply(renderThreadPool.numThreads());
        timers.begin(kSectionRenderThreads);
        renderThreadPool.startIteration();
        // Posts the image made after the previous iteration while the render threads are already
        // busy with the next.
        postImage();
        while (!renderThreadPool.waitFor(1)) {
        }
        timers.end(kSectionRenderThreads);
        // Served between iterations only: while one runs, its samples are half added.
        serviceRequests(pool);

        // An abort skips the image work, since nobody will be shown the result.
        if (!o.abortRequested) {
            productionMode.advance();
            if (productionMode.imageDue()) {
                const bool post = imageTimer.seconds() > kPostInterval;
                if (post) {
                    for (Passes::Pass* pass : passes) {
                        if (generatePassImage(pass->node, o.colorSpace(), ksi))
                            o.notify(ksi, pass->node.name());
                    }
                }
                // An image that is neither posted nor measured for the energy is not made:
                // the next one starts from the samples again.
                if (post || productionMode.measuresEnergy()) {
                    mergeIlluminances(pool);
                    mergedLastIteration = true;
                    timers.begin(kSectionImageGenerationProduction);
                    generateImage(pool, shownMode(productionMode), denoiseAtEachUpdate(false), post,
                                  post);
                    timers.end(kSectionImageGenerationProduction);
                    checkIterationEnergy(pool);
                    outputShowsPass = false;
                }
                if (post) {
                    // Converted and posted once the next iteration runs.
                    imagePending = true;
                    imageTimer.start();
                }
            }
        }

        bool postProgress = false;
        if (productionMode.mode == ProductionMode::PRODUCTION_ADAPTATIVE) {
            // The throughput figure belongs to the stages before the adaptive one; from here on a
            // progress fraction is posted in its place.
            if (!throughputStopped) throughputTimer.stop();
            throughputStopped = true;
            // Read again after each iteration, so a target changed during the render moves the
            // noise threshold at once. sampleLimit keeps its starting value.
            const int32_t now = targetNoise();
            if (now != noise) {
                noise = now;
                sensorNoise.targetNoise = uint32_t(noise);
                sensorNoise.threshold = sensorNoise.thresholds[noise];
            }
            const float exposure = imageExposure();
            const Tonemapping* tonemapping = camera->sensor.activeTonemapping;
            if (tonemapping) {
                sensorNoise.update(pool, samplingState.alivePixels, xyzImage, bucketLuminance,
                                   ksi.sampleCounts, *tonemapping, exposure);
            }
            uint32_t alive = uint32_t(samplingState.alivePixels.size);
            estimateProgress(alive, o.renderTimer.seconds());
            // Only a spent time limit or a lack of active pixels is meant to give exactly 1;
            // either ends the render even if pixels are still listed as alive.
            if (estimate.progress == 1.0f) alive = 0;
            shownProgress = alive == 0 ? 1.0f : estimate.progress;
            if (progressTimer.seconds() > kPostInterval) {
                postProgress = true;
                progressTimer.start();
            }
            showDisplayMode(pool, displayTimer, gini);
            if (alive == 0) {
                finished = true;
                o.stopRequest();
            }
        } else if (productionMode.samplesPerPixel >= sampleLimit ||
                   (timeLimitApplies && o.renderTimer.seconds() >= o.settings.renderSeconds)) {
            // Outside the adaptive stage the noise is not consulted: the sample count or the clock
            // ends the render.
            finished = true;
            o.stopRequested = true;
        }
        if (productionMode.mode > 2 && (productionMode.iterations & 31u) == 0) {
            // Grows by one every 32 iterations and stays at 4096 once there.
            productionMode.factorB = uint16_t(std::min(productionMode.factorB + 1, 4096));
        }
        if (o.stopRequested || o.abortRequested) break;

        if (!throughputStopped) {
            // Thousands of samples per second: a region of 1000 x 500 with 20 samples per pixel
            // after 4 seconds gives 2500. The floor under the time avoids a division by zero.
            const double rate = double(regionSize.x) * regionSize.y *
                                productionMode.samplesPerPixel * 0.001 /
                                std::max(double(throughputTimer.seconds()), 1e-9);
            o.showVantorProgress(0.0f, uint32_t(std::min(rate, 4294967295.0)), noise);
        } else if (postProgress) {
            o.showVantorProgress(shownProgress, 0, noise);
        }

        // Counts steps of ten minutes between saves: 1 saves every 600 seconds, 3 every 1800. 0
        // turns these saves off but keeps the files written at the end; a negative value turns off
        // both.
        const int64_t saveEvery = intInput(passNode, "saveImage", 1);
        if (!interactive && saveEvery >= 1 &&
            double(o.imageSaveTimer.seconds()) >= double(saveEvery) * 600.0) {
            generateImage(pool,
                          holdsFloatPixels(o.outputPath, uint64_t(outputDepth(o.pass)))
                              ? EnumGenerateMode::final32
                              : EnumGenerateMode::final,
                          denoiseAtEachUpdate(true));
            outputShowsPass = false;
            o.saveImage(true, nullptr, hl::String(), hl::String());
            o.imageSaveTimer.start();
            o.auxTimer.start();
        }
    }

    // The last iteration may have left an image pending, which must go out before the final images
    // reuse the display.
    postImage();
    o.renderTimer.stop();
    if (!o.abortRequested) {
        o.showVantorProgress(korvel_sdk::Progress::kPostProcessed, 0, noise);
        const bool saveFiles = !interactive && intInput(passNode, "saveImage", 1) >= 0;
        // An image that cannot be written fails the render: its result would be lost unseen.
        auto written = [&o](bool ok, const hl::String& path) {
            if (ok) return;
            o.failed = true;
            o.error(hl::String::format("Failed to write the image %s.", path.buf()));
        };
        // Passes come before the beauty image because each one overwrites the display; in
        // production the image made after them is the one left there.
        for (Passes::Pass* pass : passes) {
            if (!generatePassImage(pass->node, o.colorSpace(), ksi)) continue;
            o.notify(ksi, pass->node.name());
            if (saveFiles) {
                const bool hasNode = !pass->node.isNull();
                hl::String colourSpace("sRGB");
                if (hasNode) {
                    // The lock covers just the read and is released before the file is written.
                    const auto lock = lockMirroredInputs();
                    colourSpace = pass->node.input("colorSpace").asString();
                }
                written(
                    ksi.writeImageFile(
                        pass->node, pass->path, hasNode ? uint64_t(outputDepth(pass->node)) : 8u,
                        colourSpace, nullptr),
                    pass->path);
            }
        }
        // A render stopped during navigation keeps the navigation image it showed last.
        if (production) {
            // Live light groups merge again: their multipliers may have changed since.
            if (!mergedLastIteration || lightGroupCount > 0) mergeIlluminances(pool);
            generateImage(pool, EnumGenerateMode::final, denoiseAtEachUpdate(true));
            outputShowsPass = false;
        }
        o.notify(ksi, hl::String());
        if (saveFiles) {
            // Made after the post: viewers got the image limited for display, while the float file
            // keeps values above 1.
            if (production && holdsFloatPixels(o.outputPath, uint64_t(outputDepth(o.pass)))) {
                generateImage(pool, EnumGenerateMode::final32, denoiseAtEachUpdate(true));
            }
            // An 8-bit file in the display's colour space takes the bytes just made and posted.
            savingPostedImage = production;
            const FileOutcome image = o.saveImage(true, nullptr, hl::String(), hl::String());
            written(!image.hasFailed(), image.path);
            // Cleared at once, so that a later write does not take the display for the image just
            // posted.
            savingPostedImage = false;
        }
        // A render stopped before its end is not complete: its status keeps only the time.
        o.showVantorProgress(finished || interactive ? korvel_sdk::Progress::kComplete
                                                     : korvel_sdk::Progress::kStopped,
                             0, noise);
    } else if (shownProgress == 0.0f) {
        // After an abort a status is sent only if no progress was shown yet.
        o.showVantorProgress(
            o.hasEnded() ? korvel_sdk::Progress::kComplete : korvel_sdk::Progress::kStopped, 0,
            noise);
    }
    addThreadTimers();
    printStatistics();
}

hl::String Solver::displayMode() const {
    const auto lock = lockMirroredInputs();
    return settings.hasInput("displayImage") ? settings.input("displayImage").asString()
                                             : hl::String("render");
}

const ColorGradient& Solver::displayGradient() const {
    const auto lock = lockMirroredInputs();
    const hl::String name =
        settings.hasInput("falseColor") ? settings.input("falseColor").asString() : "inferno";
    // An unknown map name shows the default map rather than nothing.
    const ColorGradient* found = findColorMap(name.buf());
    return found ? *found : colorMapInferno();
}

// Draws one view over the display image without converting or posting it; the caller does that. An
// unknown name, or the gini view without its image, returns false.
bool Solver::drawDisplayView(ThreadRegionPoolT<ThreadRegion>& pool, const hl::String& view,
                             const ColorGradient& gradient, const ImageFloat* gini) {
    if (view == "level")
        return samplingState.sensorNoise.generateLevelsImage(pool, ksi.display, gradient);
    if (view == "samples")
        return guiding::Viewport::GenerateTotalSamplesImage(pool, ksi.display, ksi.sampleCounts,
                                                            gradient, 0);
    return view == "gini" && gini && gini->data &&
           samplingState.sensorNoise.generateGiniImage(pool, ksi.display, *gini, gradient);
}

void Solver::showDisplayMode(ThreadRegionPoolT<ThreadRegion>& pool, Timer& displayTimer,
                             const ImageFloat& gini) {
    const hl::String mode = displayMode();
    // The plain render view ends here, before any pending image is posted early or the display
    // touched.
    if (mode == "render" || displayTimer.seconds() <= kPostInterval) return;
    postImage();
    const ColorGradient& gradient = displayGradient();
    const hl::String colourSpace = owner->colorSpace();
    auto post = [&](const char* as) {
        ksi.generateImageRgba8(colourSpace, nullptr, true);
        owner->notify(ksi, hl::String(as));
    };
    const bool all = mode == "all";
    if (mode == "level" || all) {
        drawDisplayView(pool, "level", gradient, &gini);
        if (all) post("level");
    }
    if ((mode == "samples" || all) && drawDisplayView(pool, "samples", gradient, &gini))
        post("samples");
    if ((mode == "gini" || all) && drawDisplayView(pool, "gini", gradient, &gini)) post("gini");
    // Restarted after the drawing, so the interval is the pause between views and slow views do
    // not follow back to back.
    displayTimer.start();
}

// Shows a view once the render has ended. Returns true when the view was posted in place of the
// beauty image, and false when the caller still has that image to show. The gini view is not
// offered, as its image lives only as long as update runs.
bool Solver::showEndedDisplayMode(ThreadRegionPoolT<ThreadRegion>& pool) {
    const hl::String mode = displayMode();
    const bool all = mode == "all";
    if (!all && mode != "level" && mode != "samples") return false;
    const ColorGradient& gradient = displayGradient();
    const hl::String colourSpace = owner->colorSpace();
    if (all) {
        // Several views cannot share the pass's name: they keep their own, as while rendering,
        // and the pass shows its image.
        for (const char* view : {"level", "samples"}) {
            // A view that cannot be drawn is passed over and the other is still posted.
            if (!drawDisplayView(pool, view, gradient, nullptr)) continue;
            ksi.generateImageRgba8(colourSpace, nullptr, true);
            owner->notify(ksi, hl::String(view));
        }
        return false;
    }
    // No render follows to replace a view posted under its own name: the pass shows it.
    if (!drawDisplayView(pool, mode, gradient, nullptr)) return false;
    ksi.generateImageRgba8(colourSpace, nullptr, true);
    // A write of the beauty image makes it again from the samples.
    outputShowsPass = true;
    owner->notify(ksi, hl::String());
    return true;
}

}  // namespace hl::korvel::vantor::cpu
