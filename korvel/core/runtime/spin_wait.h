#pragma once

#include <immintrin.h>

#include <cstdint>
#include <thread>

namespace hl::korvel {

/// Back-off for the short spins on claims, rings and state words: the processor's pause hint
/// for a bounded number of tries, then yielding the processor, so that a spinning thread never
/// starves the one it waits for on a loaded machine.
class SpinWait {
public:
    void pause() {
        if (m_tries < kPauseTries) {
            ++m_tries;
            _mm_pause();
        } else {
            std::this_thread::yield();
        }
    }

private:
    static constexpr uint32_t kPauseTries = 64;
    uint32_t m_tries = 0;
};

}  // namespace hl::korvel
