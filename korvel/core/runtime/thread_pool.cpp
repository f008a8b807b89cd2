/*
 * Owns the worker records of a job pool and replaces them whole on each start; a run reuses
 * persistent workers but restarts spent single-run ones.
 */
#include "korvel/core/runtime/thread_pool.h"

#include "hl/os.h"

namespace hl::korvel {

ThreadPool::~ThreadPool() { freeWorkers(); }

void ThreadPool::freeWorkers() {
    // The threads work on these records, so they must end before the array goes.
    stopWorkers();
    m_workers.reset();
}

bool ThreadPool::start(uint32_t count, bool singleRun) {
    if (count == 0) count = processorsOrHeld();
    freeWorkers();
    m_workers = std::make_unique<Thread[]>(count);
    auto list = std::make_unique<Thread*[]>(count);
    for (uint32_t i = 0; i < count; ++i) list[i] = &m_workers[i];
    m_singleRun = singleRun;
    m_spent = false;
    if (!startWorkers(std::move(list), count, singleRun)) {
        m_workers.reset();
        return false;
    }
    return true;
}

bool ThreadPool::run(Job job, bool wait) {
    // Workers may still be calling m_job until this returns; only then can it be replaced.
    WorkerPool::wait();
    if (workerCount() == 0) {
        if (!start(0, false)) return false;
    } else if (m_spent && !start(workerCount(), true)) {
        return false;
    }
    m_job = std::move(job);
    clearStopped();
    signal(false);
    m_spent = m_singleRun;
    if (wait) WorkerPool::wait();
    return true;
}

}  // namespace hl::korvel
