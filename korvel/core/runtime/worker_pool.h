#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "korvel/core/runtime/semaphore.h"
#include "korvel/core/runtime/thread.h"

namespace hl::korvel {

/// The start, dispatch, worker-loop and teardown mechanics shared by the render core's pools of
/// `Thread` workers. A derived pool owns the worker objects and the job; this base keeps the
/// pointers to the workers, the `done` semaphore and the counters of the job in flight.
/// One job at a time; every operation but the workers' own loop runs on the owner's thread.
class WorkerPool {
public:
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    /// Number of workers (0 until they are created).
    uint32_t workerCount() const { return m_workerCount; }
    /// Worker i, 0 <= i < workerCount().
    Thread& worker(uint32_t i) const { return *m_workerList[i]; }
    /// The workers taking part in the current job: the first `participants()` ones.
    uint32_t participants() const { return m_participants; }
    /// True while a job has been started and not yet waited for.
    bool inFlight() const { return m_inFlight; }
    /// Returns when the job in flight (if any) has finished on every participant. In a pool
    /// that hands shares over, the owner first runs the shares no worker has taken yet.
    void wait();
    /// Waits at most `milliseconds` for the job in flight; true when it has finished (or none
    /// was in flight), false when the time ran out with the job still running.
    bool waitFor(uint32_t milliseconds);
    /// True once the workers were told to end (and before any were started).
    bool stopping() const { return m_stopped.load(std::memory_order_acquire); }

    // ---- Looping jobs: started workers (`singleRun`) run the job once, and the job loops over
    // iterations itself, calling `finishIteration` after each.
    /// Starts the next iteration on the participants; refused while one is in flight or when
    /// the pool is stopping.
    void startIteration() { signal(false); }
    /// On a worker of a looping job, at the end of its iteration: unless the pool is stopping,
    /// counts the worker out (the last one out ends the job in flight), then waits for the next
    /// start. False when the pool is stopping by then: the job is to return.
    bool finishIteration(Thread& worker);

    /// For tests of the hand-over (pools that hand shares over only): the next dispatch does
    /// not wake the workers in `mask` (bit i for worker i), as if their threads were late;
    /// `releaseHeldWorkers` wakes them.
    void holdWorkers(uint64_t mask) { m_heldMask = mask; }
    void releaseHeldWorkers();

protected:
    WorkerPool() = default;
    /// A derived pool ends its workers (`stopWorkers`) before its worker objects go.
    virtual ~WorkerPool() = default;

    /// Runs the current job on one worker.
    virtual void callJob(Thread& worker) = 0;

    /// Takes the workers' addresses (in index order), sets their pool, index and claim and
    /// starts their threads, pinned when the processor count asks for it. A single-run worker
    /// runs one job and ends. When a thread cannot be started, ends and joins those already
    /// started, logs one line and answers false; the pool is then left with no workers.
    bool startWorkers(std::unique_ptr<Thread*[]> list, uint32_t count, bool singleRun);
    /// With hand-over, a job ends once every share has run, whichever threads ran them: a woken
    /// worker runs its own share if it is still open, then any other open one, and the owner
    /// runs those left while it waits, so a worker that wakes late holds nothing up. Each share
    /// still runs whole on its own worker object (index, range, band). Set before the workers
    /// start; not for looping jobs.
    void setHandOver(bool on) { m_handOver = on; }
    /// Dispatches the current job to the first `participants` workers, or with `stop` tells
    /// every worker to end. Refused while a job is in flight or when the pool is stopped.
    void signal(bool stop);
    /// Waits for a job in flight, then tells every worker to end and joins them; the worker
    /// objects stay for the derived pool to free.
    void stopWorkers();
    /// Clears `stopped` before a dispatch (release: the workers read it after their wake).
    void clearStopped() { m_stopped.store(false, std::memory_order_release); }
    void setParticipants(uint32_t count) { m_participants = count; }

private:
    void workerLoop(Thread& worker, bool singleRun);
    /// Runs every share still open, sweeping from worker `first` upwards (wrapping), or
    /// downwards with `down`.
    void runOpenShares(uint32_t first, bool down);
    /// Counts one share of the job in flight done; the last one ends the job.
    void finishShare();

    std::unique_ptr<Thread*[]> m_workerList;
    Semaphore m_done;
    uint32_t m_workerCount = 0;
    uint32_t m_participants = 0;
    std::atomic<int32_t> m_active{0};
    std::atomic<bool> m_stopped{true};
    /// The participants of the last dispatch, for threads sweeping for open shares.
    std::atomic<uint32_t> m_sharing{0};
    bool m_inFlight = false;
    bool m_handOver = false;
    uint64_t m_heldMask = 0;
    uint64_t m_held = 0;
};

}  // namespace hl::korvel
