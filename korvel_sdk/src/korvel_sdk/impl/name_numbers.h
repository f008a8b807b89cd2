#pragma once

#include <cstdint>
#include <map>

namespace hl::korvel_sdk::impl {

/// The numbers taken under one node-name base ("mesh" of "mesh12"), kept as runs of consecutive
/// numbers, so that the first free number after a long run is found at once: naming thousands
/// of imported nodes alike would otherwise test every taken number for every new node.
class NameNumbers {
public:
    bool contains(uint64_t n) const { return runOf(n) != m_runs.end(); }

    void insert(uint64_t n) {
        if (contains(n)) return;
        uint64_t first = n, last = n;
        // Joins the run that ends just below and the one that starts just above.
        if (n > 0) {
            const auto below = runOf(n - 1);
            if (below != m_runs.end()) {
                first = below->first;
                m_runs.erase(below);
            }
        }
        if (n < UINT64_MAX) {
            const auto above = m_runs.find(n + 1);
            if (above != m_runs.end()) {
                last = above->second;
                m_runs.erase(above);
            }
        }
        m_runs.emplace(first, last);
    }

    void erase(uint64_t n) {
        const auto run = runOf(n);
        if (run == m_runs.end()) return;
        const uint64_t first = run->first, last = run->second;
        m_runs.erase(run);
        if (first < n) m_runs.emplace(first, n - 1);
        if (n < last) m_runs.emplace(n + 1, last);
    }

    /// The smallest free number above n (0 after UINT64_MAX); UINT64_MAX when the run from there
    /// reaches it.
    uint64_t firstFreeAfter(uint64_t n) const {
        const uint64_t next = n + 1;
        const auto run = runOf(next);
        if (run == m_runs.end()) return next;
        return run->second == UINT64_MAX ? UINT64_MAX : run->second + 1;
    }

    bool empty() const { return m_runs.empty(); }

private:
    // The run holding n, or end().
    std::map<uint64_t, uint64_t>::const_iterator runOf(uint64_t n) const {
        auto it = m_runs.upper_bound(n);
        if (it == m_runs.begin()) return m_runs.end();
        --it;
        return n <= it->second ? it : m_runs.end();
    }

    std::map<uint64_t, uint64_t> m_runs;  // first number of a run -> its last
};

}  // namespace hl::korvel_sdk::impl
