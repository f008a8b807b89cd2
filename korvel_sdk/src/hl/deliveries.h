#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace hl {

/// The deliveries in flight of a subscriber list that is copied under its owner's lock and
/// called without it. An unsubscribe waits (`waitForEarlier`) until every delivery that may
/// still hold the removed subscriber has ended, so the subscriber may be destroyed at once; a
/// delivery on the unsubscribing thread itself is the caller and is not waited for.
/// `begin` and `waitForEarlier` run under the owner's lock, `end` takes it.
class Deliveries {
public:
    /// Starts a delivery on this thread; its ticket ends it.
    uint64_t begin() {
        const uint64_t ticket = m_next++;
        m_running.push_back({ticket, std::this_thread::get_id(), false});
        return ticket;
    }
    /// Ends a delivery, under `mutex` (the owner's lock, not held by the caller).
    template <class Mutex>
    void end(uint64_t ticket, Mutex& mutex) {
        {
            std::lock_guard<Mutex> lock(mutex);
            m_running.erase(std::find_if(m_running.begin(), m_running.end(),
                                         [&](const Running& r) { return r.ticket == ticket; }));
        }
        m_ended.notify_all();
    }
    /// Ends the delivery of `ticket` when it goes out of scope, however the calls end: an
    /// unsubscribe would otherwise wait for it forever.
    template <class Mutex>
    struct Ending {
        Deliveries& deliveries;
        Mutex& mutex;
        uint64_t ticket;
        ~Ending() { deliveries.end(ticket, mutex); }
    };
    /// Waits, releasing `lock` meanwhile, until no delivery begun before now runs on another
    /// thread. A caller that is itself inside a delivery does not wait for another thread that
    /// is waiting here from inside a delivery too: each would wait for the other's delivery to
    /// end, for ever. The other delivery then calls only subscribers that are still listed.
    template <class Lock>
    void waitForEarlier(Lock& lock) {
        const uint64_t removedAt = m_next;
        const std::thread::id self = std::this_thread::get_id();
        const bool inside = markWaiting(self, true);
        if (inside) m_ended.notify_all();
        m_ended.wait(lock, [&] {
            return std::none_of(m_running.begin(), m_running.end(), [&](const Running& r) {
                return r.ticket < removedAt && r.thread != self && !(inside && r.waiting);
            });
        });
        if (inside) {
            markWaiting(self, false);
            const bool passedBy = std::any_of(m_running.begin(), m_running.end(), [&](const Running& r) {
                return r.ticket < removedAt && r.thread != self && r.waiting;
            });
            if (passedBy) m_passes.fetch_add(1);
        }
    }
    /// How often an unsubscribe went on without waiting for a delivery (see `waitForEarlier`);
    /// a delivery that sees the count change checks each subscriber before it calls it.
    uint64_t passes() const { return m_passes.load(); }

private:
    struct Running {
        uint64_t ticket;
        std::thread::id thread;
        bool waiting;
    };
    /// Marks the deliveries of `thread`; true when it has any.
    bool markWaiting(std::thread::id thread, bool waiting) {
        bool any = false;
        for (Running& r : m_running) {
            if (r.thread != thread) continue;
            r.waiting = waiting;
            any = true;
        }
        return any;
    }
    std::condition_variable_any m_ended;
    std::vector<Running> m_running;
    uint64_t m_next = 0;
    std::atomic<uint64_t> m_passes{0};
};

}  // namespace hl
