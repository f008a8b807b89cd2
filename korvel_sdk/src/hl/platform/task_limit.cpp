#include "hl/platform/task_limit.h"

#if defined(__linux__)
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace hl::platform {

namespace {

#if defined(__linux__)
// The value of the first line of /proc/<pid>/status that starts with `key` (its first field).
bool statusField(FILE* file, const char* key, unsigned long long& value, int base) {
    char line[256];
    const size_t length = std::strlen(key);
    while (std::fgets(line, sizeof line, file)) {
        if (std::strncmp(line, key, length) != 0) continue;
        char* end = nullptr;
        value = std::strtoull(line + length, &end, base);
        return end != line + length;
    }
    return false;
}

// Root and the capabilities CAP_SYS_ADMIN (21) and CAP_SYS_RESOURCE (24) are not held to it.
bool liftedForThisProcess() {
    if (::getuid() == 0) return true;
    FILE* file = std::fopen("/proc/self/status", "r");
    if (!file) return false;
    unsigned long long caps = 0;
    const bool read = statusField(file, "CapEff:", caps, 16);
    std::fclose(file);
    return read && (caps & ((1ull << 21) | (1ull << 24))) != 0;
}

// Threads of every process whose real user is `user`: what the system counts against the limit.
uint64_t tasksOf(uid_t user) {
    DIR* proc = ::opendir("/proc");
    if (!proc) return 0;
    uint64_t tasks = 0;
    while (const dirent* entry = ::readdir(proc)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
        char path[sizeof entry->d_name + 16];
        std::snprintf(path, sizeof path, "/proc/%s/status", entry->d_name);
        FILE* file = std::fopen(path, "r");
        if (!file) continue;  // ended meanwhile
        unsigned long long real = 0, threads = 0;
        // "Uid:" comes before "Threads:" in the file.
        if (statusField(file, "Uid:", real, 10) && real == user &&
            statusField(file, "Threads:", threads, 10)) {
            tasks += threads;
        }
        std::fclose(file);
    }
    ::closedir(proc);
    return tasks;
}
#endif

}  // namespace

TaskRoom taskRoom() {
    TaskRoom room;
#if defined(__linux__)
    rlimit limit{};
    if (::getrlimit(RLIMIT_NPROC, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return room;
    if (liftedForThisProcess()) return room;
    room.bound = true;
    room.limit = uint64_t(limit.rlim_cur);
    const uint64_t running = tasksOf(::getuid());
    room.left = running < room.limit ? room.limit - running : 0;
#endif
    return room;
}

bool addressSpaceLimited() {
#if defined(__linux__)
    rlimit limit{};
    return ::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
#else
    return false;
#endif
}

AddressRoom addressRoom() {
    AddressRoom room;
#if defined(__linux__)
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return room;
    room.bound = true;
    room.limit = uint64_t(limit.rlim_cur);
    // The first field of statm: the mapped size in pages, what the limit is held against.
    unsigned long long pages = 0;
    if (FILE* file = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(file, "%llu", &pages) != 1) pages = 0;
        std::fclose(file);
    }
    const uint64_t mapped = uint64_t(pages) * uint64_t(::sysconf(_SC_PAGESIZE));
    room.left = mapped < room.limit ? room.limit - mapped : 0;
#endif
    return room;
}

}  // namespace hl::platform
