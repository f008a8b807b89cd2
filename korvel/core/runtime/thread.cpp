#include "korvel/core/runtime/thread.h"

#include <pthread.h>
#include <tbb/global_control.h>
#include <tbb/info.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <system_error>

#include "hl/log.h"
#include "hl/os.h"
#include "hl/platform/task_limit.h"
#include "korvel/core/runtime/spin_wait.h"
#include "korvel/core/runtime/worker_pool.h"

namespace hl::korvel {

namespace {
std::atomic<int32_t> g_startsBeforeFailure{-1};
std::atomic<bool> g_processWideLimits{false};
std::atomic<bool> g_threadsRefused{false};

bool startRefusedForTest() {
    int32_t left = g_startsBeforeFailure.load();
    while (left > 0) {
        if (g_startsBeforeFailure.compare_exchange_weak(left, left - 1)) return false;
    }
    return left == 0;
}
}  // namespace

namespace {
// The arena this thread works in, entered through runInArena.
thread_local std::shared_ptr<LoopArena> t_arena;

// `body` in the caller's arena, for a thread about to be started.
std::function<void()> inCallersArena(std::function<void()> body) {
    if (!t_arena) return body;
    return [arena = t_arena, inner = std::move(body)] { runInArena(arena, inner); };
}

// The body a started SizedThread runs and deletes.
void* runBody(void* arg) {
    std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
    (*body)();
    return nullptr;
}
}  // namespace

namespace {
// An engine rendering on n threads has up to 4n + 4 threads beyond the program's own (as
// measured; 3n + 6 for one render, more where a render follows another, as a turntable's frames
// do, and starts its pool while the last one's render threads still live): the render threads,
// the pools that share their scene work and the loop library's workers; the engine's four, the
// runner, the solver's driver and the builders that come and go. Two more are kept to spare.
constexpr uint64_t kThreadsPerRenderThread = 4;
constexpr uint64_t kThreadsBesideTheRender = 6;
// Under an address-space limit a small scene's render takes about 211 MiB beyond what the
// process had mapped when its first engine was made, and 31-40 MiB more per render thread
// (their stacks, the loop workers' and the buffers each thread keeps), as measured from 1 to 16
// threads, besides the heaps: each beyond the first reserves 64 MiB, and a process tuned for
// rendering keeps them to a quarter of the limit (at most 8). A little more is kept to spare.
constexpr uint64_t kAddressPerRenderThread = uint64_t(40) << 20;
constexpr uint64_t kAddressBesideTheRender = uint64_t(216) << 20;
constexpr uint64_t kHeapReserve = uint64_t(64) << 20;

uint64_t heapsReserveUnder(uint64_t limit) {
    const uint64_t heaps = std::clamp<uint64_t>(limit / 4 / kHeapReserve, 1, 8);
    return (heaps - 1) * kHeapReserve;
}

struct TaskLimitHold {
    uint64_t limit = 0;
    uint32_t threads = UINT32_MAX;
    // The limit that holds the threads, as the messages name it.
    char name[80] = "";
    // Held to the process's end: the library keeps to it from the first loop on.
    tbb::global_control* control = nullptr;
};

uint32_t fitOf(uint64_t left, uint64_t beside, uint64_t perThread) {
    const uint64_t fit = left > beside ? (left - beside) / perThread : 0;
    return uint32_t(std::min<uint64_t>(fit, UINT32_MAX - 1));
}

const TaskLimitHold& taskLimitHold() {
    static const TaskLimitHold hold = [] {
        TaskLimitHold made;
        const hl::platform::TaskRoom room = hl::platform::taskRoom();
        if (room.bound) {
            made.limit = room.limit;
            made.threads = fitOf(room.left, kThreadsBesideTheRender, kThreadsPerRenderThread);
            std::snprintf(made.name, sizeof made.name, "the user's task limit (ulimit -u %llu)",
                          (unsigned long long)room.limit);
        }
        // A worker the library launches from another worker is refused its stack as it is
        // refused a task: the address room holds the threads as the task room does.
        const hl::platform::AddressRoom address = hl::platform::addressRoom();
        if (address.bound) {
            const uint32_t fit =
                fitOf(address.left, kAddressBesideTheRender + heapsReserveUnder(address.limit),
                      kAddressPerRenderThread);
            if (fit < made.threads) {
                made.threads = fit;
                std::snprintf(made.name, sizeof made.name,
                              "the address-space limit (ulimit -v %llu)",
                              (unsigned long long)(address.limit >> 10));
            }
        }
        if (made.threads >= uint32_t(tbb::info::default_concurrency())) return made;
        try {
            made.control = new tbb::global_control(tbb::global_control::max_allowed_parallelism,
                                                   std::max<uint32_t>(made.threads, 1));
        } catch (const std::bad_alloc&) {
            // Without memory for it the loops keep every processor.
        }
        return made;
    }();
    return hold;
}
}  // namespace

uint32_t threadsWithinTaskLimit() { return taskLimitHold().threads; }

uint64_t taskLimit() { return taskLimitHold().limit; }

const char* threadLimitName() { return taskLimitHold().name; }

uint32_t withinTaskLimit(uint64_t threads) {
    const uint32_t room = threadsWithinTaskLimit();
    if (threads <= room || room == UINT32_MAX) return uint32_t(std::min<uint64_t>(threads, room));
    static std::atomic<bool> told{false};
    if (room != 0 && !told.exchange(true)) {
        hl::logWarning("The render runs on %u of its %llu threads: %s leaves room for no more.",
                       room, (unsigned long long)threads, threadLimitName());
    }
    return room;
}

void allowProcessWideLimits() { g_processWideLimits.store(true); }

bool processWideLimitsAllowed() { return g_processWideLimits.load(); }

void noteThreadsRefused() { g_threadsRefused.store(true); }

bool releaseParallelWorkers() {
    if (g_threadsRefused.load()) return false;
    // The library's end waits for every worker it launched, one whose launch the system
    // refused included (it never comes): under a limit that can refuse one, the workers are
    // left to the process's end.
    if (threadsWithinTaskLimit() < uint32_t(tbb::info::default_concurrency()) ||
        hl::platform::addressSpaceLimited())
        return false;
    // Called from destructors: a handle the library has no memory for leaves the workers be.
    try {
        tbb::task_scheduler_handle handle{tbb::attach{}};
        return tbb::finalize(handle, std::nothrow);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

struct ParallelLimit::Control {
    explicit Control(uint32_t threads)
        : control(tbb::global_control::max_allowed_parallelism, threads) {}
    tbb::global_control control;
};

ParallelLimit::ParallelLimit() = default;

ParallelLimit::~ParallelLimit() = default;

void ParallelLimit::set(uint32_t threads) {
    if (!processWideLimitsAllowed() || threads >= uint32_t(tbb::info::default_concurrency()))
        threads = 0;
    if (threads == m_threads) return;
    m_control.reset();
    m_threads = 0;
    if (threads == 0) return;
    m_control.reset(new (std::nothrow) Control(threads));
    // Without memory for it the loops keep every processor.
    if (m_control) m_threads = threads;
}

class LoopArena {
public:
    // Slots for the threads that enter: a thread finding none would have its work handed to
    // another. The workers are what the slots leave of the arena's concurrency.
    LoopArena(uint32_t n, uint32_t entering) : threads(n), arena(int(n - 1 + entering), entering) {}
    uint32_t threads;
    tbb::task_arena arena;
};

std::shared_ptr<LoopArena> makeLoopArena(uint32_t threads) {
    if (threads == 0 || threads >= uint32_t(tbb::info::default_concurrency())) return nullptr;
    // The render's threads, the pools of as many that live in a render, and the engine's
    // own threads; slots cost a few cache lines each.
    const uint32_t entering = 8 * threads + 64;
    try {
        auto made = std::make_shared<LoopArena>(threads, entering);
        made->arena.initialize();
        return made;
    } catch (const std::exception&) {
        return nullptr;
    }
}

void runInArena(const std::shared_ptr<LoopArena>& arena, const std::function<void()>& body) {
    if (!arena || t_arena == arena) {
        body();
        return;
    }
    struct Restore {
        std::shared_ptr<LoopArena> outer;
        ~Restore() { t_arena = std::move(outer); }
    } restore{t_arena};
    arena->arena.execute([&] {
        t_arena = arena;
        tbb::this_task_arena::isolate([&] { body(); });
    });
}

uint32_t heldLoopThreadsOf(const LoopArena* arena) { return arena ? arena->threads : 0; }

uint32_t heldLoopThreads() { return heldLoopThreadsOf(t_arena.get()); }

uint32_t processorsOrHeld() {
    const uint32_t held = heldLoopThreads();
    return held != 0 ? held : uint32_t(hl::os::numLogicalProcessors(-1));
}

bool parallelismLimited() {
    return tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism) <
           size_t(tbb::info::default_concurrency());
}

bool startThread(std::thread& thread, std::function<void()> body) {
    if (startRefusedForTest()) return false;
    try {
        thread = std::thread(inCallersArena(std::move(body)));
    } catch (const std::system_error&) {
        return false;
    } catch (const std::bad_alloc&) {
        // The thread's state (the body's copy) could not be allocated; the caller says why.
        return false;
    }
    return true;
}

bool startThread(SizedThread& thread, std::function<void()> body, size_t stackBytes) {
    joinThread(thread);
    if (startRefusedForTest()) return false;
    std::unique_ptr<std::function<void()>> owned;
    try {
        owned.reset(new std::function<void()>(inCallersArena(std::move(body))));
    } catch (const std::bad_alloc&) {
        return false;
    }
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    size_t current = 0;
    bool ok = true;
    if (stackBytes > 0 && pthread_attr_getstacksize(&attr, &current) == 0 && current < stackBytes) {
        ok = pthread_attr_setstacksize(&attr, stackBytes) == 0;
    }
    ok = ok && pthread_create(&thread.m_handle, &attr, runBody, owned.get()) == 0;
    pthread_attr_destroy(&attr);
    if (!ok) return false;
    owned.release();
    thread.m_running = true;
    return true;
}

SizedThread::SizedThread(SizedThread&& other) noexcept
    : m_handle(other.m_handle), m_running(other.m_running) {
    other.m_running = false;
}

SizedThread& SizedThread::operator=(SizedThread&& other) noexcept {
    if (this != &other) {
        joinThread(*this);
        m_handle = other.m_handle;
        m_running = other.m_running;
        other.m_running = false;
    }
    return *this;
}

SizedThread::~SizedThread() { joinThread(*this); }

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

void joinThread(SizedThread& thread) {
    if (!thread.m_running) return;
    thread.m_running = false;
    // Letting go of the caller's own thread: it cannot wait for itself.
    if (pthread_equal(thread.m_handle, pthread_self())) {
        pthread_detach(thread.m_handle);
    } else {
        pthread_join(thread.m_handle, nullptr);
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
