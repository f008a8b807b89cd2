#pragma once

#include <cstdint>
#include <ctime>

namespace hl::platform {

/// Monotonic high-resolution counter reading, in ticks.
int64_t perfCounter();
/// Ticks per second of perfCounter.
int64_t perfFrequency();
/// Seconds since 1970-01-01 UTC.
int64_t calendarTime();
/// Broken-down local and UTC forms of t; false (and *out zeroed) when the conversion fails.
bool localTime(int64_t t, std::tm* out);
bool utcTime(int64_t t, std::tm* out);

}  // namespace hl::platform
