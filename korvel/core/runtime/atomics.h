#pragma once

#include <atomic>
#include <cstdint>

// 32-bit atomic primitives of the render core's pools and counters; all sequentially consistent.
namespace hl::korvel {

using AtomicInt32 = std::atomic<int32_t>;

/// Adds n; returns the value before.
inline int32_t atomicFetchAdd(AtomicInt32& counter, int32_t n) { return counter.fetch_add(n); }

struct CompareExchangeResult {
    bool exchanged;    ///< the target held `expected` and now holds `desired`
    int32_t previous;  ///< the value the target held
};

/// Stores `desired` when the target holds `expected`.
inline CompareExchangeResult atomicCompareExchange(AtomicInt32& target, int32_t expected,
                                                   int32_t desired) {
    int32_t seen = expected;
    const bool exchanged = target.compare_exchange_strong(seen, desired);
    return {exchanged, seen};
}

inline int32_t atomicLoad(const AtomicInt32& target) { return target.load(); }

/// Stores value; returns the value before.
inline int32_t atomicExchange(AtomicInt32& target, int32_t value) { return target.exchange(value); }

}  // namespace hl::korvel
