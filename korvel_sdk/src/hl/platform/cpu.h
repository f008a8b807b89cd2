#pragma once

#include <string>
#include <thread>
#include <vector>

// Processors, thread pinning and the host name (sched_getaffinity, pthread_setaffinity_np,
// gethostname).
namespace hl::platform {

/// The processor numbers this process may run on, ascending; read once, at first use.
const std::vector<int>& allowedProcessors();
/// Pins the thread to one processor; 0 on success, else the error number.
int pinThread(std::thread& thread, int processor);
/// The host name; false when it cannot be read.
bool hostName(std::string& name);

}  // namespace hl::platform
