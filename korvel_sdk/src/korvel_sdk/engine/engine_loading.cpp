/*
 * Replaces the engine's scene, either with a handle the client already holds or with one read from
 * a file, and discards what belonged to the old one. Both loads hold `startMutex` throughout and
 * keep one order: stop the render, delete the solvers, drop the images, announce the unload, move
 * the subscription, then fill the new scene. Queued edits and dirty marks are cleared before the
 * observers hear of the load. A load that returns false after the swap leaves the new scene in
 * place and sends no `onSceneLoaded`.
 */
#include "korvel/core/engine/korvel.h"
#include "korvel/core/scene/scene.h"
#include "korvel_sdk/engine/engine_impl.h"

namespace hl::korvel_sdk::impl {

namespace {

const char* const kSharedSceneMarker = "__cli__shared__scene__";

}  // namespace

bool Engine::loadScene(korvel_sdk::Scene newScene) {
    std::lock_guard<std::recursive_mutex> lock(startMutex);
    // The scene already held counts as loaded: the render goes on and no observer is called.
    if (newScene == scene) return true;
    stop(true, false);
    core->deleteSolvers();
    clearPendingImages();
    korvel_sdk::Scene old = scene;
    tellObservers([&](EngineObserver* o) { o->onSceneUnloaded(old); });

    scene.unsubscribe(this);
    {
        std::lock_guard<std::mutex> handleLock(sceneHandleMutex);
        scene = newScene;
    }
    scene.subscribe(this);
    bool updated = false;
    hl::korvel::runInArena(holdLoopsFor(scene), [&] {
        updated = core->coreScene->update(scene);
        if (updated) prepareBsdfTables();
    });
    if (!updated) return false;
    resetChanges();
    clearDirtyFlags();
    tellObservers([&](EngineObserver* o) { o->onSceneLoaded(newScene); });
    return true;
}

bool Engine::loadScene(const hl::String& path, SceneProgress* progress) {
    std::lock_guard<std::recursive_mutex> lock(startMutex);
    // A file load always starts over, even for the file already loaded.
    stop(true, false);
    core->deleteSolvers();
    clearPendingImages();
    korvel_sdk::Scene old = scene;
    tellObservers([&](EngineObserver* o) { o->onSceneUnloaded(old); });

    // Read through `old`, because `scene` is about to become an empty one that has none of these
    // settings.
    const bool shared = bool(old.findDef(kSharedSceneMarker));
    const bool replaceAllowed = old.kszReplaceAllowed();
    const korvel_sdk::Node oldGlobal = old.global(true);
    const hl::String usdzTempDir = oldGlobal.hasInput("usdzTempDir")
                                       ? oldGlobal.input("usdzTempDir").asString()
                                       : hl::String();

    scene.unsubscribe(this);
    {
        std::lock_guard<std::mutex> handleLock(sceneHandleMutex);
        scene = korvel_sdk::Scene();
    }
    scene.subscribe(this);
    if (!scene.loadDefs("")) return false;
    if (shared) scene.defineNode(kSharedSceneMarker);
    scene.setKszReplaceAllowed(replaceAllowed);
    // Set before reading, so that a .usdz is unpacked where the replaced scene said.
    if (!usdzTempDir.isEmpty()) scene.global(true).input("usdzTempDir") = usdzTempDir;
    if (!scene.read(path, false, progress)) return false;
    hl::korvel::runInArena(holdLoopsFor(scene), [this] { prepareBsdfTables(); });
    resetChanges();
    clearDirtyFlags();
    korvel_sdk::Scene loaded = scene;
    tellObservers([&](EngineObserver* o) { o->onSceneLoaded(loaded); });
    return true;
}

void Engine::resetChanges() {
    std::lock_guard<std::mutex> lock(pendingMutex);
    // A merge that took its edits at epoch 4 and then waited for `startMutex` finds 5 here, so
    // `stillMerging` drops them.
    ++changeEpoch;
    pendingChanges.clear();
    // New lists are assigned instead of emptying the old ones, so copies taken by a running merge
    // stay whole.
    scenePaths = PathVector();
    scatterDependencies = NodeVector();
    scatterSurfaceNodes = NodeVector();
}

void Engine::clearPendingImages() {
    if (closing.load()) return;
    std::lock_guard<std::recursive_mutex> lock(imageMutex);
    pendingImageCount.store(0);
    pendingImageSizes.clear();
    pendingImages.clear();
}

void Engine::clearDirtyFlags() {
    korvel_sdk::Scene source = coreCopy();
    if (!source) return;
    for (korvel_sdk::Node node : source.nodes(hl::String(), false)) {
        // Geometry nodes keep their dirty mark.
        if (!node.isTypeOf("geometry")) node.setDirty(false);
    }
}

}  // namespace hl::korvel_sdk::impl
