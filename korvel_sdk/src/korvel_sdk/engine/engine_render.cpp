#include <algorithm>
#include <functional>
#include <new>
#include <system_error>
#include <thread>

#include "hl/fs.h"
#include "hl/log.h"
#include "hl/path.h"
#include "korvel/core/engine/korvel.h"
#include "korvel/core/materials/internal_bsdf_data.h"
#include "korvel/core/runtime/thread.h"
#include "korvel/core/scene/scene.h"
#include "korvel/core/scene/update_flags.h"
#include "korvel_sdk/engine/engine_impl.h"
#include "korvel_sdk/impl/scene.h"
#include "korvel_sdk/sdk/sides.h"
#include "korvel_sdk/services/image_io.h"

namespace hl::korvel_sdk::impl {

namespace {

const char* const kUnresolvedPaths = "Cannot render: failed to resolve one or more input paths.";

}  // namespace

uint64_t Engine::sceneHash() {
    return interactiveModeEnabled() ? 0 : scene.hash(hl::StringVector());
}

void Engine::prepareBsdfTables() {
    // The tables take a hundred milliseconds of processor time to unpack: a loaded scene that
    // may read them unpacks them beside the render preparation, whose compile waits for them.
    // A scene that cannot read them never pays for them; one that comes to need them later
    // has them unpacked by its compile.
    if (bsdfTables.joinable() || !hl::korvel::Scene::nodesMayReadBsdfTables(scene)) return;
    hl::korvel::startThread(bsdfTables, [] { hl::korvel::loadInternalBsdfData(); });
}

std::shared_ptr<hl::korvel::LoopArena> Engine::holdLoopsFor(korvel_sdk::Scene source) {
    std::lock_guard<std::mutex> lock(loopArenaMutex);
    if (!source) return loopArena;
    const uint32_t threads = hl::korvel::withinTaskLimit(
        std::min<uint64_t>(source.numThreads(interactiveModeEnabled()), INT32_MAX));
    if (hl::korvel::heldLoopThreadsOf(loopArena.get()) != threads)
        loopArena = hl::korvel::makeLoopArena(threads);
    return loopArena;
}

std::shared_ptr<hl::korvel::LoopArena> Engine::currentLoopArena() const {
    std::lock_guard<std::mutex> lock(loopArenaMutex);
    return loopArena;
}

bool Engine::start() {
    std::lock_guard<std::recursive_mutex> lock(startMutex);
    stop(true, false);
    tellObservers([](EngineObserver* o) { o->onStarting(); });
    // The errors of a start that fails (the scene update's among them) are told to the
    // observers, so that a front end can say why; those of one that goes on stay the log's.
    hl::HeldErrors held;
    const auto fail = [this] {
        running = false;
        return false;
    };
    // A render that could not have its memory or threads failed, as one that runs out later
    // does; its one line says what ran out.
    const auto failFor = [&](const hl::String& message) {
        hl::logError("%s", message.buf());
        core->runner.runFailed = true;
        return fail();
    };
    // What the render's start is doing, for the one line that says what memory ran out for.
    const char* step = "copying the scene";
    bool started = false;
    if (!threadsMissing.isEmpty()) {
        failFor(hl::String::format(
            "Cannot render: the engine could not start a thread of its own (%s).",
            threadsMissing.buf()));
    } else if (hl::korvel::threadsWithinTaskLimit() == 0) {
        failFor(hl::String::format("Cannot render: %s leaves no room for the render's threads.",
                                   hl::korvel::threadLimitName()));
    } else {
        try {
            started = startSteps(fail, step);
        } catch (const std::bad_alloc&) {
            failFor(hl::String::format(
                "Cannot render: out of memory while %s (%llu nodes) for the render.", step,
                (unsigned long long)scene.nodeCount()));
        } catch (const std::system_error& e) {
            failFor(hl::String::format("Cannot render: no thread could be started while %s (%s).",
                                       step, e.what()));
        }
    }
    const hl::StringVector& errors = held.release();
    for (const hl::String& line : errors) {
        bool told = false;
        if (!started) {
            tellObservers([&](EngineObserver* o) {
                told = true;
                o->onError(hl::String(), line);
            });
        }
        if (!told) hl::logError("%s", line.buf());
    }
    if (!started) tellObservers([](EngineObserver* o) { o->onStopped(hl::String()); });
    return started;
}

bool Engine::startSteps(const std::function<bool()>& fail, const char*& step) {
    const uint64_t hash = sceneHash();
    const std::shared_ptr<hl::korvel::LoopArena> arena = holdLoopsFor(scene);
    bool updated = false;
    hl::korvel::runInArena(arena, [&] { updated = core->coreScene->update(scene); });
    if (!updated) return fail();
    step = "preparing the scene";
    // An interactive render starts with paths still unresolved; a production render does not.
    // The textures are decoded once, here, for the render's Prep to share.
    korvel_sdk::Scene copy = coreCopy();
    const bool resolved = copy.resolveInputPaths(true);
    const bool decoded = !copy || sdk::scene(copy.impl())->holdTextureImages();
    if (!(resolved && decoded) && !interactiveModeEnabled()) {
        hl::logError("%s", kUnresolvedPaths);
        return fail();
    }
    if (!interactiveModeEnabled() && !makeOutputFolder()) return fail();
    // The render's threads, started in here, work in the same arena.
    bool started = false;
    hl::korvel::runInArena(arena, [&] { started = startRender(hash); });
    if (!started) return fail();
    paused = false;
    running = true;
    return true;
}

bool Engine::makeOutputFolder() {
    // The images go where the settings say, never beside the scene for want of the folder: it
    // is made as the command line makes the folder it is given.
    korvel_sdk::Scene source = coreCopy();
    const hl::String named = source ? source.outputDir(false) : hl::String();
    if (named.isEmpty() || hl::Path::isDir(named, true)) return true;
    if (hl::fs::mkDir(named)) {
        hl::logInfo("Created the output folder %s.", named.buf());
        return true;
    }
    hl::logError("Cannot render: failed to create the output folder %s.", named.buf());
    return false;
}

bool Engine::startRender(uint64_t hash) {
    resetChanges();
    korvel_sdk::Scene source = coreCopy();
    for (korvel_sdk::Node node : source.nodes(hl::String(), false)) node.setDirty(true);
    clearPendingImages();

    if (!core->createSolvers()) {
        hl::logError("Failed to create solvers.");
        return false;
    }
    // The two cores keep their sample buffers and images differently: one render uses one.
    bool vantor = false;
    bool legacy = false;
    {
        std::lock_guard<std::mutex> lock(core->solverMutex);
        vantor = usesCpuCore(*core);
        legacy = usesLegacySolver(*core);
    }
    if (vantor && legacy) {
        hl::logError("Corin & Vantor may not be mixed in multiple beauty passes.");
        return false;
    }
    // Before the ray kernel's device, the scene's first loops and its textures start their
    // workers. Both pools are the process's: only a program that owns it lets a render size them.
    const uint32_t renderThreads = hl::korvel::withinTaskLimit(
        std::min<uint64_t>(source.numThreads(interactiveModeEnabled()), INT32_MAX));
    parallelLimit.set(renderThreads);
    if (hl::korvel::processWideLimitsAllowed()) requestImageThreads(int(renderThreads));
    if (!core->coreScene->prepareRender(hash, vantor)) {
        // A kernel that the process's limits refused is a render that failed for want of them.
        if (core->coreScene->deviceRefused) core->runner.runFailed = true;
        return false;
    }
    clearDirtyFlags();

    clearInputPathNodes();
    addInputPathNodes(source.nodes("inputPath", false));

    hl::korvel::UpdateFlags flags;
    flags.geometry = true;
    if (!core->start(flags, hash)) {
        hl::logError("Failed to start renderer.");
        return false;
    }
    return true;
}

void Engine::stopCore(bool wait, bool abort) {
    {
        std::lock_guard<std::recursive_mutex> lock(startMutex);
        core->stop(wait, abort);
    }
    // Interactive solvers do not report their own end.
    if (core->interactiveModeEnabled() && !closing.load()) {
        tellObservers([](EngineObserver* o) { o->onStopped(hl::String()); });
    }
}

bool Engine::stop(bool wait, bool abort) {
    // Cleared first, so that the update thread stops merging at once.
    running = false;
    stopCore(wait, abort);
    return true;
}

bool Engine::abort(bool wait) { return stop(wait, true); }

bool Engine::pause(bool wait, bool abort) {
    paused = true;
    stopCore(wait, abort);
    return true;
}

bool Engine::resume() {
    std::lock_guard<std::recursive_mutex> lock(startMutex);
    if (!paused.load()) return false;
    paused = false;
    watchInputPaths();
    // The update thread's next merge restarts an interactive render with a full update.
    fullUpdateRequested = true;
    return true;
}

bool Engine::reRender(const hl::String& passName) {
    std::lock_guard<std::recursive_mutex> lock(startMutex);
    if (!running.load()) {
        hl::logError("Cannot re-render: engine is not enabled.");
        return false;
    }
    // Found before the render scene's lock: the scene tells this engine of its edits while it
    // holds its own locks, and the engine's observer then takes the render scene's.
    korvel_sdk::Node pass = scene.findNode(passName);
    if (!pass) {
        hl::logError("Cannot re-render: pass '%s' not found.", passName.buf());
        return false;
    }
    {
        std::lock_guard<std::mutex> sceneLock(renderSceneMutex);
        korvel_sdk::Node target = coreCopy().findNode(passName);
        if (!target) {
            hl::logError("Cannot re-render: (internal) pass '%s' not found.", passName.buf());
            return false;
        }
        std::lock_guard<std::recursive_mutex> inputsLock(core->coreScene->mirroredInputsMutex);
        const uint64_t count = std::min(pass.inputCount(), target.inputCount());
        for (uint64_t i = 0; i < count; ++i) copyInput(pass.input(i), target.input(i), false);
    }
    if (!core->reRender(passName, sceneHash())) {
        hl::logError("Failed to re-render pass '%s'.", passName.buf());
        return false;
    }
    return true;
}

void Engine::setFilter(const NodeVector& nodes) {
    std::lock_guard<std::mutex> lock(filterMutex);
    filterNodes.clear();
    for (const korvel_sdk::Node& node : nodes) filterNodes.push_back(node);
}

bool Engine::writeImage(const hl::String& passName, const hl::String& path, uint64_t bitDepth,
                        const hl::String& colourSpace) {
    return core->writeImage(passName, path, bitDepth, colourSpace);
}

}  // namespace hl::korvel_sdk::impl
