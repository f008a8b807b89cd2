#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace hl::korvel {

/// A counting semaphore: a count starting at 0, changed only under its mutex.
/// Thread-safe.
class Semaphore {
public:
    Semaphore() = default;
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    /// Waits while the count is 0, then takes one.
    void acquire();
    /// Takes one when the count is above 0; false (nothing taken) otherwise.
    bool tryAcquire();
    /// Waits at most `milliseconds` for a count; true when one was taken.
    bool acquireFor(uint32_t milliseconds);
    /// Adds one and wakes one waiter.
    void release();

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    int32_t m_count = 0;
};

}  // namespace hl::korvel
