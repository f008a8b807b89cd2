#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <new>

#include "hl/log.h"
#include "hl/os.h"
#include "korvel/core/runtime/core_vector.h"
#include "korvel/core/runtime/float_env.h"
#include "korvel/core/runtime/semaphore.h"
#include "korvel/core/runtime/spin_wait.h"
#include "korvel/core/runtime/thread.h"
#include "korvel/core/runtime/thread_old.h"

namespace hl::korvel {

/// The old core's long-lived pool: workers of type T (derived from `ThreadOld`) sleep between
/// batches; idle workers wait on a ring of their indices, a dispatch wakes them, and a worker
/// that runs out of work puts itself back on the ring and releases `done`. The owner's thread
/// dispatches and waits; the work itself comes from the derived pool's `work`.
template <class T>
class ThreadPoolOld {
public:
    ThreadPoolOld() = default;
    ThreadPoolOld(const ThreadPoolOld&) = delete;
    ThreadPoolOld& operator=(const ThreadPoolOld&) = delete;
    /// A derived pool calls `stopAndJoin` in its own destructor (its hooks are gone after it);
    /// this one only joins what is left.
    virtual ~ThreadPoolOld() { stopAndJoin(); }

    /// Ends any running workers and allocates `count` fresh worker objects (threads not
    /// started). False, with no workers left, when the array cannot be allocated.
    bool createWorkers(uint32_t count) {
        stopAndJoin();
        m_workers.reset(count ? new (std::nothrow) T[count] : nullptr);
        if (count && !m_workers) return false;
        m_workerCount = count;
        for (uint32_t i = 0; i < count; ++i) m_workers[i].threadIndex = i;
        return true;
    }

    /// Ends any running workers, creates `count` and starts their threads with every worker
    /// idle on the ring. False (after one log line, with no workers left) when the workers or
    /// the ring cannot be allocated or a thread cannot be started.
    bool start(uint32_t count) {
        if (!createWorkers(count)) {
            hl::logError("Cannot allocate %u workers.", count);
            return false;
        }
        return startThreads();
    }

    /// Starts the threads of the workers `createWorkers` made, every worker idle on the ring.
    /// False (after one log line, with no workers left) when the ring cannot be allocated or a
    /// thread cannot be started: the threads already started are ended and joined.
    bool startThreads() {
        const uint32_t count = m_workerCount;
        uint32_t size = 1;
        while (size < count) size *= 2;
        if (!m_idle.create(size)) {
            hl::logError("Cannot allocate the ring of %u idle workers.", count);
            freeStorage();
            return false;
        }
        m_mask = size - 1;
        for (uint32_t i = 0; i < count; ++i) m_idle[i] = i;
        m_head = 0;
        m_tail = count;
        const bool pin = hl::os::shouldSetThreadAffinity(count);
        for (uint32_t i = 0; i < count; ++i) {
            T& w = m_workers[i];
            w.busy.store(2);
            if (!startThread(w.thread, [this, i] { workerLoop(i); }, m_stackBytes)) {
                hl::logError("Cannot start worker thread %u of %u.", i + 1, count);
                for (uint32_t j = 0; j < i; ++j) {
                    m_workers[j].stopWorker.store(true);
                    m_workers[j].wake.release();
                }
                m_workerCount = i;
                freeStorage();
                return false;
            }
            if (pin) hl::os::setThreadAffinity(w.thread.native_handle(), i);
        }
        m_started = true;
        return true;
    }

    /// Capacity of the idle ring (a power of two), 0 before the threads start.
    uint32_t ringCapacity() const { return m_started ? m_mask + 1 : 0; }

    /// Wakes every idle worker once; with `wait`, then waits until all are idle again
    /// (`waitIdle`) and answers its result, else answers true at once.
    bool dispatch(bool wait) {
        wakeIdle();
        return wait ? waitIdle() : true;
    }

    /// Returns when every worker is idle: waits on `done` at most `timeout` ms at a time
    /// (0: untimed), calling `waitTick` after every count taken and every wait that timed out.
    /// True when no worker recorded a failure.
    bool waitIdle() {
        while (idleCount() != m_workerCount) {
            if (!m_done.tryAcquire()) {
                if (m_timeout == 0) {
                    m_done.acquire();
                } else {
                    m_done.acquireFor(m_timeout);
                }
            }
            waitTick();
        }
        for (uint32_t i = 0; i < m_workerCount; ++i) {
            SpinWait spin;
            while (m_workers[i].busy.load() != 0) spin.pause();
        }
        // Counts of the batch that the ring test made unnecessary: the next wait starts clean.
        while (m_done.tryAcquire()) {
        }
        return !anyFailed();
    }

    /// Ends and joins every worker and frees the worker and ring storage; the pool can be
    /// started again. A pool whose threads never started only frees its storage.
    void stopAndJoin() {
        if (m_started) {
            waitIdle();
            for (uint32_t i = 0; i < m_workerCount; ++i) m_workers[i].stopWorker.store(true);
            wakeIdle();
            waitIdle();
            m_started = false;
        }
        freeStorage();
    }

