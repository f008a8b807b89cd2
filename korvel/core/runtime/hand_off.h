#pragma once

#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <utility>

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

/// `tbb::parallel_for(range, body, rest...)` handing off both ways: the bodies see what this
/// thread wrote before the call, and this thread sees what they wrote once it returns.
template <class Range, class Body, class... Rest>
void parallelForHandedOff(const Range& range, const Body& body, Rest&&... rest) {
    HandOff handOff;
    handOff.give();
    tbb::parallel_for(
        range,
        [&](const Range& r) {
            handOff.take();
            body(r);
            handOff.give();
        },
        std::forward<Rest>(rest)...);
    handOff.take();
}

/// `tbb::parallel_sort(begin, end, less)`, but on this thread in the ThreadSanitizer build: the
/// sort moves the elements between its own tasks in oneTBB's code, where no hand-off can be
/// told, and the tool would take every move for a race. Equal elements may come out in another
/// order, as they may from one parallel sort to the next.
template <class It, class Less>
void parallelSort(It begin, It end, const Less& less) {
#if defined(__SANITIZE_THREAD__)
    std::sort(begin, end, less);
#else
    tbb::parallel_sort(begin, end, less);
#endif
}

}  // namespace hl::korvel
