#pragma once

// What tells one process apart from every other, also from a later one given the same pid: the
// pid, when the process started (in clock ticks after boot) and which boot of the machine it ran
// in.

#include <cstdint>
#include <string>

namespace hl::platform {

struct ProcessIdentity {
    long pid = 0;
    uint64_t startTicks = 0;  // 0 when the system does not tell
    std::string bootId;       // empty when the system does not tell
};

/// The identity of the calling process (read anew, so a forked child gets its own).
ProcessIdentity currentProcessIdentity();
/// True only when the process is certainly gone: another boot, no process of that pid, or one
/// that started at another time. When the system cannot tell, the process counts as alive.
bool processHasEnded(const ProcessIdentity& id);

}  // namespace hl::platform
