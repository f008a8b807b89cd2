#pragma once

#include <string>
#include <thread>
#include <vector>

#include "hl/export.h"

// Processors, thread pinning, thread priority and names, and the host name (sched_getaffinity,
// pthread_setaffinity_np, setpriority, pthread_setname_np, gethostname).
namespace hl::platform {

/// The processor numbers this process may run on, ascending; read once, at first use.
const std::vector<int>& allowedProcessors();
/// Pins the thread to one processor; 0 on success, else the error number.
int pinThread(std::thread::native_handle_type thread, int processor);
// The render core (a separate library in its tests) calls the thread settings below.

/// Sets the calling thread's nice value `steps` above the process's (lower priority);
/// 0 on success, else the error number.
HL_API int lowerThreadPriority(int steps);
/// Gives the process the nice value `nice` (-20 to 19): every thread moves by the same step as
/// the main thread, so threads set below it stay below it. 0 when every thread took it, else
/// the first error number (lowering a nice value needs privileges).
HL_API int setProcessNice(int nice);
/// A thread name that fits the kernel's 15 bytes: longer names lose their spaces, then as much
/// of the text before their trailing number as needed ("Vantor Thread 12" -> "VantorThread12").
HL_API std::string shortThreadName(const std::string& name);
/// Names the thread (shortened as above); 0 on success, else the error number.
HL_API int setThreadName(std::thread& thread, const std::string& name);
/// The host name; false when it cannot be read.
bool hostName(std::string& name);

}  // namespace hl::platform
