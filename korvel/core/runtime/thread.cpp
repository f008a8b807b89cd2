#include "korvel/core/runtime/thread.h"

#include <system_error>

namespace hl::korvel {

namespace {
std::atomic<int32_t> g_startsBeforeFailure{-1};

bool startRefusedForTest() {
    int32_t left = g_startsBeforeFailure.load();
    while (left > 0) {
        if (g_startsBeforeFailure.compare_exchange_weak(left, left - 1)) return false;
    }
    return left == 0;
}
}  // namespace

bool startThread(std::thread& thread, std::function<void()> body) {
    if (startRefusedForTest()) return false;
    try {
        thread = std::thread(std::move(body));
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void failThreadStartsAfter(int32_t successes) { g_startsBeforeFailure.store(successes); }

Thread::~Thread() { join(); }

bool Thread::shareWork(Thread&, uint32_t) { return false; }

void joinThread(std::thread& thread) {
    if (!thread.joinable()) return;
    // Letting go of the caller's own thread keeps std::thread from terminating the process.
    if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();
    } else {
        thread.join();
    }
}

}  // namespace hl::korvel
