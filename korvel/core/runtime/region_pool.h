#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "hl/os.h"
#include "korvel/core/runtime/thread_region.h"
#include "korvel/core/runtime/worker_pool.h"

namespace hl::korvel {

/// The render core's pool for data-parallel work on images: one job at a time, a callable that
/// receives one worker; the pool divides a rectangle (by pixels or whole rows) or a count of
/// items among its workers before waking those that got a share. A worker that used up its
/// share takes half of a busy worker's rest (`ThreadRegion::advance`); a share whose worker has
/// not woken yet is run whole by another thread (`WorkerPool::setHandOver`). An owner keeps one
/// pool and reuses it; the job's captures must outlive the job. The CPU solver's render threads
/// use the same pool with a looping job: each worker enters the job once and loops over
/// iterations inside it (`runLooping`). Owner-thread only.
template <class T>
class ThreadRegionPoolT final : public WorkerPool {
public:
    using Job = std::function<void(T&)>;

    ThreadRegionPoolT() = default;
    /// Waits for a job in flight, ends every worker and joins them.
    ~ThreadRegionPoolT() override { freeWorkers(); }

    /// Ends existing workers, then creates `count` (0: one per logical processor). With
    /// `startOnSignal` each worker runs a looping job (`runLooping`) once. False (after one log
    /// line, with no workers left) when a thread cannot be started.
    bool create(uint32_t count, bool startOnSignal = false) {
        if (count == 0) count = processorsOrHeld();
        freeWorkers();
        m_looping = startOnSignal;
        m_jobEntered = false;
        setHandOver(!startOnSignal);
        m_workers = std::make_unique<T[]>(count);
        auto list = std::make_unique<Thread*[]>(count);
        for (uint32_t i = 0; i < count; ++i) list[i] = &m_workers[i];
        if (!startWorkers(std::move(list), count, startOnSignal)) {
            m_workers.reset();
            return false;
        }
        return true;
    }

    /// Runs a looping job: installs `job` and starts its first iteration; with `wait`, returns
    /// when that iteration has ended. Later iterations are `startIteration` and `wait` or
    /// `waitFor`. Workers stay inside the first job they entered until they are created again
    /// (a later `job` is then not installed). A pool without looping workers, or a stopped one,
    /// first creates them (as many as it had, else one per logical processor). False when they
    /// cannot be started.
    bool runLooping(Job job, bool wait) {
        WorkerPool::wait();
        if ((workerCount() == 0 || stopping() || !m_looping) && !create(workerCount(), true)) {
            return false;
        }
        if (!m_jobEntered) {
            m_job = std::move(job);
            m_jobEntered = true;
        }
        startIteration();
        if (wait) WorkerPool::wait();
        return true;
    }

    /// Ends and joins every worker (after the job in flight); the pool is then empty.
    void release() { freeWorkers(); }

    /// The workers that take part in an iteration, and all workers.
    uint32_t numThreads() const { return participants(); }
    uint32_t numMaxThreads() const { return workerCount(); }

    /// Runs `job` over the rectangle at `origin` of `size`, by pixels or with `byRows` by whole
    /// rows. An empty rectangle runs nothing. False when the workers cannot be started.
    bool run(uint2 origin, uint2 size, bool byRows, Job job, bool wait = true) {
        return runShares(std::move(job), wait,
                         [&](T& w, uint32_t n) { return w.split(origin, size, n, byRows); });
    }

    /// Runs `job` over the items 0 to count - 1. False when the workers cannot be started.
    bool runVector(uint32_t count, Job job, bool wait = true) {
        return runShares(std::move(job), wait,
                         [&](T& w, uint32_t n) { return w.split1d(count, n); });
    }

    /// Worker i as the pool's worker type.
    T& workerAt(uint32_t i) { return m_workers[i]; }

protected:
    void callJob(Thread& worker) override { m_job(static_cast<T&>(worker)); }

private:
    template <class Split>
    bool runShares(Job job, bool wait, Split split) {
        WorkerPool::wait();
        // Looping workers are inside their job: the pool makes plain ones for a share job.
        if ((workerCount() == 0 || m_looping) && !create(workerCount())) return false;
        m_job = std::move(job);
        const uint32_t n = workerCount();
        uint32_t taking = 0;
        for (uint32_t i = 0; i < n; ++i) {
            if (split(m_workers[i], n)) ++taking;
        }
        setParticipants(taking);
        clearStopped();
        signal(false);
        if (wait) WorkerPool::wait();
        return true;
    }

    void freeWorkers() {
        stopWorkers();
        m_workers.reset();
    }

    Job m_job;
    std::unique_ptr<T[]> m_workers;
    bool m_looping = false;     ///< workers created for a looping job
    bool m_jobEntered = false;  ///< the looping workers were handed their job
};

}  // namespace hl::korvel
