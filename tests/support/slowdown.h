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

/// Whether this build checks the figures of the long image-value renders (whole renders held to
/// a closed form or to the other solver within a few per cent). The instrumented builds render
/// those scenes at a low level or few samples instead, for their code paths alone, in seconds:
/// the renders must still end and write their images; the figures are the plain build's.
constexpr bool kChecksFigures = !kSanitized;

/// The legacy solver's target level for a long image-value render: `level` where the figures are
/// checked, 4 in the instrumented builds.
constexpr int figureLevel(int level) { return kChecksFigures ? level : 4; }

/// Whether ThreadSanitizer instruments this build. Its programs run ten to twenty times slower:
/// a long render there checks the code path at a low level (kChecksFigures), not the figures.
#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadChecked = true;
#else
constexpr bool kThreadChecked = false;
#endif

}  // namespace korvel_test
