/*
 * Passes priority steps and thread names on to the platform layer, keeping no state of its own.
 */
#include "korvel/core/runtime/thread_control.h"

#include "hl/os.h"
#include "hl/platform/cpu.h"
#include "korvel/core/runtime/dev_log.h"
#include "korvel/core/runtime/dev_switches.h"

namespace hl::korvel {

void setThreadPriorityBelowNormal() { hl::platform::lowerThreadPriority(1); }

void setThreadPriorityLowest() { hl::platform::lowerThreadPriority(2); }

void disallowSleep() {
    if (hl::os::useHighPriority()) logDev("Setting thread to disallow sleep.");
}

bool setThreadName(std::thread& thread, const hl::String& name) {
    // Skipping the name counts as success, so callers see false only for a failed attempt.
    if (!isDevMode()) return true;
    return hl::platform::setThreadName(thread, name.buf()) == 0;
}

}  // namespace hl::korvel
