#include "korvel/core/runtime/thread_pool.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <thread>

#include "../support/allocation_counter.h"
#include "hl/os.h"
#include "korvel/core/runtime/task_pool.h"
#include "pool_test_support.h"

namespace hl::korvel {
namespace {

using korvel_test::ItemCounts;
using korvel_test::unevenWork;
using ThreadPoolTest = korvel_test::PoolTest;
using TaskPoolTest = korvel_test::PoolTest;

// A job that divides `count` items itself, by taking them one at a time from a shared counter.
struct SharedItems {
    explicit SharedItems(uint32_t n) : count(n), counts(n) {}
    void operator()(Thread&, std::atomic<uint32_t>& sink) {
        for (uint32_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
            counts.hit(i);
            sink.fetch_add(unevenWork(i, count), std::memory_order_relaxed);
        }
    }
    uint32_t count;
    std::atomic<uint32_t> next{0};
    ItemCounts counts;
};

TEST_F(ThreadPoolTest, PersistentWorkersRunEveryJobOncePerWorker) {
    ThreadPool pool;
    ASSERT_TRUE(pool.start(16, false));
    for (int job = 0; job < 50; ++job) {
        ItemCounts perWorker(16);
        std::atomic<uint32_t> stateWasReset{0};
        SharedItems items(997);
        ASSERT_TRUE(pool.run(
            [&](Thread& w) {
                stateWasReset.fetch_add(w.state.load() == -1);
                w.state.store(job);
                perWorker.hit(w.index);
                EXPECT_EQ(w.number, w.index);
                items(w, sink);
            },
            true));
        perWorker.expectEachOnce();
        items.counts.expectEachOnce();
        EXPECT_EQ(stateWasReset.load(), 16u);
    }
}

TEST_F(ThreadPoolTest, RunWithoutWaitIsAwaitedByTheNextRun) {
    ThreadPool pool;
    ASSERT_TRUE(pool.start(4, false));
    std::atomic<uint32_t> firstDone{0};
    ASSERT_TRUE(pool.run(
        [&](Thread&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            firstDone.fetch_add(1);
        },
        false));
    std::atomic<uint32_t> seenBySecond{0};
    ASSERT_TRUE(pool.run([&](Thread&) { seenBySecond.fetch_add(firstDone.load()); }, true));
    EXPECT_EQ(seenBySecond.load(), 16u);
}

TEST_F(ThreadPoolTest, SingleRunPoolRunsItsJobOnceAndCanRunAgain) {
    ThreadPool pool;
    ASSERT_TRUE(pool.start(1, true));
    std::atomic<uint32_t> calls{0};
    std::thread::id first;
    ASSERT_TRUE(pool.run(
        [&](Thread&) {
            calls.fetch_add(1);
            first = std::this_thread::get_id();
        },
        true));
    EXPECT_EQ(calls.load(), 1u);
    EXPECT_NE(first, std::this_thread::get_id());
    ASSERT_TRUE(pool.run([&](Thread&) { calls.fetch_add(1); }, true));
    EXPECT_EQ(calls.load(), 2u);
    EXPECT_EQ(pool.workerCount(), 1u);
}

TEST_F(ThreadPoolTest, DestroyingWithAJobInFlightWaitsForIt) {
    for (bool singleRun : {false, true}) {
        SharedItems items(3000);
        {
            ThreadPool pool;
            ASSERT_TRUE(pool.start(16, singleRun));
            ASSERT_TRUE(pool.run([&](Thread& w) { items(w, sink); }, false));
        }
        items.counts.expectEachOnce();
    }
    // A pool that never ran a job ends too.
    ThreadPool idle;
    EXPECT_TRUE(idle.start(3, true));
}

TEST_F(ThreadPoolTest, FailedThreadStartIsAResult) {
    ThreadPool pool;
    korvel_test::LogCapture log;
    failThreadStartsAfter(3);
    EXPECT_FALSE(pool.start(8, false));
    EXPECT_EQ(korvel_test::startFailureLines(log), 1u);
    EXPECT_EQ(pool.workerCount(), 0u);
    failThreadStartsAfter(-1);
    SharedItems items(100);
    ASSERT_TRUE(pool.run([&](Thread& w) { items(w, sink); }, true));
    items.counts.expectEachOnce();
    // A pool without workers starts one per logical processor.
    EXPECT_EQ(pool.workerCount(), static_cast<uint32_t>(hl::os::numLogicalProcessors(-1)));
}

// The thread's state is allocated before the system is asked for the thread: running out of
// memory there is a failed start too, not an exception out of the start.
TEST(ThreadStart, AStateThatCannotBeAllocatedIsAFailedStart) {
    if (!korvel_test::AllocationCounter::enabled()) {
        GTEST_SKIP() << "sanitizer builds bring their own allocator";
    }
    std::thread thread;
    bool started = true;
    {
        const korvel_test::FailingAllocations failing(1);
        EXPECT_NO_THROW(started = startThread(thread, [] {}));
    }
    EXPECT_FALSE(started);
    EXPECT_FALSE(thread.joinable());
    EXPECT_TRUE(startThread(thread, [] {}));
    joinThread(thread);

    SizedThread sized;
    {
        const korvel_test::FailingAllocations failing(1);
        EXPECT_NO_THROW(started = startThread(
                            sized, [] {}, 1 << 20));
    }
    EXPECT_FALSE(started);
    EXPECT_FALSE(sized.joinable());
}

// A stack size asked for is at least what the thread gets, set on that thread alone: the
// process's default attributes stay as they are, also while it starts and runs.
TEST(ThreadStart, AStackSizeAskedForIsGivenToThatThreadAlone) {
    auto defaultStack = [] {
        size_t size = 0;
        pthread_attr_t attr;
        if (pthread_getattr_default_np(&attr) == 0) {
            pthread_attr_getstacksize(&attr, &size);
            pthread_attr_destroy(&attr);
        }
        return size;
    };
    const size_t before = defaultStack();
    auto stackOf = [&](size_t asked) {
        size_t size = 0, defaultInside = 0;
        SizedThread thread;
        EXPECT_TRUE(startThread(
            thread,
            [&] {
                defaultInside = defaultStack();
                pthread_attr_t attr;
                if (pthread_getattr_np(pthread_self(), &attr) == 0) {
                    pthread_attr_getstacksize(&attr, &size);
                    pthread_attr_destroy(&attr);
                }
            },
            asked));
        EXPECT_TRUE(thread.joinable());
        joinThread(thread);
        EXPECT_FALSE(thread.joinable());
        EXPECT_EQ(defaultInside, before) << asked;
        return size;
    };
    std::thread plainThread;
    size_t plain = 0;
    ASSERT_TRUE(startThread(plainThread, [&plain] {
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            pthread_attr_getstacksize(&attr, &plain);
            pthread_attr_destroy(&attr);
        }
    }));
    joinThread(plainThread);
    ASSERT_GT(plain, 0u);
    EXPECT_GE(stackOf(0), plain);
    const size_t asked = plain * 4;
    EXPECT_GE(stackOf(asked), asked);
    EXPECT_EQ(defaultStack(), before);
}

// Sized threads are joined when overwritten, destroyed or started again; a refused start leaves
// the thread empty.
TEST(ThreadStart, SizedThreadsAreJoinedBeforeTheyGo) {
    std::atomic<int> ran{0};
    {
        SizedThread a;
        ASSERT_TRUE(startThread(
            a, [&ran] { ++ran; }, 0));
        ASSERT_TRUE(startThread(
            a, [&ran] { ++ran; }, 0));  // the first is joined first
        SizedThread b(std::move(a));
        EXPECT_FALSE(a.joinable());
        EXPECT_TRUE(b.joinable());
        b = SizedThread();
        EXPECT_EQ(ran.load(), 2);
        ASSERT_TRUE(startThread(
            b, [&ran] { ++ran; }, 0));
    }
    EXPECT_EQ(ran.load(), 3);

    SizedThread refused;
    failThreadStartsAfter(0);
    EXPECT_FALSE(startThread(
        refused, [&ran] { ++ran; }, 1 << 20));
    failThreadStartsAfter(-1);
    EXPECT_FALSE(refused.joinable());
    joinThread(refused);
    EXPECT_EQ(ran.load(), 3);
}

TEST_F(TaskPoolTest, BandsRunOnTheirOwnThreadsAndAFailedStartJoinsTheOthers) {
    const uint2 size{13, 37};
    ItemCounts pixels(size.x * size.y);
    TaskPool pool;
    ASSERT_TRUE(pool.splitRows(16, {0, 0}, size));
    ASSERT_TRUE(pool.startWorkers([&](TaskPool::Worker& w) {
        for (uint32_t y = w.start.y; y < w.end.y; ++y)
            for (uint32_t x = w.start.x; x < w.end.x; ++x) pixels.hit(x + y * size.x);
    }));
    pool.waitDone();
    pool.joinAll();
    pixels.expectEachOnce();

    // A step over no rows has nothing to start or wait for.
    ASSERT_TRUE(pool.splitRows(4, {0, 0}, {5, 0}));
    ASSERT_TRUE(pool.startWorkers([](TaskPool::Worker&) { FAIL() << "no band to run"; }));
    pool.waitDone();

    // A band whose thread cannot start: the others are joined, the step reports failure.
    ItemCounts rows(10);
    ASSERT_TRUE(pool.splitRows(4, {0, 0}, {1, 10}));
    korvel_test::LogCapture log;
    failThreadStartsAfter(2);
    EXPECT_FALSE(pool.startWorkers([&](TaskPool::Worker& w) {
        for (uint32_t y = w.start.y; y < w.end.y; ++y) rows.hit(y);
    }));
    EXPECT_EQ(korvel_test::startFailureLines(log), 1u);
    // Bands of 3, 3, 2, 2 rows: the first two ran to their end before the step returned.
    for (uint32_t y = 0; y < 10; ++y) EXPECT_EQ(rows.count(y), y < 6 ? 1u : 0u) << "row " << y;
}

}  // namespace
}  // namespace hl::korvel
