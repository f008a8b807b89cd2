/*
 * Runs the engine's recurring work: merging edits, handing out images, doing scene work and
 * checking watched files. startThreads normally gives each job its own thread, which repeats one
 * step through runLoop until its record's stop counter is raised. If a thread is refused, those
 * already running are stopped and a single thread takes over all four jobs. If that is refused
 * too, threadsMissing keeps the reason, and Engine::start reports it and fails.
 */
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>

#include "hl/log.h"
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

// The values index the engine's array of thread records.
enum ThreadSlot { UpdateSlot = 0, ImageSlot = 1, SceneWorkSlot = 2, FileWatchSlot = 3 };

/// Runs `step` until the record's stop counter reaches 1, waiting `periodMicros` between steps;
/// the step's parallel loops run in the engine's arena.
void runLoop(const Engine& engine, EngineThread& record, uint64_t periodMicros,
             const std::function<void()>& step) {
    // Above normal where the process may raise it; a refusal for want of privileges is fine.
    hl::platform::lowerThreadPriority(-1);
    while (record.stopCount.load() < 1) {
        // The arena is fetched anew for each step, so a loop moves to the one holdLoopsFor has
        // made since, while the shared pointer keeps the old one alive until its step ends.
        hl::korvel::runInArena(engine.currentLoopArena(), step);
        // A period of zero runs the steps back to back without sleeping.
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

void Engine::updateStep() {
    if (closing.load() || !running.load() || paused.load()) return;
    if (!interactiveModeEnabled()) return;
    {
        std::lock_guard<std::mutex> lock(sceneHandleMutex);
        // While the client has an event group open, its edits stay queued, so that a merge does
        // not pick up half of them.
        if (scene.inEventGroup()) return;
    }
    mergeChanges();
}

void Engine::updateThread(EngineThread& record, uint64_t periodMicros) {
    runLoop(*this, record, periodMicros, [this] { updateStep(); });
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

// Updates and scene work run at every step, while images and file checks wait for their own
// deadlines. Both deadlines start at the present, so the first step does all four jobs.
void Engine::allLoopsThread(EngineThread& record, uint64_t periodMicros) {
    using Clock = std::chrono::steady_clock;
    Clock::time_point nextImage = Clock::now(), nextWatch = Clock::now();
    runLoop(*this, record, periodMicros, [&] {
        updateStep();
        runSceneWork();
        const Clock::time_point now = Clock::now();
        if (now >= nextImage) {
            dispatchImages();
            // Counted from this step and not from the missed deadline, so a slow merge is not
            // followed by a burst of catching up.
            nextImage = now + std::chrono::microseconds(kImagePeriod);
        }
        if (now >= nextWatch) {
            checkWatchedFiles(false);
            nextWatch = now + std::chrono::microseconds(kFileWatchPeriod);
        }
    });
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
    // A thread the process may not have is std::system_error; its record stays, never started.
    const auto begin = [this](ThreadSlot slot, Body body, uint64_t period, std::string& why) {
        try {
            threads[slot] = std::make_unique<EngineThread>();
            EngineThread& record = *threads[slot];
            // The thread keeps a reference to its record, so the record must outlive it.
            record.thread = std::thread(body, this, std::ref(record), period);
            return true;
        } catch (const std::system_error& e) {
            why = e.what();
        } catch (const std::bad_alloc&) {
            why = "out of memory";
        }
        return false;
    };
    std::string why;
    bool all = true;
    // begin stands left of the && so that it is called for every slot even after a failure.
    for (const auto& t : order) all = begin(t.slot, t.body, t.period, why) && all;
    if (all) return;
    hl::korvel::noteThreadsRefused();
    // The threads must be joined before their records go, as destroying a joinable std::thread
    // ends the process. A record whose thread never started is not joinable and is passed over.
    stopThreads();
    for (auto& record : threads) record.reset();
    if (begin(UpdateSlot, &Engine::allLoopsThread, kUpdatePeriod, why)) {
        hl::logWarning("The engine runs its four loops on one thread: %s.", why.c_str());
        return;
    }
    threads[UpdateSlot].reset();
    threadsMissing = hl::String(why.c_str());
}

void Engine::stopThreads() {
    for (ThreadSlot slot : {ImageSlot, UpdateSlot, SceneWorkSlot, FileWatchSlot}) {
        EngineThread* record = threads[slot].get();
        if (!record) continue;
        // fetch_add returns the count before the increase, so only the first call to reach a
        // record joins its thread; a repeated call finds 1 and moves on.
        if (record->stopCount.fetch_add(1) <= 0 && record->thread.joinable()) {
            record->thread.join();
        }
    }
}

}  // namespace hl::korvel_sdk::impl
