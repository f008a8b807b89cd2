#pragma once

#include <cstdint>
#include <ctime>

#include "hl/export.h"

namespace hl::platform {

// The counter is exported for the render core's timers, whose tests link the core directly.
/// Monotonic high-resolution counter reading, in ticks.
HL_API int64_t perfCounter();
/// Ticks per second of perfCounter.
HL_API int64_t perfFrequency();
/// Seconds since 1970-01-01 UTC.
int64_t calendarTime();
/// Broken-down local and UTC forms of t; false (and *out zeroed) when the conversion fails.
bool localTime(int64_t t, std::tm* out);
bool utcTime(int64_t t, std::tm* out);

}  // namespace hl::platform
