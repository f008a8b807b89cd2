#pragma once

#include <cstdint>

#include "hl/export.h"
#include "hl/string.h"
#include "korvel_sdk/handle.h"

namespace hl::korvel_sdk {

/// How far a render or one of its stages has come: a labelled fraction, with render levels and
/// time estimates (`Levels`) or an elapsed time, benchmark and noise target (`Continuous`).
/// Never changes once made; copies share the record, which any thread may read.
class HL_API Progress : public hl::RefersTo<hl::IRefCounted> {
public:
    enum Type : int32_t { Basic = 0, Levels = 1, Continuous = 2 };

    /// What a render's record says of it, read from its fraction (`state`).
    enum class State : int32_t { Running, Complete, PostProcessing, Stopped };
    /// The fraction of a render whose sampling is complete.
    static constexpr double kComplete = 1.0;
    /// The last fraction of post-processing, which lies above `kComplete`.
    static constexpr double kPostProcessed = 2.0;
    /// The fraction of the last record of a render that ended before it was complete.
    static constexpr double kStopped = 3.0;
    /// The most a render that is not complete shows of a full bar.
    static constexpr double kShortOfFull = 0.9999;

    /// A `Basic` record with an empty label (its text is empty).
    Progress();
    /// A `Basic` record: a label and a fraction.
    Progress(const hl::String& info, double progress);
    /// A `Levels` record; times are in seconds, 4294967295 standing for unknown.
    Progress(const hl::String& info, double progress, uint64_t level, uint64_t elapsed,
             uint64_t remainingLevel, uint64_t remainingEnd, uint64_t benchmark);
    /// A `Continuous` record; the fraction runs 0 to 1 while sampling, is exactly 1 when
    /// complete, lies above 1 (up to 2) while post-processing and is `kStopped` at the end of a
    /// render that was not complete.
    Progress(const hl::String& info, double progress, uint64_t elapsed, uint64_t benchmark,
             int64_t targetNoise);
    HL_KORVEL_HANDLE_BASICS(Progress, hl::IRefCounted)

    // Queries expect a record (every constructor but the raw-pointer one makes one).
    Type type() const;
    hl::String info() const;
    double progress() const;
    uint64_t level() const;
    uint64_t elapsed() const;
    uint64_t remainingLevel() const;
    uint64_t remainingEnd() const;
    uint64_t benchmark() const;
    /// -1 when the run has no noise target.
    int64_t targetNoise() const;
    /// Running below `kComplete` (a negative fraction too), complete at exactly `kComplete`,
    /// post-processing above it up to `kPostProcessed`, stopped beyond that.
    State state() const;

    /// Elapsed time as "1h 2m 5s", "2m 5s", "5s" or "0s".
    hl::String elapsedToString() const;
    /// Remaining time to the end in the same form.
    hl::String remainingToString() const;
    /// Remaining time to the next level, "?" when unknown.
    hl::String remainingLevelToString() const;
    /// The one-line summary that front ends print; empty when the label is empty. A stopped
    /// `Levels` record leaves out the times to the next level and to the end.
    hl::String toString() const;
};

}  // namespace hl::korvel_sdk
