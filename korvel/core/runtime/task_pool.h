#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "korvel/core/runtime/semaphore.h"
#include "korvel_sdk/vector2d.h"

namespace hl::korvel {

/// A short-lived group of threads, one per band of rows, started for one step of the legacy
/// image code and joined at its end. Owner-thread only, apart from the workers' own bodies.
class TaskPool {
public:
    /// One band's worker.
    struct Worker {
        std::thread thread;
        TaskPool* pool = nullptr;
        uint32_t index = 0;
        /// First column and row of the band.
        uint2 start;
        /// One past the last column and row.
        uint2 end;
        /// The pixel in progress.
        uint2 current;
        /// -1: the worker offers no work to others.
        int32_t claim = -1;
    };
    using Body = std::function<void(Worker&)>;

    TaskPool() = default;
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;
    /// Joins the workers still running, then frees them.
    ~TaskPool();

    /// Frees the old workers, allocates `count` default ones; false, with no workers, when
    /// memory runs out.
    bool createWorkers(uint32_t count);
    /// Joins and destroys the workers.
    void freeWorkers();
    /// Creates min(workers, rows) workers (0: one per logical processor) and gives each the full
    /// width and an even band of rows from the top, the first (rows mod n) one row more.
    bool splitRows(uint32_t workers, uint2 origin, uint2 size);
    /// Starts one thread per worker running `body`, then `finishWorker`. False, after one log
    /// line, when a thread cannot be started: the threads that did start are joined first.
    bool startWorkers(Body body);
    /// Called when a worker's band is done: the last one releases `done`.
    void finishWorker(Worker& worker);
    /// Waits until the last worker of the step has finished (a step without workers has none
    /// to wait for).
    void waitDone() {
        if (m_count != 0) m_done.acquire();
    }
    /// Joins every worker's thread in index order.
    void joinAll();

    uint32_t workerCount() const { return m_count; }
    Worker& worker(uint32_t i) { return m_workers[i]; }

private:
    std::unique_ptr<Worker[]> m_workers;
    uint32_t m_count = 0;
    Semaphore m_done;
    std::atomic<int32_t> m_active{0};
    Body m_job;
};

}  // namespace hl::korvel
