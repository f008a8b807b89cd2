#pragma once

#include "hl/log.h"

// The developer log: messages of the render core's internal steps and timings that reach the
// hl log only when KORVEL_LOG_DEV is "1" (read once per process). Thread-safe.
namespace hl::korvel {

bool isLogDevEnabled();

void logDev(const char* format, ...) HL_PRINTF(1, 2);
void logDevWarning(const char* format, ...) HL_PRINTF(1, 2);
void logDevError(const char* format, ...) HL_PRINTF(1, 2);
/// As logDev, with the time stamp of the log's Ts forms.
void logDevTs(const char* format, ...) HL_PRINTF(1, 2);

}  // namespace hl::korvel
