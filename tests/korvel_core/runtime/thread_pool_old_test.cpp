/*
 * Drives ThreadPoolOld in batches: a test sets the work, dispatch wakes the workers, and waitIdle,
 * or dispatch(true), returns once all of them are idle again. TestPool passes each worker to a
 * callable and counts the calls of waitTick; BandPool adds rows that workers can take from one
 * another. The callable is changed only between batches, because the workers read it without a
 * lock. Failures of workers, of thread starts and of allocations must come back as false.
 */
#include "korvel/core/runtime/thread_pool_old.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

#include "pool_test_support.h"

namespace hl::korvel {
namespace {

using korvel_test::ItemCounts;
using korvel_test::unevenWork;
using ThreadPoolOldTest = korvel_test::PoolTest;

// The tests supply their work through the pool's work method, so run has nothing to do.
struct Worker : ThreadImageOld {
    void run() override {}
};

// A pool whose work is a callable of the test, counting its waits.
class TestPool : public ThreadPoolOld<Worker> {
public:
    // The threads must end here, while body and the override of work still exist. In the base
    // class's destructor both would already be gone.
    ~TestPool() override { stopAndJoin(); }
    std::function<void(Worker&)> body = [](Worker&) {};
    std::atomic<uint32_t> ticks{0};

protected:
    void work(Worker& w) override { body(w); }
    void waitTick() override { ticks.fetch_add(1); }
};

TEST_F(ThreadPoolOldTest, DispatchRunsEveryWorkerOncePerBatch) {
    TestPool pool;
    ASSERT_TRUE(pool.start(8));
    EXPECT_TRUE(pool.waitIdle());  // all idle: returns at once
    for (int batch = 0; batch < 30; ++batch) {
        ItemCounts perWorker(8);
        pool.body = [&](Worker& w) {
            // The counters live for one batch only. That is enough because dispatch(true) returns
            // after the last worker has gone idle.
            perWorker.hit(w.threadIndex);
            // In the first batch worker 0 stays busy until the waiting thread has ticked, so the
            // tick is seen however the threads are scheduled (capped, so a fault cannot hang).
            if (batch == 0 && w.threadIndex == 0) {
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                while (pool.ticks.load() == 0 && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        };
        EXPECT_TRUE(pool.dispatch(true));
        perWorker.expectEachOnce();
    }
    EXPECT_GE(pool.ticks.load(), 1u);
}

TEST_F(ThreadPoolOldTest, DispatchWithoutWaitReturnsAtOnce) {
    for (uint32_t timeout : {1000u, 0u, 1u}) {
        TestPool pool;
        pool.setTimeout(timeout);
        ASSERT_TRUE(pool.start(4));
        std::atomic<bool> open{false};
        std::atomic<uint32_t> done{0};
        // With a 1 ms timeout the workers wait for three calls of waitTick, which only timed-out
        // waits can make; the other timeouts open after 20 ms (and so would a failing case,
        // after 5 s, instead of hanging).
        const uint32_t ticksToOpen = timeout == 1 ? 3 : UINT32_MAX;
        // The workers stay in this loop until the gate opens, which is why done must still be 0
        // right after dispatch(false). With UINT32_MAX as the limit the ticks cannot open it, only
        // the opener can.
        pool.body = [&](Worker&) {
            while (!open.load() && pool.ticks.load() < ticksToOpen)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            done.fetch_add(1);
        };
        EXPECT_TRUE(pool.dispatch(false));
        EXPECT_EQ(done.load(), 0u);
        std::thread opener([&] {
            const auto until = std::chrono::steady_clock::now() +
                               std::chrono::milliseconds(timeout == 1 ? 5000 : 20);
            while (!open.load() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            open.store(true);
        });
        EXPECT_TRUE(pool.waitIdle());
        EXPECT_EQ(done.load(), 4u);
        if (timeout == 1) {
            // The opener sets the flag after 5 s at the latest, so a flag that is still false
            // shows that the ticks let the workers go.
            EXPECT_FALSE(open.load()) << "timed-out waits did not call waitTick";
        }
        // Ends the opener's loop early; otherwise join would sit out the rest of the 5 s.
        open.store(true);
        opener.join();
    }
}

TEST_F(ThreadPoolOldTest, RecordedFailureMakesTheWaitFalseOnceAllAreIdle) {
    TestPool pool;
    // The wait times out after 5 ms while five workers sleep for 30 ms, so it wakes several times
    // with the failure already recorded and must still go on waiting.
    pool.setTimeout(5);
    ASSERT_TRUE(pool.start(6));
    std::atomic<uint32_t> finished{0};
    pool.body = [&](Worker& w) {
        if (w.threadIndex == 2) {
            w.workerFailed.store(true);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        finished.fetch_add(1);
    };
    EXPECT_FALSE(pool.dispatch(true));
    EXPECT_EQ(finished.load(), 6u) << "the wait ended before every worker was idle";
    // The test clears the flag itself before the batch that has to succeed.
    pool.worker(2).workerFailed.store(false);
    pool.body = [](Worker&) {};
    EXPECT_TRUE(pool.dispatch(true));
}

TEST_F(ThreadPoolOldTest, WorkerWithTooManyFloatErrorsSitsOutButGoesIdle) {
    TestPool pool;
    ASSERT_TRUE(pool.start(3));
    // With this count worker 1 is woken in both batches but its work is not called, and dispatch
    // still returns true. Over two batches the counters read 2, 0 and 2.
    pool.worker(1).floatErrorCount = 7;
    ItemCounts perWorker(3);
    pool.body = [&](Worker& w) { perWorker.hit(w.threadIndex); };
    EXPECT_TRUE(pool.dispatch(true));
    EXPECT_TRUE(pool.dispatch(true));
    EXPECT_EQ(perWorker.count(0), 2u);
    EXPECT_EQ(perWorker.count(1), 0u);
    EXPECT_EQ(perWorker.count(2), 2u);
}

TEST_F(ThreadPoolOldTest, StopAndJoinOfAPoolNeverStartedOnlyFreesItsArrays) {
    TestPool pool;
    // createWorkers makes the worker objects without starting threads, so stopAndJoin has nothing
    // to join here.
    pool.createWorkers(4);
    EXPECT_EQ(pool.workerCount(), 4u);
    pool.stopAndJoin();
    EXPECT_EQ(pool.workerCount(), 0u);
    EXPECT_FALSE(pool.started());
    // It can be started and stopped again.
    ASSERT_TRUE(pool.start(2));
    pool.stopAndJoin();
    EXPECT_FALSE(pool.started());
    EXPECT_TRUE(pool.waitIdle());
}

TEST_F(ThreadPoolOldTest, FailedThreadStartOrRingAllocationIsAResult) {
    TestPool pool;
    korvel_test::LogCapture log;
    // A start that fails partway must end the threads already running and leave a pool without
    // workers, which the later start can fill again.
    failThreadStartsAfter(3);
    EXPECT_FALSE(pool.start(8));
    EXPECT_EQ(korvel_test::startFailureLines(log), 1u);
    EXPECT_FALSE(pool.started());
    EXPECT_EQ(pool.workerCount(), 0u);
    failThreadStartsAfter(-1);
    failVectorAllocationsAfter(0);
    EXPECT_FALSE(pool.start(8));
    // The fixture's TearDown resets only the thread starts, so this switch has to be put back here
    // or it would reach later tests.
    failVectorAllocationsAfter(-1);
    EXPECT_EQ(pool.workerCount(), 0u);
    ASSERT_TRUE(pool.start(8));
    EXPECT_TRUE(pool.dispatch(true));
}

// Each worker owns one band of rows and walks it pixel by pixel, advancing its cursor under its
// own claim; a worker that runs out takes half of another's band through ThreadImageOld::split.
class BandPool : public TestPool {
public:
    BandPool(uint32_t width, uint32_t height) : width(width), height(height) {}
    // work and stealWork use members of this class, so the threads must end before these are
    // destroyed; the call in TestPool's destructor would come too late.
    ~BandPool() override { stopAndJoin(); }

    // Deals out the bands; call it between batches only, since it writes the cursors without
    // taking a claim.
    void arm() {
        for (uint32_t i = 0; i < workerCount(); ++i) {
            Worker& w = worker(i);
            // Multiplying before dividing makes each band end where the next begins. 64 rows for
            // 16 workers give worker 3 rows 12 to 15; 10 rows for 4 workers would be cut at 2, 5
            // and 7.
            uint32_t y0 = height * i / workerCount(), y1 = height * (i + 1) / workerCount();
            w.bandIndex = static_cast<int32_t>(i);
            w.passesLeft = y1 > y0 ? 1 : 0;
            w.startX = w.cursorX = 0;
            w.endX = width;
            w.startY = w.cursorY = y0;
            w.endY = y1;
            w.bandWidth = width;
            w.bandHeight = y1 - y0;
        }
    }

    const uint32_t width, height;
    std::function<void(uint32_t x, uint32_t y, uint32_t worker)> pixel;

protected:
    void work(Worker& w) override {
        const int32_t self = static_cast<int32_t>(w.threadIndex);
        for (;;) {
            // A claim of -1 is free, and any other value means that someone holds it. Cursor and
            // end are touched only under it, so a split cannot happen in the middle of a step.
            take(w.claim, -1, self);
            if (w.passesLeft == 0 || w.cursorY >= w.endY) {
                w.passesLeft = 0;
                w.claim.store(-1);
                return;
            }
            const uint32_t x = w.cursorX, y = w.cursorY;
            // The cursor moves on before the pixel is worked on: with a width of 29, (28, 5) is
            // followed by (0, 6).
            if (++w.cursorX >= w.endX) {
                w.cursorX = w.startX;
                ++w.cursorY;
            }
            // The claim is freed before the slow part. The cursor has already passed this pixel,
            // so a thief cannot get it a second time and need not wait for it.
            w.claim.store(-1);
            pixel(x, y, w.threadIndex);
        }
    }

    bool stealWork(uint32_t index) override {
        Worker& thief = worker(index);
        take(thief.claim, -1, -2);  // nobody splits a worker that is looking for work
        const uint32_t n = workerCount();
        // Starts at the next worker and wraps round without reaching the thief itself: for index
        // 14 of 16 the order is 15, 0, 1 and so on up to 13.
        for (uint32_t step = 1; step < n; ++step) {
            Worker& victim = worker((index + step) % n);
            int32_t expected = -1;
            // A busy victim is skipped, not waited for. The thief already holds its own claim, so
            // two workers waiting for each other's would never get on.
            if (!victim.claim.compare_exchange_strong(expected, static_cast<int32_t>(index)))
                continue;
            const bool given = victim.split(thief);
            victim.claim.store(-1);
            if (given) return true;  // the loop frees the thief's claim before its work
        }
        // Nothing was found, so the thief frees its own claim; arm and the next batch expect it at
        // -1.
        thief.claim.store(-1);
        return false;
    }

private:
    static void take(std::atomic<int32_t>& claim, int32_t from, int32_t to) {
        int32_t expected = from;
        while (!claim.compare_exchange_weak(expected, to)) {
            // A failed exchange writes the value it saw into expected, so it must be reset or the
            // next try could succeed on a claim that someone else holds. The yield lets the holder
            // run.
            expected = from;
            std::this_thread::yield();
        }
    }
};

TEST_F(ThreadPoolOldTest, StealingBatchesTouchEveryPixelOnce) {
    BandPool pool(29, 64);
    ASSERT_TRUE(pool.start(16));
    std::atomic<uint32_t> stolen{0};
    for (int batch = 0; batch < 20; ++batch) {
        ItemCounts counts(pool.width * pool.height);
        pool.pixel = [&](uint32_t x, uint32_t y, uint32_t w) {
            const uint32_t item = x + y * pool.width;
            counts.hit(item);
            // Uses the same bounds as arm, with 16 for the workers started above. Worker 4 begins
            // with rows 16 to 19, so row 20 done by it counts as stolen.
            stolen.fetch_add(y < pool.height * w / 16 || y >= pool.height * (w + 1) / 16);
            sink.fetch_add(unevenWork(item, pool.width * pool.height), std::memory_order_relaxed);
        };
        // Each batch needs new bands, as the last one left every band used up.
        pool.arm();
        EXPECT_TRUE(pool.dispatch(true));
        counts.expectEachOnce();
    }
    EXPECT_GT(stolen.load(), 0u) << "no worker ever took work from another";
}

}  // namespace
}  // namespace hl::korvel