    /// Hands the upper half of the pool's remaining rows [rowBegin, rowEnd) to the worker whose
    /// index waits in `jobSlot`, with the pool's columns. False (slot cleared when it was set)
    /// when there is no waiting worker or at most one row is left.
    bool nextJob() {
        if (jobSlot.load() == -1) return false;
        const uint32_t a = rowBegin, b = rowEnd;
        if (a + 1 >= b) {
            jobSlot.store(-1);
            return false;
        }
        T& w = m_workers[static_cast<uint32_t>(jobSlot.load())];
        const uint32_t mid = (a + b) / 2;
        w.startX = columnBegin;
        w.endX = columnEnd;
        w.startY = mid;
        w.endY = b;
        w.cursorX = columnBegin;
        w.cursorY = mid;
        w.bandWidth = columnEnd - columnBegin;
        w.bandHeight = b - mid;
        w.passesLeft = 1;
        rowEnd = mid;
        jobSlot.exchange(-1);
        return true;
    }

    uint32_t workerCount() const { return m_workerCount; }
    T& worker(uint32_t i) { return m_workers[i]; }
    bool started() const { return m_started; }
    /// Longest wait for `done` before `waitTick` runs again, in ms; 0: untimed.
    void setTimeout(uint32_t milliseconds) { m_timeout = milliseconds; }
    /// The least stack of the worker threads started next; 0: the system's default.
    void setStackSize(size_t bytes) { m_stackBytes = bytes; }

    /// The worker waiting for rows in `nextJob`, or -1.
    std::atomic<int32_t> jobSlot{-1};
    /// Rows and columns of the pool's job still to hand out.
    uint32_t rowBegin = 0, rowEnd = 0, columnBegin = 0, columnEnd = 0;

protected:
    /// Gives part of `worker`'s work to others; the base only releases the worker's claim.
    virtual void shareWork(T& worker) { worker.claim.store(-1); }
    /// Runs the job on `worker`.
    virtual void work(T& worker) = 0;
    /// More work was taken for worker `index`.
    virtual bool stealWork(uint32_t) { return false; }
    virtual bool hasMoreWork(T&) { return false; }
    /// End-of-batch hook of a worker.
    virtual void workDone(T&) {}
    /// Runs on the waiting thread between waits for `done`.
    virtual void waitTick() {}

private:
    uint32_t idleCount() {
        lock();
        const uint32_t n = m_tail - m_head;
        unlock();
        return n;
    }

    bool anyFailed() const {
        for (uint32_t i = 0; i < m_workerCount; ++i) {
            if (m_workers[i].workerFailed.load()) return true;
        }
        return false;
    }

    void lock() {
        SpinWait spin;
        while (m_lock.exchange(1, std::memory_order_acquire) != 0) spin.pause();
    }
    void unlock() { m_lock.exchange(0, std::memory_order_release); }

    // Wakes each worker that was idle when called once.
    void wakeIdle() {
        lock();
        const uint32_t end = m_tail;
        unlock();
        for (;;) {
            lock();
            if (m_head == end) {
                unlock();
                return;
            }
            const uint32_t i = m_idle[m_head & m_mask];
            ++m_head;
            unlock();
            T& w = m_workers[i];
            SpinWait spin;
            int32_t idle = 0;
            while (!w.busy.compare_exchange_weak(idle, 1)) {
                idle = 0;
                spin.pause();
            }
            w.wake.release();
        }
    }

    void workerLoop(uint32_t i) {
        T& w = m_workers[i];
        enableFloatTraps();
        for (;;) {
            w.busy.store(0);
            w.wake.acquire();
            if (!w.stopWorker.load() && w.floatErrorCount <= 6) {
                w.busy.store(2);
                do {
                    setOwnClaim(w, -1);
                    work(w);
                    setOwnClaim(w, w.savedClaim);
                } while (stealWork(i) || hasMoreWork(w));
            }
            lock();
            m_idle[m_tail & m_mask] = i;
            ++m_tail;
            unlock();
            workDone(w);
            m_done.release();
            if (w.stopWorker.load()) {
                w.busy.store(0);
                return;
            }
        }
    }

    // The worker's own claim changes only while no thief holds it: overwriting a thief's hold
    // would let the worker edit its work while the thief is splitting it.
    static void setOwnClaim(T& w, int32_t value) {
        const int32_t self = static_cast<int32_t>(w.threadIndex);
        SpinWait spin;
        int32_t current = w.claim.load();
        for (;;) {
            if (current >= 0 && current != self) {
                spin.pause();
                current = w.claim.load();
            } else if (w.claim.compare_exchange_weak(current, value)) {
                return;
            }
        }
    }

    void freeStorage() {
        for (uint32_t i = 0; i < m_workerCount; ++i) m_workers[i].join();
        m_workers.reset();
        m_workerCount = 0;
        m_idle.release();
        m_head = m_tail = m_mask = 0;
    }

    std::unique_ptr<T[]> m_workers;
    uint32_t m_workerCount = 0;
    Vector<uint32_t> m_idle;
    uint32_t m_head = 0, m_tail = 0, m_mask = 0;
    std::atomic<uint32_t> m_lock{0};
    uint32_t m_timeout = 1000;
    size_t m_stackBytes = 0;
    Semaphore m_done;
    bool m_started = false;
};

}  // namespace hl::korvel
