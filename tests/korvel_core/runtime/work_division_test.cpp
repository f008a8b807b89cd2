// The arithmetic that divides images, counts and bands among workers, and the hand-over rules
// of work stealing, checked on single worker records (no threads).
#include <gtest/gtest.h>

#include <vector>

#include "korvel/core/runtime/task_pool.h"
#include "korvel/core/runtime/thread_old.h"
#include "korvel/core/runtime/thread_pool_old.h"
#include "korvel/core/runtime/thread_region.h"

namespace hl::korvel {
namespace {

struct Range {
    bool taken;
    uint32_t begin, end;
};

std::vector<Range> shares1d(uint32_t count, uint32_t workers) {
    std::vector<Range> out;
    for (uint32_t k = 0; k < workers; ++k) {
        ThreadRegion w;
        w.index = k;
        w.begin = w.end = 99;
        bool taken = w.split1d(count, workers);
        out.push_back({taken, w.begin, w.end});
    }
    return out;
}

TEST(WorkDivision, Split1dGivesContiguousEvenRanges) {
    struct Case {
        uint32_t count, workers;
        std::vector<Range> expected;
    };
    const Case cases[] = {
        {10, 4, {{true, 0, 3}, {true, 3, 6}, {true, 6, 8}, {true, 8, 10}}},
        // Fewer items than workers: the first ones take one each, the rest keep their range.
        {2, 4, {{true, 0, 1}, {true, 1, 2}, {false, 99, 99}, {false, 99, 99}}},
        {8, 4, {{true, 0, 2}, {true, 2, 4}, {true, 4, 6}, {true, 6, 8}}},
        {0, 3, {{false, 99, 99}, {false, 99, 99}, {false, 99, 99}}},
        {7, 1, {{true, 0, 7}}},
    };
    for (const Case& c : cases) {
        std::vector<Range> got = shares1d(c.count, c.workers);
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t k = 0; k < got.size(); ++k) {
            SCOPED_TRACE(testing::Message() << c.count << " on " << c.workers << ", worker " << k);
            EXPECT_EQ(got[k].taken, c.expected[k].taken);
            EXPECT_EQ(got[k].begin, c.expected[k].begin);
            EXPECT_EQ(got[k].end, c.expected[k].end);
        }
    }
}

TEST(WorkDivision, PixelSplitSetsRangeRegionAndCursor) {
    // A 5 x 2 region at (10, 20) on 3 workers: pixels [0,4), [4,7), [7,10).
    const uint2 cursors[] = {{10, 20}, {14, 20}, {12, 21}};
    const uint32_t begins[] = {0, 4, 7}, ends[] = {4, 7, 10};
    for (uint32_t k = 0; k < 3; ++k) {
        ThreadRegion w;
        w.index = k;
        w.byRows = true;
        ASSERT_TRUE(w.split({10, 20}, {5, 2}, 3, false));
        EXPECT_EQ(w.begin, begins[k]);
        EXPECT_EQ(w.end, ends[k]);
        EXPECT_EQ(w.pixel.x, cursors[k].x);
        EXPECT_EQ(w.pixel.y, cursors[k].y);
        EXPECT_EQ(w.regionOrigin.x, 10u);
        EXPECT_EQ(w.regionOrigin.y, 20u);
        EXPECT_EQ(w.regionEnd.x, 15u);
        EXPECT_EQ(w.regionEnd.y, 22u);
        EXPECT_FALSE(w.byRows);
    }
    ThreadRegion empty;
    EXPECT_FALSE(empty.split({0, 0}, {0, 7}, 3, false));
    EXPECT_FALSE(empty.split({0, 0}, {7, 0}, 3, true));
}

TEST(WorkDivision, RowSplitGivesBandsAndEmptyRange) {
    const uint32_t first[] = {0, 3, 6, 8}, last[] = {3, 6, 8, 10};
    for (uint32_t k = 0; k < 4; ++k) {
        ThreadRegion w;
        w.index = k;
        w.begin = 5;
        w.end = 9;
        ASSERT_TRUE(w.split({0, 0}, {7, 10}, 4, true));
        EXPECT_EQ(w.regionOrigin.y, first[k]);
        EXPECT_EQ(w.regionEnd.y, last[k]);
        EXPECT_EQ(w.regionOrigin.x, 0u);
        EXPECT_EQ(w.regionEnd.x, 7u);
        EXPECT_EQ(w.begin, 0u);
        EXPECT_EQ(w.end, 0u);
        EXPECT_TRUE(w.byRows);
        // A band is never shared.
        ThreadRegion thief;
        EXPECT_FALSE(w.shareWork(thief, 0));
    }
}

TEST(WorkDivision, ShareWorkGivesTheUpperHalfAndKeepsTheReservedBlock) {
    struct Case {
        uint32_t begin, reserved, end, minSize;
        bool shared;
        uint32_t victimEnd, thiefBegin;
    };
    const Case cases[] = {
        {10, 11, 13, 2, true, 12, 12},  // keeps 10 and 11, gives 12
        {10, 11, 11, 2, false, 11, 0},  // only the item in progress
        {10, 11, 11, 0, false, 11, 0},  // never fewer than 2
        {10, 11, 17, 8, false, 17, 0},  // below the sweep's minimum
        {10, 11, 18, 8, true, 14, 14},
        {0, 1, 2, 0, true, 1, 1},
        // A reserved block stays with its worker: only what lies past it is halved.
        {10, 20, 30, 2, true, 25, 25},
        {10, 30, 30, 0, false, 30, 0},
        {10, 29, 30, 0, true, 29, 29},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.begin << ".." << c.end << " reserved to " << c.reserved
                                        << " min " << c.minSize);
        ThreadRegion victim, thief;
        victim.begin = c.begin;
        victim.reserved = c.reserved;
        victim.end = c.end;
        EXPECT_EQ(victim.shareWork(thief, c.minSize), c.shared);
        EXPECT_EQ(victim.begin, c.begin);
        EXPECT_EQ(victim.end, c.victimEnd);
        if (c.shared) {
            EXPECT_EQ(thief.begin, c.thiefBegin);
            EXPECT_EQ(thief.reserved, c.thiefBegin + 1);
            EXPECT_EQ(thief.end, c.end);
        }
    }
}

