#pragma once

#include <cstdint>

#include "hl/export.h"
#include "hl/refcounted.h"
#include "hl/string.h"

namespace hl::sys {

namespace impl {
class Time;
}

/// A captured instant: a high-resolution counter reading (for durations) and the calendar time
/// with its local and UTC broken-down forms (for dates). Immutable; copies denote the same
/// instant and may be shared between threads.
class HL_API Time : public RefersTo<IRefCounted> {
public:
    static const char* const Fmt_KorvelDateTime;  ///< "%d-%m-%Y %I:%M:%S"
    static const char* const Fmt_Iso8601;         ///< "%FT%T%z"

    /// Captures the current instant.
    Time();
    Time(const Time& other) = default;
    Time& operator=(const Time& other) = default;

    static Time now();

    /// The counter reading, in ticks of the platform's monotonic clock.
    int64_t value() const;

    /// Microseconds from a to b; a negative span comes out modulo 2^64.
    static uint64_t diff(Time a, Time b);
    static String diffToSTring(Time a, Time b);
    static String diffToString(uint64_t microSeconds);
    uint64_t elapsed() const;
    String elapsedToString() const;

    /// The captured local (or UTC) time through strftime. A format that expands to nothing gives
    /// an empty String.
    String format(const char* fmt, bool local) const;
    /// The current time, local or UTC, through strftime.
    static String strftime(const char* fmt, bool local);
    /// The current local year.
    static uint64_t year();

private:
    const impl::Time* self() const;
};

}  // namespace hl::sys
