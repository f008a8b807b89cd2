/*
 * Reads the monotonic clock as nanosecond ticks, which is why the frequency is a constant
 * 1000000000, and converts calendar seconds with the reentrant C functions.
 */
#include "hl/platform/clock.h"

#include <time.h>

#include <cstring>

namespace hl::platform {

int64_t perfCounter() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int64_t perfFrequency() { return 1000000000; }

int64_t calendarTime() { return static_cast<int64_t>(::time(nullptr)); }

bool localTime(int64_t t, std::tm* out) {
    std::memset(out, 0, sizeof(*out));
    const time_t tt = static_cast<time_t>(t);
    if (localtime_r(&tt, out)) return true;
    // A failed conversion may have filled some fields, so they are cleared again before returning.
    std::memset(out, 0, sizeof(*out));
    return false;
}

bool utcTime(int64_t t, std::tm* out) {
    std::memset(out, 0, sizeof(*out));
    const time_t tt = static_cast<time_t>(t);
    if (gmtime_r(&tt, out)) return true;
    std::memset(out, 0, sizeof(*out));
    return false;
}

}  // namespace hl::platform
