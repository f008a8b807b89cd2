#pragma once

#include <cstdint>

#include "hl/export.h"

namespace hl::platform {

/// The user's task limit (RLIMIT_NPROC, `ulimit -u`) as it binds this process: the system counts
/// every thread and process of the user against it and refuses a new one beyond it.
struct TaskRoom {
    /// False where no limit binds: none is set, or the user is one it does not bind (root, or a
    /// process with the capabilities that lift it).
    bool bound = false;
    /// The soft limit.
    uint64_t limit = 0;
    /// The limit less the user's threads and processes running now, this process's included.
    uint64_t left = 0;
};

/// The room as it is now. Reads the process table, so only for when a program sizes its threads
/// (milliseconds with thousands of processes). Exported for the render core, whose tests link
/// the core directly.
HL_API TaskRoom taskRoom();

/// Whether the process's address space is limited (RLIMIT_AS, `ulimit -v`): a thread's stack
/// may then be refused as any other block of memory.
HL_API bool addressSpaceLimited();

/// The address-space limit (RLIMIT_AS, `ulimit -v`) as it binds this process now.
struct AddressRoom {
    /// False where no limit is set.
    bool bound = false;
    /// The soft limit, in bytes.
    uint64_t limit = 0;
    /// The limit less the process's mapped size now, in bytes.
    uint64_t left = 0;
};

/// The room as it is now (reads /proc/self/statm).
HL_API AddressRoom addressRoom();

}  // namespace hl::platform
