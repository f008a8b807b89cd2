/*
 * Cuts a rectangle into bands of rows and runs one thread on each. `splitRows` sets up the workers
 * and the count of active ones, `startWorkers` launches the threads, and the last to pass through
 * `finishWorker` wakes the owner in `waitDone`. Freeing the workers joins their threads first,
 * because these hold references into the worker array.
 */
#include "korvel/core/runtime/task_pool.h"

#include <algorithm>
#include <new>

#include "hl/log.h"
#include "hl/os.h"
#include "korvel/core/runtime/thread.h"
#include "korvel/core/runtime/thread_region.h"

namespace hl::korvel {

TaskPool::~TaskPool() { freeWorkers(); }

bool TaskPool::createWorkers(uint32_t count) {
    freeWorkers();
    if (count == 0) return true;
    m_workers.reset(new (std::nothrow) Worker[count]);
    if (!m_workers) return false;
    m_count = count;
    return true;
}

void TaskPool::freeWorkers() {
    joinAll();
    m_workers.reset();
    m_count = 0;
}

bool TaskPool::splitRows(uint32_t workers, uint2 origin, uint2 size) {
    if (workers == 0) workers = processorsOrHeld();
    // No band is empty: 8 workers on 3 rows become 3, and no rows means no workers.
    const uint32_t n = std::min(workers, size.y);
    m_active.store(static_cast<int32_t>(n));
    if (!createWorkers(n)) return false;
    for (uint32_t i = 0; i < n; ++i) {
        Worker& w = m_workers[i];
        uint32_t first = 0, last = 0;
        evenShare(size.y, n, i, first, last);
        w.pool = this;
        w.index = i;
        w.start = {origin.x, origin.y + first};
        w.end = {origin.x + size.x, origin.y + last};
        w.current = w.start;
        w.claim = -1;
    }
    return true;
}

bool TaskPool::startWorkers(Body body) {
    m_job = std::move(body);
    for (uint32_t i = 0; i < m_count; ++i) {
        Worker& w = m_workers[i];
        // All threads call the one `m_job`, so state the body captured is shared between them.
        if (!startThread(w.thread, [this, &w] {
                m_job(w);
                finishWorker(w);
            })) {
            hl::logError("Cannot start worker thread %u of %u: %s.", i + 1, m_count,
                         kThreadRefused);
            joinAll();
            return false;
        }
    }
    return true;
}

void TaskPool::finishWorker(Worker&) {
    // `fetch_sub` returns the count before the subtraction, so 1 marks the last worker.
    if (m_active.fetch_sub(1) == 1) m_done.release();
}

void TaskPool::joinAll() {
    for (uint32_t i = 0; i < m_count; ++i) joinThread(m_workers[i].thread);
}

}  // namespace hl::korvel
