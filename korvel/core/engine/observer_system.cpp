#include "korvel/core/engine/observer_system.h"

#include <algorithm>

namespace hl::korvel {

void ObserverSystem::subscribe(KorvelObserver* observer) {
    if (!observer) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (std::find(m_observers.begin(), m_observers.end(), observer) != m_observers.end()) return;
    if (m_observers.size() == m_observers.capacity())
        m_observers.reserve(m_observers.empty() ? 2 : 2 * m_observers.capacity());
    m_observers.push_back(observer);
}

void ObserverSystem::unsubscribe(KorvelObserver* observer) {
    if (!observer) return;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer),
                      m_observers.end());
    // Notifications that copied the list before now may still call the observer. Later ones
    // cannot, and a notification on this thread is the caller itself (waiting would hang).
    const uint64_t removedAt = m_nextTicket;
    const std::thread::id self = std::this_thread::get_id();
    m_finished.wait(lock, [&] {
        return std::none_of(m_running.begin(), m_running.end(), [&](const Running& r) {
            return r.ticket < removedAt && r.thread != self;
        });
    });
}

void ObserverSystem::clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<KorvelObserver*>().swap(m_observers);
}

uint64_t ObserverSystem::observerCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_observers.size();
}

void ObserverSystem::finish(uint64_t ticket) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_running.erase(std::find_if(m_running.begin(), m_running.end(),
                                     [&](const Running& r) { return r.ticket == ticket; }));
    }
    m_finished.notify_all();
}

void ObserverSystem::notify(const Callback& callback) {
    if (!callback) return;
    std::vector<KorvelObserver*> copy;
    uint64_t ticket = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_observers.empty()) return;
        copy = m_observers;
        ticket = m_nextTicket++;
        m_running.push_back({ticket, std::this_thread::get_id()});
    }
    // Finishes the ticket however the calls end.
    struct Finish {
        ObserverSystem* self;
        uint64_t ticket;
        ~Finish() { self->finish(ticket); }
    } finish{this, ticket};
    for (KorvelObserver* observer : copy) callback(observer);
}

void ObserverSystem::notifyError(const String& pass, const String& message) {
    notify([&](KorvelObserver* o) { o->onError(pass, message); });
}

}  // namespace hl::korvel
