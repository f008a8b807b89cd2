#pragma once

#include <cstdint>

#include "korvel_sdk/dev_switches.h"

// Process-wide developer and debug switches, each read from its environment variable the first
// time it is asked for and fixed for the life of the process. A switch is on only when its
// variable is exactly "1". Thread-safe.
namespace hl::korvel {

// isDevMode and isDevA: korvel_sdk/dev_switches.h (public).
/// KORVEL_O, only in developer mode.
bool isDevO();
/// KORVEL_DRAW_NORMALS.
bool isDrawNormalsEnabled();
/// KORVEL_DRAW_NORMALS or KORVEL_DRAW_TANGENT_FRAMES.
bool isDebugDrawEnabled();

/// In developer mode, advances the render counter kept in "idRender.txt" of the user's output
/// folder and returns it (counting stops at 1000000; a file that holds no number restarts at
/// 0). Without the file, or outside developer mode, returns 0 and creates nothing.
int32_t writeDevRenderId();

}  // namespace hl::korvel
