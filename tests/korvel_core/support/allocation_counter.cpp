// Replaces the C allocation functions of the render-core test program with counting ones that
// forward to the C library's own. Operator new allocates through them, so it is counted too.
#include "allocation_counter.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstddef>

// Sanitizer builds bring their own allocator, which a replacement would bypass.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KORVEL_COUNT_ALLOCATIONS 0
#else
#define KORVEL_COUNT_ALLOCATIONS 1
#endif

namespace {

// One slot per thread that allocated, so that a test can read another thread's count.
struct ThreadSlot {
    std::atomic<pthread_t> thread{};
    std::atomic<uint64_t> count{0};
};
constexpr uint32_t kSlotCount = 1u << 16;
ThreadSlot g_slots[kSlotCount];
std::atomic<uint32_t> g_slotsUsed{0};

thread_local uint64_t t_allocations = 0;
thread_local ThreadSlot* t_slot = nullptr;
thread_local bool t_slotless = false;
thread_local uint32_t t_failing = 0;
thread_local size_t t_failingFrom = 0;  // 0: no size fails

// Only the owning thread writes its count; no allocation happens here.
[[maybe_unused]] void countAllocation() {
    ++t_allocations;
    ThreadSlot* slot = t_slot;
    if (!slot) {
        if (t_slotless) return;
        const uint32_t i = g_slotsUsed.fetch_add(1, std::memory_order_relaxed);
        if (i >= kSlotCount) {
            t_slotless = true;
            return;
        }
        slot = &g_slots[i];
        slot->count.store(t_allocations, std::memory_order_relaxed);
        slot->thread.store(pthread_self(), std::memory_order_release);
        t_slot = slot;
        return;
    }
    slot->count.store(slot->count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

}  // namespace

#if KORVEL_COUNT_ALLOCATIONS

extern "C" {
void* __libc_malloc(size_t size);
void __libc_free(void* p);
void* __libc_calloc(size_t n, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void* __libc_valloc(size_t size);
void* __libc_pvalloc(size_t size);

void* malloc(size_t size) {
    if (t_failing > 0) {
        --t_failing;
        return nullptr;
    }
    if (t_failingFrom != 0 && size >= t_failingFrom) return nullptr;
    countAllocation();
    return __libc_malloc(size);
}
void free(void* p) { __libc_free(p); }
void* calloc(size_t n, size_t size) {
    countAllocation();
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t size) {
    if (t_failingFrom != 0 && size >= t_failingFrom) return nullptr;
    countAllocation();
    return __libc_realloc(p, size);
}
void* memalign(size_t alignment, size_t size) {
    countAllocation();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) {
    countAllocation();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) {
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return 22;  // EINVAL
    countAllocation();
    void* p = __libc_memalign(alignment, size);
    if (!p) return 12;  // ENOMEM
    *out = p;
    return 0;
}
void* valloc(size_t size) {
    countAllocation();
    return __libc_valloc(size);
}
void* pvalloc(size_t size) {
    countAllocation();
    return __libc_pvalloc(size);
}
}

#endif

namespace korvel_test {

bool AllocationCounter::enabled() { return KORVEL_COUNT_ALLOCATIONS != 0; }

AllocationCounter::AllocationCounter() : m_start(t_allocations) {}

uint64_t AllocationCounter::count() const { return t_allocations - m_start; }

FailingAllocations::FailingAllocations(uint32_t count) { t_failing = count; }

FailingAllocations::~FailingAllocations() { t_failing = 0; }

FailingLargeAllocations::FailingLargeAllocations(size_t bytes) { t_failingFrom = bytes; }

FailingLargeAllocations::~FailingLargeAllocations() { t_failingFrom = 0; }

ThreadAllocations allocationsOfThread(std::thread::native_handle_type thread) {
    const uint32_t used = std::min(g_slotsUsed.load(std::memory_order_acquire), kSlotCount);
    // A later slot belongs to a later thread with a recycled handle.
    for (uint32_t i = used; i-- > 0;) {
        if (pthread_equal(g_slots[i].thread.load(std::memory_order_acquire), thread)) {
            return {i, g_slots[i].count.load(std::memory_order_relaxed)};
        }
    }
    return {};
}

}  // namespace korvel_test
