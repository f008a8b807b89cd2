#pragma once

#include <cstdint>

namespace hl::korvel {

/// Wall-clock stopwatch on the high-resolution counter; pauses (stop, then resume) are not
/// counted. Not synchronised: one thread at a time.
class Timer {
public:
    /// With `startNow`, the timer runs from now; otherwise it has never been started.
    explicit Timer(bool startNow = false);

    /// Restarts from zero; returns the counter reading now.
    int64_t start();
    /// Moves the start to now and leaves the stop tick as it is: a stopped timer then reads the
    /// minimum until it is resumed or restarted.
    void startTick();
    /// Freezes a running timer; a stopped or never-started one is left alone.
    void stop();
    /// Continues a stopped timer, keeping the time measured before the stop; a running one is
    /// left alone, a never-started one starts.
    void resume();
    /// Back to never started.
    void reset();
    /// Elapsed running time: 0 for a never-started timer, else at least 1e-9.
    float seconds() const;
    /// The measured time in counter ticks (stop minus start; up to now while running, 0 when
    /// never started).
    int64_t ticks() const;
    /// Adds `ticks` of measured time, as if the timer had started that much earlier. A
    /// never-started timer becomes a stopped one holding them.
    void addTicks(int64_t ticks);

private:
    bool running() const { return m_start != 0 && m_stop == 0; }

    int64_t m_start = 0;
    int64_t m_stop = 0;  // 0 while running
};

/// For tests: replaces the counter and its frequency (a frequency of 0 or less stands for a
/// failed query: ticks then count milliseconds). A null counter restores the system clock.
void setTimerClock(int64_t (*counter)(), int64_t frequency);

}  // namespace hl::korvel
