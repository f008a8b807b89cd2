#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "tests/support/slowdown.h"

namespace korvel_test {

/// Why a test whose forked child starts threads is skipped in this build, or empty: the parent
/// has threads of its own by then, and ThreadSanitizer stops a child that starts more.
#if defined(__SANITIZE_THREAD__)
inline constexpr const char* kNoThreadsInForkedChild =
    "ThreadSanitizer cannot follow threads started in a forked child";
#else
inline constexpr const char* kNoThreadsInForkedChild = "";
#endif

/// Runs `body` in a forked child and returns its exit code; -1 when it crashed or had to be
/// killed after `seconds` (30 unless given; longer in a slower build). For process-wide state (environment read once, GLFW) that a test must
/// not leave behind.
inline int runInChild(const std::function<int()>& body, int seconds = 30) {
    const pid_t pid = fork();
    if (pid == 0) _exit(body());
    for (int i = 0; i < 20 * seconds * korvel_test::kSlowdown; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

}  // namespace korvel_test
