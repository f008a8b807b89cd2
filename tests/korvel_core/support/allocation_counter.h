#pragma once

#include <cstdint>

namespace korvel_test {

/// Counts the global operator new calls made on the calling thread while it lives (the test
/// program replaces the global allocation functions to count them).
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

}  // namespace korvel_test
