// Replaces the global allocation functions of the render-core test program with counting ones.
// (The replacement pairs malloc with free, which the compiler cannot see through the operators.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include "allocation_counter.h"

#include <cstdlib>
#include <new>

// Sanitizer builds bring their own allocator, which a replacement would bypass.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KORVEL_COUNT_ALLOCATIONS 0
#else
#define KORVEL_COUNT_ALLOCATIONS 1
#endif

namespace {

thread_local uint64_t t_allocations = 0;

}  // namespace

#if KORVEL_COUNT_ALLOCATIONS

namespace {

void* countedAllocate(std::size_t size) {
    ++t_allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

void* countedAllocateAligned(std::size_t size, std::align_val_t alignment) {
    ++t_allocations;
    const std::size_t a = static_cast<std::size_t>(alignment);
    const std::size_t rounded = ((size ? size : 1) + a - 1) / a * a;
    if (void* p = std::aligned_alloc(a, rounded)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return countedAllocate(size); }
void* operator new[](std::size_t size) { return countedAllocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    ++t_allocations;
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    ++t_allocations;
    return std::malloc(size ? size : 1);
}
void* operator new(std::size_t size, std::align_val_t a) { return countedAllocateAligned(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) {
    return countedAllocateAligned(size, a);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

#endif

namespace korvel_test {

bool AllocationCounter::enabled() { return KORVEL_COUNT_ALLOCATIONS != 0; }

AllocationCounter::AllocationCounter() : m_start(t_allocations) {}

uint64_t AllocationCounter::count() const { return t_allocations - m_start; }

}  // namespace korvel_test
