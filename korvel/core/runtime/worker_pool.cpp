/*
 * Runs one job at a time on a set of threads: the owner dispatches through signal, workers sleep
 * on their own wake semaphore, and the last share to finish releases m_done, on which the owner
 * waits. m_active counts the shares still to finish, while m_inFlight, used on the owner's side,
 * keeps dispatches from overlapping. With hand-over, a thread must first win a share's shareOpen
 * flag, so one thread may run several shares and a late one none.
 */
#include "korvel/core/runtime/worker_pool.h"

#include "hl/log.h"
#include "hl/os.h"

namespace hl::korvel {

void WorkerPool::wait() {
    if (!m_inFlight) return;
    // The last workers woken are the likeliest to be late: the owner starts from them.
    if (m_handOver) runOpenShares(m_participants - 1, true);
    m_done.acquire();
    m_inFlight = false;
}

bool WorkerPool::waitFor(uint32_t milliseconds) {
    if (!m_inFlight) return true;
    // On a timeout m_inFlight stays true, so a later wait still takes the release that the job's
    // last share will make; clearing it here would leave that release for the next job to mistake
    // for its own.
    if (!m_done.acquireFor(milliseconds)) return false;
    m_inFlight = false;
    return true;
}

bool WorkerPool::finishIteration(Thread& worker) {
    // fetch_sub returns the count before the subtraction: with three participants the calls see 3,
    // 2 and 1, and the one that sees 1 ends the job.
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
        t.shareOpen.store(false);
        if (!startThread(t.thread, [this, &t, singleRun] { workerLoop(t, singleRun); })) {
            hl::logError("Cannot start worker thread %u of %u: %s.", i + 1, count, kThreadRefused);
            // Set before the wakes, so that the threads already started leave workerLoop without
            // calling the job and can be joined.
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
    // The count must be in place before any share is opened or any worker woken: with hand-over, a
    // thread still sweeping from the last job can take and finish a share before its own wake.
    m_active.exchange(static_cast<int32_t>(m_participants));
    for (uint32_t i = 0; i < m_participants; ++i) {
        m_workerList[i]->claim.store(-1);
        m_workerList[i]->state.store(-1);
    }
    if (m_handOver) {
        m_sharing.store(m_participants, std::memory_order_relaxed);
        // Release: whoever takes a share sees the job, the shares and the counters above.
        for (uint32_t i = 0; i < m_participants; ++i)
            m_workerList[i]->shareOpen.store(true, std::memory_order_release);
    }
    for (uint32_t i = 0; i < m_participants; ++i) {
        // The bound on i comes first because shifting a 64-bit mask by 64 or more is undefined;
        // workers from index 64 on cannot be held.
        if (i < 64 && (m_heldMask >> i & 1)) {
            m_held |= uint64_t(1) << i;
            continue;
        }
        m_workerList[i]->wake.release();
    }
    m_heldMask = 0;
    m_inFlight = true;
}

void WorkerPool::releaseHeldWorkers() {
    for (uint32_t i = 0; i < m_workerCount && i < 64; ++i)
        if (m_held >> i & 1) m_workerList[i]->wake.release();
    m_held = 0;
}

void WorkerPool::finishShare() {
    if (m_active.fetch_sub(1, std::memory_order_acq_rel) == 1) m_done.release();
}

void WorkerPool::runOpenShares(uint32_t first, bool down) {
    // A share taken after the job ended belongs to the next job, whose dispatch opened it: it
    // is run like any other. A sweep never touches a share it did not take.
    const uint32_t n = m_sharing.load(std::memory_order_relaxed);
    for (uint32_t step = 0; step < n; ++step) {
        // Wraps within the n shares. With n = 4, first = 3 going down visits 3, 2, 1, 0, and first
        // = 2 going up visits 2, 3, 0, 1. Adding n before subtracting step keeps the unsigned sum
        // from going below zero.
        const uint32_t i = down ? (first + n - step) % n : (first + step) % n;
        Thread& share = *m_workerList[i];
        bool open = true;
        // The plain load skips shares already taken without a write to the flag; the exchange then
        // lets exactly one thread win, and its acquire side pairs with the release store in
        // signal.
        if (!share.shareOpen.load(std::memory_order_relaxed) ||
            !share.shareOpen.compare_exchange_strong(open, false, std::memory_order_acq_rel))
            continue;
        callJob(share);
        finishShare();
    }
}

void WorkerPool::stopWorkers() {
    // Has to come first: signal refuses even a stop while a job is in flight, and the joins below
    // would then wait for workers that were not told to end.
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
        // Here the wake is only a hint to sweep: a worker whose share was already run by another
        // thread may find nothing open and goes back to sleep.
        if (m_handOver && !singleRun) {
            runOpenShares(worker.index, false);
            continue;
        }
        callJob(worker);
        finishShare();
        if (singleRun) return;
    }
}

}  // namespace hl::korvel
