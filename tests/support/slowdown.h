#pragma once

namespace korvel_test {

/// How many times longer a test waits for the engine's threads in this build: ThreadSanitizer
/// runs the programs several times slower (their time limits grow by the same factor).
#if defined(__SANITIZE_THREAD__)
constexpr double kSlowdown = 4;
#else
constexpr double kSlowdown = 1;
#endif

/// Whether a sanitizer instruments this build, which runs programs several times slower.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

/// Whether ThreadSanitizer instruments this build. Its programs run ten to twenty times slower:
/// the long renders that check image values against closed forms run in the other builds, whose
/// figures they check; the race checker sees the same code in the shorter renders.
#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadChecked = true;
#else
constexpr bool kThreadChecked = false;
#endif

}  // namespace korvel_test
