#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "korvel/core/reko/reko.h"
#include "korvel/core/runtime/timer.h"

namespace hl::korvel {
namespace {

// A solver whose render body the test supplies; the pool drives it as it will drive the real
// one.
class PoolReko : public Reko {
public:
    PoolReko(uint32_t width, uint32_t height) : Reko(korvel_sdk::Node()) {
        imageWidth = width;
        imageHeight = height;
    }
    void renderThread(ThreadImageOld& worker) override { body(static_cast<RekoThread&>(worker)); }
    std::function<void(RekoThread&)> body = [](RekoThread&) {};
};

struct Band {
    uint32_t start, rows;
};

std::vector<Band> bands(uint32_t workers, uint32_t height) {
    PoolReko r(5, height);
    r.createThreads(workers);
    std::vector<Band> out;
    for (uint32_t i = 0; i < r.pool.workerCount(); ++i) {
        const RekoThread& w = r.pool.worker(i);
        EXPECT_EQ(w.bandSizeX, 5u);
        EXPECT_EQ(w.startY, w.bandStartY);
        EXPECT_EQ(w.endY, w.bandStartY + w.bandSizeY);
        out.push_back({w.bandStartY, w.bandSizeY});
    }
    return out;
}

TEST(RekoThreadPool, BandsDivideTheRows) {
    const struct {
        uint32_t height;
        std::vector<uint32_t> rows;
    } cases[] = {{10, {3, 3, 2, 2}}, {8, {2, 2, 2, 2}}, {3, {1, 1, 1, 0}}, {1, {1, 0, 0, 0}}};
    for (const auto& c : cases) {
        const std::vector<Band> b = bands(4, c.height);
        ASSERT_EQ(b.size(), 4u);
        uint32_t next = 0;
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(b[i].rows, c.rows[i]) << c.height << " rows, band " << i;
            EXPECT_EQ(b[i].start, next) << c.height << " rows, band " << i;
            next += b[i].rows;
        }
        EXPECT_EQ(next, c.height);
    }
}

TEST(RekoThreadPool, OneWorkerHasARingOfOneAndIsWoken) {
    PoolReko r(16, 4);
    std::atomic<int> runs{0};
    r.body = [&](RekoThread&) { ++runs; };
    r.createThreads(1);
    ASSERT_TRUE(r.pool.startThreads());
    EXPECT_EQ(r.pool.ringCapacity(), 1u);
    EXPECT_TRUE(r.pool.dispatch(true));
    EXPECT_TRUE(r.pool.dispatch(true));
    EXPECT_EQ(runs.load(), 2);
}

TEST(RekoThreadPool, FloatErrorsFailTheDispatchAndTheWorkerStopsRendering) {
    PoolReko r(16, 8);
    std::atomic<int> runs{0};
    r.body = [&](RekoThread& w) {
        ++runs;
        w.passesLeft = 0;
        if (w.threadIndex == 2) w.floatErrorCount = 7;
    };
    r.createThreads(4);
    ASSERT_TRUE(r.pool.startThreads());
    EXPECT_FALSE(r.pool.dispatch(true));
    EXPECT_EQ(runs.load(), 4);
    // Every worker came back to the ring: the next dispatch wakes all of them again, and the
    // failed one skips its job.
    EXPECT_FALSE(r.pool.dispatch(true));
    EXPECT_EQ(runs.load(), 7);
}

TEST(RekoThreadPool, AWorkerBetweenJobsCannotBeClaimed) {
    PoolReko r(64, 8);
    r.createThreads(2);  // threads not started: both workers sit between jobs
    RekoThread& thief = r.pool.worker(0);
    RekoThread& owner = r.pool.worker(1);
    thief.passesLeft = 0;
    ASSERT_GE(owner.pixelsLeft.load(), 8u);
    EXPECT_EQ(owner.claim.load(), 1);
    EXPECT_FALSE(r.pool.stealWork(0));
    EXPECT_EQ(owner.claim.load(), 1);
    EXPECT_EQ(owner.passesLeft, 1u);
}

// Renders the worker's regions pixel by pixel, serving claims between pixels; `pixel` does
// the work of one pixel.
struct StealStats {
    std::atomic<uint32_t> splits{0};
    std::atomic<uint64_t> smallestRobbed{UINT64_MAX};
};

void renderRegion(RekoThreadPool& pool, RekoThread& w, StealStats& stats,
                  const std::function<void(uint32_t, uint32_t)>& pixel) {
    for (;;) {
        const uint64_t before = w.remaining();
        const uint32_t endX = w.endX, endY = w.endY, passes = w.passesLeft;
        pool.shareWork(w);
        if (w.endX != endX || w.endY != endY || w.passesLeft != passes) {
            ++stats.splits;
            uint64_t seen = stats.smallestRobbed.load();
            while (before < seen && !stats.smallestRobbed.compare_exchange_weak(seen, before)) {
            }
        }
        if (w.cursorX >= w.endX) {
            w.cursorX = w.startX;
            ++w.cursorY;
        }
        if (w.cursorY >= w.endY) {
            w.passesLeft = 0;
            return;
        }
        const uint32_t x = w.cursorX++, y = w.cursorY;
        pixel(x, y);
        ++w.samples;
    }
}

TEST(RekoThreadPool, StealingRendersEveryPixelOncePerPass) {
    constexpr uint32_t kWidth = 256, kHeight = 97, kWorkers = 16, kPasses = 20;
    PoolReko r(kWidth, kHeight);
    std::unique_ptr<std::atomic<uint32_t>[]> hits(new std::atomic<uint32_t>[kWidth * kHeight]);
    StealStats stats;
    std::atomic<uint32_t> sink{0};
    r.body = [&](RekoThread& w) {
        renderRegion(r.pool, w, stats, [&](uint32_t x, uint32_t y) {
            hits[y * kWidth + x].fetch_add(1, std::memory_order_relaxed);
            // The lower rows cost far more, so the upper bands finish early and steal.
            uint32_t v = x;
            const uint32_t cost = y > 60 ? (y - 60) * 40 : 1;
            for (uint32_t k = 0; k < cost; ++k) v = v * 1664525u + 1013904223u;
            sink.fetch_add(v & 1, std::memory_order_relaxed);
        });
    };
    r.createThreads(kWorkers);
    ASSERT_EQ(r.pool.workerCount(), kWorkers);
    ASSERT_TRUE(r.pool.startThreads());
    uint64_t samples = 0;
    for (uint32_t pass = 0; pass < kPasses; ++pass) {
        for (uint32_t i = 0; i < kWidth * kHeight; ++i) hits[i].store(0);
        r.pool.restoreBands(pass);
        ASSERT_TRUE(r.pool.dispatch(true));
        uint32_t wrong = 0;
        for (uint32_t i = 0; i < kWidth * kHeight; ++i) wrong += hits[i].load() != 1;
        EXPECT_EQ(wrong, 0u) << "pass " << pass;
        for (uint32_t i = 0; i < kWorkers; ++i) {
            samples += r.pool.worker(i).samples;
            // Every worker is back between jobs, closed to thieves.
            EXPECT_EQ(r.pool.worker(i).claim.load(), int32_t(i));
        }
    }
    EXPECT_EQ(samples, uint64_t(kWidth) * kHeight * kPasses);
    EXPECT_GT(stats.splits.load(), 0u);
    EXPECT_GE(stats.smallestRobbed.load(), RekoThreadPool::kMinStealPixels);
}

int64_t gTicks = 1000;  // a timer started at tick 0 reads as never started
int64_t ticks() { return gTicks; }
bool gHeld = false;
bool held() { return gHeld; }

TEST(RekoThreadPool, EscapeHeldLongEnoughAbortsOnce) {
    setTimerClock(&ticks, 1000);
    PoolReko r(8, 8);
    r.pool.setKeyState(&held);
    gHeld = true;
    // 12 polls within one second: no abort.
    for (int i = 0; i < 12; ++i) {
        r.pool.waitTick();
        gTicks += 80;
    }
    EXPECT_FALSE(r.abortRequested.load());
    gHeld = false;
    r.pool.waitTick();
    gHeld = true;
    // 12 polls 0.16 s apart: the 11th comes 1.6 s after the first and asks once.
    int aborts = 0, at = -1;
    for (int i = 0; i < 12; ++i) {
        r.pool.waitTick();
        if (r.abortRequested.exchange(false)) {
            ++aborts;
            at = i;
        }
        gTicks += 160;
    }
    EXPECT_EQ(aborts, 1);
    EXPECT_EQ(at, 10);
    // The count started again at the 12th poll: nine more polls are not enough.
    for (int i = 0; i < 9; ++i) {
        r.pool.waitTick();
        gTicks += 1000;
    }
    EXPECT_FALSE(r.abortRequested.load());
    r.pool.waitTick();
    EXPECT_TRUE(r.abortRequested.load());
    setTimerClock(nullptr, 0);
}

}  // namespace
}  // namespace hl::korvel
