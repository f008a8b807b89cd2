#include "korvel/core/runtime/worker_pool.h"

#include "hl/log.h"
#include "hl/os.h"

namespace hl::korvel {

void WorkerPool::wait() {
    if (!m_inFlight) return;
    m_done.acquire();
    m_inFlight = false;
}

bool WorkerPool::waitFor(uint32_t milliseconds) {
    if (!m_inFlight) return true;
    if (!m_done.acquireFor(milliseconds)) return false;
    m_inFlight = false;
    return true;
}

bool WorkerPool::finishIteration(Thread& worker) {
    if (!stopping() && m_active.fetch_sub(1, std::memory_order_acq_rel) == 1) m_done.release();
    worker.wake.acquire();
    return !stopping();
}

bool WorkerPool::startWorkers(std::unique_ptr<Thread*[]> list, uint32_t count, bool singleRun) {
    m_workerList = std::move(list);
    m_workerCount = count;
    m_participants = count;
    m_inFlight = false;
    m_stopped.store(false, std::memory_order_release);
    const bool pin = hl::os::shouldSetThreadAffinity(count);
    for (uint32_t i = 0; i < count; ++i) {
        Thread& t = *m_workerList[i];
        t.pool = this;
        t.index = i;
        t.number = i;
        t.claim.store(-1);
        t.state.store(-1);
        if (!startThread(t.thread, [this, &t, singleRun] { workerLoop(t, singleRun); })) {
            hl::logError("Cannot start worker thread %u of %u.", i + 1, count);
            m_stopped.store(true, std::memory_order_release);
            for (uint32_t j = 0; j < i; ++j) m_workerList[j]->wake.release();
            for (uint32_t j = 0; j < i; ++j) m_workerList[j]->join();
            m_workerList.reset();
            m_workerCount = 0;
            m_participants = 0;
            return false;
        }
        if (pin) hl::os::setThreadAffinity(t.thread, i);
    }
    return true;
}

void WorkerPool::signal(bool stop) {
    if (m_inFlight || m_stopped.load(std::memory_order_relaxed)) return;
    if (stop) {
        m_stopped.store(true, std::memory_order_release);
        for (uint32_t i = 0; i < m_workerCount; ++i) m_workerList[i]->wake.release();
        return;
    }
    if (m_participants == 0) return;
    m_active.exchange(static_cast<int32_t>(m_participants));
    for (uint32_t i = 0; i < m_participants; ++i) {
        m_workerList[i]->claim.store(-1);
        m_workerList[i]->state.store(-1);
    }
    for (uint32_t i = 0; i < m_participants; ++i) m_workerList[i]->wake.release();
    m_inFlight = true;
}

void WorkerPool::stopWorkers() {
    wait();
    signal(true);
    for (uint32_t i = 0; i < m_workerCount; ++i) m_workerList[i]->join();
    m_workerList.reset();
    m_workerCount = 0;
    m_participants = 0;
}

void WorkerPool::workerLoop(Thread& worker, bool singleRun) {
    for (;;) {
        worker.wake.acquire();
        if (m_stopped.load(std::memory_order_acquire)) return;
        callJob(worker);
        if (m_active.fetch_sub(1, std::memory_order_acq_rel) == 1) m_done.release();
        if (singleRun) return;
    }
}

}  // namespace hl::korvel
