#pragma once

#include <cstdint>

#include "korvel/core/runtime/thread.h"
#include "korvel/core/runtime/worker_pool.h"
#include "korvel/core/vantor/cpu/path_state.h"
#include "korvel/core/vantor/cpu/section_timers.h"
#include "korvel/core/vantor/cpu/work_division.h"

namespace hl::korvel::vantor::cpu {

class Solver;

/// A render thread of the CPU solver: its path states and its range of work. The solver
/// (re)creates the path states before the threads start; thieves edit the range only while
/// they hold `claim`. `index` and `number` both hold the thread's place in its pool.
///
/// The pool keeps its threads in one array; each starts a cache line of its own, so that the
/// claim and work range a thread writes for every batch never share a line with a neighbour's.
class alignas(64) Thread : public hl::korvel::Thread {
public:
    Thread() = default;
    /// Frees the path states.
    ~Thread() override;

    /// Releases the previous pool and makes a fresh one. False, after one error line (no pool
    /// left), when the memory cannot be had.
    bool allocatePathStates();
    void freePathStates();

    /// Gives the upper half of the remaining range to `thief`, keeping the lower half. False
    /// (nothing changed) when fewer than max(2, minimum) items remain.
    bool splitWork(Thread& thief, uint32_t minimum);
    /// Empties the range under the thread's own claim, under which a thief reads it.
    void clearWork();
    bool shareWork(hl::korvel::Thread& thief, uint32_t minSize) override {
        return splitWork(static_cast<Thread&>(thief), minSize);
    }

    /// Ends this thread's part of the iteration in flight (the last one to finish ends the
    /// iteration) and waits for the next start. False when the pool is stopping: the render
    /// body then returns.
    bool finishBlock() { return pool->finishIteration(*this); }

    Solver* solver = nullptr;
    PathPool* pathStates = nullptr;
    uint32_t workBegin = 0;
    uint32_t workEnd = 0;  ///< exclusive
    /// Turns a pixel index into its row for the image of the current set-up.
    WidthDivisor widthDivisor;
    /// This thread's section timers, made when it starts rendering; the stages are timed in
    /// developer mode only.
    SectionTimers timers;
};

}  // namespace hl::korvel::vantor::cpu
