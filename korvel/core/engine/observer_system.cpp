/*
 * Fans events out to a changing list of observers. A notification copies the list and takes a
 * delivery ticket in one locked step, then calls out unlocked; a removal erases the pointer and
 * then waits on the earlier tickets.
 */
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
    // Notifications that copied the list before now may still call the observer.
    m_deliveries.waitForEarlier(lock);
}

void ObserverSystem::clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Swapping with an empty vector releases the capacity, which the vector's own `clear` would
    // keep. Unlike `unsubscribe` this does not wait, so a running notification may still call the
    // removed observers from its copy.
    std::vector<KorvelObserver*>().swap(m_observers);
}

uint64_t ObserverSystem::observerCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_observers.size();
}

void ObserverSystem::notify(const Callback& callback) {
    if (!callback) return;
    std::vector<KorvelObserver*> copy;
    uint64_t ticket = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_observers.empty()) return;
        copy = m_observers;
        // Taken under the same lock as the copy: a removal then finds either a ticket to wait for
        // or a later copy that lacks its observer.
        ticket = m_deliveries.begin();
    }
    const Deliveries::Ending<std::mutex> ending{m_deliveries, m_mutex, ticket};
    for (KorvelObserver* observer : copy) callback(observer);
}

void ObserverSystem::notifyError(const String& pass, const String& message) {
    notify([&](KorvelObserver* o) { o->onError(pass, message); });
}

}  // namespace hl::korvel