TEST(WorkDivision, ShareWorkPlacesTheThiefsPixelInItsRegion) {
    ThreadRegion victim, thief;
    for (ThreadRegion* w : {&victim, &thief}) {
        w->index = w == &victim ? 0 : 1;
        ASSERT_TRUE(w->split({10, 20}, {5, 4}, 2, false));  // pixels [0,10) and [10,20)
    }
    victim.pixel = {12, 20};
    victim.begin = 2;
    victim.reserved = 3;
    ASSERT_TRUE(victim.shareWork(thief, 2));  // mid = 6
    EXPECT_EQ(victim.end, 6u);
    EXPECT_EQ(thief.begin, 6u);
    EXPECT_EQ(thief.end, 10u);
    EXPECT_EQ(thief.pixel.x, 11u);
    EXPECT_EQ(thief.pixel.y, 21u);
    EXPECT_EQ(victim.pixel.x, 12u);
}

TEST(WorkDivision, CountJobAfterRowJobSharesAgain) {
    ThreadRegion w, thief;
    ASSERT_TRUE(w.split({0, 0}, {4, 4}, 1, true));
    ASSERT_TRUE(w.split1d(20, 1));
    EXPECT_FALSE(w.byRows);
    EXPECT_TRUE(w.shareWork(thief, 8));
}

TEST(WorkDivision, TaskPoolBandsRows) {
    struct Case {
        uint32_t workers, height;
        std::vector<uint32_t> rows;
    };
    const Case cases[] = {
        {4, 10, {3, 3, 2, 2}},
        {8, 3, {1, 1, 1}},  // fewer rows than workers: one per row
        {3, 9, {3, 3, 3}},
        {4, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.height << " rows on " << c.workers);
        TaskPool pool;
        ASSERT_TRUE(pool.splitRows(c.workers, {2, 5}, {7, c.height}));
        ASSERT_EQ(pool.workerCount(), c.rows.size());
        uint32_t row = 5;
        for (uint32_t i = 0; i < pool.workerCount(); ++i) {
            const TaskPool::Worker& w = pool.worker(i);
            EXPECT_EQ(w.start.x, 2u);
            EXPECT_EQ(w.end.x, 9u);
            EXPECT_EQ(w.start.y, row);
            EXPECT_EQ(w.end.y - w.start.y, c.rows[i]);
            EXPECT_EQ(w.current.x, w.start.x);
            EXPECT_EQ(w.current.y, w.start.y);
            row = w.end.y;
        }
    }
}

struct Band : ThreadImageOld {
    void run() override {}
};

void setBand(Band& w, uint32_t passes, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
             uint32_t cx, uint32_t cy) {
    w.bandIndex = 4;
    w.passesLeft = passes;
    w.startX = x0;
    w.startY = y0;
    w.endX = x1;
    w.endY = y1;
    w.bandWidth = x1 - x0;
    w.bandHeight = y1 - y0;
    w.cursorX = cx;
    w.cursorY = cy;
}

