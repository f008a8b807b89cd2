#pragma once

#include "hl/export.h"

// The developer switches that front ends share with the engine. Each is read from its
// environment variable on the first call (from any thread) and fixed for the process; a switch
// is on only when its variable is exactly "1".
namespace hl::korvel {

/// KORVEL_DEV.
HL_API bool isDevMode();
/// KORVEL_A, only in developer mode.
HL_API bool isDevA();

}  // namespace hl::korvel
