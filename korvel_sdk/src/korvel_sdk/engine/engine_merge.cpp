// Merging the queued edits of an interactive render: one stop, one core update and one restart
// per merge, whatever the number of edits.

#include <chrono>
#include <thread>

#include "hl/log.h"
#include "korvel/core/engine/korvel.h"
#include "korvel/core/scene/scene.h"
#include "korvel_sdk/engine/engine_impl.h"

namespace hl::korvel_sdk::impl {

void Engine::mergeChanges() {
    if (eventGroupDepth.load() != 0 || closing.load()) return;
    const bool filesChanged = interactiveModeEnabled() && watcher.changeCount() > 0 &&
                              running.load() && !paused.load() && fileWatcherState.load() > 0 &&
                              interactiveModeEnabled();

    hl::korvel::EngineChangeList taken;
    NodeVector scatterDeps, scatterSurfaces;
    bool full;
    uint64_t epoch;
    {
        std::lock_guard<std::mutex> lock(pendingMutex);
        // Asked again under the lock: a group opened since the first look has its edits
        // recorded under this lock, and they must wait for the group to close.
        if (eventGroupDepth.load() != 0) return;
        if (pendingChanges.empty() && !fullUpdateRequested.load() && !filesChanged) return;
        taken.swap(pendingChanges);
        full = fullUpdateRequested.exchange(false) || mergeFailed.load();
        epoch = changeEpoch;
        // Raised with the take, so that an empty queue without a merge means every edit has
        // reached the core copy.
        merging.store(true);
        // The observer replaces these lists when it rebuilds them, so the copies stay whole.
        scatterDeps = scatterDependencies;
        scatterSurfaces = scatterSurfaceNodes;
    }

    while (sceneWorkRunning.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    std::lock_guard<std::recursive_mutex> startLock(startMutex);
    if (!stillMerging(taken, full, epoch)) {
        merging.store(false);
        return;
    }
    if (core) core->stop(true, true);
    std::lock_guard<std::mutex> sceneLock(renderSceneMutex);

    hl::korvel::UpdateFlags flags;
    if (filesChanged) checkChangedFiles(flags);

    korvel_sdk::Scene copy = coreCopy();
    const korvel_sdk::Path cameraPath = copy.cameraPath();
    const NodeVector cameraDeps = copy.camera().dependencies(false, false);
    {
        hl::LogProgress progress("Merge changes", taken.size(), 100, true);
        for (const EngineChange& change : taken) {
            progress.step(-1);
            applyChange(change, scatterDeps, scatterSurfaces, copy, cameraDeps, cameraPath, flags);
        }
        progress.end();
    }

    if (flags.passes) prunePendingImages(copy);
    hl::korvel::Scene* renderScene = coreScene();
    const bool updated = renderScene && renderScene->applyUpdates(flags, full);
    // Started even when the update failed: a failed step keeps what it had built, the start
    // refuses a scene it cannot prepare, and the next merge rebuilds everything.
    const bool started = renderScene && core && core->start(flags, 0);
    clearDirtyFlags();

    for (const EngineChange& change : taken) {
        const hl::String name = change.input.name();
        if (change.node.isTypeOf("inputPath") &&
            (name == "dir" || name == "file" || name == "ext")) {
            watchInputPaths();
            break;
        }
    }

    mergeFailed.store(!(updated && started));
    merging.store(false);
    recordedChanges.store(0);
}

bool Engine::stillMerging(hl::korvel::EngineChangeList& taken, bool full, uint64_t epoch) {
    // The update thread looked at the state before this lock: a stop, pause, start or scene
    // load may have come since, and a restart now would render what it just ended.
    std::lock_guard<std::mutex> lock(pendingMutex);
    if (closing.load() || !running.load() || changeEpoch != epoch) {
        // The next start copies the whole scene, and a new scene's edits came after these.
        recordedChanges.store(0);
        return false;
    }
    if (paused.load()) {
        // Put back for the merge after the resume, as if never taken: an input edited since
        // keeps its one record, at the older place, with the newer value.
        for (EngineChange& queued : pendingChanges)
            hl::korvel::pushChange(taken, std::move(queued));
        pendingChanges.swap(taken);
        if (full) fullUpdateRequested = true;
        return false;
    }
    return true;
}

}  // namespace hl::korvel_sdk::impl