TEST(WorkDivision, ImageBandSplit) {
    // Several bands: the thief takes the later half.
    {
        Band v, t;
        setBand(v, 5, 0, 0, 16, 8, 3, 2);
        ASSERT_TRUE(v.split(t));
        EXPECT_EQ(v.passesLeft, 3u);
        EXPECT_EQ(t.passesLeft, 2u);
        EXPECT_EQ(t.bandIndex, 7);
        EXPECT_EQ(t.cursorX, 0u);
        EXPECT_EQ(t.cursorY, 0u);
        EXPECT_EQ(t.endX, 16u);
        EXPECT_EQ(t.bandHeight, 8u);
    }
    // Last band, more rows left than the band is wide: the thief takes the lower rows.
    {
        Band v, t;
        setBand(v, 1, 0, 0, 4, 20, 1, 2);  // 18 rows left
        ASSERT_TRUE(v.split(t));
        EXPECT_EQ(t.startY, 11u);
        EXPECT_EQ(t.cursorY, 11u);
        EXPECT_EQ(t.cursorX, 0u);
        EXPECT_EQ(t.endY, 20u);
        EXPECT_EQ(t.bandHeight, 9u);
        EXPECT_EQ(v.endY, 11u);
        EXPECT_EQ(v.bandHeight, 11u);
        EXPECT_EQ(t.bandIndex, 4);
        EXPECT_EQ(t.passesLeft, 1u);
    }
    // Cursor left of the middle: the thief takes the right columns from the cursor row.
    {
        Band v, t;
        setBand(v, 1, 0, 0, 16, 4, 3, 1);
        ASSERT_TRUE(v.split(t));
        EXPECT_EQ(t.startX, 8u);
        EXPECT_EQ(t.endX, 16u);
        EXPECT_EQ(t.cursorX, 8u);
        EXPECT_EQ(t.cursorY, 1u);
        EXPECT_EQ(t.bandWidth, 8u);
        EXPECT_EQ(v.endX, 8u);
        EXPECT_EQ(v.bandWidth, 8u);
    }
    // Cursor right of the middle: the left columns from the next row.
    {
        Band v, t;
        setBand(v, 1, 0, 0, 16, 4, 9, 1);
        ASSERT_TRUE(v.split(t));
        EXPECT_EQ(t.startX, 0u);
        EXPECT_EQ(t.endX, 8u);
        EXPECT_EQ(t.cursorX, 0u);
        EXPECT_EQ(t.cursorY, 2u);
        EXPECT_EQ(v.startX, 8u);
        EXPECT_EQ(v.bandWidth, 8u);
    }
    // Nothing to give: a band 3 pixels wide, the right half of the last row, no bands left.
    const uint32_t none[][7] = {
        {1, 0, 0, 3, 40, 0, 0}, {1, 0, 0, 16, 4, 9, 3}, {0, 0, 0, 16, 4, 0, 0}};
    for (const auto& n : none) {
        Band v, t;
        setBand(v, n[0], n[1], n[2], n[3], n[4], n[5], n[6]);
        EXPECT_FALSE(v.split(t));
        EXPECT_EQ(v.remaining(), 0u);
    }
}

TEST(WorkDivision, RemainingEstimate) {
    struct Case {
        uint32_t passes, x0, y0, x1, y1, cx, cy;
        uint64_t expected;
    };
    const Case cases[] = {
        {0, 0, 0, 16, 4, 0, 0, 0},
        {1, 0, 0, 3, 10, 0, 0, 0},           // narrower than 4 on the last band
        {1, 0, 0, 16, 4, 8, 3, 0},           // last row, past the middle
        {1, 0, 0, 16, 4, 7, 3, 16 * 1 + 9},  // last row, left of the middle
        {1, 0, 0, 16, 4, 8, 2, 16 * 2 + 8},  // two rows left
        {3, 0, 0, 16, 4, 4, 1, 16 * (4 * 2 + 3) + 12},
    };
    for (const Case& c : cases) {
        Band w;
        setBand(w, c.passes, c.x0, c.y0, c.x1, c.y1, c.cx, c.cy);
        EXPECT_EQ(w.remaining(), c.expected)
            << c.passes << " passes, cursor (" << c.cx << ", " << c.cy << ")";
    }
}

// A pool that is never started: nextJob only edits records.
struct RowPool : ThreadPoolOld<Band> {
    RowPool() { createWorkers(3); }
    void work(Band&) override {}
};

TEST(WorkDivision, NextJobHandsTheUpperHalfOfTheRows) {
    RowPool pool;
    pool.columnBegin = 2;
    pool.columnEnd = 9;
    pool.rowBegin = 10;
    pool.rowEnd = 17;
    EXPECT_FALSE(pool.nextJob());  // nobody waiting
    pool.jobSlot.store(2);
    ASSERT_TRUE(pool.nextJob());
    const Band& w = pool.worker(2);
    EXPECT_EQ(w.startY, 13u);
    EXPECT_EQ(w.endY, 17u);
    EXPECT_EQ(w.startX, 2u);
    EXPECT_EQ(w.endX, 9u);
    EXPECT_EQ(w.cursorX, 2u);
    EXPECT_EQ(w.cursorY, 13u);
    EXPECT_EQ(pool.rowEnd, 13u);
    EXPECT_EQ(pool.jobSlot.load(), -1);
    // One row left: nothing handed out, the slot is cleared.
    pool.rowBegin = 12;
    pool.jobSlot.store(1);
    EXPECT_FALSE(pool.nextJob());
    EXPECT_EQ(pool.jobSlot.load(), -1);
    EXPECT_EQ(pool.worker(1).endY, 0u);
}

}  // namespace
}  // namespace hl::korvel
