#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "hl/deliveries.h"
#include "hl/string.h"
#include "korvel/core/engine/korvel_observer.h"

namespace hl::korvel {

/// The observers of one event source (a solver, the space partition), in subscription order;
/// they are not owned. Notifications run on the notifying thread over a copy of the list taken
/// under the lock and call the observers without it, so an observer may call back into the
/// source (a stop request, say). `unsubscribe` returns only after every notification that may
/// still hold the observer has finished calling it (unless that notification runs on the
/// unsubscribing thread itself), so an unsubscribed observer may be destroyed at once.
class ObserverSystem {
public:
    using Callback = std::function<void(KorvelObserver*)>;

    ObserverSystem() = default;
    ~ObserverSystem() = default;
    ObserverSystem(const ObserverSystem&) = delete;
    ObserverSystem& operator=(const ObserverSystem&) = delete;

    /// Appends the observer; null and observers already listed are ignored.
    void subscribe(KorvelObserver* observer);
    /// Removes every occurrence of the observer, keeping the others' order.
    void unsubscribe(KorvelObserver* observer);
    /// Empties the list and frees its storage.
    void clear();
    /// Calls `callback` once per observer in list order; nothing without a callback.
    void notify(const Callback& callback);
    /// `onError` (pass, message) on every observer.
    void notifyError(const String& pass, const String& message);
    uint64_t observerCount() const;

private:
    mutable std::mutex m_mutex;
    std::vector<KorvelObserver*> m_observers;
    Deliveries m_deliveries;
};

}  // namespace hl::korvel
