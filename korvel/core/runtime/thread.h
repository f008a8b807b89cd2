#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "korvel/core/runtime/semaphore.h"

namespace hl::korvel {

class WorkerPool;

/// A thread with attributes of its own: std::thread cannot ask for a stack size. Joined like a
/// std::thread; one still running is joined when destroyed or overwritten.
class SizedThread {
public:
    SizedThread() = default;
    SizedThread(SizedThread&& other) noexcept;
    SizedThread& operator=(SizedThread&& other) noexcept;
    ~SizedThread();

    bool joinable() const { return m_running; }
    pthread_t native_handle() const { return m_handle; }

private:
    friend bool startThread(SizedThread& thread, std::function<void()> body, size_t stackBytes);
    friend void joinThread(SizedThread& thread);
    pthread_t m_handle{};
    bool m_running = false;
};

/// Starts `thread` running `body`, in the arena the caller works in (`runInArena`). False, with
/// `thread` left empty, when the system refuses to create the thread (no exception escapes).
bool startThread(std::thread& thread, std::function<void()> body);

/// The same with a stack of at least `stackBytes` (for deep recursion; 0 takes the system's
/// default), set on this thread's own attributes.
bool startThread(SizedThread& thread, std::function<void()> body, size_t stackBytes);

/// Waits for `thread` to end; a thread that is not running is left alone, and one that is the
/// caller is let go (a thread cannot wait for itself).
void joinThread(std::thread& thread);
void joinThread(SizedThread& thread);

/// Ends the parallel-loop library's worker threads (they start again when a loop needs them);
/// for when the last engine goes. False when they could not be ended now (a loop still runs),
/// and without trying where a limit of the process may have refused the library a worker.
bool releaseParallelWorkers();
/// Tells releaseParallelWorkers that the process was refused threads (a thread limit, an address
/// space too small for their stacks): the library may be waiting for workers that never came,
/// so ending them would wait for ever. They are left to the process's end then.
void noteThreadsRefused();

/// Lets `ParallelLimit` and the image library's thread count follow the renders: a setting of
/// the whole process, so only a program that owns its process turns it on. Embedded in another
/// program the engine leaves both as it found them. Not undone.
void allowProcessWideLimits();
/// Whether `allowProcessWideLimits` was called.
bool processWideLimitsAllowed();

/// The render threads that the user's task limit (`ulimit -u`) and the address-space limit
/// (`ulimit -v`) leave room for, reckoned once per process at the first call (an engine's construction, before its own threads start):
/// UINT32_MAX where no limit binds, 0 where not even one fits. Where it is below the processor
/// count, the parallel-loop library is held to as many threads from then on, since the library
/// ends the process when the system refuses it a worker.
uint32_t threadsWithinTaskLimit();
/// The user's task limit, for the messages (0 where none binds).
uint64_t taskLimit();
/// The limit that holds the render threads, as a message names it ("the user's task limit
/// (ulimit -u 8)", "the address-space limit (ulimit -v 300000)"); empty where none does.
const char* threadLimitName();
/// `threads`, or the fewer that the task limit leaves room for; the first time that lowers a
/// render's threads the process logs one warning naming the limit.
uint32_t withinTaskLimit(uint64_t threads);

/// What a failed thread start says after the thread's name.
inline constexpr const char* kThreadRefused = "the system refused it (memory or thread limits)";

/// Holds the parallel-loop library (the ray kernel's builds and the core's own loops) to a
/// render's thread count while it lives: the library otherwise starts a worker per processor
/// whatever the render asked for. Process-wide, hence nothing unless `allowProcessWideLimits`
/// was called; where several limits live at once the smallest holds. Owner-thread only.
class ParallelLimit {
public:
    ParallelLimit();
    ~ParallelLimit();
    ParallelLimit(const ParallelLimit&) = delete;
    ParallelLimit& operator=(const ParallelLimit&) = delete;

    /// Limits the loops to `threads` threads, the caller's included; 0, or at least the
    /// processor count, lifts the limit.
    void set(uint32_t threads);
    /// The limit held (0: none).
    uint32_t threads() const { return m_threads; }

private:
    struct Control;
    std::unique_ptr<Control> m_control;
    uint32_t m_threads = 0;
};

/// Whether some `ParallelLimit` (of this or another engine) holds the loops below the
/// processor count now.
bool parallelismLimited();

/// The parallel-loop library's workers of one engine's work, at most one fewer than the
/// render's thread count, shared by every thread that enters it: a render keeps to its thread
/// count without the process-wide limit, which a program that embeds the engine keeps for
/// itself. Made by `makeLoopArena`; entered with `runInArena`.
class LoopArena;

/// An arena for work of `threads` threads (the callers' and its workers); null for 0, for at
/// least the processor count, and when memory is short (the work then keeps every processor).
std::shared_ptr<LoopArena> makeLoopArena(uint32_t threads);

/// Runs `body` on this thread inside `arena` (as it is without one), isolated: while it waits
/// for its own loops it runs no other thread's work. Threads that `startThread` starts inside
/// it enter the same arena. Exceptions of `body` pass through.
void runInArena(const std::shared_ptr<LoopArena>& arena, const std::function<void()>& body);

/// The thread count of the arena this thread works in (0: none).
uint32_t heldLoopThreads();
/// The thread count of `arena` (0 for none).
uint32_t heldLoopThreadsOf(const LoopArena* arena);

/// The size of a pool of "one worker per processor" started on this thread: the count its
/// loops are held to, when they are, else the processor count.
uint32_t processorsOrHeld();

/// Changes a claim word from `from` to `to`, spinning while someone else holds it.
void takeClaim(std::atomic<int32_t>& word, int32_t from, int32_t to);

/// For tests of the failure paths: after `successes` more thread starts, every start fails as
/// if the system refused it; a negative value makes starts succeed again.
void failThreadStartsAfter(int32_t successes);

/// The worker base of the render core's thread pools. A pool owns its workers; the pool writes
/// a worker's fields before waking it, the worker's own thread and (through `claim`) thieves
/// write them while a job runs.
class Thread {
public:
    Thread() = default;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    /// Joins the thread when it still runs.
    virtual ~Thread();

    /// A derived worker's own body; the base has none.
    virtual bool run() { return false; }
    /// Hands part of this worker's remaining work to `thief` (which holds this worker's claim);
    /// the base has nothing to share.
    virtual bool shareWork(Thread& thief, uint32_t minSize);
    /// Takes part of another participant's remaining work (`shareWork`) after this worker used
    /// up its own: sweeps with minimum sizes 8, 2 and 0, sweeping again while some victim is
    /// busy. False (claim left finished, -2) when no participant had anything to give.
    bool stealWork();

    void join() { joinThread(thread); }

    WorkerPool* pool = nullptr;
    /// -1 free, -2 finished and looking for work, k >= 0 held by worker k (itself or a thief).
    std::atomic<int32_t> claim{-1};
    /// Set to -1 when the pool starts and on every dispatch; free for the job's use.
    std::atomic<int32_t> state{-1};
    /// In pools that hand shares over: true from the dispatch until some thread takes this
    /// worker's share of the job to run it (its own thread, another worker's or the owner's).
    std::atomic<bool> shareOpen{false};
    std::thread thread;
    /// Released once per job the worker takes part in, and once to stop it.
    Semaphore wake;
    /// Position in the pool, 0 to count - 1.
    uint32_t index = 0;
    /// The same position: worker records keep both.
    uint32_t number = 0;
};

}  // namespace hl::korvel
