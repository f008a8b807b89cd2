#include "korvel/core/runtime/semaphore.h"

#include <chrono>

namespace hl::korvel {

void Semaphore::acquire() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_condition.wait(lock, [this] { return m_count > 0; });
    --m_count;
}

bool Semaphore::tryAcquire() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_count == 0) return false;
    --m_count;
    return true;
}

bool Semaphore::acquireFor(uint32_t milliseconds) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_condition.wait_for(lock, std::chrono::milliseconds(milliseconds),
                              [this] { return m_count > 0; })) {
        return false;
    }
    --m_count;
    return true;
}

void Semaphore::release() {
    // Notified under the lock: the waiter may destroy the semaphore as soon as it returns.
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_count;
    m_condition.notify_one();
}

}  // namespace hl::korvel
