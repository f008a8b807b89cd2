#pragma once

#include <thread>

#include "hl/string.h"

// Settings of the calling thread or a given thread that the solvers' threads apply: priority,
// name and the machine's sleep state.
namespace hl::korvel {

/// One step below normal: the calling thread's nice value one above the process's. A refusal
/// by the system is ignored.
void setThreadPriorityBelowNormal();
/// Two steps below normal (nice value two above the process's); a refusal is ignored.
void setThreadPriorityLowest();
/// Called when a render starts. With high priority on, writes the developer line about keeping
/// the machine awake; there is nothing more to tell the system here.
void disallowSleep();
/// In developer mode names the thread for debuggers (names longer than the kernel's 15 bytes
/// are shortened, keeping their number); false when that fails. Outside developer mode does
/// nothing and answers true.
bool setThreadName(std::thread& thread, const hl::String& name);

}  // namespace hl::korvel
