#pragma once

#include <atomic>
#include <cstdint>

namespace hl::korvel {

/// What the bodies of oneTBB tasks wrote, handed to the thread that waited for them in a way
/// ThreadSanitizer sees too: oneTBB orders its tasks before the end of the wait in its own
/// code, which the tool does not watch. Every body that writes for the waiting thread ends with
/// `give`; the waiting thread calls `take` once the tasks have ended. Nothing is reordered that
/// oneTBB did not order already: this adds one release per body and one acquire.
///
/// The other way round likewise: the thread that starts the tasks calls `give` before it starts
/// them, and each body that reads or overwrites what that thread wrote begins with `take`.
class HandOff {
public:
    void give() { m_count.fetch_add(1, std::memory_order_release); }
    void take() const { static_cast<void>(m_count.load(std::memory_order_acquire)); }

private:
    std::atomic<uint32_t> m_count{0};
};

}  // namespace hl::korvel
