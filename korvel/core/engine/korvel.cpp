#include "korvel/core/engine/korvel.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "hl/log.h"
#include "korvel/core/engine/solver_old.h"
#include "korvel/core/geometry/ray_kernel.h"
#include "korvel/core/runtime/thread.h"
#include "korvel/core/scene/scene.h"

namespace hl::korvel {

namespace {

// The runner polls its solver with short sleeps: a solver reports its end through a flag.
constexpr std::chrono::milliseconds kPollInterval(1);

}  // namespace

// ---- Runner

Korvel::Runner::~Runner() {
    stopFlag = true;
    std::lock_guard<std::mutex> lock(mutex);
    joinThread(joinerThread);
    joinThread(thread);
}

bool Korvel::Runner::start(SolverOld* first, std::vector<SolverOld*> list, Scene* scene,
                           uint64_t hash) {
    // A run still in progress aborts its solver at its next poll and ends.
    abortFlag = true;
    std::lock_guard<std::mutex> lock(mutex);
    joinThread(joinerThread);
    joinThread(thread);

    coreScene = scene;
    sceneHash = hash;
    stopFlag = false;
    abortFlag = false;
    runFailed = false;
    finish();

    if (first && std::find(list.begin(), list.end(), first) == list.end()) {
        list.insert(list.begin(), first);
    }
    if (list.empty()) return false;

    state = Running;
    // Not ended from here on: an image request before the run thread reaches a solver is left
    // to that run, not served on the requesting thread beside it.
    for (SolverOld* solver : list) solver->queueForRun();
    // A run that ends before this returns still counts as started.
    if (!startThread(thread, [this, list = std::move(list)] { run(list); })) {
        logError("Cannot start the render's runner thread: %s.", kThreadRefused);
        finish();
        return false;
    }
    return true;
}

void Korvel::Runner::run(const std::vector<SolverOld*>& list) {
    state = Running;
    for (SolverOld* solver : list) {
        // After a failure, a stop or an abort no further solver starts; it was told nothing.
        // The first one always starts, so that the client's start has its started and
        // stopped even when a stop came at once; the stop is forwarded below.
        if (solver != list.front() && (runFailed || stopFlag || abortFlag)) {
            solver->markEnded();
            continue;
        }
        bool started = true;
        try {
            solver->render(coreScene, sceneHash);
        } catch (const std::exception& e) {
            started = false;
            solver->failed = true;
            solver->error(String::format("The render could not start: %s", e.what()));
        } catch (...) {
            started = false;
            solver->failed = true;
            solver->error("The render could not start.");
        }
        while (started && !solver->hasEnded()) {
            if (abortFlag && state != AbortForwarded) {
                state = AbortForwarded;
                solver->abortRequest();
                solver->stopRequest();
            }
            if (stopFlag && state != StopForwarded && state != AbortForwarded) {
                state = StopForwarded;
                solver->stopRequest();
            }
            std::this_thread::sleep_for(kPollInterval);
        }
        if (solver->failed) runFailed = true;
    }
    finish();
}

void Korvel::Runner::finish() {
    {
        std::lock_guard<std::mutex> lock(finishMutex);
        state = Finished;
    }
    finished.notify_all();
}

bool Korvel::Runner::waitFinished(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(finishMutex);
    return finished.wait_until(lock, deadline, [this] { return state == Finished; });
}

void Korvel::Runner::waitFinished() {
    std::unique_lock<std::mutex> lock(finishMutex);
    finished.wait(lock, [this] { return state == Finished; });
}

// ---- Engine object

Korvel::Korvel() : coreScene(new Scene()) {}

Korvel::~Korvel() {
    stop(true, false);
    // The joiner may still hold the runner thread; both must be gone before the solvers.
    {
        std::lock_guard<std::mutex> lock(runner.mutex);
        joinThread(runner.joinerThread);
        joinThread(runner.thread);
    }
    for (SolverOld* solver : solvers) delete solver;
    solvers.clear();
    // The kernel device that the render preparation made outlives every object built on it.
    KernelDevice* device = coreScene->device;
    delete coreScene;
    coreScene = nullptr;
    kernelReleaseDevice(device);
}

void Korvel::stop(bool wait, bool abort) {
    // The runner's flags come first: a solver that ends on the request must not let the
    // runner start the next one.
    if (abort) runner.abortFlag = true;
    runner.stopFlag = true;
    for (SolverOld* solver : solvers) {
        if (abort) solver->abortRequest();
        solver->stopRequest();
    }
    {
        std::lock_guard<std::mutex> lock(runner.mutex);
        joinThread(runner.joinerThread);
        if (runner.thread.joinable()) {
            // The caller is not blocked by the join itself.
            std::thread* target = &runner.thread;
            if (!startThread(runner.joinerThread, [target] { joinThread(*target); })) {
                joinThread(runner.thread);
            }
        }
    }
    if (wait) runner.waitFinished();
}

void Korvel::subscribe(KorvelObserver* observer) {
    if (!observer) return;
    std::lock_guard<std::recursive_mutex> lock(startMutex);
    if (std::find(observers.begin(), observers.end(), observer) == observers.end()) {
        observers.push_back(observer);
    }
    for (SolverOld* solver : solvers) solver->subscribe(observer);
    if (coreScene) coreScene->spacePartition.subscribe(observer);
}

void Korvel::unsubscribe(KorvelObserver* observer) {
    if (!observer) return;
    std::lock_guard<std::recursive_mutex> lock(startMutex);
    observers.erase(std::remove(observers.begin(), observers.end(), observer), observers.end());
    for (SolverOld* solver : solvers) solver->unsubscribe(observer);
    if (coreScene) coreScene->spacePartition.unsubscribe(observer);
}

}  // namespace hl::korvel
