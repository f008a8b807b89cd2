#pragma once

#include "hl/export.h"

namespace hl::korvel_sdk {

/// Gives the renderer the settings of the whole process that suit a program whose process does
/// nothing but render (a command-line renderer, a desktop application). A program that embeds
/// the SDK beside work of its own (a plug-in inside a host) does not call it: its engines then
/// leave the C library's heaps and the thread pools of the parallel-loop and image libraries as
/// they found them. In either kind of program an engine's own parallel work keeps to the
/// render's thread count (in a task arena of its own), and its large render buffers are mapped
/// from the system on their own, so that they go back to it when freed.
///
/// Once called:
/// - the C library keeps at most 8 per-thread heaps (each reserves 64 MiB of address space, and
///   by default a process gets up to eight per processor), fewer under an address-space limit
///   (their reserves then take at most a quarter of it), unless `MALLOC_ARENA_MAX` or
///   `GLIBC_TUNABLES` sets that; and blocks of 256 KiB and more go straight back to the system
///   when freed, so that a finished render's buffers do not stay in the heaps;
/// - while a render runs, the parallel-loop library (oneTBB) uses at most the render's thread
///   count, and the image library's thread pools are of that size.
///
/// Call it once, first thing in `main`, before any engine exists; it cannot be undone. Safe to
/// call again (later calls change nothing). A no-op for the heaps where the C library has no
/// such settings.
HL_API void tuneProcessForRendering();

/// Whether `tuneProcessForRendering` has been called in this process.
HL_API bool processTunedForRendering();

}  // namespace hl::korvel_sdk
