#pragma once

#include <atomic>
#include <cstdint>

#include "korvel/core/runtime/float_env.h"
#include "korvel/core/runtime/semaphore.h"
#include "korvel/core/runtime/thread.h"

namespace hl::korvel {

/// The worker record of the old core's pools (`ThreadPoolOld`): its thread, its wake-up
/// semaphore, its state word and its floating-point record (`threadIndex` is its position in
/// the pool, -1 until assigned).
class ThreadOld : public FloatErrorRecord {
public:
    ThreadOld() { threadIndex = UINT32_MAX; }
    ThreadOld(const ThreadOld&) = delete;
    ThreadOld& operator=(const ThreadOld&) = delete;
    /// Joins the thread when it still runs.
    virtual ~ThreadOld();
    /// The work of the pool's worker type.
    virtual void run() = 0;

    void join() { joinThread(thread); }

    /// Started with the pool's stack size.
    SizedThread thread;
    /// Released once per dispatch, and once to stop the worker.
    Semaphore wake;
    /// 0 waiting, 1 dispatched, 2 running: nonzero while the worker has been handed work.
    std::atomic<int32_t> busy{0};
    /// Set when the worker's floating-point check fails; the pool's wait then reports failure.
    std::atomic<bool> workerFailed{false};
    /// The worker leaves its loop after its current batch.
    std::atomic<bool> stopWorker{false};
    /// Who edits the worker's work: -1 free, k >= 0 worker k.
    std::atomic<int32_t> claim{-1};
    /// The claim the worker returns to after each piece of work.
    int32_t savedClaim = -1;
};

/// An old-core worker on image bands: a share of `passesLeft` bands from `bandIndex`, the
/// rectangle of the current band and a cursor in it.
class ThreadImageOld : public ThreadOld {
public:
    /// Hands part of this worker's remaining work to the idle `thief`: the later half of its
    /// bands, or on its last band half of the rows or columns left. False when nothing is given.
    bool split(ThreadImageOld& thief);
    /// Estimate of the pixels still to do; 0 where `split` would give nothing.
    uint64_t remaining() const;

    int32_t bandIndex = -1;
    uint32_t passesLeft = 0;
    uint32_t cursorX = 0, cursorY = 0;
    uint32_t startX = 0, startY = 0, endX = 0, endY = 0;
    /// Size of the part of the band still owned by this worker.
    uint32_t bandWidth = 0, bandHeight = 0;
};

}  // namespace hl::korvel
