#pragma once

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

#include "hl/log.h"

namespace hl::korvel {

/// The band [first, last] of `lines` lines that worker `index` of `workers` takes: contiguous
/// bands of lines / workers, the last worker taking the remainder. `workers` must be at least 1
/// and not exceed `lines`.
inline void lineBand(uint32_t lines, uint32_t workers, uint32_t index, uint32_t& first,
                     uint32_t& last) {
    const uint32_t k = lines / workers;
    first = index * k;
    last = index + 1 == workers ? lines - 1 : std::min(first + k - 1, lines - 1);
}

/// Runs fn(index, first, last) for the bands of `lines` lines over up to `threadCount` threads
/// (at most one per line), and returns when all are done. A thread that cannot be started
/// leaves its band, and the ones after it, to the calling thread.
template <class Fn>
void runLineBands(uint32_t lines, uint32_t threadCount, const Fn& fn) {
    if (lines == 0) return;
    const uint32_t workers = std::min(std::max(threadCount, 1u), lines);
    if (workers == 1) {
        fn(0u, 0u, lines - 1);
        return;
    }
    std::vector<std::thread> threads;
    threads.reserve(workers);
    uint32_t started = 0;
    for (; started < workers; ++started) {
        uint32_t first = 0, last = 0;
        lineBand(lines, workers, started, first, last);
        try {
            threads.emplace_back([&fn, started, first, last] { fn(started, first, last); });
        } catch (const std::system_error& e) {
            hl::logWarning("Worker thread could not be started (%s); continuing on this thread.",
                           e.what());
            break;
        }
    }
    for (uint32_t i = started; i < workers; ++i) {
        uint32_t first = 0, last = 0;
        lineBand(lines, workers, i, first, last);
        fn(i, first, last);
    }
    for (std::thread& t : threads) t.join();
}

}  // namespace hl::korvel
