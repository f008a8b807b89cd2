#include "korvel_sdk/engine.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <utility>

#include "hl/platform/heap.h"
#include "korvel/core/engine/korvel.h"
#include "korvel/core/runtime/thread.h"
#include "korvel/core/scene/scene.h"
#include "korvel_sdk/engine/engine_impl.h"
#include "korvel_sdk/sdk_info.h"

namespace hl::korvel_sdk {

// ---- The implementation object

namespace impl {

namespace {

// Engines alive in the process: when the last one goes, the memory its renders freed is given
// back to the system.
std::atomic<int> g_liveEngines{0};

}  // namespace

// The heaps' settings are the program's to choose (tuneProcessForRendering): an engine inside
// another program's process leaves them alone.
Engine::Engine() : core(std::make_unique<hl::korvel::Korvel>()) {
    // The room the user's task limit leaves is taken before this engine's threads take theirs.
    hl::korvel::threadsWithinTaskLimit();
    g_liveEngines.fetch_add(1);
    scene.subscribe(this);
    core->subscribe(this);
    startThreads();
}

Engine::~Engine() {
    // A render still running is aborted and waited for while the observers still listen: one
    // that counts renders hears this one's end too (onAbort, onStopping, onStopped).
    if (!stopped()) stop(true, true);
    closing = true;
    hl::korvel::joinThread(bsdfTables);
    clearInputPathNodes();
    stopThreads();
    {
        std::lock_guard<std::mutex> lock(pendingMutex);
        pendingChanges.clear();
    }
    {
        std::lock_guard<std::mutex> lock(filterMutex);
        filterNodes.clear();
    }
    // Every observer of the client's scene goes, the client's own included.
    scene.unsubscribeAll();
    {
        korvel_sdk::Scene released;  // let go here, outside the lock
        {
            std::lock_guard<std::mutex> handleLock(sceneHandleMutex);
            std::swap(released, scene);
        }
    }
    core->unsubscribe(this);
    if (korvel_sdk::Scene source = coreCopy()) source.unsubscribeAll();
    {
        std::lock_guard<std::recursive_mutex> lock(startMutex);
        core->stop(true, true);
    }
    core->deleteSolvers();
    if (core->coreScene) core->coreScene->update(korvel_sdk::Scene());
    for (int i = 3; i >= 0; --i) threads[i].reset();
    core.reset();
    // The render threads' heaps keep the freed buffers otherwise (tens of MB per render), and
    // the parallel loops' workers would idle on; done only for the last engine, since a living
    // one would soon take the pages and the workers again.
    parallelLimit.set(0);
    {
        // Its workers can only be ended once no arena is left.
        std::lock_guard<std::mutex> lock(loopArenaMutex);
        loopArena.reset();
    }
    if (g_liveEngines.fetch_sub(1) == 1) {
        hl::korvel::releaseParallelWorkers();
        hl::platform::returnFreeHeapPages();
    }
}

void Engine::switchMode(void (hl::korvel::Korvel::*change)()) {
    // A running render is paused around the switch; only an interactive one goes on after the
    // resume, through the merge it requests.
    const bool aroundPause = running.load() && !paused.load();
    if (aroundPause) pause(false, true);
    (core.get()->*change)();
    if (aroundPause) resume();
}

void Engine::enableInteractiveMode() { switchMode(&hl::korvel::Korvel::enableInteractiveMode); }

void Engine::disableInteractiveMode() { switchMode(&hl::korvel::Korvel::disableInteractiveMode); }

bool Engine::interactiveModeEnabled() { return core->interactiveModeEnabled(); }

void Engine::enableDisplayTransform() { switchMode(&hl::korvel::Korvel::enableDisplayTransform); }

void Engine::disableDisplayTransform() {
    switchMode(&hl::korvel::Korvel::disableDisplayTransform);
}

bool Engine::displayTransformEnabled() { return core->displayTransform; }

hl::korvel::Korvel* Engine::coreEngine() { return core.get(); }

hl::korvel::Scene* Engine::coreScene() { return core->coreScene; }

hl::korvel::SpacePartition* Engine::spacePartition() {
    return core->coreScene ? &core->coreScene->spacePartition : nullptr;
}

void Engine::enableFileWatcher() { fileWatcherState.exchange(1); }
void Engine::disableFileWatcher() { fileWatcherState.exchange(0); }
bool Engine::fileWatcherEnabled() const { return fileWatcherState.load() > 0; }

bool Engine::rendering() const { return core->runner.state.load() == 0; }
bool Engine::stopping() const { return core->runner.state.load() == 1; }
bool Engine::aborting() const { return core->runner.state.load() == 2; }
bool Engine::stopped() const { return core->runner.state.load() == 3; }
bool Engine::waitStopped(uint32_t milliseconds) const {
    return core->runner.waitFinished(std::chrono::steady_clock::now() +
                                     std::chrono::milliseconds(milliseconds));
}
bool Engine::failed() const { return core->runner.runFailed.load(); }


}  // namespace impl

// ---- The handle

namespace {

impl::Engine* engine(hl::IRefCounted* p) { return impl::engineOf(p); }

}  // namespace

Engine::Engine() : hl::RefersTo<hl::IRefCounted>(new impl::Engine()) {}

bool Engine::start() { return engine(m_ptr)->start(); }
bool Engine::stop(bool wait, bool abort) { return engine(m_ptr)->stop(wait, abort); }
bool Engine::abort(bool wait) { return engine(m_ptr)->abort(wait); }
bool Engine::pause(bool wait, bool abort) { return engine(m_ptr)->pause(wait, abort); }
bool Engine::resume() { return engine(m_ptr)->resume(); }
bool Engine::reRender(hl::String passName) { return engine(m_ptr)->reRender(passName); }
void Engine::setFilter(NodeVector nodes) { engine(m_ptr)->setFilter(nodes); }
bool Engine::writeImage(hl::String passName, hl::String path, uint64_t bitDepth,
                        hl::String colourSpace) {
    return engine(m_ptr)->writeImage(passName, path, bitDepth, colourSpace);
}

bool Engine::rendering() const { return engine(m_ptr)->rendering(); }
bool Engine::stopping() const { return engine(m_ptr)->stopping(); }
bool Engine::aborting() const { return engine(m_ptr)->aborting(); }
bool Engine::stopped() const { return engine(m_ptr)->stopped(); }
bool Engine::waitStopped(uint32_t milliseconds) const {
    return engine(m_ptr)->waitStopped(milliseconds);
}
bool Engine::failed() const { return engine(m_ptr)->failed(); }
bool Engine::running() const { return engine(m_ptr)->running.load(); }
bool Engine::paused() const { return engine(m_ptr)->paused.load(); }

bool Engine::loadScene(korvel_sdk::Scene scene) { return engine(m_ptr)->loadScene(scene); }
bool Engine::loadScene(hl::String path, SceneProgress* progress) {
    return engine(m_ptr)->loadScene(path, progress);
}
korvel_sdk::Scene Engine::scene() { return engine(m_ptr)->scene; }

bool Engine::subscribe(EngineObserver* observer) { return engine(m_ptr)->subscribe(observer); }
bool Engine::unsubscribe(EngineObserver* observer) {
    return engine(m_ptr)->unsubscribe(observer);
}
bool Engine::unsubscribeAll() { return engine(m_ptr)->unsubscribeAll(); }
bool Engine::subscribeTo(korvel_sdk::Scene scene) { return scene.subscribe(engine(m_ptr)); }
bool Engine::unsubscribeFrom(korvel_sdk::Scene scene) { return scene.unsubscribe(engine(m_ptr)); }

void Engine::translate(hl::math::VecT<3, float>, float, hl::ds::UInt64Vector) {}

void Engine::enableInteractiveMode() { engine(m_ptr)->enableInteractiveMode(); }
void Engine::disableInteractiveMode() { engine(m_ptr)->disableInteractiveMode(); }
bool Engine::interactiveModeEnabled() const {
    return engine(m_ptr)->interactiveModeEnabled();
}
void Engine::enableDisplayTransform() { engine(m_ptr)->enableDisplayTransform(); }
void Engine::disableDisplayTransform() { engine(m_ptr)->disableDisplayTransform(); }
bool Engine::displayTransformEnabled() const {
    return engine(m_ptr)->displayTransformEnabled();
}
void Engine::enableFileWatcher() { engine(m_ptr)->enableFileWatcher(); }
void Engine::disableFileWatcher() { engine(m_ptr)->disableFileWatcher(); }
bool Engine::fileWatcherEnabled() const { return engine(m_ptr)->fileWatcherEnabled(); }
void Engine::enableOutputReplacing() { engine(m_ptr)->coreEngine()->replaceOutputs = true; }

float Engine::pickCameraDistance(int x, int y) { return engine(m_ptr)->pickCameraDistance(x, y); }
korvel_sdk::Node Engine::pickInstance(int x, int y) { return engine(m_ptr)->pickInstance(x, y); }
korvel_sdk::Node Engine::pickMaterial(int x, int y) { return engine(m_ptr)->pickMaterial(x, y); }
uint64_t Engine::pickInstanceAndMaterial(korvel_sdk::Node& instance, korvel_sdk::Node& material, hl::String& name, int x,
                                         int y) {
    return engine(m_ptr)->pickInstanceAndMaterial(instance, material, name, x, y);
}
bool Engine::generateRay(hl::math::VecT<3, float>& origin, hl::math::VecT<3, float>& direction,
                         int x, int y) {
    return engine(m_ptr)->generateRay(origin, direction, x, y);
}
float Engine::projectNearestRayPointToPivotAxis(hl::math::VecT<3, float> pivot,
                                                hl::math::VecT<3, float> axis, int x, int y) {
    return engine(m_ptr)->projectNearestRayPointToPivotAxis(pivot, axis, x, y);
}
void Engine::instancesBoundingBoxes(hl::math::VecT<3, float>& minimum,
                                    hl::math::VecT<3, float>& maximum,
                                    hl::ds::UInt64Vector keys) {
    engine(m_ptr)->instancesBoundingBoxes(minimum, maximum, keys);
}

hl::Version Engine::version() { return hl::korvelVersion(); }
uint64_t Engine::buildDate() { return korvelBuildDate(); }
hl::String Engine::thirdPartyLicenseInfo() { return impl::Engine::thirdPartyLicenseInfo(); }

}  // namespace hl::korvel_sdk

namespace hl {

Version korvelVersion() { return korvelSdkVersion(); }
Version hlCoreVersion() { return korvelSdkVersion(); }

}  // namespace hl

uint64_t korvelBuildDate() { return korvelSdkBuildDate(); }
uint64_t hlCoreBuildDate() { return korvelSdkBuildDate(); }
