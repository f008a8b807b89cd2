#pragma once

#include <cstddef>
#include <cstdint>
#include <thread>

namespace korvel_test {

/// Counts the heap allocations (global operator new and the malloc family) made on the calling
/// thread while it lives (the test program replaces the C allocation functions to count them).
class AllocationCounter {
public:
    AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    /// Allocations on this thread since construction.
    uint64_t count() const;
    /// False in sanitizer builds, which bring their own allocator: nothing is counted there.
    static bool enabled();

private:
    uint64_t m_start;
};

/// While it lives, the next `count` calls of malloc on the calling thread (operator new's too)
/// fail as if memory had run out. Only where allocations are counted (`enabled`).
class FailingAllocations {
public:
    explicit FailingAllocations(uint32_t count);
    ~FailingAllocations();
    FailingAllocations(const FailingAllocations&) = delete;
    FailingAllocations& operator=(const FailingAllocations&) = delete;
};

/// While it lives, malloc and realloc of `bytes` or more on the calling thread (operator new's
/// too) fail as if memory had run out; smaller ones succeed. Only where allocations are counted.
class FailingLargeAllocations {
public:
    explicit FailingLargeAllocations(size_t bytes);
    ~FailingLargeAllocations();
    FailingLargeAllocations(const FailingLargeAllocations&) = delete;
    FailingLargeAllocations& operator=(const FailingLargeAllocations&) = delete;
};

/// What a thread has allocated: `count` allocations since it started, kept in table slot
/// `slot`. Two readings of one thread are equal when it allocated nothing in between (a new
/// slot means the handle now names a newer thread, or one that had not allocated before).
struct ThreadAllocations {
    uint64_t slot = UINT64_MAX;  ///< UINT64_MAX: not in the table
    uint64_t count = 0;
    bool operator==(const ThreadAllocations&) const = default;
};

/// The allocations of the thread with handle `thread`, read from any thread (a count in
/// progress may lag by one). Not in the table: a thread that has never allocated, or one past
/// the table's 65,536 threads.
ThreadAllocations allocationsOfThread(std::thread::native_handle_type thread);

}  // namespace korvel_test
