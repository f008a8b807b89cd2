#pragma once

#include <cstdint>

#include "hl/string.h"

// The floating-point environment of the render core's worker threads. Each call works on the
// calling thread's own control and status registers.
namespace hl::korvel {

/// Sets (on) or clears (off) flush-to-zero and denormals-are-zero of the calling thread.
void setFlushToZero(bool on);

/// In developer mode with KORVEL_A: resets the calling thread's floating-point environment and
/// makes division by zero and overflow trap (SIGFPE). Otherwise does nothing.
void enableFloatTraps();

/// Bits of FloatErrorRecord::floatFlags.
enum FloatFlag : int32_t {
    kFloatInexact = 1,
    kFloatUnderflow = 2,
    kFloatOverflow = 4,
    kFloatDivByZero = 8,
    kFloatInvalid = 16,
};

/// Floating-point exceptions seen by one worker thread (the old core's threads carry one).
struct FloatErrorRecord {
    uint32_t threadIndex = 0;
    int32_t floatFlags = 0;       ///< FloatFlag bits seen
    int32_t floatErrorCount = 0;  ///< overflow and division-by-zero sightings

    /// Reads the calling thread's sticky exception flags: overflow and division by zero are
    /// recorded and counted, invalid only recorded; a grown count is a developer-log line.
    /// True while fewer than 7 errors were counted.
    bool checkFloatErrors();
    /// Clears the calling thread's exception flags and floatFlags.
    void clearFloatErrors();
    /// Empty without flags, else which exceptions this thread reported.
    String floatErrorsText() const;
};

}  // namespace hl::korvel
