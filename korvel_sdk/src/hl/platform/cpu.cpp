/*
 * Wraps Linux scheduling, priority and naming calls; the setters return error numbers directly, so
 * callers need not read errno. Priorities are computed from the nice value of the main thread,
 * whose thread id equals the process id. lowerThreadPriority places one thread relative to it, and
 * setProcessNice shifts the threads by a common step that keeps such offsets.
 */
#include "hl/platform/cpu.h"

#include <dirent.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace hl::platform {

const std::vector<int>& allowedProcessors() {
    static const std::vector<int> cpus = [] {
        std::vector<int> out;
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof(set), &set) == 0) {
            for (int i = 0; i < CPU_SETSIZE; ++i) {
                if (CPU_ISSET(i, &set)) out.push_back(i);
            }
        }
        // The affinity call fails when the kernel's mask is larger than cpu_set_t; numbers from 0
        // up to the online count then stand in, with at least processor 0.
        if (out.empty()) {
            long n = sysconf(_SC_NPROCESSORS_ONLN);
            for (long i = 0; i < (n > 0 ? n : 1); ++i) out.push_back(static_cast<int>(i));
        }
        return out;
    }();
    return cpus;
}

int pinThread(std::thread::native_handle_type thread, int processor) {
    if (processor < 0 || processor >= CPU_SETSIZE) return EINVAL;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(processor, &set);
    return pthread_setaffinity_np(thread, sizeof(set), &set);
}

int lowerThreadPriority(int steps) {
    errno = 0;
    const int base = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    // -1 is also a valid nice value, so only errno, cleared beforehand, tells a failure apart.
    if (base == -1 && errno != 0) return errno;
    const int nice = base + steps > 19 ? 19 : base + steps;
    return setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice) == 0 ? 0 : errno;
}

int setProcessNice(int nice) {
    const auto clampNice = [](int n) { return n < -20 ? -20 : n > 19 ? 19 : n; };
    errno = 0;
    const int base = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    if (base == -1 && errno != 0) return errno;
    // With the main thread at 0 and nice 10, the step is 10: a thread at 5 goes to 15, and one at
    // 12 stops at 19.
    const int step = clampNice(nice) - base;
    // Linux keeps a nice value per thread: each one of the process is moved.
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return errno;
    int result = 0;
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        const id_t tid = static_cast<id_t>(std::strtol(entry->d_name, nullptr, 10));
        errno = 0;
        const int current = getpriority(PRIO_PROCESS, tid);
        if (current == -1 && errno != 0) continue;  // the thread has ended
        if (setpriority(PRIO_PROCESS, tid, clampNice(current + step)) != 0 && errno != ESRCH &&
            result == 0) {
            result = errno;
        }
    }
    closedir(tasks);
    return result;
}

std::string shortThreadName(const std::string& name) {
    constexpr size_t kMax = 15;
    if (name.size() <= kMax) return name;
    std::string out;
    for (char c : name) {
        if (c != ' ') out += c;
    }
    if (out.size() <= kMax) return out;
    // "Background Loader 7" is still 17 characters without spaces, so its number 7 is kept and the
    // text cut to 14, giving "BackgroundLoad7".
    size_t digits = out.size();
    while (digits > 0 && out[digits - 1] >= '0' && out[digits - 1] <= '9') --digits;
    const std::string number = out.substr(digits);
    if (number.size() >= kMax) return number.substr(number.size() - kMax);
    return out.substr(0, kMax - number.size()) + number;
}

int setThreadName(std::thread& thread, const std::string& name) {
    if (!thread.joinable()) return ESRCH;
    return pthread_setname_np(thread.native_handle(), shortThreadName(name).c_str());
}

bool hostName(std::string& name) {
    char buf[HOST_NAME_MAX + 1] = {};
    // The last byte stays zero, since gethostname may leave a truncated name unterminated.
    if (gethostname(buf, sizeof(buf) - 1) != 0 || buf[0] == 0) return false;
    name = buf;
    return true;
}

}  // namespace hl::platform
