#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "hl/string.h"
#include "korvel/core/scene/update_flags.h"
#include "korvel_sdk/node.h"

namespace hl::korvel {

class KorvelObserver;

/// The raster solvers ("talzen-production", "talzen-ipr", "talzen-rt"): not part of this
/// build, and their scenes get no space partition.
bool isRasterSolver(const String& solver);

class Scene;
class SolverOld;

/// The render core's engine object, one per SDK engine: it owns the render scene, one solver
/// per beauty pass, the runner that renders the passes one after another, the observers that
/// every solver reports to, and the interactive and display-transform modes.
///
/// Lock order: `startMutex` (recursive) before `solverMutex`; the runner's own mutex is taken
/// by neither the runner thread nor while one of the others is awaited.
class Korvel {
public:
    /// Runs the solvers of one render on its own thread, one after another, and forwards stop
    /// and abort requests to the one that is rendering.
    struct Runner {
        enum State : uint8_t { Running = 0, StopForwarded = 1, AbortForwarded = 2, Finished = 3 };

        Runner() = default;
        /// Asks a run to stop and joins its threads.
        ~Runner();
        Runner(const Runner&) = delete;
        Runner& operator=(const Runner&) = delete;

        /// Ends a run still in progress (its current solver is aborted), then starts a new one
        /// over `solvers`, with `first` in front unless it is among them already. False when
        /// there is nothing to run or the thread cannot be started.
        bool start(SolverOld* first, std::vector<SolverOld*> solvers, Scene* scene, uint64_t hash);
        /// The runner thread's body.
        void run(const std::vector<SolverOld*>& solvers);
        /// Sets `Finished` and wakes `waitFinished`.
        void finish();
        /// Waits until the state is `Finished` or `deadline` passes; true when it is. Safe on
        /// any thread, observers' callbacks included: it holds no lock that the run needs.
        bool waitFinished(std::chrono::steady_clock::time_point deadline);
        /// Waits, without a deadline, until the state is `Finished`.
        void waitFinished();

        Scene* coreScene = nullptr;
        uint64_t sceneHash = 0;
        std::atomic<uint8_t> state{Finished};
        std::atomic<bool> stopFlag{false};
        std::atomic<bool> abortFlag{false};
        std::atomic<bool> runFailed{false};
        std::mutex mutex;
        std::mutex finishMutex;
        std::condition_variable finished;
        std::thread thread;
        std::thread joinerThread;
    };

    Korvel();
    /// Stops a render and waits for it before the solvers and the scene go.
    virtual ~Korvel();
    Korvel(const Korvel&) = delete;
    Korvel& operator=(const Korvel&) = delete;

    // ---- Solvers of the render passes
    /// Creates the solver of `pass` (beauty passes only), or re-configures `existing`; applies
    /// the pass's settings, the modes and the observers. Null when the pass gets no solver.
    SolverOld* setUpSolver(korvel_sdk::Node pass, SolverOld* existing);
    /// Stops the runner and rebuilds the list for the scene's passes, keeping the solvers of
    /// passes that remain (unless a mode switch asked for new ones). True when the list is not
    /// empty afterwards.
    bool createSolvers();
    /// Deletes every solver, settling each one's ksi files first.
    void deleteSolvers();
    /// Replaces the solver of the pass named `passName` and runs it alone.
    bool reRender(const String& passName, uint64_t sceneHash);
    void enableInteractiveMode();
    void disableInteractiveMode();
    bool interactiveModeEnabled();
    void enableDisplayTransform();
    void disableDisplayTransform();
    /// The first solver whose pass is named `passName`; null for an empty name.
    SolverOld* findSolver(const String& passName) const;
    SolverOld* findSolver(korvel_sdk::Node pass) const;
    /// The solver of the scene's beauty pass, or null.
    SolverOld* beautyPassSolver() const;
    /// The solvers of the scene's extra passes, in pass order.
    std::vector<SolverOld*> extraPassSolvers() const;
    /// The scene's settings node, created when missing; empty (with an error) when none.
    korvel_sdk::Node settingsNode();
    uint64_t solverCount() const { return solvers.size(); }

    // ---- Running
    /// Forwards a stop (and with `abort` an abort) to every solver and the runner; with `wait`
    /// returns once the runner has left its loop.
    void stop(bool wait, bool abort);
    /// Adds the observer to the engine object's list and to every solver; null and observers
    /// already listed are ignored.
    void subscribe(KorvelObserver* observer);
    /// Removes every occurrence of the observer from the list and from every solver.
    void unsubscribe(KorvelObserver* observer);

    // ---- Render start and scene preparation
    /// Compiles the render scene for `flags`, rebuilds the space partition when geometry
    /// changed (posting its progress while it waits), binds the partition to the scene, sets
    /// the process priority and runs the solvers, the beauty pass's first. False when the scene
    /// cannot be compiled, the partition build was cancelled or there is nothing to run.
    bool start(UpdateFlags flags, uint64_t sceneHash);
    /// With high priority on, sets the process's scheduling priority from the settings'
    /// "priority" ("low" in interactive mode); refusals by the system are ignored.
    void setProcessPriority();
    /// Starts a thread that asks the solvers of the pass named `passName` for a new image and
    /// then sets `sceneWorkDone`; the caller joins it. Without a thread the work runs at once.
    std::thread updatePassImages(const String& passName);

    // ---- Pass images
    /// Writes the image of the pass named `passName` (an unknown name reaches the solver as an
    /// empty node).
    bool writeImage(const String& passName, const String& path, uint64_t bitDepth,
                    const String& colourSpace);
    /// Writes at once when the beauty pass's solver has ended; otherwise stores the request,
    /// which that solver carries out with its next image, and returns true.
    bool writeImage(korvel_sdk::Node pass, const String& path, uint64_t bitDepth,
                    const String& colourSpace);

    Runner runner;
    /// Owned; one per pass that has a solver, in pass order.
    std::vector<SolverOld*> solvers;
    Scene* coreScene = nullptr;
    /// Read on any thread (scene edits ask for it while they hold their scene's locks), so it
    /// is atomic rather than guarded by `solverMutex`.
    std::atomic<bool> interactive{false};
    bool recreateSolvers = false;
    std::mutex solverMutex;
    bool displayTransform = false;
    /// Final renders replace the files of a fallback output folder (the client asks first).
    bool replaceOutputs = false;
    bool partitionRebuildPending = false;
    std::atomic<bool> sceneWorkDone{false};
    std::vector<KorvelObserver*> observers;
    std::recursive_mutex startMutex;

private:
    bool isInteractive();
    void deleteSolversLocked();

    /// Beauty passes of the last rebuild whose solver is not part of this build.
    uint32_t refusedPasses = 0;
};

}  // namespace hl::korvel
