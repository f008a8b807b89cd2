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
/// share takes half of a busy worker's rest (`ThreadRegion::advance`). An owner keeps one pool
/// and reuses it; the job's captures must outlive the job. Owner-thread only.
template <class T>
class ThreadRegionPoolT final : public WorkerPool {
public:
    using Job = std::function<void(T&)>;

    ThreadRegionPoolT() = default;
    /// Waits for a job in flight, ends every worker and joins them.
    ~ThreadRegionPoolT() override { freeWorkers(); }

    /// Ends existing workers, then creates `count` (0: one per logical processor). False
    /// (after one log line, with no workers left) when a thread cannot be started.
    bool create(uint32_t count) {
        if (count == 0) count = static_cast<uint32_t>(hl::os::numLogicalProcessors(-1));
        freeWorkers();
        m_workers = std::make_unique<T[]>(count);
        auto list = std::make_unique<Thread*[]>(count);
        for (uint32_t i = 0; i < count; ++i) list[i] = &m_workers[i];
        if (!startWorkers(std::move(list), count, false)) {
            m_workers.reset();
            return false;
        }
        return true;
    }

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
        if (workerCount() == 0 && !create(0)) return false;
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
};

}  // namespace hl::korvel
