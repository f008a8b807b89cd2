#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "korvel/core/runtime/thread.h"
#include "log_capture.h"

namespace korvel_test {

/// Work whose cost depends strongly on the item: one item in eight costs 64 times the others,
/// and the first items of a range cost more than the last, so that even shares finish at very
/// different times and stealing has to happen.
inline uint32_t unevenWork(uint32_t item, uint32_t count) {
    uint32_t rounds = 20 + (item % 8 == 0 ? 1280 : 0) + (item < count / 4 ? 400 : 0);
    uint32_t h = item * 2654435761u;
    for (uint32_t i = 0; i < rounds; ++i) h = h * 1664525u + 1013904223u;
    return h;
}

/// One counter per item; checks that every item was processed exactly once.
class ItemCounts {
public:
    explicit ItemCounts(size_t n) : m_counts(n) {}
    void hit(size_t item) { m_counts.at(item).fetch_add(1, std::memory_order_relaxed); }
    uint32_t count(size_t item) const { return m_counts.at(item).load(); }
    void expectEachOnce() const {
        size_t wrong = 0;
        for (const auto& c : m_counts) wrong += c.load() != 1;
        EXPECT_EQ(wrong, 0u) << "items not processed exactly once, of " << m_counts.size();
    }

private:
    std::vector<std::atomic<uint32_t>> m_counts;
};

/// The error lines about worker threads that could not start.
inline size_t startFailureLines(const LogCapture& log) {
    size_t n = 0;
    for (const auto& m : log.messages()) {
        n += m.type == hl::LogType::Error && m.text.find("Cannot start worker thread") == 0;
    }
    return n;
}

/// Thread starts succeed again after each test that makes them fail.
class PoolTest : public testing::Test {
protected:
    // The log drops a repeat of its previous text: another test's failure line must not
    // swallow this one's.
    void SetUp() override { hl::logNewLine(); }
    void TearDown() override { hl::korvel::failThreadStartsAfter(-1); }
    /// Sink for the results of the uneven work, so that it is not optimised away.
    std::atomic<uint32_t> sink{0};
};

}  // namespace korvel_test
