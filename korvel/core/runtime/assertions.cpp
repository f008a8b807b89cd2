/*
 * Collects failed checks from any thread in one shared record, a lock-free total plus four text
 * slots, and logs them at most once per reset. Reporting tests the total before it takes the
 * mutex.
 */
#include "korvel/core/runtime/assertions.h"

#include <atomic>
#include <cstdint>
#include <mutex>

#include "hl/log.h"

namespace hl::korvel {

namespace {

struct AssertionRecord {
    std::mutex mutex;
    std::atomic<uint64_t> count{0};
    const char* texts[4] = {};  // the first three, then the latest
    bool reported = false;
};

AssertionRecord& record() {
    static AssertionRecord r;
    return r;
}

}  // namespace

void resetAssertions() {
    AssertionRecord& r = record();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.count = 0;
    for (const char*& t : r.texts) t = nullptr;
    r.reported = false;
}

void countAssertion(const char* text) {
    AssertionRecord& r = record();
    r.count.fetch_add(1);
    std::lock_guard<std::mutex> lock(r.mutex);
    // Five failures A to E leave A, B, C and E; a repeated text takes a slot of its own.
    for (int i = 0; i < 3; ++i) {
        if (!r.texts[i]) {
            r.texts[i] = text;
            return;
        }
    }
    r.texts[3] = text;
}

bool reportAssertions() {
    AssertionRecord& r = record();
    if (r.count.load() < 3) return false;
    std::lock_guard<std::mutex> lock(r.mutex);
    if (!r.reported) {
        // The count rises before its text is stored, so a slot can still be null here and must not
        // reach %s.
        auto text = [&](int i) { return r.texts[i] ? r.texts[i] : ""; };
        logError("Assertions: %llu, 0: %s, 1: %s, 2: %s, L: %s",
                 static_cast<unsigned long long>(r.count.load()), text(0), text(1), text(2),
                 text(3));
        r.reported = true;
    }
    return true;
}

}  // namespace hl::korvel
