#include <atomic>
#include <mutex>
#include <string>

#include "hl/log.h"
#include "hl/os.h"
#include "hl/os_detail.h"
#include "hl/platform/cpu.h"

namespace hl::os {

namespace {
std::atomic<bool> g_highPriority{false};

// Developer diagnostics are shown only when KORVEL_LOG_DEV is "1" at the first one.
bool devLogEnabled() {
    static std::mutex lock;
    static bool read = false;
    static bool enabled = false;
    std::lock_guard<std::mutex> guard(lock);
    if (!read) {
        enabled = getEnv(String("KORVEL_LOG_DEV")) == String("1");
        read = true;
    }
    return enabled;
}
}  // namespace

int numLogicalProcessors(int32_t group) {
    if (group != -1 && group != 0) return 0;
    return static_cast<int>(platform::allowedProcessors().size());
}

int numProcessorGroups() { return 1; }

void setThreadAffinity(std::thread& thread, uint32_t index) {
    if (thread.joinable()) setThreadAffinity(thread.native_handle(), index);
}

void setThreadAffinity(std::thread::native_handle_type thread, uint32_t index) {
    const std::vector<int>& cpus = platform::allowedProcessors();
    uint32_t number = index < cpus.size() ? index : 0;
    if (platform::pinThread(thread, cpus[number]) != 0 && devLogEnabled()) {
        logWarning("pthread_setaffinity_np failed");
    }
    if (devLogEnabled()) {
        logInfo("set number %d for group %d for affinity %d", static_cast<int>(number), 0,
                static_cast<int>(index));
    }
}

bool shouldSetThreadAffinity(uint32_t threadCount) {
    uint32_t hardware = std::thread::hardware_concurrency();
    uint32_t active = static_cast<uint32_t>(numLogicalProcessors(-1));
    return hardware < active && hardware < threadCount;
}

void enableHighPriority() { g_highPriority.store(true, std::memory_order_relaxed); }
void disableHighPriority() { g_highPriority.store(false, std::memory_order_relaxed); }
bool useHighPriority() { return g_highPriority.load(std::memory_order_relaxed); }

String machineName() {
    clearCurrentError();
    std::string name;
    bool ok = platform::hostName(name);
    captureCurrentError(String("machineName"));
    return ok ? detail::text(name) : String("unknown");
}

String currentLocale() {
    static const String locale("en");
    return locale;
}

String localizedItem(const ds::HashMap<String, String>& items, String key) {
    for (const String& k : {key, currentLocale(), String("en")}) {
        if (const auto* entry = items.find(k)) return entry->value;
    }
    return String();
}

bool runningOnRosetta() { return false; }
void enableAppNap() {}
void disableAppNap() {}

}  // namespace hl::os
