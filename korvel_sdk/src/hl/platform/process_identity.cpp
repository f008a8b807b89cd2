#include "hl/platform/process_identity.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace hl::platform {

namespace {

// A small file of /proc, whole; empty when it cannot be read.
std::string readProcFile(const char* path) {
    std::string out;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    char buffer[1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buffer, size_t(n));
    }
    ::close(fd);
    return out;
}

// Field 22 of /proc/<pid>/stat, the start time; 0 when unknown. The name (field 2) stands in
// parentheses and may hold spaces and parentheses itself, so fields are counted after the last
// ')'.
uint64_t startTicksOf(long pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const std::string stat = readProcFile(path.c_str());
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    const char* at = stat.c_str() + close + 1;
    for (int field = 3; field < 22 && *at; ++field) {
        while (*at == ' ') ++at;
        while (*at && *at != ' ') ++at;
    }
    char* end = nullptr;
    const unsigned long long ticks = std::strtoull(at, &end, 10);
    return end != at ? uint64_t(ticks) : 0;
}

std::string currentBootId() {
    std::string id = readProcFile("/proc/sys/kernel/random/boot_id");
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    return id;
}

}  // namespace

ProcessIdentity currentProcessIdentity() {
    ProcessIdentity id;
    id.pid = long(::getpid());
    id.startTicks = startTicksOf(id.pid);
    id.bootId = currentBootId();
    return id;
}

bool processHasEnded(const ProcessIdentity& id) {
    if (id.pid <= 0) return false;
    if (!id.bootId.empty()) {
        const std::string boot = currentBootId();
        if (!boot.empty() && boot != id.bootId) return true;
    }
    if (::kill(pid_t(id.pid), 0) != 0 && errno == ESRCH) return true;
    if (id.startTicks == 0) return false;
    const uint64_t now = startTicksOf(id.pid);
    return now != 0 && now != id.startTicks;
}

}  // namespace hl::platform
