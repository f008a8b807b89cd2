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

/// KORVEL_TEST_SEED, a decimal number: the seed a final legacy render takes in place of the
/// clock's, its render threads then keeping the bands they start with (a test facility, so
/// that a test's renders repeat); false when it is unset or not a number.
bool testSeed(uint64_t& seed);

/// In developer mode, advances the render counter kept in "idRender.txt" of the user's output
/// folder and returns it (counting stops at 1000000; a file that holds no number restarts at
/// 0). Without the file, or outside developer mode, returns 0 and creates nothing.
int32_t writeDevRenderId();

}  // namespace hl::korvel
