// The render threads' iteration protocol: threads that enter their job once and loop over
// iterations inside it, ending each through finishBlock, with timed waits and stopping; work
// stealing between render threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "../runtime/pool_test_support.h"
#include "../support/allocation_counter.h"
#include "korvel/core/runtime/region_pool.h"
#include "korvel/core/vantor/cpu/primary_stage.h"
#include "korvel/core/vantor/cpu/thread.h"

namespace hl::korvel::vantor::cpu {
namespace {

using korvel_test::ItemCounts;
using Pool = ThreadRegionPoolT<Thread>;

// What a render thread does with an iteration: processes its range item by item under its own
// claim; when the range is used up, refills it (from the pixel supply), and when there is
// nothing to refill from, steals until nothing is left anywhere.
template <class Refill, class F>
void drainRange(Thread& t, Refill&& refill, F&& process) {
    for (;;) {
        takeClaim(t.claim, -1, int32_t(t.index));
        if (t.workBegin >= t.workEnd) {
            const bool refilled = refill(t);
            t.claim.store(-1);
            if (!refilled && !t.stealWork()) return;
            continue;
        }
        const uint32_t item = t.workBegin++;
        t.claim.store(-1);
        process(item);
    }
}
const auto noRefill = [](Thread&) { return false; };

class RenderThreads : public korvel_test::PoolTest {};

// Each iteration hands out the pixel supply in chunks; a thread whose chunk is done takes the
// next one, and once the supply is used up takes half of another thread's chunk.
TEST_F(RenderThreads, IterationsCoverTheSupplyOnceEach) {
    constexpr uint32_t kItems = 5000;
    constexpr uint32_t kIterations = 6;
    Pool pool;
    ASSERT_TRUE(pool.create(4, true));
    EXPECT_EQ(pool.numThreads(), 4u);
    EXPECT_EQ(pool.numMaxThreads(), 4u);

    std::vector<std::unique_ptr<ItemCounts>> counts;
    for (uint32_t i = 0; i < kIterations; ++i) {
        counts.push_back(std::make_unique<ItemCounts>(kItems));
    }
    PixelSupply supply;
    std::atomic<uint32_t> iteration{0};
    std::atomic<uint32_t> bodiesEntered{0}, bodiesLeft{0};
    auto body = [&](Thread& t) {
        ++bodiesEntered;
        do {
            ItemCounts& c = *counts[iteration.load()];
            drainRange(
                t, [&](Thread& self) { return supply.take(self.workBegin, self.workEnd); },
                [&](uint32_t item) {
                    sink += korvel_test::unevenWork(item, kItems);
                    c.hit(item);
                });
        } while (t.finishBlock());
        ++bodiesLeft;
    };

    supply.reset(kItems, pool.numThreads());
    ASSERT_TRUE(pool.runLooping(body, true));
    EXPECT_FALSE(pool.inFlight());
    for (uint32_t i = 1; i < kIterations; ++i) {
        iteration = i;
        supply.reset(kItems, pool.numThreads());
        pool.startIteration();
        EXPECT_TRUE(pool.inFlight());
        while (!pool.waitFor(1)) {
        }
        EXPECT_FALSE(pool.inFlight());
    }
    for (const auto& c : counts) c->expectEachOnce();
    EXPECT_EQ(bodiesEntered.load(), 4u);  // entered once, looping inside
    EXPECT_EQ(bodiesLeft.load(), 0u);

    pool.release();
    EXPECT_EQ(bodiesLeft.load(), 4u);
    EXPECT_EQ(pool.numMaxThreads(), 0u);
}

// Everything starts with thread 0, which does not begin before a thief took part of it; the
// other threads find their ranges empty and either steal or end their part of the iteration.
TEST_F(RenderThreads, IdleThreadsStealOrEndTheirIteration) {
    constexpr uint32_t kItems = 400;
    Pool pool;
    ASSERT_TRUE(pool.create(3, true));
    ItemCounts counts(kItems);
    std::atomic<uint32_t> byThief{0};
    std::atomic<bool> stolen{false};
    auto body = [&](Thread& t) {
        do {
            if (t.index == 0) {
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                while (!stolen && std::chrono::steady_clock::now() < deadline) {
                    std::this_thread::yield();
                }
            }
            drainRange(t, noRefill, [&](uint32_t item) {
                if (t.index != 0) {
                    ++byThief;
                    stolen = true;
                }
                counts.hit(item);
            });
        } while (t.finishBlock());
    };
    pool.workerAt(0).workBegin = 0;
    pool.workerAt(0).workEnd = kItems;
    ASSERT_TRUE(pool.runLooping(body, true));
    counts.expectEachOnce();
    EXPECT_GT(byThief.load(), 0u);

    // An iteration with nothing to do anywhere ends at once.
    pool.startIteration();
    pool.wait();
    EXPECT_FALSE(pool.inFlight());
}

TEST_F(RenderThreads, TimedWaitReportsAnIterationStillRunning) {
    Pool pool;
    ASSERT_TRUE(pool.create(2, true));
    std::atomic<bool> open{false};
    auto body = [&](Thread& t) {
        do {
            while (!open) std::this_thread::yield();
        } while (t.finishBlock());
    };
    ASSERT_TRUE(pool.runLooping(body, false));
    EXPECT_FALSE(pool.waitFor(1));
    EXPECT_TRUE(pool.inFlight());
    // A second start while one is in flight is refused.
    pool.startIteration();
    open = true;
    while (!pool.waitFor(1)) {
    }
    EXPECT_TRUE(pool.waitFor(1));  // nothing in flight
}

// The threads stay inside the job they entered first; new threads take the new job.
TEST_F(RenderThreads, LaterRunsKeepTheEnteredJobUntilTheThreadsAreMadeAgain) {
    Pool pool;
    ASSERT_TRUE(pool.create(2, true));
    std::atomic<uint32_t> first{0}, second{0};
    auto job = [](std::atomic<uint32_t>& runs) {
        return [&runs](Thread& t) {
            do ++runs;
            while (t.finishBlock());
        };
    };
    ASSERT_TRUE(pool.runLooping(job(first), true));
    ASSERT_TRUE(pool.runLooping(job(second), true));
    EXPECT_EQ(first.load(), 4u);
    EXPECT_EQ(second.load(), 0u);

    ASSERT_TRUE(pool.create(3, true));
    ASSERT_TRUE(pool.runLooping(job(second), true));
    EXPECT_EQ(second.load(), 3u);
}

// The protocol itself allocates nothing per iteration, and the per-thread count sees a body that
// does.
TEST_F(RenderThreads, AllocationsOnTheThreadsAfterTheFirstIteration) {
    if (!korvel_test::AllocationCounter::enabled())
        GTEST_SKIP() << "allocations are the sanitizer's";
    for (const bool allocates : {false, true}) {
        Pool pool;
        ASSERT_TRUE(pool.create(3, true));
        std::atomic<uint32_t> iteration{0};
        auto body = [&](Thread& t) {
            do {
                if (allocates && iteration > 0) delete new std::vector<int>(t.index + 1);
            } while (t.finishBlock());
        };
        ASSERT_TRUE(pool.runLooping(body, true));
        std::vector<korvel_test::ThreadAllocations> before;
        for (uint32_t i = 0; i < 3; ++i) {
            before.push_back(
                korvel_test::allocationsOfThread(pool.workerAt(i).thread.native_handle()));
        }
        for (iteration = 1; iteration < 20; ++iteration) {
            pool.startIteration();
            pool.wait();
        }
        for (uint32_t i = 0; i < 3; ++i) {
            const auto after =
                korvel_test::allocationsOfThread(pool.workerAt(i).thread.native_handle());
            EXPECT_EQ(after == before[i], !allocates) << "thread " << i;
            if (allocates) {
                EXPECT_GE(after.count, 19u);
            }
        }
    }
}

TEST_F(RenderThreads, ThreadsThatCannotStartLeaveNoPool) {
    korvel_test::LogCapture log;
    Pool pool;
    failThreadStartsAfter(2);
    EXPECT_FALSE(pool.create(4, true));
    EXPECT_EQ(pool.numMaxThreads(), 0u);
    EXPECT_EQ(korvel_test::startFailureLines(log), 1u);
    failThreadStartsAfter(-1);
    ASSERT_TRUE(pool.create(2, true));
    std::atomic<uint32_t> runs{0};
    ASSERT_TRUE(pool.runLooping(
        [&](Thread& t) {
            do ++runs;
            while (t.finishBlock());
        },
        true));
    EXPECT_EQ(runs.load(), 2u);
}

}  // namespace
}  // namespace hl::korvel::vantor::cpu
