/*
 * Supplies the memory behind the core arrays: block allocation, the growth rule that sizes each
 * larger block, and a zero fill that touches its pages. A countdown shared by all threads is
 * consulted before the block allocator, so an injected failure reaches the caller as the same
 * null.
 */
#include "korvel/core/runtime/core_vector.h"

#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "hl/blocks.h"

namespace hl::korvel {

namespace {

// Allocations left before injected failures begin; negative: never fail.
std::atomic<int64_t> g_allocationsBeforeFailure{-1};

bool injectedFailure() {
    int64_t left = g_allocationsBeforeFailure.load(std::memory_order_relaxed);
    // A failed exchange reloads `left`, so each success takes exactly one step; zero is never
    // decremented, which keeps later allocations failing.
    while (left >= 0) {
        if (left == 0) return true;
        if (g_allocationsBeforeFailure.compare_exchange_weak(left, left - 1)) return false;
    }
    return false;
}

constexpr uint64_t kMiB = 1024 * 1024;

}  // namespace

void zeroResident(void* p, uint64_t bytes) {
    if (!p || bytes == 0) return;
    std::memset(p, 0, bytes);
    // The fill alone may leave the pages of a fresh block unmapped; a store per page maps them.
    volatile uint8_t* page = static_cast<uint8_t*>(p);
    for (uint64_t i = 0; i < bytes; i += 4096) page[i] = 0;
}

uint32_t bitLength(uint32_t x) { return static_cast<uint32_t>(std::bit_width(x)); }

void failVectorAllocationsAfter(int64_t successes) {
    g_allocationsBeforeFailure.store(successes < 0 ? -1 : successes);
}

namespace detail {

void* vectorAllocate(uint64_t bytes, size_t alignment) {
    if (injectedFailure()) return nullptr;
    // This bound also keeps the cast to size_t from truncating.
    if (bytes > SIZE_MAX / 2) return nullptr;
    return hl::blockAllocate(static_cast<size_t>(bytes), alignment);
}

void vectorFree(void* block) { hl::blockFree(block); }

uint64_t vectorGrowBytes(uint64_t oldBytes, uint64_t needBytes) {
    if (needBytes <= 16) return 16;
    const uint64_t pow2 = std::bit_ceil(needBytes);
    // 40 bytes round up to 64, but 48 reach three quarters of 64 and give 128.
    uint64_t bytes = needBytes < pow2 / 4 * 3 ? pow2 : 2 * pow2;
    if (bytes > oldBytes + 4 * kMiB) {
        const uint64_t base = oldBytes / (4 * kMiB) * (4 * kMiB);
        bytes = base + 4 * kMiB;
        // From 7 MiB the next step is 8, a gain of just 1 MiB, so the block becomes 10 MiB.
        if (bytes - oldBytes < 2 * kMiB) bytes = base + 6 * kMiB;
    }
    return bytes;
}

}  // namespace detail

}  // namespace hl::korvel
