#include "korvel/core/runtime/region_pool.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>

#include "pool_test_support.h"

namespace hl::korvel {
namespace {

using korvel_test::ItemCounts;
using korvel_test::unevenWork;
using RegionPoolTest = korvel_test::PoolTest;
using Pool = ThreadRegionPoolT<ThreadRegion>;

// Counts the items a worker processed outside the share it was given at the start.
uint32_t outsideOwnShare(uint32_t item, uint32_t count, uint32_t workers, uint32_t index) {
    uint32_t b = 0, e = 0;
    evenShare(count, workers, index, b, e);
    return item < b || item >= e;
}

TEST_F(RegionPoolTest, PixelJobsWithStealingTouchEveryPixelOnce) {
    Pool pool;
    ASSERT_TRUE(pool.create(16));
    const uint2 origin{3, 5}, size{37, 23};
    const uint32_t count = size.x * size.y;
    std::atomic<uint32_t> stolen{0}, misplaced{0};
    for (int job = 0; job < 20; ++job) {
        ItemCounts counts(count);
        ASSERT_TRUE(pool.run(origin, size, false, [&](ThreadRegion& w) {
            do {
                const uint32_t item = w.begin;
                if (w.pixel.x != origin.x + item % size.x || w.pixel.y != origin.y + item / size.x)
                    misplaced.fetch_add(1);
                counts.hit(item);
                stolen.fetch_add(outsideOwnShare(item, count, 16, w.index));
                sink.fetch_add(unevenWork(item, count), std::memory_order_relaxed);
            } while (w.advance());
        }));
        counts.expectEachOnce();
    }
    EXPECT_EQ(misplaced.load(), 0u);
    EXPECT_GT(stolen.load(), 0u) << "no worker ever took work from another";
}

TEST_F(RegionPoolTest, CountAndRowJobsCoverTheirItemsOnce) {
    Pool pool;
    ASSERT_TRUE(pool.create(16));
    for (uint32_t count : {1u, 15u, 16u, 17u, 1000u}) {
        ItemCounts counts(count);
        ASSERT_TRUE(pool.runVector(count, [&](ThreadRegion& w) {
            do {
                counts.hit(w.begin);
                sink.fetch_add(unevenWork(w.begin, count), std::memory_order_relaxed);
            } while (w.advance());
        }));
        counts.expectEachOnce();
    }
    // Rows: each worker walks its band; bands are never shared.
    const uint2 size{9, 40};
    ItemCounts pixels(size.x * size.y);
    ASSERT_TRUE(pool.run({0, 0}, size, true, [&](ThreadRegion& w) {
        for (uint32_t y = w.regionOrigin.y; y < w.regionEnd.y; ++y)
            for (uint32_t x = w.regionOrigin.x; x < w.regionEnd.x; ++x) pixels.hit(x + y * size.x);
        EXPECT_FALSE(w.stealWork());
    }));
    pixels.expectEachOnce();
}

TEST_F(RegionPoolTest, OnlyWorkersWithAShareAreWoken) {
    Pool pool;
    ASSERT_TRUE(pool.create(8));
    std::mutex lock;
    std::set<uint32_t> ran;
    ItemCounts counts(3);
    ASSERT_TRUE(pool.run({4, 4}, {3, 1}, false, [&](ThreadRegion& w) {
        {
            std::lock_guard<std::mutex> guard(lock);
            ran.insert(w.index);
        }
        do counts.hit(w.begin);
        while (w.advance());
    }));
    EXPECT_EQ(pool.participants(), 3u);
    EXPECT_EQ(ran, (std::set<uint32_t>{0, 1, 2}));
    counts.expectEachOnce();
    // An empty rectangle runs nothing and returns at once.
    bool called = false;
    ASSERT_TRUE(pool.run({0, 0}, {0, 5}, false, [&](ThreadRegion&) { called = true; }));
    EXPECT_FALSE(called);
    EXPECT_FALSE(pool.inFlight());
    // The pool is destroyed with five workers that sat out the last jobs.
}

TEST_F(RegionPoolTest, SingleWorkerNeverHandsWorkOver) {
    Pool pool;
    ASSERT_TRUE(pool.create(1));
    ItemCounts counts(50);
    ASSERT_TRUE(pool.runVector(50, [&](ThreadRegion& w) {
        do counts.hit(w.begin);
        while (w.advance());
        EXPECT_EQ(w.claim.load(), -2);
    }));
    counts.expectEachOnce();
}

TEST_F(RegionPoolTest, DestroyingWithAJobInFlightWaitsForIt) {
    const uint32_t count = 4000;
    ItemCounts counts(count);
    {
        Pool pool;
        ASSERT_TRUE(pool.create(16));
        ASSERT_TRUE(pool.runVector(
            count,
            [&](ThreadRegion& w) {
                do {
                    sink.fetch_add(unevenWork(w.begin, count), std::memory_order_relaxed);
                    counts.hit(w.begin);
                } while (w.advance());
            },
            false));
        EXPECT_TRUE(pool.inFlight());
    }
    counts.expectEachOnce();
}

TEST_F(RegionPoolTest, FailedThreadStartLeavesNoWorkersAndCanBeRetried) {
    Pool pool;
    {
        korvel_test::LogCapture log;
        failThreadStartsAfter(5);
        EXPECT_FALSE(pool.create(8));
        EXPECT_EQ(korvel_test::startFailureLines(log), 1u);
    }
    EXPECT_EQ(pool.workerCount(), 0u);
    failThreadStartsAfter(0);
    EXPECT_FALSE(pool.runVector(10, [](ThreadRegion&) {}));
    failThreadStartsAfter(-1);
    ItemCounts counts(10);
    ASSERT_TRUE(pool.runVector(10, [&](ThreadRegion& w) {
        do counts.hit(w.begin);
        while (w.advance());
    }));
    counts.expectEachOnce();
    EXPECT_EQ(pool.workerCount(), static_cast<uint32_t>(hl::os::numLogicalProcessors(-1)));
}

}  // namespace
}  // namespace hl::korvel
