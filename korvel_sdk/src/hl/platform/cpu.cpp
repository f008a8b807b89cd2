#include "hl/platform/cpu.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <climits>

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
        if (out.empty()) {
            long n = sysconf(_SC_NPROCESSORS_ONLN);
            for (long i = 0; i < (n > 0 ? n : 1); ++i) out.push_back(static_cast<int>(i));
        }
        return out;
    }();
    return cpus;
}

int pinThread(std::thread& thread, int processor) {
    if (processor < 0 || processor >= CPU_SETSIZE) return EINVAL;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(processor, &set);
    return pthread_setaffinity_np(thread.native_handle(), sizeof(set), &set);
}

bool hostName(std::string& name) {
    char buf[HOST_NAME_MAX + 1] = {};
    if (gethostname(buf, sizeof(buf) - 1) != 0 || buf[0] == 0) return false;
    name = buf;
    return true;
}

}  // namespace hl::platform
