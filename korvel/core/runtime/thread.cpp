#include "korvel/core/runtime/thread.h"

#include <pthread.h>

#include <mutex>
#include <new>
#include <system_error>

#include "korvel/core/runtime/spin_wait.h"
#include "korvel/core/runtime/worker_pool.h"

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

namespace {
// std::thread has no stack-size option; its threads take the process's default attributes,
// which are raised around the start when a larger stack is asked for. Other threads started
// meanwhile may get the larger stack too, which costs only address space.
std::mutex g_stackMutex;

bool startWithDefaults(std::thread& thread, std::function<void()>& body) {
    try {
        thread = std::thread(std::move(body));
    } catch (const std::system_error&) {
        return false;
    } catch (const std::bad_alloc&) {
        // The thread's state (the body's copy) could not be allocated; the caller says why.
        return false;
    }
    return true;
}
}  // namespace

bool startThread(std::thread& thread, std::function<void()> body, size_t stackBytes) {
    if (startRefusedForTest()) return false;
    if (stackBytes == 0) return startWithDefaults(thread, body);
    std::lock_guard<std::mutex> lock(g_stackMutex);
    pthread_attr_t defaults;
    size_t current = 0;
    if (pthread_getattr_default_np(&defaults) != 0) return startWithDefaults(thread, body);
    pthread_attr_getstacksize(&defaults, &current);
    bool raised = false;
    if (current < stackBytes) {
        pthread_attr_t larger;
        if (pthread_getattr_default_np(&larger) == 0) {
            raised = pthread_attr_setstacksize(&larger, stackBytes) == 0 &&
                     pthread_setattr_default_np(&larger) == 0;
            pthread_attr_destroy(&larger);
        }
    }
    const bool started = startWithDefaults(thread, body);
    if (raised) pthread_setattr_default_np(&defaults);
    pthread_attr_destroy(&defaults);
    return started;
}

void failThreadStartsAfter(int32_t successes) { g_startsBeforeFailure.store(successes); }

Thread::~Thread() { join(); }

bool Thread::shareWork(Thread&, uint32_t) { return false; }

void takeClaim(std::atomic<int32_t>& word, int32_t from, int32_t to) {
    SpinWait spin;
    int32_t expected = from;
    while (!word.compare_exchange_weak(expected, to)) {
        expected = from;
        spin.pause();
    }
}

bool Thread::stealWork() {
    takeClaim(claim, -1, -2);
    const uint32_t n = pool ? pool->participants() : 0;
    if (n < 2) return false;
    const int32_t self = static_cast<int32_t>(index);
    uint32_t minSize = 8;
    SpinWait spin;
    for (;;) {
        bool busy = false;
        for (uint32_t step = 1; step < n; ++step) {
            Thread& victim = pool->worker((index + step) % n);
            int32_t expected = -1;
            if (victim.claim.compare_exchange_strong(expected, self)) {
                const bool shared = victim.shareWork(*this, minSize);
                victim.claim.store(-1);
                if (shared) {
                    claim.store(-1);
                    return true;
                }
            } else if (expected != -2) {
                busy = true;
            }
        }
        if (busy) {
            spin.pause();
            continue;
        }
        if (minSize == 0) return false;
        minSize /= 4;
    }
}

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
