// The multiply-and-shift division of pixel indices by the image width.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "korvel/core/vantor/cpu/work_division.h"

namespace hl::korvel::vantor::cpu {
namespace {

TEST(WidthDivisor, ConstantsOfTheTableWidths) {
    struct Case {
        uint32_t width;
        uint8_t shift;
        uint32_t magic;
    };
    // A power of two 2^k expects magic 1 and shift 2k, so 1024 = 2^10 gives 20. For 3 and 5 the
    // magic is the low 32 bits of 2^34 / 3 and 2^35 / 5, rounded up.
    const Case cases[] = {
        {1, 0, 1},         {2, 2, 1},           {4, 4, 1},           {1024, 20, 1},
        {1u << 30, 60, 1}, {3, 3, 1431655766u}, {5, 5, 2576980378u},
    };
    for (const Case& c : cases) {
        WidthDivisor d;
        d.set(c.width);
        EXPECT_EQ(d.width, c.width);
        EXPECT_EQ(d.shift, c.shift) << "width " << c.width;
        EXPECT_EQ(d.magic, c.magic) << "width " << c.width;
    }
}

TEST(WidthDivisor, WidthsOutsideTheRangeKeepTheConstants) {
    WidthDivisor d;
    // Start from a valid width, so that a refused one must leave real constants behind.
    d.set(640);
    const WidthDivisor before = d;
    for (uint32_t w : {0u, 0x80000000u, 0xFFFFFFFFu}) {
        d.set(w);
        EXPECT_EQ(d.width, before.width);
        EXPECT_EQ(d.shift, before.shift);
        EXPECT_EQ(d.magic, before.magic);
    }
}

// Every 32-bit index, walked one quotient at a time so that no division is needed to know the
// answer; the index range is split among threads.
TEST(WidthDivisor, ExactForEveryIndex) {
    // The last is the largest width that set() accepts.
    const uint32_t widths[] = {3, 1920, 0x7FFFFFFFu};
    // hardware_concurrency() may return 0, which would start no worker and pass without checking
    // an index.
    const uint32_t threads = std::max(std::thread::hardware_concurrency(), 1u);
    for (uint32_t width : widths) {
        WidthDivisor d;
        d.set(width);
        std::atomic<uint64_t> wrong{0};
        std::vector<std::thread> workers;
        for (uint32_t t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                // 2^32 needs 64 bits; each end equals the next thread's begin, so no index is
                // skipped or repeated.
                const uint64_t begin = (uint64_t(1) << 32) * t / threads;
                const uint64_t end = (uint64_t(1) << 32) * (t + 1) / threads;
                uint64_t bad = 0;
                for (uint64_t q = begin / width; q * width < end; ++q) {
                    // A range can start inside a row: with 3 threads and width 1920, thread 1
                    // begins at 1431655765, 85 indices into quotient 745654.
                    const uint64_t first = std::max(begin, q * width);
                    const uint64_t last = std::min(end, (q + 1) * width);
                    for (uint64_t p = first; p < last; ++p) bad += d.divide(uint32_t(p)) != q;
                }
                // Added once per thread, keeping the shared atomic out of the inner loop.
                wrong += bad;
            });
        }
        for (std::thread& w : workers) w.join();
        EXPECT_EQ(wrong.load(), 0u) << "width " << width;
    }
}

}  // namespace
}  // namespace hl::korvel::vantor::cpu
