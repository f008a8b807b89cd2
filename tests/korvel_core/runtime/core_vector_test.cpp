/*
 * Exercises Vector, an array that owns its block or borrows foreign memory and reports failed
 * allocations through return values instead of exceptions. The tests follow a block through its
 * life: create takes exactly the requested capacity, push_back grows by the rule in
 * detail::vectorGrowBytes, attach borrows, and release lets go. Failure tests use a process-wide
 * allocation switch, which has to be turned off again before other tests run.
 */
#include "korvel/core/runtime/core_vector.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace hl::korvel {
namespace {

constexpr uint64_t kMiB = 1024 * 1024;

// Restores normal allocation even when a test fails half-way.
struct AllocationFailures {
    // The argument is the number of allocations that may still succeed: 0 makes the very next one
    // fail, and -1 ends the failures.
    explicit AllocationFailures(int64_t successes) { failVectorAllocationsAfter(successes); }
    ~AllocationFailures() { failVectorAllocationsAfter(-1); }
};

TEST(CoreVector, PushBackGrowsToTwoThenEightElements) {
    Vector<uint64_t> v;
    uint64_t* first = v.push_back(7);
    ASSERT_NE(first, nullptr);
    // One element needs 8 bytes, and the growth rule answers 16, room for two.
    EXPECT_EQ(v.capacity, 2u);
    v.push_back(8);
    EXPECT_EQ(v.capacity, 2u);
    // The third element needs 24 bytes, which grows the block to 64 bytes, or eight elements. The
    // returned pointer must point into the new block, not the old one.
    uint64_t* third = v.push_back(9);
    EXPECT_EQ(third, v.data + 2);
    EXPECT_EQ(v.capacity, 8u);
    ASSERT_EQ(v.size, 3u);
    EXPECT_EQ(v[0], 7u);
    EXPECT_EQ(v[1], 8u);
    EXPECT_EQ(v[2], 9u);
}

TEST(CoreVector, PushBackOfAnOwnElementSurvivesGrowth) {
    Vector<uint64_t> v;
    v.push_back(5);
    v.push_back(6);
    // Capacity is 2 here, so this push reallocates while its argument still refers to the old
    // block. The value has to be read before that block goes away.
    v.push_back(v[0]);  // the source slot is freed by the growth
    EXPECT_EQ(v[2], 5u);
}

TEST(CoreVector, GrowthRuleInBytes) {
    struct Case {
        uint64_t oldBytes, needBytes, expected;
    };
    // Each row gives the old block size, the size that must fit and the size of the new block. In
    // the last row the next power of two would be 128 MiB, almost 28 MiB more, so the cap on
    // growth gives 104 MiB instead, 8 bytes less than a full 4 MiB step.
    const Case cases[] = {
        {0, 8, 16},
        {8, 16, 16},
        {16, 24, 64},   // 24 fills three quarters of 32: doubled
        {64, 72, 128},  // 72 < 96: next power of two
        {128, 136, 256},
        {4 * kMiB, 4 * kMiB + 8, 8 * kMiB},  // growth of exactly 4 MiB is allowed
        {5 * kMiB, 5 * kMiB + 8, 8 * kMiB},
        {8 * kMiB, 8 * kMiB + 8, 12 * kMiB},  // 16 MiB would add 8: capped to the next step
        {6 * kMiB + 512 * 1024, 6 * kMiB + 512 * 1024 + 8, 10 * kMiB},  // 8 MiB adds 1.5: 6 more
        {100 * kMiB + 8, 100 * kMiB + 16, 104 * kMiB},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(detail::vectorGrowBytes(c.oldBytes, c.needBytes), c.expected)
            << "old " << c.oldBytes << " need " << c.needBytes;
    }
}

TEST(CoreVector, LargeArrayGrowsByTheCappedStep) {
    Vector<uint64_t> v;
    ASSERT_TRUE(v.create(851968));  // 6.5 MiB
    v[851967] = 42;
    ASSERT_NE(v.push_back(), nullptr);
    // The 6.5 MiB row of the table above, seen through push_back: 10 MiB of 8-byte elements is
    // 1310720.
    EXPECT_EQ(v.capacity, 10 * kMiB / 8);
    EXPECT_EQ(v.size, 851969u);
    EXPECT_EQ(v[851967], 42u);
}

TEST(CoreVector, CreateReusesABlockOfEqualCapacity) {
    Vector<float> v;
    ASSERT_TRUE(v.create(10));
    v[3] = 1.5f;
    float* block = v.data;
    // Equal capacity keeps both the block and its contents, so callers can't expect zeroed
    // elements from create. A different size, even a smaller one, ends with a capacity of exactly
    // that size.
    ASSERT_TRUE(v.create(10));
    EXPECT_EQ(v.data, block);
    EXPECT_EQ(v[3], 1.5f);
    ASSERT_TRUE(v.create(4));
    EXPECT_EQ(v.size, 4u);
    EXPECT_EQ(v.capacity, 4u);
}

TEST(CoreVector, BorrowedMemoryIsNeverFreed) {
    static uint64_t table[3] = {1, 2, 3};
    {
        Vector<uint64_t> v;
        v.attach(table, 3);
        // Capacity 0 beside a size of 3 makes borrowed memory look full, so a push can't write
        // past the table.
        EXPECT_EQ(v.capacity, 0u);
        EXPECT_EQ(v.borrowed, 1);
        // Growing copies the table into a block of its own.
        ASSERT_NE(v.push_back(4), nullptr);
        EXPECT_NE(v.data, table);
        EXPECT_EQ(v.borrowed, 0);
        EXPECT_EQ(v[0], 1u);
        EXPECT_EQ(v[3], 4u);
    }
    Vector<uint64_t> w;
    w.attach(table, 3);
    ASSERT_TRUE(w.create(0));  // capacity 0 equals n, but a borrowed array always allocates
    EXPECT_NE(w.data, table);
    EXPECT_EQ(w.borrowed, 0);
    w.attach(table, 3);
    // Releasing a borrowed array just forgets the pointer. Freeing it would hand static memory to
    // the allocator.
    w.release();
    EXPECT_EQ(w.data, nullptr);
    EXPECT_EQ(table[2], 3u);
}

TEST(CoreVector, FailedAllocationsAreResults) {
    Vector<uint32_t, 64> v;
    ASSERT_TRUE(v.create(5));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(v.data) % 64, 0u);
    {
        AllocationFailures fail(0);
        // A failed create leaves the vector empty, its five earlier elements gone. A failed
        // push_back, tested below, leaves the old block and all four elements as they were.
        EXPECT_FALSE(v.create(6));
        EXPECT_EQ(v.data, nullptr);
        EXPECT_EQ(v.size, 0u);
        EXPECT_EQ(v.capacity, 0u);
    }
    Vector<uint32_t> w;
    for (uint32_t i = 1; i <= 4; ++i) w.push_back(i);  // 16 bytes hold four
    ASSERT_EQ(w.capacity, 4u);
    {
        AllocationFailures fail(0);
        EXPECT_EQ(w.push_back(5), nullptr);
        EXPECT_EQ(w.size, 4u);
        EXPECT_EQ(w.capacity, 4u);
        EXPECT_EQ(w[3], 4u);
    }
    // The guard's scope has ended, so the same push now succeeds on the untouched vector.
    EXPECT_NE(w.push_back(5), nullptr);
}

TEST(CoreVector, OverflowingSizeFails) {
    Vector<uint64_t> v;
    // This asks for 2^62 - 1 elements of 8 bytes, or 2^65 - 8 bytes, which 64 bits can't hold. The
    // size must be refused, not wrapped.
    EXPECT_FALSE(v.create(UINT64_MAX / 4));
    EXPECT_EQ(v.data, nullptr);
}

// The result is the position of the highest set bit counted from 1, and 0 for zero: 4 is binary
// 100, so it gives 3.
TEST(CoreVector, BitLength) {
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 0},
                                                   {1, 1},
                                                   {2, 2},
                                                   {3, 2},
                                                   {4, 3},
                                                   {7, 3},
                                                   {8, 4},
                                                   {0x7fffffffu, 31},
                                                   {0x80000000u, 32},
                                                   {0xffffffffu, 32}};
    for (auto [x, bits] : cases) EXPECT_EQ(bitLength(x), bits) << x;
}

}  // namespace
}  // namespace hl::korvel
