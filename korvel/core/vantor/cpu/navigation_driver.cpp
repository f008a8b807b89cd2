#include "hl/log.h"
#include "korvel/core/engine/solver_levels.h"
#include "korvel/core/engine/vantor_cpu_dummy.h"
#include "korvel/core/runtime/assertions.h"
#include "korvel/core/scene/scene.h"
#include "korvel/core/vantor/cpu/solver.h"
#include "korvel_sdk/input.h"

// The navigation iterations that start every render.
namespace hl::korvel::vantor::cpu {

namespace {

// With live-light groups the navigation image is the groups' sum at their current multipliers:
// every pixel rendered by this level that owns a list shows it, with the pixels on its list.
void mergeNavigation(Solver& solver, ThreadRegionPoolT<ThreadRegion>& pool, uint32_t level) {
    const uint32_t width = solver.xyzImage.width, height = solver.xyzImage.height;
    if (level >= kNavigationLevels || solver.lightGroupCount == 0) return;
    const FillList& list = solver.navigation.fillLists[level];
    pool.run({0, 0}, {width, height}, false, [&](ThreadRegion& w) {
        do {
            const uint32_t pixel = w.pixel.x + w.pixel.y * width;
            if (!list.hasList(pixel)) continue;
            float3 c{};
            for (uint32_t g = 0; g < solver.lightGroupCount; ++g) {
                const float m = solver.lightGroups[g].multiplier;
                const float3& v = solver.lightGroups[g].xyz.data[pixel];
                c = {c.x + m * v.x, c.y + m * v.y, c.z + m * v.z};
            }
            solver.xyzImage.data[pixel] = c;
            list.forEach(pixel, [&](uint32_t p) { solver.xyzImage.data[p] = c; });
        } while (w.advance());
    });
}

}  // namespace

bool Solver::startNavigation(ThreadRegionPoolT<ThreadRegion>& pool) {
    // "devRaster" asks for a raster preview before the first iteration; there is none here, so
    // navigation starts with the render threads whatever the setting says.
    Scene* core = owner ? owner->coreScene : nullptr;
    if (!core || !core->activeCamera) {
        hl::logError("Navigation: the render has no camera.");
        return false;
    }
    const auto stopAsked = [this] { return owner->stopRequested || owner->abortRequested; };
    const auto showProgress = [this] {
        const float frame = timers[kSectionIpr].timer.seconds() / float(iprIterations);
        owner->showVantorProgress(interactive ? -1.0f / frame : 0.0f, 0, targetNoise());
    };

    resetPixelSupply(renderThreadPool.numThreads());
    if (!renderThreadPool.runLooping([this](Thread& thread) { threadWork(thread); }, true))
        return false;
    timers[kSectionIpr].timer.start();
    iprIterations = 1;
    for (;;) {
        resetPixelSupply(renderThreadPool.numThreads());
        renderThreadPool.startIteration();
        postImage();
        while (!renderThreadPool.waitFor(1)) {
        }
        bool useGpu;
        {
            const auto lock = lockMirroredInputs();
            useGpu = settings.input("useGpu").asBool();
        }
        const float exposure = imageExposure();
        const uint32_t level = productionMode.iterations;
        if (lightGroupCount > 0) {
            refreshLightGroupMultipliers();
            mergeNavigation(*this, pool, level);
        }

        // The first shown level's image comes even when a stop arrived during its iteration.
        const uint32_t first = productionMode.firstShownLevel;
        if (level >= first) {
            if (level != first && stopAsked()) {
                postImage();
                return false;
            }
            const Tonemapping* tonemapping = core->activeCamera->sensor.activeTonemapping;
            if (tonemapping) {
                // Converted and posted once the next iteration runs.
                ksi.generateImageFromIPR_CPU(useGpu, owner->colorSpace(), *tonemapping, level,
                                             xyzImage, regionOrigin, regionSize, exposure, true);
                imagePending = true;
            }
        }
        owner->currentLevel = uint32_t(levelFromSamples(1));
        showProgress();
        if (stopAsked()) {
            postImage();
            return false;
        }
        if (reportAssertions()) resetAssertions();

        productionMode.advance();
        timers[kSectionIpr].timer.stop();
        if (productionMode.mode != ProductionMode::NAVIGATION) {
            showProgress();
            postImage();
            return true;
        }
        ++iprIterations;
        timers[kSectionIpr].timer.resume();
    }
}

}  // namespace hl::korvel::vantor::cpu
