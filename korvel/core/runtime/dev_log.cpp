/*
 * Gates developer messages behind one environment switch and passes the rest to the hl log's
 * va_list senders. Every message takes the mutex to read the kept answer, so a disabled one costs
 * a lock but no formatting.
 */
#include "korvel/core/runtime/dev_log.h"

#include <mutex>

#include "hl/os.h"

namespace hl::korvel {

namespace {

// Constant-initialised, so it exists before any static constructor can log.
std::mutex g_logDevMutex;
bool g_logDevChecked = false;
bool g_logDevOn = false;

}  // namespace

bool isLogDevEnabled() {
    std::lock_guard<std::mutex> lock(g_logDevMutex);
    if (!g_logDevChecked) {
        g_logDevChecked = true;
        g_logDevOn = os::getEnv("KORVEL_LOG_DEV") == "1";
    }
    return g_logDevOn;
}

// A macro, because va_start must run in the variadic function itself; its `return` leaves that
// function, whose last named parameter must be called `format`.
#define KORVEL_DEV_LOG_BODY(sender, type) \
    if (!isLogDevEnabled()) return;       \
    va_list args;                         \
    va_start(args, format);               \
    sender(type, format, args);           \
    va_end(args)

void logDev(const char* format, ...) { KORVEL_DEV_LOG_BODY(logMessagev, LogType::Info); }
void logDevWarning(const char* format, ...) { KORVEL_DEV_LOG_BODY(logMessagev, LogType::Warning); }
void logDevError(const char* format, ...) { KORVEL_DEV_LOG_BODY(logMessagev, LogType::Error); }
void logDevTs(const char* format, ...) { KORVEL_DEV_LOG_BODY(logMessageTsv, LogType::Info); }

#undef KORVEL_DEV_LOG_BODY

}  // namespace hl::korvel
