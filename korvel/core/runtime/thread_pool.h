#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "korvel/core/runtime/worker_pool.h"

namespace hl::korvel {

/// Runs one job, a callable taking the worker, on every worker thread at once. Persistent
/// workers sleep between jobs; single-run workers run exactly one job and end (a pool built on
/// the stack for one job). The job divides its work itself by the worker's `index`.
/// Owner-thread only.
class ThreadPool final : public WorkerPool {
public:
    using Job = std::function<void(Thread&)>;

    ThreadPool() = default;
    /// Waits for a job in flight, ends the workers and joins them.
    ~ThreadPool() override;

    /// Creates `count` workers (0: one per logical processor), ending existing ones first.
    /// False (after one log line, with no workers left) when a thread cannot be started.
    bool start(uint32_t count, bool singleRun);
    /// Waits for the previous job, installs `job` and runs it on every worker; with `wait`,
    /// returns when all have finished. A pool without workers first starts one per logical
    /// processor; a single-run pool whose job has run starts its workers again. False when the
    /// workers cannot be started.
    bool run(Job job, bool wait);

protected:
    void callJob(Thread& worker) override { m_job(worker); }

private:
    void freeWorkers();

    Job m_job;
    std::unique_ptr<Thread[]> m_workers;
    bool m_singleRun = false;
    bool m_spent = false;
};

}  // namespace hl::korvel
