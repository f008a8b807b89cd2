#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include "hl/platform/cpu.h"
#include "korvel_sdk/engine/engine_impl.h"

namespace hl::korvel_sdk::impl {

namespace {

// Periods in microseconds. Sleeps here last at least a millisecond, so the update and scene-work
// threads step about once a millisecond.
constexpr uint64_t kUpdatePeriod = 1000;
constexpr uint64_t kImagePeriod = 10000;
constexpr uint64_t kSceneWorkPeriod = 1000;
constexpr uint64_t kFileWatchPeriod = 250000;

enum ThreadSlot { UpdateSlot = 0, ImageSlot = 1, SceneWorkSlot = 2, FileWatchSlot = 3 };

/// Runs `step` until the record's stop counter reaches 1, waiting `periodMicros` between steps;
/// the step's parallel loops run in the engine's arena.
void runLoop(const Engine& engine, EngineThread& record, uint64_t periodMicros,
             const std::function<void()>& step) {
    // Above normal where the process may raise it; a refusal for want of privileges is fine.
    hl::platform::lowerThreadPriority(-1);
    while (record.stopCount.load() < 1) {
        hl::korvel::runInArena(engine.currentLoopArena(), step);
        if (periodMicros == 0) continue;
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::microseconds(periodMicros);
        // Short slices, so that a stop does not wait for a whole long period.
        while (record.stopCount.load() < 1 && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

}  // namespace

void Engine::updateThread(EngineThread& record, uint64_t periodMicros) {
    runLoop(*this, record, periodMicros, [this] {
        if (closing.load() || !running.load() || paused.load()) return;
        if (!interactiveModeEnabled()) return;
        {
            std::lock_guard<std::mutex> lock(sceneHandleMutex);
            if (scene.inEventGroup()) return;
        }
        mergeChanges();
    });
}

void Engine::imageThread(EngineThread& record, uint64_t periodMicros) {
    runLoop(*this, record, periodMicros, [this] { dispatchImages(); });
}

void Engine::sceneWorkThread(EngineThread& record, uint64_t periodMicros) {
    runLoop(*this, record, periodMicros, [this] { runSceneWork(); });
}

void Engine::fileWatchThread(EngineThread& record, uint64_t periodMicros) {
    runLoop(*this, record, periodMicros, [this] { checkWatchedFiles(false); });
}

void Engine::startThreads() {
    using Body = void (Engine::*)(EngineThread&, uint64_t);
    const struct {
        ThreadSlot slot;
        Body body;
        uint64_t period;
    } order[] = {{UpdateSlot, &Engine::updateThread, kUpdatePeriod},
                 {ImageSlot, &Engine::imageThread, kImagePeriod},
                 {SceneWorkSlot, &Engine::sceneWorkThread, kSceneWorkPeriod},
                 {FileWatchSlot, &Engine::fileWatchThread, kFileWatchPeriod}};
    for (const auto& t : order) {
        threads[t.slot] = std::make_unique<EngineThread>();
        EngineThread& record = *threads[t.slot];
        record.thread = std::thread(t.body, this, std::ref(record), t.period);
    }
}

void Engine::stopThreads() {
    for (ThreadSlot slot : {ImageSlot, UpdateSlot, SceneWorkSlot, FileWatchSlot}) {
        EngineThread* record = threads[slot].get();
        if (!record) continue;
        if (record->stopCount.fetch_add(1) <= 0 && record->thread.joinable()) {
            record->thread.join();
        }
    }
}

}  // namespace hl::korvel_sdk::impl
