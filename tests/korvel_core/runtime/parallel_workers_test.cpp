// Releasing the parallel-loop library's workers after the system refused it one. The library
// lets a worker launch that fails on a loop's own thread out as an exception (the ray kernel's
// calls catch it), and its end then waits for that worker for ever: the engine's last release
// must not. Each case runs in a child process of its own, under its limit.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>

#include "korvel/core/runtime/thread.h"
#include "tests/support/process_memory.h"

namespace {

enum class Limit { Tasks, AddressSpace };

[[noreturn]] void verdict(bool ok, const char* why) {
    if (!ok) std::fprintf(stderr, "%s\n", why);
    std::fflush(stderr);
    std::_Exit(ok ? 0 : 1);
}

// A loop on four threads whose workers the limit refuses, then the release; a release that
// waits is ended by the alarm.
void releaseAfterARefusedWorker(Limit limit) {
    std::atomic<int> ran{0};
    bool refused = false;
    {
        std::optional<tbb::task_arena> arena;
        arena.emplace(4);
        arena->initialize();
        if (limit == Limit::Tasks) {
            // Root is not held to the limit; one task is this process alone.
            if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                verdict(false, "cannot drop to another user");
            const rlimit tasks{1, 1};
            if (::setrlimit(RLIMIT_NPROC, &tasks) != 0) verdict(false, "no task limit");
        } else {
            // The library's own records are made: a megabyte more is no room for a stack.
            const uint64_t now = korvel_test::mappedBytes();
            const rlimit room{now + (1u << 20), now + (1u << 20)};
            if (now == 0 || ::setrlimit(RLIMIT_AS, &room) != 0) verdict(false, "no address limit");
        }
        try {
            arena->execute([&] { tbb::parallel_for(0, 64, [&](int) { ran.fetch_add(1); }); });
        } catch (const std::runtime_error&) {
            refused = true;
        }
        arena.reset();
    }
    if (!refused) verdict(false, "the limit did not refuse the library a worker");
    ::alarm(20);
    hl::korvel::releaseParallelWorkers();
    verdict(true, "");
}

TEST(ParallelWorkers, AReleaseAfterARefusedWorkerDoesNotWait) {
    if (tbb::info::default_concurrency() < 2) GTEST_SKIP() << "one processor: no workers";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(releaseAfterARefusedWorker(Limit::Tasks), testing::ExitedWithCode(0), "");
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "sanitizer builds cannot run under an address limit";
#endif
    EXPECT_EXIT(releaseAfterARefusedWorker(Limit::AddressSpace), testing::ExitedWithCode(0), "");
}

}  // namespace
