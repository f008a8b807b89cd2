/*
 * Runs jobs on a ThreadRegionPoolT and checks that every item, pixel or row is handled exactly
 * once, whichever thread does it. A test creates a pool and hands run or runVector a callable; the
 * callable gets a ThreadRegion, handles the item at begin and goes on while advance returns true,
 * or walks the whole band from regionOrigin to regionEnd in a row job. ItemCounts gathers the hits
 * from all threads and is read once the job has ended. Other tests cover waking, late workers, a
 * pool destroyed during a job and failed thread starts.
 */
#include "korvel/core/runtime/region_pool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "korvel/core/ksi/error_diffusion.h"
#include "pool_test_support.h"

namespace hl::korvel {
namespace {

using korvel_test::ItemCounts;
using korvel_test::unevenWork;
using RegionPoolTest = korvel_test::PoolTest;
using Pool = ThreadRegionPoolT<ThreadRegion>;

// Counts the items a worker processed outside the share it was given at the start.
uint32_t outsideOwnShare(uint32_t item, uint32_t count, uint32_t workers, uint32_t index) {
    // The share is worked out again with evenShare instead of being read from the worker, because
    // the worker's own range changes as items are done and taken over. The range is half open, so
    // item e already belongs to someone else.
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
    // Twenty jobs on one pool also show that a finished job leaves nothing behind that disturbs
    // the next. The stolen count runs over all of them, since a single job could end without a
    // steal.
    for (int job = 0; job < 20; ++job) {
        ItemCounts counts(count);
        ASSERT_TRUE(pool.run(origin, size, false, [&](ThreadRegion& w) {
            do {
                const uint32_t item = w.begin;
                // begin is the item number in row order and pixel must keep in step with it, also
                // after a steal moves the worker to another range. With 37 pixels to a row, item
                // 100 is column 26 of row 2, so pixel must be (3 + 26, 5 + 2) = (29, 7).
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
    // The counts lie around the 16 workers: fewer items than workers, exactly one each, one more
    // than that, and many.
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
        // Even a worker that has finished its band gets nothing from stealWork in a row job.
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
    // Three pixels for eight workers leave five without a share. The callable notes its index
    // under a lock because std::set must not be changed by several threads at once.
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
    // The width of 0 makes the item count 0 although the height is 5. A plain bool is enough for
    // the flag, as no worker may touch it.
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
        // With one worker, claim must still read -2 after the last item.
        EXPECT_EQ(w.claim.load(), -2);
    }));
    counts.expectEachOnce();
}

TEST_F(RegionPoolTest, DestroyingWithAJobInFlightWaitsForIt) {
    const uint32_t count = 4000;
    // The counters are declared outside the pool's scope because the workers go on writing to them
    // until the pool's destructor has waited for the job. Declared after the pool they would be
    // destroyed first.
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
        // The last argument of runVector was false, so the call came back without waiting and the
        // closing brace below meets a running job.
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
        // One failed start must give one line in the log, not one for each worker that is missing.
        EXPECT_EQ(korvel_test::startFailureLines(log), 1u);
    }
    EXPECT_EQ(pool.workerCount(), 0u);
    failThreadStartsAfter(0);
    // The pool has no workers after the failed create, so runVector has to start them itself and
    // must pass the failure on as false.
    EXPECT_FALSE(pool.runVector(10, [](ThreadRegion&) {}));
    failThreadStartsAfter(-1);
    ItemCounts counts(10);
    ASSERT_TRUE(pool.runVector(10, [&](ThreadRegion& w) {
        do counts.hit(w.begin);
        while (w.advance());
    }));
    counts.expectEachOnce();
    // Workers started by runVector, without a call of create, number as many as the logical
    // processors.
    EXPECT_EQ(pool.workerCount(), static_cast<uint32_t>(hl::os::numLogicalProcessors(-1)));
}

// Which thread ran each share of a job, on which band, how often.
struct ShareRecord {
    std::thread::id thread;
    uint32_t bandBegin = 0, bandEnd = 0;
    uint32_t runs = 0;
};

// Keeps one record for each worker object, filled in by whichever thread runs its share. Writing
// takes the lock, reading does not, so read it only after the job has ended.
class ShareLog {
public:
    explicit ShareLog(uint32_t workers) : m_shares(workers) {}
    void record(const ThreadRegion& w) {
        std::lock_guard<std::mutex> guard(m_lock);
        ShareRecord& r = m_shares.at(w.index);
        r.thread = std::this_thread::get_id();
        r.bandBegin = w.regionOrigin.y;
        r.bandEnd = w.regionEnd.y;
        ++r.runs;
    }
    const ShareRecord& operator[](uint32_t i) const { return m_shares.at(i); }

private:
    std::mutex m_lock;
    std::vector<ShareRecord> m_shares;
};

// Workers in `held` are not woken by the dispatch, as if their threads were late: every item
// still runs once, each share whole on its own worker object (index, range, band), and the job
// ends without them.
TEST_F(RegionPoolTest, SharesOfWorkersThatWakeLateAreRunByOthers) {
    // Bit i holds worker i back. The first mask holds 1, 3, 5, 6 and 7 and leaves 0, 2 and 4
    // awake; the second holds all eight, so that only the thread that calls run is left.
    for (uint64_t held : {uint64_t(0b11101010), uint64_t(0xff)}) {
        SCOPED_TRACE(held);
        Pool pool;
        ASSERT_TRUE(pool.create(8));
        // One job with the held workers left asleep; they wake once it is over.
        auto runHeld = [&](uint2 origin, uint2 size, bool byRows, const Pool::Job& job) {
            // The hold must be set before run, which does the waking, and is lifted only after run
            // has returned. That the call returns at all shows that the job did not need the held
            // threads.
            pool.holdWorkers(held);
            EXPECT_TRUE(pool.run(origin, size, byRows, job));
            pool.releaseHeldWorkers();
        };
        const uint2 size{29, 17};
        ItemCounts pixels(size.x * size.y);
        ShareLog first(8);
        runHeld({2, 3}, size, false, [&](ThreadRegion& w) {
            first.record(w);
            do {
                pixels.hit(w.begin);
                sink.fetch_add(unevenWork(w.begin, size.x * size.y), std::memory_order_relaxed);
            } while (w.advance());
        });
        pixels.expectEachOnce();
        for (uint32_t i = 0; i < 8; ++i) {
            EXPECT_EQ(first[i].runs, 1u) << i;
            // The shift binds tighter than the &, so this tests bit i: for 0b11101010 and i = 3
            // the shift leaves 0b11101, whose lowest bit is 1.
            if (held >> i & 1) {
                EXPECT_NE(first[i].thread, pool.workerAt(i).thread.get_id()) << i;
            }
            // With every worker late the owner runs every share while it waits.
            if (held == 0xff) {
                EXPECT_EQ(first[i].thread, std::this_thread::get_id()) << i;
            }
        }

        // Whole rows: a band keeps the boundaries of its worker's share, whoever runs it.
        const uint2 rows{5, 43};
        ItemCounts cells(rows.x * rows.y);
        ShareLog bands(8);
        runHeld({0, 0}, rows, true, [&](ThreadRegion& w) {
            bands.record(w);
            for (uint32_t y = w.regionOrigin.y; y < w.regionEnd.y; ++y)
                for (uint32_t x = w.regionOrigin.x; x < w.regionEnd.x; ++x)
                    cells.hit(x + y * rows.x);
        });
        cells.expectEachOnce();
        for (uint32_t i = 0; i < 8; ++i) {
            uint32_t b = 0, e = 0;
            // The expected band comes from the row count, the number of workers and the index
            // alone. Row jobs do not steal, so each band must match it exactly.
            ASSERT_TRUE(evenShare(rows.y, 8, i, b, e));
            EXPECT_EQ(bands[i].runs, 1u) << i;
            EXPECT_EQ(bands[i].bandBegin, b) << i;
            EXPECT_EQ(bands[i].bandEnd, e) << i;
        }

        // The late workers wake into jobs that are over or take shares of later ones.
        for (int job = 0; job < 10; ++job) {
            ItemCounts items(1000);
            ASSERT_TRUE(pool.runVector(1000, [&](ThreadRegion& w) {
                do items.hit(w.begin);
                while (w.advance());
            }));
            items.expectEachOnce();
        }
    }
}

TEST_F(RegionPoolTest, DitheredBandsRunByOtherThreadsGiveTheSameBytes) {
    const uint32_t width = 41, height = 67;
    Vector2d<float3> image;
    ASSERT_TRUE(image.create({width, height}));
    // Red repeats after 97 pixels and blue after 31, neither of which fits the width of 41, so
    // neighbouring rows differ and a row converted with the wrong neighbours can show up in the
    // bytes.
    for (uint32_t i = 0; i < width * height; ++i)
        image.data[i] = {float(i % 97) / 96.0f, 0.5f, float((i * 7) % 31) / 30.0f};
    auto convert = [&](uint64_t held, Vector2d<Rgba8>& out) {
        Pool pool;
        ASSERT_TRUE(pool.create(6));
        ASSERT_TRUE(out.create({width, height}));
        // A new pool for each conversion keeps the band layout the same, six workers on 67 rows;
        // only the threads that run the bands change.
        pool.holdWorkers(held);
        ASSERT_TRUE(pool.run({0, 0}, {width, height}, true, [&](ThreadRegion& w) {
            EXPECT_TRUE(diffuseRgbRows(image, out, w.regionOrigin.y, w.regionEnd.y));
        }));
        pool.releaseHeldWorkers();
    };
    Vector2d<Rgba8> all, late, alone;
    convert(0, all);
    // This mask leaves workers 0 and 3 awake, the next one leaves none.
    convert(0b110110, late);
    convert(0b111111, alone);
    EXPECT_EQ(std::memcmp(all.data, late.data, sizeof(Rgba8) * width * height), 0);
    EXPECT_EQ(std::memcmp(all.data, alone.data, sizeof(Rgba8) * width * height), 0);
}

}  // namespace
}  // namespace hl::korvel
