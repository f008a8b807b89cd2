/*
 * Measures elapsed time as differences between raw counter readings, converted to seconds on
 * request through one shared clock that setTimerClock can swap. The two tick fields hold a timer's
 * whole state: a zero start means never started, and a zero stop beside a nonzero start means
 * running. Pauses and added time are handled by shifting the start, so no separate total is kept.
 */
#include "korvel/core/runtime/timer.h"

#include <algorithm>

#include "hl/platform/clock.h"

namespace hl::korvel {

namespace {

struct TimerClock {
    int64_t (*counter)() = nullptr;
    float ticksPerSecond = 1000.0f;
    float secondsPerTick = 0.001f;
};

void setClock(TimerClock& c, int64_t (*counter)(), int64_t frequency) {
    c.counter = counter;
    c.ticksPerSecond = frequency > 0 ? static_cast<float>(frequency) : 1000.0f;
    c.secondsPerTick = 1.0f / c.ticksPerSecond;
}

TimerClock systemClock() {
    TimerClock c;
    setClock(c, &platform::perfCounter, platform::perfFrequency());
    return c;
}

// Set up on first use, so that timers in other start-up code read the same constants.
TimerClock& clock() {
    static TimerClock c = systemClock();
    return c;
}

// The frequency is asked once, before main.
[[maybe_unused]] const TimerClock& g_clockAtStartUp = clock();

int64_t now() { return clock().counter(); }

}  // namespace

void setTimerClock(int64_t (*counter)(), int64_t frequency) {
    if (counter) {
        // Changed in place, so existing timers convert with the new rate too; a timer running
        // across the swap would subtract readings of two different counters.
        setClock(clock(), counter, frequency);
    } else {
        clock() = systemClock();
    }
}

Timer::Timer(bool startNow) {
    if (startNow) m_start = now();
}

int64_t Timer::start() {
    m_start = now();
    m_stop = 0;
    return m_start;
}

void Timer::startTick() { m_start = now(); }

void Timer::stop() {
    if (running()) m_stop = now();
}

void Timer::resume() {
    if (running()) return;
    // Shifts the start by the length of the pause: started at 100, stopped at 150 and resumed at
    // 400, it becomes 350, so the 50 ticks already measured still count.
    m_start = now() + m_start - m_stop;
    m_stop = 0;
}

void Timer::reset() { m_start = m_stop = 0; }

int64_t Timer::ticks() const {
    if (m_start == 0) return 0;
    return (m_stop == 0 ? now() : m_stop) - m_start;
}

void Timer::addTicks(int64_t ticks) {
    if (ticks == 0) return;
    // Equal start and stop make a stopped timer of zero length: at reading 500, adding 30 ticks
    // gives start 470 and stop 500.
    if (m_start == 0) m_start = m_stop = now();
    m_start -= ticks;
}

float Timer::seconds() const {
    int64_t end = m_stop;
    if (end == 0) {
        if (m_start == 0) return 0.0f;
        end = now();
    }
    return std::max(static_cast<float>(end - m_start) * clock().secondsPerTick, 1e-9f);
}

}  // namespace hl::korvel
